// RunningJudge::advance against the judge itself and against the exact model:
// absorbing a chunk's sum and count must leave the judge exactly as judging
// the chunk's values one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "advance_case.h"
#include "exact_model.h"
#include "exact_sum.h"
#include "judge.h"

namespace runavg {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kNarrowLimit = std::int64_t{1} << 31;

// The letter the judge gives `value` next, without changing the judge.
char letter_for(RunningJudge judge, std::int32_t value) {
  char letter = 0;
  judge.judge(std::span<const std::int32_t>(&value, 1), &letter);
  return letter;
}

// Values around every plausible truncated average, and the extremes.
std::vector<std::int32_t> probes_near(std::int64_t center) {
  std::vector<std::int32_t> probes{kMin, kMin + 1, -2, 0, 1, kMax - 1, kMax};
  for (std::int64_t d = -3; d <= 3; ++d) {
    const std::int64_t v = center + d;
    if (v >= kMin && v <= kMax) probes.push_back(static_cast<std::int32_t>(v));
  }
  return probes;
}

std::string letters_for(const RunningJudge& judge, const std::vector<std::int32_t>& probes) {
  std::string letters;
  for (const std::int32_t probe : probes) letters += letter_for(judge, probe);
  return letters;
}

std::int64_t sum_of(const std::vector<std::int32_t>& values) {
  return std::accumulate(values.begin(), values.end(), std::int64_t{0});
}

// Judges `values` one at a time (the reference) and advances a copy over
// them at once; the two must agree on the count and on every next letter.
void expect_same_as_judging(const RunningJudge& start, const std::vector<std::int32_t>& values,
                            std::int64_t center) {
  RunningJudge judged = start;
  std::vector<char> sink(values.size());
  judged.judge(values, sink.data());
  RunningJudge advanced = start;
  advanced.advance(sum_of(values), static_cast<std::int64_t>(values.size()));
  ASSERT_EQ(advanced.count(), judged.count());
  const std::vector<std::int32_t> probes = probes_near(center);
  EXPECT_EQ(letters_for(advanced, probes), letters_for(judged, probes));
}

TEST(JudgeAdvance, MatchesJudgingFromEmptyAndAcrossChunks) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> full(kMin, kMax);
  std::uniform_int_distribution<std::int32_t> small(-20, 20);
  for (int round = 0; round < 200; ++round) {
    RunningJudge judged;
    RunningJudge advanced;
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (int chunk = 0; chunk < 4; ++chunk) {
      std::vector<std::int32_t> values(static_cast<std::size_t>(round % 7) + 1);
      for (auto& v : values) {
        v = round % 2 ? full(random) : small(random);
        if (v == kTerminator) v = 0;
      }
      std::vector<char> sink(values.size());
      judged.judge(values, sink.data());
      advanced.advance(sum_of(values), static_cast<std::int64_t>(values.size()));
      sum += sum_of(values);
      count += static_cast<std::int64_t>(values.size());
      const std::vector<std::int32_t> probes = probes_near(sum / count);
      ASSERT_EQ(letters_for(advanced, probes), letters_for(judged, probes)) << "round " << round;
    }
  }
}

// Chunks of every size up to a few thousand values, with each chunk's
// truncated average from the model: the value at it is not above, the next is.
TEST(JudgeAdvance, AgreesWithTheExactModelChunkByChunk) {
  std::mt19937 random(8);
  std::uniform_int_distribution<std::int32_t> full(kMin, kMax);
  std::uniform_int_distribution<std::size_t> size(1, 3000);
  for (int round = 0; round < 20; ++round) {
    RunningJudge judge;
    testing::ExactModel model;
    for (int chunk = 0; chunk < 30; ++chunk) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", chunk " << chunk);
      std::vector<std::int32_t> values(size(random));
      for (auto& v : values) {
        v = full(random) / (round % 3 == 0 ? 1 : 1000);
        if (v == kTerminator) v = 0;
        model.add(v);
      }
      judge.advance(sum_of(values), static_cast<std::int64_t>(values.size()));
      ASSERT_EQ(judge.count(), model.count());
      const std::int64_t average = model.truncated_average();
      if (average < kMax) {
        EXPECT_EQ(letter_for(judge, static_cast<std::int32_t>(average)), kNotAbove);
        EXPECT_EQ(letter_for(judge, static_cast<std::int32_t>(average + 1)), kAbove);
      }
    }
  }
}

