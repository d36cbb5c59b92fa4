// The judge's narrow loop on each instruction set against the portable one:
// the same letters, the same stop at the terminator, the same running totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "judge.h"
#include "judge_lockstep.h"
#include "kernel_paths.h"
#include "kernels_under_test.h"

namespace runavg {
namespace {

struct Judged {
  std::string letters;
  bool terminated = false;
  std::int64_t sum = 0;
  std::int64_t count = 0;

  friend bool operator==(const Judged&, const Judged&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Judged& judged) {
    return out << "letters " << judged.letters << " terminated " << judged.terminated << " sum "
               << judged.sum << " count " << judged.count;
  }
};

Judged run(NarrowJudge narrow, const std::vector<std::int32_t>& values, std::int64_t sum,
           std::int64_t count) {
  std::string letters(values.size(), '?');
  const JudgeStep step = narrow(values, letters.data(), sum, count);
  letters.resize(step.letters);
  return {letters, step.terminated, sum, count};
}

TEST(NarrowJudge, TheFastestIsThePortableOneInResults) {
  const NarrowJudge fastest = fastest_narrow_judge();
  if (fastest == &judge_narrow_portable) GTEST_SKIP() << "no faster judge on this processor";
  std::mt19937_64 random(99);
  const auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<std::int32_t> values(static_cast<std::size_t>(pick(0, 70)));
    const int kind = trial % 4;
    for (std::int32_t& v : values) {
      switch (kind) {
        case 0:  // small averages, often exact, where truncation and the sign matter
          v = static_cast<std::int32_t>(pick(-6, 3));
          if (v == -1) v = -4;
          break;
        case 1:
          v = static_cast<std::int32_t>(pick(INT32_MIN, INT32_MAX));
          break;
        case 2:  // the extremes only
          v = pick(0, 1) != 0 ? INT32_MAX : INT32_MIN;
          break;
        default:
          v = static_cast<std::int32_t>(pick(0, 999));
      }
    }
    if (!values.empty() && pick(0, 3) == 0) {
      values[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(values.size()) - 1))] = -1;
    }
    // Counts from the first value up to the edge of the narrow form, with
    // sums anywhere a count of 32-bit values can reach.
    const std::int64_t limit = (std::int64_t{1} << 31) - static_cast<std::int64_t>(values.size());
    const bool small = kind == 0 || trial % 3 == 0;
    const std::int64_t count = small ? pick(1, 5) : trial % 3 == 1 ? limit : pick(1, limit);
    const std::int64_t sum =
        kind == 0 ? pick(-4 * count, count) : pick(count * INT32_MIN, count * INT32_MAX);
    EXPECT_EQ(run(fastest, values, sum, count), run(judge_narrow_portable, values, sum, count))
        << "trial " << trial << " from sum " << sum << " count " << count;
  }
}


using testing::NarrowRun;
using testing::narrow_lockstep_difference;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kNarrowLimit = std::int64_t{1} << 31;

// The paths' own judges, or none on a processor that runs only the portable one.
class EveryPathsJudge : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const testing::KernelsUnderTest& set : testing::kernels_under_test()) {
      if (set.kernels.judge != &judge_narrow_portable) return;
    }
    GTEST_SKIP() << "no judge but the portable one on this processor";
  }
};

std::int32_t clamped(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, kMin, kMax));
}

// From sum = q * n + r, values at the mean up to position `at`, then
// `value_at`, then values just above and just below the mean in turn, whose
// letters tell q from q + 1 while the remainder stays where the event left
// it. Two of the widest blocks and more, so that the event lands in every
// lane of each path's blocks.
constexpr std::size_t kWidestBlock = 16;
constexpr std::size_t kSteeredValues = 2 * kWidestBlock + 10;

NarrowRun steered(std::int64_t q, std::int64_t r, std::int64_t n, std::size_t at,
                  std::int64_t value_at) {
  NarrowRun run{.sum = q * n + r, .count = n, .values = {}, .cuts = {}};
  for (std::size_t i = 0; i < kSteeredValues; ++i) {
    const std::int64_t v = i < at ? q : i == at ? value_at : (i - at) % 2 != 0 ? q + 1 : q - 1;
    run.values.push_back(clamped(v == kTerminator && i != at ? 0 : v));
  }
  return run;
}

// Remainders driven to each edge of [0, n) and past it, in every lane, from
// means above zero, at zero, just below it and at both ends of the range,
// with remainders at both ends; values whose distance from the mean
// overflows 32 bits; the terminator in every lane.
TEST_F(EveryPathsJudge, AgreesWithThePortableLoopAtEveryEdgeOfTheMeanForm) {
  for (const std::int64_t n : {std::int64_t{1}, std::int64_t{9}, std::int64_t{1000},
                               kNarrowLimit - static_cast<std::int64_t>(kSteeredValues)}) {
    for (const std::int64_t q :
         {std::int64_t{5}, std::int64_t{0}, std::int64_t{-1}, std::int64_t{-7}, std::int64_t{kMax},
          std::int64_t{kMax - 1}, std::int64_t{kMin}, std::int64_t{kMin + 1}}) {
      for (const std::int64_t r : {std::int64_t{0}, std::int64_t{1}, n - 1}) {
        if (r >= n || (q == kMax && r != 0)) continue;  // no such sum of 32-bit values
        for (std::size_t at = 0; at < kWidestBlock + 2; ++at) {
          // The count after the value in its lane of a block of 8 and of 16.
          const std::int64_t lane_count = n + static_cast<std::int64_t>(at % 8) + 1;
          const std::int64_t wide_lane_count = n + static_cast<std::int64_t>(at % 16) + 1;
          std::vector<std::int64_t> events{kMin, kMin + 4, kMax, kMax - 5, kTerminator};
          for (const std::int64_t target :
               {std::int64_t{0}, std::int64_t{-1}, n - 1, n, n + 1, lane_count - 1, lane_count,
                wide_lane_count - 1, wide_lane_count}) {
            events.push_back(q + target - r);
          }
          for (const std::int64_t event : events) {
            const NarrowRun run = steered(q, r, n, at, event);
            ASSERT_EQ(narrow_lockstep_difference(run), "") << run;
          }
        }
      }
    }
  }
}

