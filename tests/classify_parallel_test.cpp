// The run on many threads against the run on one (classify_stream, the
// reference): same outcome, same letters, wherever the terminator or a
// failure falls with respect to the chunk edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "driver_runs.h"
#include "judge.h"
#include "kernel_paths.h"
#include "platform.h"
#include "printers.h"

namespace runavg {
namespace {

using testing::DriverRun;
using testing::FileAccess;
using testing::MemoryFile;
using testing::PieceSource;
using testing::RecordingSink;

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// The most is one per CPU the process may use, as a run takes by default:
// hardware_concurrency counts every CPU, even those the affinity mask rules out.
std::vector<unsigned> thread_counts() { return {2, 3, std::max(2U, platform::usable_cpus())}; }

struct NamedLimits {
  const char* name;
  ChunkLimits limits;
};

// Tiny chunks, so that short texts cross many edges; slots smaller than a
// chunk's values, so that chunks are handed to the single thread.
const NamedLimits kSmallLimits[] = {
    {"1-byte chunks", {.bytes = 1, .values = 64}},
    {"7-byte chunks", {.bytes = 7, .values = 64}},
    {"16-byte chunks", {.bytes = 16, .values = 64}},
    {"16-byte chunks, 3 values", {.bytes = 16, .values = 3}},
    {"64-byte chunks, 1 value", {.bytes = 64, .values = 1}},
};

// Values with separators of every kind, some glued to the next token
// ("12-5" is 12 and -5), so that chunk ends fall everywhere.
std::vector<std::string> make_tokens(std::mt19937& random, std::size_t count) {
  std::uniform_int_distribution<std::int32_t> full(std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max());
  std::uniform_int_distribution<int> small(-5, 30);
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t value = pick(random) < 3 ? full(random) : small(random);
    if (value == kTerminator) value = 7;
    std::string token = std::to_string(value);
    if (pick(random) == 0) token = "+" + token;
    tokens.push_back(token);
  }
  return tokens;
}

std::string join(const std::vector<std::string>& tokens, std::mt19937& random) {
  static const char* const kSeparators[] = {" ", "\n", "\t", "\r\n", "  \n\v ", "\f", "\n\n"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kSeparators) - 1);
  std::string text;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    text += tokens[i];
    const bool next_signed =
        i + 1 < tokens.size() && (tokens[i + 1][0] == '-' || tokens[i + 1][0] == '+');
    const bool glue =
        next_signed && tokens[i].back() >= '0' && tokens[i].back() <= '9' && pick(random) < 3;
    if (!glue) text += kSeparators[pick(random)];
  }
  return text;
}

// Tokens that end a run; each is put in every position of a text.
const char* const kEndings[] = {
    "-1",                                          // the terminator
    "x",                                           // not an integer
    "+",                                           // a sign alone
    "--3",                                         // a sign, then text
    "2147483648",                                  // just out of range
    "-2147483649",                                 // just out of range below
    "12a",                                         // 12, then "a": not an integer
    "-1-1",                                        // the terminator, glued to another
    "1234567890123456789012345678901234567890zz",  // longer than any chunk and than the text shown
};

// Each test runs on every scanner path the processor has, with that path's
// judge: the workers use whichever kernels the program picks; and on a file
// that is read and on one whose bytes are lent from a mapping.
class ParallelRun : public ::testing::TestWithParam<std::tuple<KernelPath, FileAccess>> {
 protected:
  void SetUp() override {
    const KernelPath path = std::get<KernelPath>(GetParam());
    const std::optional<Kernels> kernels = kernels_for(path);
    if (!kernels) GTEST_SKIP() << "this processor lacks " << path_name(path);
    kernels_ = *kernels;
  }

  static FileAccess access() { return std::get<FileAccess>(GetParam()); }

  static MemoryFile file_of(std::string text,
                            std::uint64_t fail_from = std::numeric_limits<std::uint64_t>::max(),
                            std::optional<std::uint64_t> stated_size = std::nullopt) {
    return MemoryFile(std::move(text), fail_from, stated_size, access());
  }

