/*
 * Checks two steps that settle how many threads a run gets: parsing the text of a request, and
 * choosing a count from the request, the file's size, the CPUs and the least share of bytes per
 * thread. The cases sit in tables, each row run through one call. The CPU count arrives as a
 * callback, so the tests can fix the machine's size and also see whether it was asked for.
 * Expected values are mostly built from the header's constants, so the rows hold only while those
 * constants keep certain relations to each other.
 */
#include "thread_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runavg {
namespace {

// For the cases about the other limits: no least share of the file.
constexpr std::uint64_t kAnyShare = 1;

TEST(ThreadCount, ReadsOnlyAPositiveDecimalNumber) {
  struct Case {
    std::string_view text;
    std::optional<unsigned> count;
  };
  // A number above the cap is lowered to it, even one too long for an integer type, while text
  // that is not wholly digits, or is zero, gives no value. A leading zero does not mean octal:
  // "015" is 15, not 13.
  const Case cases[] = {
      {"1", 1},
      {"4", 4},
      {"015", 15},
      {"256", 256},
      {"257", 256},
      {"99999999999999999999", kMaxThreads},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"-2", std::nullopt},
      {"+2", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"2x", std::nullopt},
      {"all", std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make an empty text or a stray space visible in a failure message.
    EXPECT_EQ(parse_thread_count(c.text), c.count) << "\"" << c.text << "\"";
  }
}

TEST(ThreadCount, UsesThreadsOnlyForRegularFilesThatAreLargeEnough) {
  // Large enough to give every thread below the cap a chunk of its own.
  constexpr std::uint64_t kLarge = kMaxThreads * kChunkBytes;
  constexpr std::uint64_t kSmall = kParallelMinimumSize - 1;
  struct Case {
    const char* name;
    std::optional<unsigned> requested;
    // No value stands for something other than a regular file. Zero is a separate case, yet both
    // give one thread even when 8 are requested.
    std::optional<std::uint64_t> file_size;
    unsigned cpus;
    unsigned threads;
  };
  // Without a request, four CPUs are enough for threads and three are not. A request passes over
  // both the CPU count and the minimum size: 3 threads on a small file with 2 CPUs stay 3.
  const Case cases[] = {
      {"large file, many CPUs", std::nullopt, kLarge, 16, 16},
      {"large file, just enough CPUs", std::nullopt, kLarge, 4, 4},
      {"large file, too few CPUs", std::nullopt, kLarge, 3, 1},
      {"small file", std::nullopt, kSmall, 16, 1},
      {"not a regular file", std::nullopt, std::nullopt, 16, 1},
      {"request for a small file", 3, kSmall, 2, 3},
      {"request for one thread", 1, kLarge, 16, 1},
      {"request for a pipe", 8, std::nullopt, 16, 1},
      {"request for a file that claims no bytes", 8, 0, 16, 1},
      {"CPUs beyond the cap", std::nullopt, kLarge, 1000, kMaxThreads},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_thread_count(
                  c.requested, c.file_size, [&] { return c.cpus; }, kAnyShare),
              c.threads)
        << c.name;
  }
}

TEST(ThreadCount, NeverMoreThreadsThanTheFileHasChunks) {
  struct Case {
    const char* name;
    std::optional<unsigned> requested;
    std::uint64_t file_size;
    unsigned cpus;
    unsigned threads;
  };
  constexpr auto kMinimumChunks = static_cast<unsigned>(kParallelMinimumSize / kChunkBytes);
  // The first two rows need this: a minimum of whole chunks makes one more byte open a new chunk,
  // and fewer than 15 chunks keeps that count below the 16 CPUs, so the chunks set the limit.
  static_assert(kParallelMinimumSize % kChunkBytes == 0 && kMinimumChunks < 15);
  // Chunks are rounded up, so a byte over one chunk allows two threads. At UINT64_MAX, adding to
  // the size before dividing would wrap to a tiny count, where the 16 CPUs should decide.
  const Case cases[] = {
      {"the smallest parallel file: its whole chunks", std::nullopt, kParallelMinimumSize, 16,
       kMinimumChunks},
      {"one byte into a chunk more", std::nullopt, kParallelMinimumSize + 1, 16,
       kMinimumChunks + 1},
      {"fewer CPUs than chunks", std::nullopt, 10 * kChunkBytes, 6, 6},
      {"request on a file of one byte", 8, 1, 16, 1},
      {"request on a file of one chunk", 8, kChunkBytes, 16, 1},
      {"request on a file one byte over a chunk", 8, kChunkBytes + 1, 16, 2},
      {"request beyond the chunks of a small file", 200, 3 * kChunkBytes - 1, 16, 3},
      {"a size where rounding up would overflow", std::nullopt, UINT64_MAX, 16, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_thread_count(
                  c.requested, c.file_size, [&] { return c.cpus; }, kAnyShare),
              c.threads)
        << c.name << ": " << c.file_size << " bytes, "
        << (c.requested ? "request " + std::to_string(*c.requested) : std::string{"no request"})
        << ", " << c.cpus << " CPUs";
  }
}