TEST(JudgeAdvance, EmptyChunkChangesNothing) {
  RunningJudge judge = RunningJudge::resume(-7, 3);
  judge.advance(0, 0);
  EXPECT_EQ(judge.count(), 3U);
  EXPECT_EQ(letter_for(judge, -2), kNotAbove);  // trunc(-7 / 3) = -2
  EXPECT_EQ(letter_for(judge, -1), kAbove);
  RunningJudge empty;
  empty.advance(0, 0);
  EXPECT_EQ(empty.count(), 0U);
}

// Starting points on both sides of the change from the narrow to the wide
// form, where a chunk either stays narrow, crosses over, or starts wide.
TEST(JudgeAdvance, MatchesJudgingAroundTheWideningPoint) {
  struct Case {
    const char* name;
    std::int64_t start_count;
    std::int32_t start_value;  // the start is start_count values of this
    std::int32_t chunk_value;
    std::size_t chunk_size;
  };
  const Case cases[] = {
      {"stays narrow", kNarrowLimit - 10, 5, 6, 10},
      {"crosses over, positive", kNarrowLimit - 10, kMax, kMax - 1, 20},
      {"crosses over, negative", kNarrowLimit - 3, kMin, kMin + 1, 7},
      {"crosses over, mixed", kNarrowLimit - 1, -3, 4, 3},
      {"starts wide, up", kNarrowLimit + 5, 100, kMax, 1000},
      {"starts wide, down", kNarrowLimit + 5, -100, kMin, 1000},
      {"starts wide, at zero", kNarrowLimit * 2, 0, 3, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunningJudge start = RunningJudge::resume(c.start_value * c.start_count, c.start_count);
    std::vector<std::int32_t> values(c.chunk_size, c.chunk_value);
    // A remainder that is not zero, so that rounding toward zero matters.
    if (!values.empty()) values.front() = c.chunk_value == kMax ? kMax - 7 : c.chunk_value + 1;
    expect_same_as_judging(start, values, c.start_value);
  }
}

// Prefixes whose sums are far outside 64 bits, built from chunks as a run
// on a huge file would; the truncated average is known by construction.
TEST(JudgeAdvance, StaysExactWhenTheSumOutgrowsSixtyFourBits) {
  struct Case {
    const char* name;
    std::int32_t value;       // every value of the prefix but one
    std::int32_t odd_one;     // one value that leaves a remainder
    std::int32_t at_average;  // the truncated average: not above it
    std::int32_t just_above;
  };
  const Case cases[] = {
      // n values of kMax and one of kMax - 1: average just below kMax.
      {"top", kMax, kMax - 1, kMax - 1, kMax},
      // n values of kMin and one of kMin + 1: average just above kMin, so
      // truncation toward zero gives kMin + 1.
      {"bottom", kMin, kMin + 1, kMin + 1, kMin + 2},
      // Just below zero, over 2^33 values: truncation gives 0, not -1.
      {"below zero", 0, -2, 0, 1},
  };
  constexpr std::int64_t kChunk = std::int64_t{1} << 20;
  constexpr int kChunks = 8200;  // about 2^33 values: sums near 2^64
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningJudge judge;
    judge.advance(c.odd_one, 1);
    for (int i = 0; i < kChunks; ++i) judge.advance(std::int64_t{c.value} * kChunk, kChunk);
    EXPECT_EQ(judge.count(), 1 + static_cast<std::uint64_t>(kChunks) * kChunk);
    EXPECT_EQ(letter_for(judge, c.at_average), kNotAbove);
    EXPECT_EQ(letter_for(judge, c.just_above), kAbove);
  }
}

constexpr std::int64_t kTwo32 = std::int64_t{1} << 32;
constexpr std::int64_t kTwo61 = std::int64_t{1} << 61;
constexpr std::int64_t kTwo62 = std::int64_t{1} << 62;

// The oracle for the cases below: adding a value many times at once must be
// adding it one by one, and give averages known by construction.
TEST(ExactModelRepeats, AddsAsOneByOne) {
  for (const std::int32_t value : {kMin, kMax, -1, 0, 3}) {
    for (const std::uint64_t times : {0U, 1U, 2U, 5U, 255U, 256U, 1000U}) {
      testing::ExactModel at_once(-7, 1);
      at_once.add(value, times);
      testing::ExactModel one_by_one(-7, 1);
      for (std::uint64_t i = 0; i < times; ++i) one_by_one.add(value);
      ASSERT_EQ(at_once.count(), one_by_one.count()) << value << " x " << times;
      EXPECT_EQ(at_once.truncated_average(), one_by_one.truncated_average())
          << value << " x " << times;
    }
  }
}