  DriverRun single(const std::string& text, std::size_t sink_capacity = kUnlimited,
                   ErrorCode error_at_end = 0) const {
    // Small pieces for small texts, so that tokens straddle reads there too.
    return testing::run_stream(text, text.size() < 4096 ? 5 : 65536, RecordingSink(sink_capacity),
                               kernels_, error_at_end);
  }

  DriverRun parallel(MemoryFile& file, unsigned threads, ChunkLimits limits = {},
                     std::size_t sink_capacity = kUnlimited) const {
    DriverRun run =
        testing::run_parallel(file, threads, limits, RecordingSink(sink_capacity), kernels_);
    EXPECT_EQ(file.unguarded_lends(), 0) << "mapped bytes touched outside a guard";
    return run;
  }

  // The run on each thread count and each chunk layout must equal the run
  // on one thread.
  void expect_same_as_single(const std::string& text, std::size_t sink_capacity = kUnlimited) {
    const DriverRun expected = single(text, sink_capacity);
    MemoryFile file = file_of(text);
    for (const NamedLimits& limits : kSmallLimits) {
      for (const unsigned threads : thread_counts()) {
        const DriverRun actual = parallel(file, threads, limits.limits, sink_capacity);
        ASSERT_EQ(testing::difference(expected, actual), "")
            << limits.name << ", " << threads << " threads, text "
            << ::testing::PrintToString(text);
      }
    }
  }

  Kernels kernels_;
};

TEST_P(ParallelRun, EndsWhereTheSingleThreadRunEnds) {
  std::mt19937 random(11);
  const std::vector<std::string> tokens = make_tokens(random, 24);
  for (const char* const ending : kEndings) {
    for (std::size_t at = 0; at < tokens.size(); ++at) {
      SCOPED_TRACE(::testing::Message() << "\"" << ending << "\" as token " << at);
      std::vector<std::string> with_ending = tokens;
      with_ending[at] = ending;
      expect_same_as_single(join(with_ending, random));
      // Last in the file, with no white space after it.
      with_ending.resize(at + 1);
      std::string text = join(with_ending, random);
      text.erase(text.find_last_not_of(" \t\n\v\f\r") + 1);
      expect_same_as_single(text);
    }
  }
}

// A chunk after one that ends the run may hold the terminator or a failure
// too; only the first counts, and nothing after it is written.
TEST_P(ParallelRun, OnlyTheFirstEndingCounts) {
  std::mt19937 random(12);
  const std::vector<std::string> tokens = make_tokens(random, 30);
  const std::pair<const char*, const char*> pairs[] = {
      {"-1", "x"}, {"x", "-1"}, {"-1", "-1"}, {"+", "99999999999"}, {"99999999999", "+"},
  };
  for (const auto& [first, second] : pairs) {
    for (std::size_t at = 0; at < tokens.size(); at += 3) {
      for (std::size_t later = at + 1; later < tokens.size(); later += 4) {
        SCOPED_TRACE(::testing::Message()
                     << first << " at " << at << ", " << second << " at " << later);
        std::vector<std::string> text = tokens;
        text[at] = first;
        text[later] = second;
        expect_same_as_single(join(text, random));
      }
    }
  }
}

TEST_P(ParallelRun, EndsLikeTheSingleThreadRunWithoutAnyEnding) {
  std::mt19937 random(13);
  const std::string texts[] = {
      "", " ", "\n\n\n", "5", "5 6", "5 6\n", "-1", "+", join(make_tokens(random, 40), random),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("text " + ::testing::PrintToString(text));
    expect_same_as_single(text);
  }
}

