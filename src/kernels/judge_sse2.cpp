// The judge's narrow loop with SSE2: the mean form of the AVX2 loop, four
// values at a time in 32-bit lanes, and for the values it cannot take a
// scalar product form whose products are 32 x 32 bits, one multiply each in
// a 32-bit build too (SSE2 has no signed 64-bit products or compares).
#include <emmintrin.h>

#include <cstring>
#include <limits>

#include "judge_forms.h"
#include "simd_paths.h"

namespace runavg {
namespace {

constexpr auto kFourLetters = judge_forms::letter_patterns<std::uint32_t, 4>();

constexpr std::size_t kMeanBlock = 4;

// As the AVX2 loop's mean_blocks, four lanes to a block: whole blocks from
// values[0, size) while the mean form holds, from remainder `r` of count `n`.
template <bool kNegativeMean>
std::size_t mean_blocks(const std::int32_t* values, std::size_t size, char* letters, std::int32_t q,
                        std::int32_t& r_io, std::int32_t n) {
  constexpr std::int32_t kBias = std::numeric_limits<std::int32_t>::min();
  const __m128i quotient = _mm_set1_epi32(q);
  const __m128i overflow_bound = _mm_set1_epi32(kNegativeMean ? q + INT32_MAX : q + kBias);
  const __m128i terminator = _mm_set1_epi32(kTerminator);
  const __m128i highest = _mm_set1_epi32(n - 1 + kBias);
  const __m128i biased_zero = _mm_set1_epi32(kBias);
  const __m128i one = _mm_set1_epi32(1);
  __m128i remainder = _mm_set1_epi32(r_io + kBias);
  std::size_t i = 0;
  for (; i + kMeanBlock <= size; i += kMeanBlock) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    const __m128i step = _mm_sub_epi32(v, quotient);
    __m128i through = _mm_add_epi32(step, _mm_slli_si128(step, 4));
    through = _mm_add_epi32(through, _mm_slli_si128(through, 8));
    const __m128i after = _mm_add_epi32(remainder, through);
    const __m128i overflowed =
        kNegativeMean ? _mm_cmpgt_epi32(v, overflow_bound) : _mm_cmpgt_epi32(overflow_bound, v);
    const __m128i out_of_form = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi32(v, terminator), overflowed), _mm_cmpgt_epi32(after, highest));
    if (_mm_movemask_ps(_mm_castsi128_ps(out_of_form)) != 0) break;
    __m128i truncated = quotient;
    if constexpr (kNegativeMean) {
      const __m128i before = _mm_sub_epi32(after, step);
      truncated =
          _mm_add_epi32(quotient, _mm_andnot_si128(_mm_cmpeq_epi32(before, biased_zero), one));
    }
    const std::uint32_t four_letters = kFourLetters[static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, truncated))))];
    std::memcpy(letters + i, &four_letters, sizeof four_letters);
    remainder = _mm_shuffle_epi32(after, 0xFF);
  }
  r_io = _mm_cvtsi128_si32(remainder) - kBias;
  return i;
}

// The portable loop's comparison, v * n > sum + round_up, value by value up
// to the terminator (left to the portable loop); n < 2^31 makes each product
// 32 x 32 bits. The sign of sum + round_up - v * n, whose magnitude is below
// n * 2^32 <= 2^63, is the letter without a branch, which a compare became
// (and mispredicted on every other value).
std::size_t product_values(const std::int32_t* values, std::size_t size, char* letters,
                           std::int64_t& sum_io, std::int64_t count_before) {
  std::int64_t sum = sum_io;
  // Unsigned, so that the compiler keeps it to 32 bits (a signed count it
  // may widen, and a 32-bit build would then multiply 64 x 64 bits).
  auto counter = static_cast<std::uint32_t>(count_before);
  std::size_t i = 0;
  for (; i < size; ++i, ++counter) {
    const std::int32_t value = values[i];
    if (value == kTerminator) break;
    const auto count = static_cast<std::int32_t>(counter);
    const std::int32_t round_up = (count - 1) & static_cast<std::int32_t>(sum >> 63);
    const std::int64_t margin = sum + round_up - std::int64_t{value} * count;
    letters[i] =
        static_cast<char>(kNotAbove - static_cast<int>(static_cast<std::uint64_t>(margin) >> 63));
    sum += value;
  }
  sum_io = sum;
  return i;
}

}  // namespace

JudgeStep judge_narrow_sse2(std::span<const std::int32_t> values, char* letters, std::int64_t& sum,
                            std::int64_t& count) {
  return judge_forms::judge_in_forms<kMeanBlock, 1>(
      values, letters, sum, count,
      [](const std::int32_t* data, std::size_t size, char* out, std::int32_t q, std::int32_t& r,
         std::int32_t n) {
    return q < 0 ? mean_blocks<true>(data, size, out, q, r, n)
                 : mean_blocks<false>(data, size, out, q, r, n);
      },
      product_values);
}

}  // namespace runavg