// Long runs whose values switch between kinds, so that the mean form and the
// product form take turns at any place, handed over in calls of every size
// near the blocks' and at random places, from counts up to the narrow limit.
TEST_F(EveryPathsJudge, AgreesWithThePortableLoopWhereTheFormsTakeTurns) {
  std::mt19937_64 random(2024);
  const auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  for (int trial = 0; trial < 400; ++trial) {
    NarrowRun run;
    const auto size = static_cast<std::size_t>(pick(0, 3000));
    run.count = trial % 4 == 0 ? kNarrowLimit - static_cast<std::int64_t>(size) - pick(0, 2)
                               : pick(1, trial % 4 == 1 ? 20 : 100000);
    // Means near zero crossing it both ways, or anywhere.
    const std::int64_t mean = trial % 3 == 0 ? pick(-2, 1) : pick(kMin, kMax);
    run.sum = mean * run.count + (mean == kMax ? 0 : pick(0, run.count - 1));
    std::int64_t sum = run.sum;
    std::int64_t count = run.count;
    while (run.values.size() < size) {
      const std::int64_t kind = pick(0, 4);
      const auto length = static_cast<std::size_t>(pick(1, 200));
      for (std::size_t i = 0; i < length && run.values.size() < size; ++i) {
        std::int64_t v = 0;
        switch (kind) {
          case 0:
            v = pick(0, 999);
            break;
          case 1:
            v = pick(kMin, kMax);
            break;
          case 2:
            v = sum / count + pick(-3, 3);
            break;  // around the mean, across zero near it
          case 3:
            v = -5;
            break;  // an exact negative mean, remainder 0
          default:
            v = sum / count + (pick(0, 1) != 0 ? kMax : kMin);
        }
        const std::int32_t value = clamped(v == kTerminator ? -2 : v);
        run.values.push_back(value);
        sum += value;
        ++count;
      }
    }
    if (!run.values.empty() && trial % 5 == 0) {
      run.values[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(size) - 1))] =
          kTerminator;
    }
    // Calls of a fixed size near a block's (1, 7, 8, 9, ...) or cut at random.
    const std::int64_t stride = trial % 2 == 0 ? pick(1, 17) : 0;
    for (std::size_t at = 0; at < size;) {
      at += static_cast<std::size_t>(stride != 0 ? stride : pick(1, 700));
      if (at < size) run.cuts.push_back(at);
    }
    ASSERT_EQ(narrow_lockstep_difference(run), "") << "trial " << trial << ' ' << run;
  }
}

// A chunk's sum on each path against the plain 64-bit sum: whole vectors and
// a tail, runs of the extremes longer than the portable sum's blocks, and the
// terminator in the vectors, in the tail or nowhere.
TEST(ValueSum, EveryPathGivesTheExactSumAndFindsTheTerminator) {
  std::mt19937 random(98);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  struct Case {
    std::string name;
    std::vector<std::int32_t> values;
  };
  std::vector<Case> cases = {
      {"none", {}},
      {"one", {7}},
      {"the terminator alone", {-1}},
      {"more INT32_MIN than a block", std::vector<std::int32_t>(70'000, INT32_MIN)},
      {"more INT32_MAX than a block", std::vector<std::int32_t>(70'000, INT32_MAX)},
  };
  for (const std::size_t size :
       {std::size_t{8}, std::size_t{13}, std::size_t{1000}, std::size_t{16'384}}) {
    std::vector<std::int32_t> values(size);
    for (std::int32_t& v : values) {
      v = any(random);
      if (v == -1) v = 0;
    }
    cases.push_back({std::to_string(size) + " of the full range", values});
    for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
      std::vector<std::int32_t> with_terminator = values;
      with_terminator[at] = -1;
      cases.push_back({std::to_string(size) + " with the terminator at " + std::to_string(at),
                       with_terminator});
    }
  }
  for (const testing::KernelsUnderTest& set : testing::kernels_under_test()) {
    for (const Case& c : cases) {
      const ValueSum expected{
          .sum = std::accumulate(c.values.begin(), c.values.end(), std::int64_t{0}),
          .terminator = std::find(c.values.begin(), c.values.end(), -1) != c.values.end()};
      const ValueSum got = set.kernels.sum(c.values);
      EXPECT_EQ(got.sum, expected.sum) << set.name << ", " << c.name;
      EXPECT_EQ(got.terminator, expected.terminator) << set.name << ", " << c.name;
    }
  }
}

}  // namespace
}  // namespace runavg
