// The CPU time that Linux control groups allow the process, read from the
// text of their files. Plain text handling, so that any system can build and
// test it; only the platform layer knows where the files are read from.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace runavg {

// The CPUs that `quota` microseconds of CPU time in every `period` amount to,
// rounded up; none when there is no limit (a negative quota, as cgroup v1
// writes -1) or the figures make no sense (no quota, no period).
std::optional<unsigned> cpus_for_quota(long long quota, long long period);

// The CPUs a cgroup v2 `cpu.max` allows: "QUOTA PERIOD", or "max PERIOD" for
// none. None also for text of any other form.
std::optional<unsigned> cpus_of_cpu_max(std::string_view text);

// The same for cgroup v1, from `cpu.cfs_quota_us` and `cpu.cfs_period_us`.
std::optional<unsigned> cpus_of_cfs_quota(std::string_view quota, std::string_view period);

// A file's whole text, or none when it cannot be read.
using ReadText = std::function<std::optional<std::string>(const std::string& path)>;

// The tightest CPU limit over the process's control group and each one above
// it, for cgroup v2 and the cgroup v1 cpu controller: the groups are named in
// /proc/self/cgroup and their files lie under /sys/fs/cgroup. None when no
// group sets a limit.
std::optional<unsigned> cgroup_cpu_limit(const ReadText& read_text);

// What a run may count on: the CPUs the process may run on, no more than a
// limit, and never less than one.
unsigned usable_cpu_count(unsigned affinity_cpus, std::optional<unsigned> limit);

}  // namespace runavg
