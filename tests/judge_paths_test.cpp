// The judge's narrow loop on each instruction set against the portable one:
// the same letters, the same stop at the terminator, the same running totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "judge.h"
#include "scanner_paths.h"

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
  for (const ScannerPath path : kScannerPaths) {
    const std::optional<Kernels> kernels = kernels_for(path);
    if (!kernels) continue;
    for (const Case& c : cases) {
      const ValueSum expected{
          .sum = std::accumulate(c.values.begin(), c.values.end(), std::int64_t{0}),
          .terminator = std::find(c.values.begin(), c.values.end(), -1) != c.values.end()};
      const ValueSum got = kernels->sum(c.values);
      EXPECT_EQ(got.sum, expected.sum) << path_name(path) << ", " << c.name;
      EXPECT_EQ(got.terminator, expected.terminator) << path_name(path) << ", " << c.name;
    }
  }
}

}  // namespace
}  // namespace runavg
