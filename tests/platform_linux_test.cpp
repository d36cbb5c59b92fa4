// The Linux platform layer's count of usable CPUs, on the calling thread's
// own affinity mask.
#include <sched.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "cpu_quota.h"
#include "platform.h"

namespace runavg::platform {
namespace {

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream file{path};
  if (!file) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>{file}, std::istreambuf_iterator<char>{}};
}

// Puts the thread's affinity mask back, whatever a test does to it.
class AffinityGuard {
 public:
  AffinityGuard() { saved_ = ::sched_getaffinity(0, sizeof mask_, &mask_) == 0; }
  ~AffinityGuard() {
    if (saved_) ::sched_setaffinity(0, sizeof mask_, &mask_);
  }
  bool saved() const { return saved_; }
  std::vector<std::size_t> cpus() const {
    std::vector<std::size_t> cpus;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &mask_)) cpus.push_back(cpu);
    }
    return cpus;
  }

 private:
  cpu_set_t mask_{};
  bool saved_ = false;
};

TEST(UsableCpus, CountsOnlyTheCpusOfTheAffinityMask) {
  const AffinityGuard guard;
  if (!guard.saved()) GTEST_SKIP() << "the affinity mask does not fit a cpu_set_t";
  const std::vector<std::size_t> allowed = guard.cpus();
  const std::optional<unsigned> limit = cgroup_cpu_limit(read_text);
  for (std::size_t count = 1; count <= std::min<std::size_t>(3, allowed.size()); ++count) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &mask);
    ASSERT_EQ(::sched_setaffinity(0, sizeof mask, &mask), 0);
    EXPECT_EQ(usable_cpus(), usable_cpu_count(static_cast<unsigned>(count), limit))
        << count << " CPUs in the mask";
  }
}

}  // namespace
}  // namespace runavg::platform
