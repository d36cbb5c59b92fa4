// The Linux platform layer's count of usable CPUs, on the calling thread's
// own affinity mask, and its mapping of regular files.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "classify_parallel.h"
#include "classify_stream.h"
#include "cpu_quota.h"
#include "fake_streams.h"
#include "platform.h"
#include "printers.h"
#include "temporary_file.h"

// pread as the platform layer calls it: linked with --wrap=pread, so that a
// test can make a disk fail from a given offset of one file on. A read
// across that offset gives the bytes before it and a read from it fails with
// EIO, as a failing disk's reads do.
namespace {
std::atomic<ino_t> failing_file{0};  // its inode; 0 for none
std::atomic<off_t> failing_from{0};

bool fails(int fd) {
  struct stat status {};
  return failing_file.load() != 0 && ::fstat(fd, &status) == 0 &&
         status.st_ino == failing_file.load();
}
}  // namespace

// The linker's --wrap=pread names these two: the system's pread, and the one
// the platform layer calls instead.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" ssize_t __real_pread(int fd, void* buffer, size_t size, off_t offset);
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" ssize_t __wrap_pread(int fd, void* buffer, size_t size, off_t offset) {
  if (size != 0 && fails(fd)) {
    const off_t from = failing_from.load();
    if (offset >= from) {
      errno = EIO;
      return -1;
    }
    size = std::min(size, static_cast<size_t>(from - offset));
  }
  return __real_pread(fd, buffer, size, offset);
}