TEST(ExactModelRepeats, GivesAveragesKnownByConstructionAtHugeCounts) {
  struct Case {
    std::int32_t value;
    std::uint64_t times;
    std::int32_t odd;  // one more value
    std::int64_t average;
  };
  const Case cases[] = {
      {kMin, kTwo62 - 1, kMin + 1, kMin + 1},  // just above kMin, truncated up
      {kMax, kTwo62 - 1, kMax - 1, kMax - 1},  // just below kMax, truncated down
      {0, kTwo62 - 1, -1, 0},                  // just below zero: 0, not -1
      {-3, kTwo61, -3, -3},
      {5, kTwo32 + 1, 7, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " x " << c.times << ", then " << c.odd);
    testing::ExactModel model;
    model.add(c.value, c.times);
    model.add(c.odd);
    EXPECT_EQ(model.count(), c.times + 1);
    EXPECT_EQ(model.truncated_average(), c.average);
  }
}

// floor_divide(q * d + r, d) gives back q and r, for sums of either sign and
// remainders at both ends.
TEST(ExactSumDivision, GivesTheFloorQuotientAndRemainder) {
  struct Case {
    std::int64_t quotient;
    std::uint64_t divisor;
    std::uint64_t remainder;
  };
  constexpr std::uint64_t kTwo63 = std::uint64_t{1} << 63;
  const Case cases[] = {
      {0, 1, 0},
      {-5, 3, 1},                // -14 = -5 * 3 + 1
      {-1, kTwo61, kTwo61 - 1},  // the sum is -1
      {kMin, kTwo62, 0},         // -2^93, the lowest a run reaches
      {kMin, kTwo62, kTwo62 - 1},
      {kMax, kTwo62, kTwo62 - 1},  // just below 2^93
      {7, kTwo32 + 1, kTwo32},
      {-3, kTwo63 + 5, kTwo63},  // divisors beyond 63 bits too
      {std::numeric_limits<std::int64_t>::min(), 1, 0},
  };
  for (const Case& c : cases) {
    const ExactSum sum =
        ExactSum::repeated(c.quotient, c.divisor) + ExactSum::repeated(1, c.remainder);
    const FloorDivision division = floor_divide(sum, c.divisor);
    SCOPED_TRACE(::testing::Message() << c.quotient << " * " << c.divisor << " + " << c.remainder);
    EXPECT_EQ(division.quotient, c.quotient);
    EXPECT_EQ(division.remainder, c.remainder);
  }
}

TEST(ExactSumDivision, ProductsReachBeyondSixtyFourBits) {
  // (2^31 - 1) * 2^62 = 2^93 - 2^62, and -2^31 * 2^62 = -2^93.
  const ExactSum top = ExactSum::repeated(kMax, kTwo62);
  EXPECT_EQ(top.high(), (std::uint64_t{1} << 29) - 1);
  EXPECT_EQ(top.low(), std::uint64_t{3} << 62);
  const ExactSum bottom = ExactSum::repeated(kMin, kTwo62);
  EXPECT_EQ(bottom.high(), ~((std::uint64_t{1} << 29) - 1));
  EXPECT_EQ(bottom.low(), 0U);
  EXPECT_TRUE(bottom.negative());
  EXPECT_EQ(bottom + top, ExactSum(-kTwo62));
}

struct EdgeCase {
  const char* name;
  testing::AdvanceCase advance;
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name << ": " << c.advance; }

class JudgeAdvanceEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(JudgeAdvanceEdges, MatchesTheExactModelAfterEveryChunk) {
  EXPECT_EQ(testing::advance_difference(GetParam().advance), "") << GetParam().advance;
}

constexpr std::int64_t kTwo31 = kNarrowLimit;

