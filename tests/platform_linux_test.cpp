// The Linux platform layer's count of usable CPUs, on the calling thread's
// own affinity mask, and its mapping of regular files.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "classify_parallel.h"
#include "classify_stream.h"
#include "cpu_quota.h"
#include "fake_streams.h"
#include "platform.h"
#include "printers.h"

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

// A file of `size` bytes of small values in the test's temporary
// directory, removed with the object.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& name, std::size_t size)
      : path_(::testing::TempDir() + name + "." + std::to_string(::getpid())) {
    for (bool twelve = false; text_.size() < size; twelve = !twelve) text_ += twelve ? "12\n" : "3\n";
    std::ofstream{path_, std::ios::binary} << text_;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  const std::string& text() const { return text_; }

 private:
  std::string path_;
  std::string text_;
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(MappedFiles, MapsRegularFilesButNotSmallOnes) {
  const TemporaryFile large("mapped_large", 4 * kMiB);
  const TemporaryFile small("mapped_small", 400);
  const OpenedInput large_input = inputs().open(large.path());
  const OpenedInput small_input = inputs().open(small.path());
  ASSERT_TRUE(large_input.input && small_input.input);
  ASSERT_NE(large_input.input->file(), nullptr);
  ASSERT_NE(small_input.input->file(), nullptr);
  EXPECT_NE(large_input.input->file()->mapped(), nullptr);
  EXPECT_EQ(small_input.input->file()->mapped(), nullptr);
}

// A file cut short after it was mapped, inside a token and a page: the
// pages past its new end fault when the scan reaches them, on one thread and
// on each of many, and the rest of its last page reads as zeros. The run
// ends in a read error that says why, after letters only from the bytes the
// file still holds.
TEST(MappedFiles, AFileThatShrankUnderTheMappingEndsInAReadError) {
  const TemporaryFile file("mapped_shrunk", 16 * kMiB);
  constexpr std::size_t kCut = 3 * kMiB + 100;
  ASSERT_EQ(file.text()[kCut - 1], '1');  // the first digit of a 12
  testing::PieceSource rest({file.text().substr(0, kCut)});
  testing::RecordingSink rest_sink;
  classify_stream(rest, rest_sink);
  for (const unsigned threads : {1U, 2U, std::max(2U, usable_cpus())}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(file.text().size())), 0);
    const OpenedInput opened = inputs().open(file.path());
    PositionedSource& mapped = *opened.input->file();
    ASSERT_NE(mapped.mapped(), nullptr);
    ASSERT_EQ(::truncate(file.path().c_str(), kCut), 0);
    testing::RecordingSink sink;
    RunningJudge judge;
    const Outcome outcome = threads == 1 ? classify_file(mapped, 0, sink, scan_reference, judge)
                                         : classify_parallel(mapped, sink, threads, Kernels{}, judge);
    EXPECT_EQ(outcome.ending, Ending::read_error);
    EXPECT_EQ(outcome.error, kFileShrank);
    EXPECT_EQ(describe_error(outcome.error), "the file shrank while it was read");
    EXPECT_TRUE(rest_sink.text.starts_with(sink.text))
        << sink.text.size() << " letters, of " << rest_sink.text.size() << " the file now gives";
  }
}

// Killed by SIGBUS, or ended by the handler that was there before the
// program's own: a sanitizer's reports the fault and exits with status 1.
// The statuses the test's own exits use (3 to 6) mean the fault was lost.
bool ended_by_the_fault(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT;
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// Only work under a guard has its faults turned into errors: any other
// SIGBUS still ends the process as it would without the program's handler.
TEST(MappedFilesDeathTest, AFaultOutsideAGuardStillEndsTheProcess) {
  const TemporaryFile file("mapped_unguarded", 4 * kMiB);
  EXPECT_EXIT(
      {
        const OpenedInput opened = inputs().open(file.path());
        MappedFile* const mapped = opened.input->file()->mapped();
        if (mapped == nullptr) std::_Exit(3);
        if (::truncate(file.path().c_str(), 0) != 0) std::_Exit(4);
        std::span<const char> piece;
        mapped->lend(2 * kMiB, 1, piece);
        const volatile char* const byte = piece.data();
        std::_Exit(*byte == 0 ? 5 : 6);
      },
      ended_by_the_fault, "");
}

}  // namespace
}  // namespace runavg::platform