// Where starting a thread costs as much as reading some megabytes, a file
// gets only as many threads as it has such shares, one below two, and never
// fewer than kParallelFewestThreads once it gets more than one.
TEST(ThreadCount, GivesNoThreadLessThanItsShareOfTheFile) {
  constexpr std::uint64_t kShare = std::uint64_t{8} << 20;
  constexpr auto kMinimumChunks = static_cast<unsigned>(kParallelMinimumSize / kChunkBytes);
  struct Case {
    const char* name;
    std::optional<unsigned> requested;
    std::uint64_t file_size;
    std::uint64_t bytes_per_thread;
    unsigned threads;
  };
  // Shares are rounded down, unlike chunks: nine and a half give 9 threads. A request ignores
  // shares but is still held to the chunks, and a share of zero bytes must set no limit rather
  // than be divided by.
  const Case cases[] = {
      {"the smallest parallel file, less than a share", std::nullopt, kParallelMinimumSize, kShare,
       1},
      {"a byte short of two shares", std::nullopt, 2 * kShare - 1, kShare, 1},
      {"two shares: the fewest threads", std::nullopt, 2 * kShare, kShare, kParallelFewestThreads},
      {"three shares: the fewest threads", std::nullopt, 3 * kShare, kShare,
       kParallelFewestThreads},
      {"five shares", std::nullopt, 5 * kShare, kShare, 5},
      {"nine shares and a part", std::nullopt, 9 * kShare + kShare / 2, kShare, 9},
      {"more shares than CPUs", std::nullopt, 100 * kShare, kShare, 15},
      {"a request for more threads than shares", 2 * kMinimumChunks, kParallelMinimumSize, kShare,
       kMinimumChunks},
      {"shares of a chunk", std::nullopt, kParallelMinimumSize, kChunkBytes, kMinimumChunks},
      {"shares of no bytes", std::nullopt, kParallelMinimumSize, 0, kMinimumChunks},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_thread_count(
                  c.requested, c.file_size, [] { return 15U; }, c.bytes_per_thread),
              c.threads)
        << c.name;
  }
  // The program's own share.
  EXPECT_EQ(choose_thread_count(std::nullopt, 6 * kParallelBytesPerThread, [] { return 15U; }), 6U);
  // Two shares alone would give 2 threads, so this shows the lower bound also holds with the
  // default share.
  EXPECT_EQ(choose_thread_count(std::nullopt, 2 * kParallelBytesPerThread, [] { return 15U; }),
            kParallelFewestThreads);
}

// A run on a small input, the most common, starts without reading the
// system's files to count the CPUs.
TEST(ThreadCount, CountsTheCpusOnlyForAFileLargeEnoughToShareOut) {
  struct Case {
    const char* name;
    std::optional<unsigned> requested;
    std::optional<std::uint64_t> file_size;
    int counts;
  };
  const Case cases[] = {
      {"not a regular file", std::nullopt, std::nullopt, 0},
      {"a small file", std::nullopt, kParallelMinimumSize - 1, 0},
      {"a request", 4, kParallelMinimumSize, 0},
      {"a large file", std::nullopt, kParallelMinimumSize, 1},
  };
  for (const Case& c : cases) {
    int counts = 0;
    // The chosen count is dropped, since only the calls to the callback matter here. The large
    // file must ask exactly once.
    choose_thread_count(c.requested, c.file_size, [&] {
      ++counts;
      return 8U;
    });
    EXPECT_EQ(counts, c.counts) << c.name;
  }
}

}  // namespace
}  // namespace runavg