INSTANTIATE_TEST_SUITE_P(
    Extremes, JudgeAdvanceEdges,
    ::testing::Values(
        // A first chunk too large for the narrow form, from an empty judge.
        EdgeCase{"FirstChunkOverTwo31", {false, false, {{kTwo31 + 1, 5, 4}}}},
        EdgeCase{"FirstChunkOverTwo31AtTheTop", {false, false, {{kTwo31 + 1, kMax, kMax - 1}}}},
        // Remainder count - 1: the floor is kMin, truncation gives kMin + 1.
        EdgeCase{"FirstChunkOverTwo31AtTheBottom", {false, false, {{kTwo31 + 1, kMin + 1, kMin}}}},
        // Sums beyond 64 bits in one chunk.
        EdgeCase{"FirstChunkOverTwo32AtTheTop", {false, false, {{kTwo32 + 3, kMax, kMax - 1}}}},
        EdgeCase{"FirstChunkOverTwo32AtTheBottom", {false, false, {{kTwo32 + 3, kMin, kMin}}}},
        // A prefix over 2^31 at one end, then chunks of 2^31 at the other.
        EdgeCase{"TopPrefixThenBottomChunks",
                 {false,
                  false,
                  {{kTwo31, kMax, kMax},
                   {5, kMax, kMax},
                   {kTwo31, kMin, kMin},
                   {kTwo31, kMin, kMin},
                   {kTwo31, kMin, kMin + 1}}}},
        // The prefix's floor is kMin with a remainder of count - 1.
        EdgeCase{"BottomPrefixThenTopChunks",
                 {false,
                  false,
                  {{kTwo31, kMin + 1, kMin + 1},
                   {5, kMin + 1, kMin},
                   {kTwo31, kMax, kMax},
                   {kTwo31, kMax, kMax},
                   {kTwo31, kMax, kMax - 1}}}},
        EdgeCase{"NarrowTopPrefixThenABottomChunkOverTheLimit",
                 {false, false, {{kTwo31 - 1, kMax, kMax}, {kTwo31, kMin, kMin}}}},
        // A wide prefix, then chunks of the size the parallel run hands on.
        EdgeCase{"TopPrefixThenSmallBottomChunks",
                 {false,
                  false,
                  {{kTwo31 + 5, kMax, kMax},
                   {1 << 19, kMin, kMin},
                   {1 << 19, kMin, kMin + 1},
                   {(1 << 19) - 1, kMin, -1}}}},
        EdgeCase{"CountsNearTwo32",
                 {false,
                  false,
                  {{kTwo32 - 1, kMin, kMin},
                   {1, kMax, kMax},
                   {kTwo32, kMax, kMax},
                   {kTwo32 + 1, kMin, kMin + 1}}}},
        EdgeCase{"CountsNearTwo61OfBothSigns",
                 {false,
                  false,
                  {{kTwo61 - 1, kMax, kMax}, {kTwo61, kMin, kMin}, {kTwo61 + 1, kMin, kMax}}}},
        // Remainders of zero and of count - 1 at huge counts.
        EdgeCase{"NegativeRemainderZero", {false, false, {{kTwo61, -3, -3}, {kTwo61, -5, -5}}}},
        EdgeCase{"JustBelowZero", {false, false, {{kTwo61, 0, 0}, {kTwo61, 0, -1}}}},
        EdgeCase{"JustBelowOne", {false, false, {{kTwo61, 1, 1}, {kTwo61 - 1, 1, 1}, {1, 0, 0}}}},
        EdgeCase{"UpToTheLargestCount",
                 {false, false, {{kTwo62 - 2, kMin, kMin}, {1, kMax, kMax}, {1, kMin, kMin + 1}}}},
        // Empty chunks anywhere change nothing.
        EdgeCase{
            "EmptyChunksBetween",
            {false, false, {{0, 7, 7}, {5, 1, 2}, {0, 7, 7}, {kTwo31, kMin, kMin}, {0, 1, 1}}}},
        // A resumed state, and the portable loop forced, across the limit.
        EdgeCase{"ResumedHugeThenTop",
                 {false, true, {{kTwo61 + 7, kMin, kMin + 3}, {kTwo31, kMax, kMax}}}},
        EdgeCase{"PortableAcrossTheLimit",
                 {true, false, {{3, 10, 20}, {kTwo31 - 3, -7, 5}, {10, kMax, kMin}}}},
        EdgeCase{"PortableResumedNarrow", {true, true, {{kTwo31 - 4, kMin, kMin}, {2, kMax, 0}}}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace runavg
