#include "judge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "exact_model.h"
#include "kernel_paths.h"

namespace runavg {
namespace {

using testing::ExactModel;
using testing::model_letters;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Judges `values` in batches of `batch` values, as the driver hands them over.
std::string judge_all(RunningJudge judge, const std::vector<std::int32_t>& values,
                      std::size_t batch = 1000) {
  std::string letters;
  std::vector<char> out(batch);
  for (std::size_t i = 0; i < values.size(); i += batch) {
    const std::size_t size = std::min(batch, values.size() - i);
    const JudgeStep step = judge.judge({values.data() + i, size}, out.data());
    letters.append(out.data(), step.letters);
    if (step.terminated) break;
  }
  return letters;
}

struct LetterCase {
  std::string name;
  std::vector<std::int32_t> values;
  std::string letters;
};

void PrintTo(const LetterCase& c, std::ostream* out) {
  *out << c.name << ": {";
  for (const std::int32_t v : c.values) *out << ' ' << v;
  *out << " } -> \"" << c.letters << '"';
}

class JudgeLetters : public ::testing::TestWithParam<LetterCase> {};

TEST_P(JudgeLetters, GivesEachLaterValueItsLetter) {
  const LetterCase& c = GetParam();
  EXPECT_EQ(judge_all(RunningJudge{}, c.values), c.letters);
  EXPECT_EQ(judge_all(RunningJudge{}, c.values, 1), c.letters);
  EXPECT_EQ(judge_all(RunningJudge(fastest_narrow_judge()), c.values), c.letters);
  EXPECT_EQ(model_letters(ExactModel{}, c.values), c.letters);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, JudgeLetters,
    ::testing::Values(
        LetterCase{"TerminatorAlone", {-1}, ""}, LetterCase{"TerminatorIsJudged", {10, -1}, "B"},
        LetterCase{"TerminatorMayBeAbove", {-5, -1}, "A"},
        LetterCase{"TheBundledExample", {10, 20, 5, -1}, "ABB"},  // -1 against 35 / 3 = 11
        LetterCase{"EqualIsNotAbove", {4, 4, -1}, "BB"},
        LetterCase{"AllEqual", {5, 5, 5, 5, -1}, "BBBB"},
        LetterCase{"AverageTruncates", {1, 2, 2, -1}, "AAB"},  // 3 / 2 truncates to 1
        // -7 / 2 truncates to -3, not -4.
        LetterCase{"NegativeAverageTruncatesTowardZero", {-3, -4, -3, -1}, "BBA"},
        LetterCase{"NothingAfterALeadingTerminator", {-1, 5, 6}, ""},
        LetterCase{"NothingAfterTheTerminator", {7, 8, -1, 100, -100}, "AB"},
        // -7 / 2 truncates to -3: -4 is not above it.
        LetterCase{"BelowATruncatedNegativeAverage", {-7, 0, -4, -1}, "ABA"},
        LetterCase{"Zeros", {0, 0, -1}, "BB"},
        LetterCase{"LargestValues", {kMax, kMax, kMin, -1}, "BBB"},
        LetterCase{"SmallestValues", {kMin, kMin, kMax, -1}, "BAA"}),
    [](const auto& test) { return test.param.name; });

TEST(Judge, TruncatesNegativeAveragesTowardZero) {
  // After -5 and -6 the average is -5 (from -5.5): -5 is not above it, -4 is.
  EXPECT_EQ(judge_all(RunningJudge{}, {-5, -6, -5, -1}), "BBA");
  EXPECT_EQ(judge_all(RunningJudge{}, {-5, -6, -4, -1}), "BAA");
  // A sum of -1 over two values averages 0, not -1: 0 is not above it.
  EXPECT_EQ(judge_all(RunningJudge{}, {-2, 1, 0, -1}), "ABB");
}

// Runs the judge from a given sum and count against the exact model, on
// values chosen to stress the arithmetic at its limits.
void expect_matches_model(std::int64_t sum, std::int64_t count, std::uint32_t seed,
                          std::size_t size) {
  std::mt19937 random(seed);
  std::vector<std::int32_t> values;
  std::uniform_int_distribution<std::int32_t> any(kMin, kMax);
  std::uniform_int_distribution<int> kind(0, 7);
  while (values.size() < size) {
    switch (kind(random)) {
      case 0:
        values.push_back(kMax);
        break;
      case 1:
        values.push_back(kMin);
        break;
      case 2:
        values.push_back(kMax - 1);
        break;
      case 3:
        values.push_back(kMin + 1);
        break;
      default: {
        const std::int32_t v = any(random);
        if (v != -1) values.push_back(v);
      }
    }
  }
  values.push_back(-1);
  const ExactModel model(sum, static_cast<std::uint64_t>(count));
  for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    EXPECT_EQ(judge_all(RunningJudge::resume(sum, count), values, batch),
              model_letters(model, values))
        << "sum " << sum << " count " << count << " batch " << batch;
  }
}

TEST(JudgeExactness, MatchesTheModelFromTheStart) { expect_matches_model(0, 0, 1, 20000); }

TEST(JudgeExactness, MatchesTheModelAcrossTheNarrowLimit) {
  constexpr std::int64_t kNarrowLimit = std::int64_t{1} << 31;
  // Counts just below 2^31 with sums at the extremes, crossing into the wide form.
  for (const std::int64_t count : {kNarrowLimit - 3000, kNarrowLimit - 1, kNarrowLimit}) {
    expect_matches_model(count * kMax, count, 2, 5000);
    expect_matches_model(count * kMin, count, 3, 5000);
    expect_matches_model(count * kMin + count / 2, count, 4, 5000);
    expect_matches_model(-count + 1, count, 5, 5000);  // average just above -1
  }
}

TEST(JudgeExactness, MatchesTheModelAtCountsBeyondThirtyTwoBits) {
  // Averages at the 32-bit extremes with sums near the 64-bit limit.
  constexpr std::int64_t kCount = std::int64_t{1} << 32;
  expect_matches_model(kCount * kMax - 1, kCount, 6, 5000);
  expect_matches_model(kCount * kMin + 1, kCount, 7, 5000);
  // Huge counts with small averages and remainders on both sides of zero.
  constexpr std::int64_t kHuge = std::int64_t{1} << 61;
  expect_matches_model(kHuge + 12345, kHuge, 8, 5000);
  expect_matches_model(-kHuge - 12345, kHuge, 9, 5000);
  expect_matches_model(-1, kHuge, 10, 5000);
}

TEST(JudgeExactness, AnAverageJustBelowAnIntegerIsNotRoundedUp) {
  // 2^31 - 1 values of 1 and one 0: the average is 1 - 2^-31, truncated to 0.
  constexpr std::int64_t kCount = std::int64_t{1} << 31;
  EXPECT_EQ(judge_all(RunningJudge::resume(kCount - 1, kCount), {1, 0, -1}), "ABB");
  EXPECT_EQ(judge_all(RunningJudge::resume(-(kCount - 1), kCount), {0, -1}), "BB");
}

// The portable loop, counting its calls.
int narrow_calls = 0;
JudgeStep counting_narrow(std::span<const std::int32_t> values, char* letters, std::int64_t& sum,
                          std::int64_t& count) {
  ++narrow_calls;
  return judge_narrow_portable(values, letters, sum, count);
}

TEST(JudgeNarrowLoop, IsTheOneGivenToTheConstructorOrToResume) {
  narrow_calls = 0;
  EXPECT_EQ(judge_all(RunningJudge(&counting_narrow), {10, 20, 5, -1}), "ABB");
  EXPECT_EQ(narrow_calls, 1);
  // trunc(-7 / 3) = -2, then trunc(-9 / 4) = -2.
  EXPECT_EQ(judge_all(RunningJudge::resume(-7, 3, &counting_narrow), {-2, -1}), "BA");
  EXPECT_EQ(narrow_calls, 2);
  EXPECT_EQ(judge_all(RunningJudge{}, {10, 20, 5, -1}), "ABB");
  EXPECT_EQ(judge_all(RunningJudge::resume(-7, 3), {-2, -1}), "BA");
  EXPECT_EQ(narrow_calls, 2);
}

}  // namespace
}  // namespace runavg