// A sink that fills up after some bytes: both runs write the same first
// bytes and fail with the same error, and no worker writes after it.
TEST_P(ParallelRun, WriteErrorStopsTheRunAtTheSameByte) {
  std::mt19937 random(14);
  std::vector<std::string> tokens = make_tokens(random, 60);
  tokens.emplace_back("-1");
  const std::string text = join(tokens, random);
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{17},
                                     std::size_t{58}, std::size_t{59}, std::size_t{60}}) {
    SCOPED_TRACE(::testing::Message() << "sink takes " << capacity << " bytes");
    expect_same_as_single(text, capacity);
  }
}

// Chunks of the real size, with the terminator and failures just before, at
// and just after their edges, in text where an edge falls between two tokens
// (4-byte tokens fill a chunk exactly) and where it falls inside one.
// The values sit on the edge between two letters, so that a prefix off by
// one in its sum or its count changes letters: c, c, c, ... has the average
// c exactly (too small a sum or too large a count makes c an A), and c - 1,
// c, c, ... stays just below c (the other way round makes c a B).
TEST_P(ParallelRun, EndsWhereTheSingleThreadRunEndsWithRealChunks) {
  constexpr std::size_t kChunk = ChunkLimits{}.bytes;
  static_assert(kChunk % 4 == 0);
  struct Case {
    std::string value;  // c
    std::string below;  // c - 1, of the same width
    char separator;
    std::size_t edge;  // the token in which the first edge after a chunk falls
  };
  const Case cases[] = {
      {"999", "998", '\n', kChunk / 4},
      {"4321", "4320", ' ', kChunk / 5},
      {"7", "6", '\n', kChunk / 2},
      {"999999999", "999999998", '\n', kChunk / 10},
  };
  for (const Case& c : cases) {
    const std::size_t width = c.value.size() + 1;
    const std::size_t count = 3 * kChunk / width;
    for (const std::string& first : {c.value, c.below}) {
      std::string text = first + c.separator;
      text.reserve(count * width);
      while (text.size() < count * width) text += c.value + c.separator;
      for (const char* const ending : {"-1", "x"}) {
        for (const std::size_t at :
             {std::size_t{0}, c.edge - 1, c.edge, c.edge + 1, 2 * c.edge, count - 1}) {
          SCOPED_TRACE(::testing::Message() << "\"" << ending << "\" as token " << at << " of "
                                            << first << ", " << c.value << ", ...");
          // The ending starts where token `at` started; what follows moves a little.
          const std::string with_ending =
              text.substr(0, at * width) + ending + c.separator + text.substr((at + 1) * width);
          const DriverRun expected = single(with_ending);
          MemoryFile file = file_of(with_ending);
          for (const unsigned threads : thread_counts()) {
            ASSERT_EQ(testing::difference(expected, parallel(file, threads)), "")
                << threads << " threads";
          }
        }
      }
    }
  }
}

// Chunks that fill their slots to the last value, or all but one, on slots
// of every size around the rounding of their letters and of a real slot: a
// slot keeps its letters and then its values in one block, whose last value
// is then the block's last (the sanitizer builds catch a write past it).
TEST_P(ParallelRun, FillsEachSlotToItsLastValue) {
  constexpr std::size_t kRealSlot = ChunkLimits{}.values;
  std::mt19937 random(29);
  std::uniform_int_distribution<int> digit(0, 9);
  for (const std::size_t values : {std::size_t{1}, std::size_t{15}, std::size_t{16},
                                   std::size_t{17}, std::size_t{64}, kRealSlot}) {
    // One digit and one space a value: a chunk of 2 n bytes holds n values.
    for (const std::size_t per_chunk : {values, values - 1}) {
      if (per_chunk == 0) continue;
      const ChunkLimits limits{.bytes = 2 * per_chunk, .values = values};
      std::string text;
      for (std::size_t i = 0; i < 3 * per_chunk + per_chunk / 2 + 1; ++i) {
        text += static_cast<char>('0' + digit(random));
        text += i % 7 == 0 ? '\n' : ' ';
      }
      for (const std::string& ending : {std::string{}, std::string{"-1 3"}}) {
        SCOPED_TRACE(::testing::Message() << per_chunk << " values a chunk in slots of " << values
                                          << (ending.empty() ? "" : ", then the terminator"));
        const std::string whole = text + ending;
        const DriverRun expected = single(whole);
        MemoryFile file = file_of(whole);
        for (const unsigned threads : thread_counts()) {
          ASSERT_EQ(testing::difference(expected, parallel(file, threads, limits)), "")
              << threads << " threads";
        }
      }
    }
  }
}

