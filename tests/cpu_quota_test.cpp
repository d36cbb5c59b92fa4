/*
 * Checks how CPU limits are read from cgroup text and turned into a count of usable CPUs. The
 * first two tests give quota and period text straight to the v2 and v1 parsers. The third drives
 * the walk from /proc/self/cgroup up through a group's ancestors, with a map from path to contents
 * in place of the real file system. The last combines a limit with the CPU affinity count.
 * Optional results are compared as text, where "none" means no limit.
 */
#include "cpu_quota.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace runavg {
namespace {

// Turning both sides into text makes a failure readable and keeps an absent limit distinct from a
// limit of 0.
std::string shown(std::optional<unsigned> cpus) { return cpus ? std::to_string(*cpus) : "none"; }

TEST(CpuQuota, ReadsCgroupV2CpuMax) {
  struct Case {
    std::string_view text;
    std::optional<unsigned> cpus;
  };
  // The count is quota divided by period, rounded up: 150000 / 100000 is 1.5 and gives 2, 50000 /
  // 20000 is 2.5 and gives 3, and 1000 / 100000 still gives 1. A quotient too big for unsigned is
  // held at UINT_MAX. A zero or negative number, a missing or extra field, stray letters or a
  // number beyond 64 bits gives no limit. The final newline is optional.
  const Case cases[] = {
      {"max 100000\n", std::nullopt},
      {"150000 100000\n", 2},
      {"200000 100000\n", 2},
      {"100000 100000", 1},
      {"1000 100000", 1},
      {"50000 20000", 3},
      {"9223372036854775807 1", UINT_MAX},
      {"150000 0", std::nullopt},
      {"0 100000", std::nullopt},
      {"-1 100000", std::nullopt},
      {"", std::nullopt},
      {"max", std::nullopt},
      {"150000", std::nullopt},
      {"150000 100000 7", std::nullopt},
      {"15x000 100000", std::nullopt},
      {"150000 max", std::nullopt},
      {"99999999999999999999 100000", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(cpus_of_cpu_max(c.text)), shown(c.cpus))
        << "cpu.max " << ::testing::PrintToString(c.text);
  }
}

TEST(CpuQuota, ReadsCgroupV1CfsQuota) {
  struct Case {
    std::string_view quota;
    std::string_view period;
    std::optional<unsigned> cpus;
  };
  // In v1 the quota and the period come from two files, and a quota of -1 means unlimited.
  // Rounding is as in v2, so 50000 / 100000 gives 1. If either text is empty or unusable there is
  // no limit.
  const Case cases[] = {
      {"-1\n", "100000\n", std::nullopt},
      {"150000\n", "100000\n", 2},
      {"300000", "100000", 3},
      {"50000", "100000", 1},
      {"100000", "0", std::nullopt},
      {"", "100000", std::nullopt},
      {"100000", "", std::nullopt},
      {"lots", "100000", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(cpus_of_cfs_quota(c.quota, c.period)), shown(c.cpus))
        << "cfs_quota_us " << ::testing::PrintToString(c.quota) << ", cfs_period_us "
        << ::testing::PrintToString(c.period);
  }
}

// A file system of a few files, for the walk through the cgroup hierarchy.
using Files = std::map<std::string, std::string>;

// The lambda is the file reader the walk calls for each path. A path missing from the map gives
// nullopt, which stands for a file that cannot be read and differs from an empty file. It holds
// the map by reference, so the map must outlive the call.
std::optional<unsigned> limit_in(const Files& files) {
  return cgroup_cpu_limit([&files](const std::string& path) -> std::optional<std::string> {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  });
}

TEST(CpuQuota, TakesTheTightestLimitOfTheGroupAndItsAncestors) {
  struct Case {
    const char* name;
    Files files;
    std::optional<unsigned> cpus;
  };
  // Each case lists the files that exist. A v2 line "0::/a/b/c" leads to cpu.max in that directory
  // and in its parents: there 400000 / 100000 gives 4, "max" gives nothing and 150000 / 100000
  // gives 2, so the smallest, 2, wins. Malformed or absent files are passed over without ending
  // the walk, up to the mounted root. For v1 the controller list, such as "cpu,cpuacct", is also
  // the directory name, and it counts only if cpu itself is in it.
  const Case cases[] = {
      {"v2, no limit anywhere",
       {{"/proc/self/cgroup", "0::/user.slice/session-1.scope\n"},
        {"/sys/fs/cgroup/user.slice/session-1.scope/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2, the group's own limit",
       {{"/proc/self/cgroup", "0::/app\n"}, {"/sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
       2},
      {"v2, a tighter parent",
       {{"/proc/self/cgroup", "0::/a/b/c\n"},
        {"/sys/fs/cgroup/a/b/c/cpu.max", "400000 100000\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "150000 100000\n"}},
       2},
      {"v2, a looser parent",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "300000 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "800000 100000\n"}},
       3},
      {"v2, a malformed file among good ones",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "junk\n"},
        {"/sys/fs/cgroup/a/cpu.max", "500000 100000\n"}},
       5},
      {"v2, a group seen from outside its namespace: the mounted root counts",
       {{"/proc/self/cgroup", "0::/docker/abc\n"}, {"/sys/fs/cgroup/cpu.max", "250000 100000\n"}},
       3},
      {"v1 beside v2, as systemd mounts it",
       {{"/proc/self/cgroup", "4:cpu,cpuacct:/a\n1:name=systemd:/a\n0::/a\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_quota_us", "250000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 mounted as cpu alone",
       {{"/proc/self/cgroup", "1:cpu:/\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       1},
      {"v1, a tighter parent",
       {{"/proc/self/cgroup", "2:cpu:/a/b\n"},
        {"/sys/fs/cgroup/cpu/a/b/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/a/b/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "200000\n"},
        {"/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1, no limit",
       {{"/proc/self/cgroup", "1:cpu:/\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1, a quota without its period",
       {{"/proc/self/cgroup", "1:cpu:/\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000\n"}},
       std::nullopt},
      {"v1, a hierarchy without the cpu controller",
       {{"/proc/self/cgroup", "3:cpuacct:/\n"},
        {"/sys/fs/cgroup/cpuacct/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuacct/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v1 and v2 both limit: the tighter wins",
       {{"/proc/self/cgroup", "1:cpu:/\n0::/x\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "400000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/x/cpu.max", "200000 100000\n"}},
       2},
      {"lines of other forms are skipped",
       {{"/proc/self/cgroup", "garbage\n0:x\n0::relative\n\n0::/ok\n"},
        {"/sys/fs/cgroup/ok/cpu.max", "100000 100000\n"}},
       1},
      {"no /proc/self/cgroup", {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Looked up only for the failure message; one case has no such file, so the iterator is
    // compared with end() before it is used.
    const auto groups = c.files.find("/proc/self/cgroup");
    EXPECT_EQ(shown(limit_in(c.files)), shown(c.cpus))
        << c.name << "; /proc/self/cgroup: "
        << (groups != c.files.end() ? ::testing::PrintToString(groups->second) : "(none)");
  }
}

TEST(CpuQuota, UsableCpusAreTheAffinityWithinTheLimitAndAtLeastOne) {
  struct Case {
    unsigned affinity;
    std::optional<unsigned> limit;
    unsigned cpus;
  };
  // The result is the smaller of the two numbers, raised to 1 if it would be 0: a mask of 8 with
  // limit 2 gives 2, while an empty mask, or a limit of 0 on 4 CPUs, gives 1.
  const Case cases[] = {
      {8, std::nullopt, 8}, {8, 2, 2}, {2, 8, 2}, {1, 1, 1}, {0, std::nullopt, 1}, {4, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usable_cpu_count(c.affinity, c.limit), c.cpus)
        << c.affinity << " CPUs in the mask, limit " << shown(c.limit);
  }
}

}  // namespace
}  // namespace runavg