namespace runavg::platform {
namespace {

using runavg::testing::small_values;
using runavg::testing::TemporaryFile;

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

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(MappedFiles, MapsRegularFilesButNotSmallOnes) {
  const TemporaryFile large("mapped_large", small_values(4 * kMiB));
  const TemporaryFile small("mapped_small", small_values(400));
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
  const TemporaryFile file("mapped_shrunk", small_values(16 * kMiB));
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
    const Outcome outcome = threads == 1
                                ? classify_file(mapped, 0, sink, scan_reference, judge)
                                : classify_parallel(mapped, sink, threads, Kernels{}, judge);
    EXPECT_EQ(outcome.ending, Ending::read_error);
    EXPECT_EQ(outcome.error, kFileShrank);
    EXPECT_EQ(describe_error(outcome.error), "the file shrank while it was read");
    EXPECT_TRUE(rest_sink.text.starts_with(sink.text))
        << sink.text.size() << " letters, of " << rest_sink.text.size() << " the file now gives";
  }
}

// A disk that fails at a byte: a positioned read across it keeps the bytes
// before it, the next read gives the error, and a run on many threads, each
// reading its chunks (the file is too small to be mapped), gives what one
// thread gives on those bytes, then the error.
TEST(PositionedReads, AFailureAfterSomeBytesKeepsThemAndComesOnTheNextRead) {
  const TemporaryFile file("failing_disk", small_values(60000));
  for (const std::size_t from : {std::size_t{12345}, std::size_t{30001}, std::size_t{4096 * 9}}) {
    SCOPED_TRACE(::testing::Message() << "failing from byte " << from);
    const OpenedInput opened = inputs().open(file.path());
    ASSERT_TRUE(opened.input);
    struct stat status {};
    ASSERT_EQ(::stat(file.path().c_str(), &status), 0);
    PositionedSource& positioned = *opened.input->file();
    ASSERT_EQ(positioned.mapped(), nullptr);
    failing_from = static_cast<off_t>(from);
    failing_file = status.st_ino;
    std::string buffer(kMiB, '\0');
    const ReadResult before = positioned.read_at(from - 1000, buffer);
    EXPECT_EQ(before.error, 0);
    EXPECT_EQ(before.size, 1000U);
    EXPECT_EQ(buffer.substr(0, 1000), file.text().substr(from - 1000, 1000));
    const ReadResult at = positioned.read_at(from, buffer);
    EXPECT_EQ(at.error, EIO);
    EXPECT_EQ(at.size, 0U);

    testing::PieceSource readable({file.text().substr(0, from)});
    readable.error_at_end = EIO;
    testing::RecordingSink expected;
    const Outcome single = classify_stream(readable, expected);
    for (const unsigned threads : {2U, std::max(2U, usable_cpus())}) {
      testing::RecordingSink sink;
      RunningJudge judge;
      const Outcome outcome = classify_parallel(positioned, sink, threads, Kernels{}, judge,
                                                {.bytes = 4096, .values = 4096});
      EXPECT_EQ(outcome, single) << threads << " threads";
      EXPECT_TRUE(sink.text == expected.text) << threads << " threads: " << sink.text.size()
                                              << " letters, expected " << expected.text.size();
    }
    failing_file = 0;
  }
}

// Killed by SIGBUS, or ended by the handler that was there before the
// program's own: a sanitizer's reports the fault and exits with status 1.
// The statuses the test's own exits use (3 to 6) mean the fault was lost.
bool ended_by_the_fault(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT;
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// In a child of a death test: cuts the file to nothing and reads a byte of
// its mapping 2 MiB in, which faults. The exit codes tell what went wrong if
// the fault does not end the child.
[[noreturn]] void cut_and_touch(const TemporaryFile& file, MappedFile& mapped) {
  if (::truncate(file.path().c_str(), 0) != 0) std::_Exit(4);
  std::span<const char> piece;
  mapped.lend(2 * kMiB, 1, piece);
  const volatile char* const byte = piece.data();
  std::_Exit(*byte == 0 ? 5 : 6);
}

// Only work under a guard has its faults turned into errors: any other
// SIGBUS still ends the process as it would without the program's handler.
TEST(MappedFilesDeathTest, AFaultOutsideAGuardStillEndsTheProcess) {
  const TemporaryFile file("mapped_unguarded", small_values(4 * kMiB));
  EXPECT_EXIT(
      {
        const OpenedInput opened = inputs().open(file.path());
        MappedFile* const mapped = opened.input->file()->mapped();
        if (mapped == nullptr) std::_Exit(3);
        cut_and_touch(file, *mapped);
      },
      ended_by_the_fault, "");
}

// Overwrites the stack below the caller's frame, where the frames of the
// calls it made lay.
[[gnu::noinline]] void scrub_stack() {
  volatile char bytes[64 * 1024];
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = 0;
}

// Work that throws leaves the guard like any call and leaves no guard of its
// own behind: a fault on the mapping afterwards is not taken back to the
// guard's frame, which is gone (and overwritten), but ends the process; and a
// new guard serves as before.
TEST(MappedFilesDeathTest, WorkThatThrowsLeavesNoGuardBehind) {
  const TemporaryFile file("mapped_throwing", small_values(4 * kMiB));
  const auto throw_from_guard = [](MappedFile& mapped) {
    try {
      mapped.guard([](void*) { throw std::runtime_error("work"); }, nullptr);
    } catch (const std::runtime_error&) {
      return true;
    }
    return false;
  };
  EXPECT_EXIT(
      {
        const OpenedInput opened = inputs().open(file.path());
        MappedFile* const mapped = opened.input->file()->mapped();
        if (mapped == nullptr || !throw_from_guard(*mapped)) std::_Exit(3);
        scrub_stack();
        cut_and_touch(file, *mapped);
      },
      ended_by_the_fault, "");

  // The file back at its size: the child cut it.
  ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(file.text().size())), 0);
  const OpenedInput opened = inputs().open(file.path());
  MappedFile* const mapped = opened.input->file()->mapped();
  ASSERT_NE(mapped, nullptr);
  ASSERT_TRUE(throw_from_guard(*mapped));
  ASSERT_EQ(::truncate(file.path().c_str(), 0), 0);
  struct Touch {
    MappedFile& mapped;
    bool went_on = false;
  } touch{*mapped};
  EXPECT_EQ(mapped->guard(
                [](void* context) {
    auto& t = *static_cast<Touch*>(context);
    std::span<const char> piece;
    t.mapped.lend(2 * kMiB, 1, piece);
    const volatile char* const byte = piece.data();
    t.went_on = *byte != 1;
                },
                &touch),
            kFileShrank);
  EXPECT_FALSE(touch.went_on);
}

}  // namespace
}  // namespace runavg::platform