// Tokens glued together with no white space make one chunk of the whole
// file, with far more values than a worker holds: the single thread takes
// the run over from that chunk's start, with the chunks before it judged.
TEST_P(ParallelRun, HandsAChunkLongerThanItsSlotToOneThread) {
  struct Case {
    const char* name;
    std::string before;  // chunks that fit their slots, or nothing
  };
  std::string spaced;
  for (int i = 0; i < 700'000; ++i) spaced += i % 2 ? "3\n" : "-5 ";
  const Case cases[] = {{"in the first chunk", ""}, {"after chunks that fit", spaced}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string glued;
    for (int i = 0; i < 1'500'000; ++i) glued += i % 3 ? "+1" : "-7";
    for (const std::string& ending : {std::string{"-1 5 6"}, std::string{" x"}, std::string{}}) {
      const std::string text = c.before + glued + ending;
      const DriverRun expected = single(text);
      MemoryFile file = file_of(text);
      for (const unsigned threads : thread_counts()) {
        ASSERT_EQ(testing::difference(expected, parallel(file, threads)), "")
            << threads << " threads, ending \"" << ending << "\"";
      }
    }
  }
}

// A read error ends the run at the chunk that meets it, unless an earlier
// chunk ended it. The run gives what one thread gives on a disk that fails
// there: a letter for every value wholly in the bytes before the failure,
// then the error.
TEST_P(ParallelRun, ReadErrorEndsTheRunUnlessAnEarlierChunkDid) {
  std::mt19937 random(15);
  const std::vector<std::string> tokens = make_tokens(random, 80);
  const std::string clean = join(tokens, random);
  const std::string before = join({tokens.begin(), tokens.begin() + 40}, random);
  const std::size_t terminator_at = before.size();
  const std::string terminated =
      before + "-1\n" + join({tokens.begin() + 40, tokens.end()}, random);
  struct Case {
    const char* name;
    const std::string& text;
    std::uint64_t fail_from;
    Ending ending;
  };
  const Case cases[] = {
      {"at the start", clean, 0, Ending::read_error},
      {"in the middle", clean, clean.size() / 2, Ending::read_error},
      {"at the last byte", clean, clean.size() - 1, Ending::read_error},
      {"before the terminator", terminated, terminator_at / 2, Ending::read_error},
      {"well after the terminator", terminated, terminator_at + 200, Ending::terminator},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto readable = static_cast<std::size_t>(c.fail_from);
    const DriverRun expected = single(c.text.substr(0, readable), kUnlimited, EIO);
    ASSERT_EQ(expected.outcome.ending, c.ending);
    MemoryFile file = file_of(c.text, c.fail_from);
    for (const NamedLimits& limits : kSmallLimits) {
      for (const unsigned threads : thread_counts()) {
        ASSERT_EQ(testing::difference(expected, parallel(file, threads, limits.limits)), "")
            << limits.name << ", " << threads << " threads";
      }
    }
  }
}

// A disk that fails in a file of real chunks, in the first chunk (whose
// values, glued together by their signs, hand the run to one thread at once)
// or in a later one, at a chunk's cut and inside a token: the letters of
// every value before the failure come first, as one thread gives them.
TEST_P(ParallelRun, ReadErrorInRealChunksKeepsTheLettersBeforeIt) {
  constexpr std::size_t kChunk = ChunkLimits{}.bytes;
  std::string glued;
  while (glued.size() < 3 * kChunk) glued += "5+1+1+2-3+1";
  std::string spaced;
  while (spaced.size() < 5 * kChunk) spaced += "7 12\n3 ";
  struct Case {
    const char* name;
    const std::string& text;
    std::uint64_t fail_from;
  };
  const Case cases[] = {
      {"glued, inside the first chunk", glued, kChunk / 2 + 3},
      {"glued, in the third chunk", glued, 2 * kChunk + 12345},
      {"spaced, at a cut", spaced, 3 * kChunk},
      {"spaced, inside a later chunk", spaced, 3 * kChunk + 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DriverRun expected =
        single(c.text.substr(0, static_cast<std::size_t>(c.fail_from)), kUnlimited, EIO);
    MemoryFile file = file_of(c.text, c.fail_from);
    for (const unsigned threads : thread_counts()) {
      ASSERT_EQ(testing::difference(expected, parallel(file, threads)), "")
          << threads << " threads";
    }
  }
}

// The run is told the file's size at its start; the file may have grown or
// shrunk since. Either way the run on a file that is read gives what one
// thread reading the file as it now is gives: it reads on to the real end,
// and a chunk cut short is taken over by the single thread. A mapping is
// made at the size the run was told: past it, a file that grew is read on;
// short of it, a file that shrank cannot be read: the letters of the values
// wholly before its new end, as one thread gives them, then the error.
TEST_P(ParallelRun, GivesTheSingleThreadResultOnAFileThatChanged) {
  std::mt19937 random(16);
  const std::string values = join(make_tokens(random, 400), random);
  std::string glued;
  for (int i = 0; i < 5000; ++i) glued += "+1";
  struct Case {
    const char* name;
    std::string now;          // what the file holds
    std::uint64_t told_size;  // what the run was told
  };
  const Case cases[] = {
      {"grew by the terminator", values + "-1\n", values.size()},
      {"grew inside its last token", values + "5 12", values.size() + 3},
      {"grew by text that fails", values + "zz -1", values.size()},
      {"grew inside what was the terminator", values + "-12 x", values.size() + 2},
      {"shrank in the middle", values.substr(0, values.size() / 2), values.size()},
      {"shrank to nothing", "", values.size()},
      {"shrank inside glued values", values + glued.substr(0, glued.size() / 2),
       values.size() + glued.size() + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool unreadable = access() == FileAccess::mapped && c.told_size > c.now.size();
    const DriverRun expected = single(c.now, kUnlimited, unreadable ? kFileShrank : 0);
    const auto difference = [&](const DriverRun& run) {
      return testing::difference(expected, run);
    };
    MemoryFile file = file_of(c.now, std::numeric_limits<std::uint64_t>::max(), c.told_size);
    for (const NamedLimits& limits : kSmallLimits) {
      for (const unsigned threads : thread_counts()) {
        ASSERT_EQ(difference(parallel(file, threads, limits.limits)), "")
            << limits.name << ", " << threads << " threads";
      }
    }
    for (const unsigned threads : thread_counts()) {
      ASSERT_EQ(difference(parallel(file, threads, {.bytes = 64, .values = 1000})), "")
          << threads << " threads";
    }
  }
}

// A size told larger than the file's bytes, which the system still gives
// (a stale size): the file has not shrunk, so the run gives what one thread
// gives on its bytes, not a read error, nor a failure on bytes it does not
// hold, whichever chunk the bytes end in.
TEST_P(ParallelRun, GivesTheSingleThreadResultOnAStaleSize) {
  std::mt19937 random(19);
  const std::string values = join(make_tokens(random, 400), random);
  std::string glued = "5";
  for (int i = 0; i < 5000; ++i) glued += "+1";
  for (const std::string& text : {values, values + "-1 7", glued, values + glued}) {
    SCOPED_TRACE(::testing::Message() << text.size() << " bytes");
    const DriverRun expected = single(text);
    for (const std::uint64_t more : {std::uint64_t{1}, std::uint64_t{100}, std::uint64_t{5000}}) {
      MemoryFile file =
          file_of(text, std::numeric_limits<std::uint64_t>::max(), text.size() + more);
      file.stale_size = true;
      for (const NamedLimits& limits : kSmallLimits) {
        for (const unsigned threads : thread_counts()) {
          ASSERT_EQ(testing::difference(expected, parallel(file, threads, limits.limits)), "")
              << limits.name << ", " << threads << " threads, " << more << " bytes more told";
        }
      }
    }
  }
}

// Far more threads than CPUs, and than the chunks the slots let be in flight:
// most of them wait, asleep, for work, and some are started only after the
// others have begun. Each must be woken when there is work for it, none may
// be left waiting once the run ends, and the letters stay those of one
// thread.
TEST_P(ParallelRun, GivesTheSingleThreadResultOnFarMoreThreadsThanCpus) {
  std::mt19937 random(18);
  const std::vector<std::string> tokens = make_tokens(random, 400);
  const unsigned many[] = {4 * platform::usable_cpus() + 3, 64};
  for (const char* const ending : {"-1", "x", ""}) {
    std::vector<std::string> with_ending = tokens;
    with_ending[300] = ending;
    const std::string text = join(with_ending, random);
    SCOPED_TRACE(::testing::Message() << "ending \"" << ending << "\"");
    const DriverRun expected = single(text);
    MemoryFile file(text);
    for (const NamedLimits& limits : kSmallLimits) {
      for (const unsigned threads : many) {
        ASSERT_EQ(testing::difference(expected, parallel(file, threads, limits.limits)), "")
            << limits.name << ", " << threads << " threads";
      }
    }
  }
}

// A run over several inputs goes on from the judge the earlier ones left,
// and leaves it holding the file's values for the next one.
TEST_P(ParallelRun, GoesOnFromTheJudgeItIsGivenAndLeavesItAfterTheFile) {
  std::mt19937 random(17);
  const std::string values = join(make_tokens(random, 300), random);
  for (const std::string& text : {values, values + " -1 4"}) {
    SCOPED_TRACE(text.size() == values.size() ? "without the terminator" : "with the terminator");
    RunningJudge start(kernels_.judge);
    start.advance(std::int64_t{40} * 1000, 1000);  // 1000 values of 40 before the file
    RunningJudge single_judge = start;
    PieceSource source = PieceSource::in_pieces_of(text, 5);
    RecordingSink single_sink;
    const Outcome single = classify_stream(source, single_sink, kernels_.scan, single_judge);
    MemoryFile file = file_of(text);
    for (const unsigned threads : thread_counts()) {
      RunningJudge parallel_judge = start;
      RecordingSink parallel_sink;
      const Outcome parallel = classify_parallel(file, parallel_sink, threads, kernels_,
                                                 parallel_judge, {.bytes = 16, .values = 8});
      EXPECT_EQ(parallel, single) << threads << " threads";
      EXPECT_EQ(parallel_sink.text, single_sink.text) << threads << " threads";
      if (single.ending != Ending::end_of_input) continue;
      EXPECT_EQ(parallel_judge.count(), single_judge.count()) << threads << " threads";
      for (const std::int32_t probe : {-3, 0, 20, 39, 40, 41}) {
        char from_single = 0;
        char from_parallel = 0;
        RunningJudge(single_judge).judge(std::span<const std::int32_t>(&probe, 1), &from_single);
        RunningJudge(parallel_judge)
            .judge(std::span<const std::int32_t>(&probe, 1), &from_parallel);
        EXPECT_EQ(from_parallel, from_single)
            << "next value " << probe << ", " << threads << " threads";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ParallelRun,
                         ::testing::Combine(::testing::ValuesIn(kKernelPaths),
                                            ::testing::Values(FileAccess::read,
                                                              FileAccess::mapped)),
                         [](const auto& test) {
  return std::string{path_name(std::get<KernelPath>(test.param))} +
         (std::get<FileAccess>(test.param) == FileAccess::mapped ? "_mapped" : "_read");
});

}  // namespace
}  // namespace runavg
