// What the judge's SIMD narrow loops share: the letters for a pattern of
// "above" bits, and the loop that moves between the mean form (no products,
// while the values stay near the mean) and the product form.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "judge.h"

namespace runavg::judge_forms {
// Each instruction-set file gets its own copy, built with its own flags: a
// shared inline one might be the AVX2 file's build where AVX2 is missing.
namespace {

// The letters for each pattern of "above" bits, the first in the low byte.
template <typename Word, unsigned kLetters>
constexpr std::array<Word, std::size_t{1} << kLetters> letter_patterns() {
  std::array<Word, std::size_t{1} << kLetters> patterns{};
  for (std::size_t bits = 0; bits < patterns.size(); ++bits) {
    for (unsigned i = 0; i < kLetters; ++i) {
      const Word letter = static_cast<unsigned char>((bits >> i) & 1 ? kAbove : kNotAbove);
      patterns[bits] |= letter << (8 * i);
    }
  }
  return patterns;
}

// After the mean form fails at once, the product form takes this many
// values before the mean form is tried again, doubled up to kMostProductRun
// while it keeps failing: values far from the mean fail every block, and
// each try costs a division.
inline constexpr std::size_t kProductRun = 8;
inline constexpr std::size_t kMostProductRun = 2048;

// The narrow loop's contract (see judge.h) from two kernels over
// values[0, size) at letters:
//   mean(values, size, letters, q, r, n) judges whole blocks of kBlock while
//     the mean form holds, from sum = q * n + r (0 <= r < n), and updates r;
//   product(values, size, letters, sum, n) judges whole groups of kGroup,
//     stopping before a group that holds the terminator, and updates sum.
// Both return the values judged; the portable loop judges what is left.
template <std::size_t kBlock, std::size_t kGroup, typename Mean, typename Product>
JudgeStep judge_in_forms(std::span<const std::int32_t> values, char* letters, std::int64_t& sum_io,
                         std::int64_t& count_io, Mean mean, Product product) {
  const std::int32_t* const data = values.data();
  const std::size_t size = values.size();
  std::int64_t sum = sum_io;
  std::int64_t count = count_io;
  std::size_t i = 0;
  std::size_t product_run = kProductRun;
  while (size - i >= kBlock) {
    // Floor division, with one division in a 32-bit build too; counts stay
    // below 2^31, so q, r and n fit 32 bits.
    std::int64_t q = sum / count;
    std::int64_t rest = sum - q * count;
    if (rest < 0) {
      --q;
      rest += count;
    }
    auto r = static_cast<std::int32_t>(rest);
    const std::size_t judged = mean(data + i, size - i, letters + i, static_cast<std::int32_t>(q),
                                    r, static_cast<std::int32_t>(count));
    i += judged;
    count += static_cast<std::int64_t>(judged);
    sum = q * count + r;
    product_run = judged == 0 ? std::min(2 * product_run, kMostProductRun) : kProductRun;
    const std::size_t run = std::min(product_run, size - i);
    const std::size_t taken = product(data + i, run, letters + i, sum, count);
    i += taken;
    count += static_cast<std::int64_t>(taken);
    if (taken < run - run % kGroup) break;  // the terminator is in the next group
  }
  const std::size_t taken = product(data + i, size - i, letters + i, sum, count);
  i += taken;
  count += static_cast<std::int64_t>(taken);
  JudgeStep step = judge_narrow_portable(values.subspan(i), letters + i, sum, count);
  step.letters += i;
  sum_io = sum;
  count_io = count;
  return step;
}

}  // namespace
}  // namespace runavg::judge_forms
