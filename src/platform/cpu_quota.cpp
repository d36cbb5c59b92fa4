#include "cpu_quota.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

namespace runavg {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::optional<long long> parse_integer(std::string_view text) {
  text = trim(text);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Calls `visit` with the directory of `group` under `mount`, then with that of
// each group above it up to the root of the hierarchy. A group that the
// process sees under another root (a container without its own cgroup
// namespace) has no directory of its own; the walk then still reaches the
// root that is mounted, the container's own group.
template <typename Visit>
void visit_group_and_ancestors(const std::string& mount, std::string_view group, Visit visit) {
  std::string path{group};
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (;;) {
    visit(path == "/" ? mount : mount + path);
    if (path == "/") return;
    const auto slash = path.rfind('/');
    path.resize(slash == 0 ? 1 : slash);
  }
}

constexpr std::string_view kCgroupRoot = "/sys/fs/cgroup";

}  // namespace

std::optional<unsigned> cpus_for_quota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  const long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<long long>(cpus, UINT_MAX));
}

std::optional<unsigned> cpus_of_cpu_max(std::string_view text) {
  text = trim(text);
  const auto space = text.find_first_of(kWhiteSpace);
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota = text.substr(0, space);
  const std::optional<long long> period = parse_integer(text.substr(space));
  if (!period || quota == "max") return std::nullopt;
  const std::optional<long long> quota_value = parse_integer(quota);
  if (!quota_value) return std::nullopt;
  return cpus_for_quota(*quota_value, *period);
}

std::optional<unsigned> cpus_of_cfs_quota(std::string_view quota, std::string_view period) {
  const std::optional<long long> quota_value = parse_integer(quota);
  const std::optional<long long> period_value = parse_integer(period);
  if (!quota_value || !period_value) return std::nullopt;
  return cpus_for_quota(*quota_value, *period_value);
}

std::optional<unsigned> cgroup_cpu_limit(const ReadText& read_text) {
  const std::optional<std::string> groups = read_text("/proc/self/cgroup");
  if (!groups) return std::nullopt;
  std::optional<unsigned> tightest;
  const auto tighten = [&tightest](std::optional<unsigned> limit) {
    if (limit && (!tightest || *limit < *tightest)) tightest = limit;
  };
  // Each line is "ID:CONTROLLERS:PATH"; cgroup v2 has ID 0 and no controllers.
  for (const std::string_view line : split(*groups, '\n')) {
    const std::vector<std::string_view> fields = split(line, ':');
    if (fields.size() != 3 || !fields[2].starts_with('/')) continue;
    const std::string_view controllers = fields[1];
    if (fields[0] == "0" && controllers.empty()) {
      visit_group_and_ancestors(std::string{kCgroupRoot}, fields[2], [&](const std::string& dir) {
        if (const auto text = read_text(dir + "/cpu.max")) tighten(cpus_of_cpu_max(*text));
      });
      continue;
    }
    const std::vector<std::string_view> names = split(controllers, ',');
    if (std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
    // The hierarchy is mounted under the names of its controllers, and
    // usually under "cpu" too; a directory read twice changes no minimum.
    for (const std::string_view mount_name : {controllers, std::string_view{"cpu"}}) {
      const std::string mount = std::string{kCgroupRoot} + "/" + std::string{mount_name};
      visit_group_and_ancestors(mount, fields[2], [&](const std::string& dir) {
        const auto quota = read_text(dir + "/cpu.cfs_quota_us");
        const auto period = read_text(dir + "/cpu.cfs_period_us");
        if (quota && period) tighten(cpus_of_cfs_quota(*quota, *period));
      });
    }
  }
  return tightest;
}

unsigned usable_cpu_count(unsigned affinity_cpus, std::optional<unsigned> limit) {
  return std::max(1U, limit ? std::min(affinity_cpus, *limit) : affinity_cpus);
}

}  // namespace runavg
