// The judge's narrow loop with AVX2. Two forms, both exact:
//  - the mean form, eight values at a time in 32-bit lanes: with
//    sum = q * n + r and 0 <= r < n, as long as every remainder in the block
//    stays in [0, n) the truncated mean is q (or q + 1 below zero), so each
//    letter is one compare; no products, so the 32-bit build gains as much;
//  - the product form, four values at a time: the products and comparisons
//    of the portable loop in 64-bit lanes, for the blocks the mean form
//    cannot take (values far from the mean, a count too small to absorb them).
// Built with -mavx2; called only where the processor has AVX2.
#include <immintrin.h>

#include <cstring>
#include <limits>

#include "judge_forms.h"
#include "simd_paths.h"

namespace runavg {
namespace {

using judge_forms::letter_patterns;

constexpr auto kFourLetters = letter_patterns<std::uint32_t, 4>();
constexpr auto kEightLetters = letter_patterns<std::uint64_t, 8>();

constexpr std::size_t kMeanBlock = 8;

// Judges whole blocks of eight from values[0, size) while the mean form
// holds, from remainder `r` of count `n` (n + size <= 2^31), and returns the
// values judged. Lane k's remainder after its value is r + (v_0 - q) + ...
// + (v_k - q), wrapping in 32 bits; once each v - q is exact in 32 bits and
// every such remainder lies in [0, n), the true one does too (the true one
// lies in [-2^31, 2^32), where only one number has those low 32 bits).
// Checking against n, not the count after each value, keeps the bound fixed.
template <bool kNegativeMean>
std::size_t mean_blocks(const std::int32_t* values, std::size_t size, char* letters, std::int32_t q,
                        std::int32_t& r_io, std::int32_t n) {
  // Remainders are held plus 2^31 (the sign bit flipped), so that one signed
  // compare tells [0, n) from both sides.
  constexpr std::int32_t kBias = std::numeric_limits<std::int32_t>::min();
  const __m256i quotient = _mm256_set1_epi32(q);
  // v - q overflows below for q >= 0 when v < q - 2^31, above for q < 0 when
  // v > q + 2^31 - 1; each bound fits 32 bits on its side.
  const __m256i overflow_bound = _mm256_set1_epi32(kNegativeMean ? q + INT32_MAX : q + kBias);
  const __m256i terminator = _mm256_set1_epi32(kTerminator);
  const __m256i highest = _mm256_set1_epi32(n - 1 + kBias);
  const __m256i biased_zero = _mm256_set1_epi32(kBias);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i last_lane = _mm256_set1_epi32(7);
  __m256i remainder = _mm256_set1_epi32(r_io + kBias);
  std::size_t i = 0;
  for (; i + kMeanBlock <= size; i += kMeanBlock) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    const __m256i step = _mm256_sub_epi32(v, quotient);
    __m256i through = _mm256_add_epi32(step, _mm256_slli_si256(step, 4));
    through = _mm256_add_epi32(through, _mm256_slli_si256(through, 8));
    through = _mm256_add_epi32(
        through, _mm256_shuffle_epi32(_mm256_permute2x128_si256(through, through, 0x08), 0xFF));
    const __m256i after = _mm256_add_epi32(remainder, through);
    const __m256i overflowed = kNegativeMean ? _mm256_cmpgt_epi32(v, overflow_bound)
                                             : _mm256_cmpgt_epi32(overflow_bound, v);
    // The terminator is judged by the loop after.
    const __m256i out_of_form =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(v, terminator), overflowed),
                        _mm256_cmpgt_epi32(after, highest));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(out_of_form)) != 0) break;
    // trunc(S / n) is q, or q + 1 when S < 0 (q < 0) and r != 0.
    __m256i truncated = quotient;
    if constexpr (kNegativeMean) {
      const __m256i before = _mm256_sub_epi32(after, step);
      truncated = _mm256_add_epi32(
          quotient, _mm256_andnot_si256(_mm256_cmpeq_epi32(before, biased_zero), one));
    }
    const auto above = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(v, truncated))));
    std::memcpy(letters + i, &kEightLetters[above], kMeanBlock);
    remainder = _mm256_permutevar8x32_epi32(after, last_lane);
  }
  r_io = _mm_cvtsi128_si32(_mm256_castsi256_si128(remainder)) - kBias;
  return i;
}

// Judges whole groups of four from values[0, size) in the product form,
// stopping before a group that holds the terminator; returns the values judged.
std::size_t product_groups(const std::int32_t* values, std::size_t size, char* letters,
                           std::int64_t& sum_io, std::int64_t count_before) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i four = _mm256_set1_epi64x(4);
  const __m128i terminator = _mm_set1_epi32(kTerminator);
  __m256i sum = _mm256_set1_epi64x(sum_io);
  // Lane i holds the count before the group's value i; it stays below 2^31,
  // so its low half is the count as a signed 32-bit number.
  __m256i count =
      _mm256_add_epi64(_mm256_set1_epi64x(count_before), _mm256_setr_epi64x(0, 1, 2, 3));
  __m256i count_less_one = _mm256_sub_epi64(count, _mm256_set1_epi64x(1));
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(raw, terminator)) != 0) break;
    const __m256i v = _mm256_cvtepi32_epi64(raw);
    __m256i through = _mm256_add_epi64(v, _mm256_slli_si256(v, 8));
    through = _mm256_add_epi64(
        through, _mm256_blend_epi32(zero, _mm256_permute4x64_epi64(through, 0x55), 0xF0));
    const __m256i before = _mm256_add_epi64(sum, _mm256_sub_epi64(through, v));
    const __m256i round_up = _mm256_and_si256(_mm256_cmpgt_epi64(zero, before), count_less_one);
    const __m256i above =
        _mm256_cmpgt_epi64(_mm256_mul_epi32(v, count), _mm256_add_epi64(before, round_up));
    const std::uint32_t four_letters =
        kFourLetters[static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(above)))];
    std::memcpy(letters + i, &four_letters, sizeof four_letters);
    sum = _mm256_add_epi64(sum, _mm256_permute4x64_epi64(through, 0xFF));
    count = _mm256_add_epi64(count, four);
    count_less_one = _mm256_add_epi64(count_less_one, four);
  }
  alignas(32) std::int64_t sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
  sum_io = sums[0];
  return i;
}

}  // namespace

JudgeStep judge_narrow_avx2(std::span<const std::int32_t> values, char* letters, std::int64_t& sum,
                            std::int64_t& count) {
  return judge_forms::judge_in_forms<kMeanBlock, 4>(
      values, letters, sum, count,
      [](const std::int32_t* data, std::size_t size, char* out, std::int32_t q, std::int32_t& r,
         std::int32_t n) {
    return q < 0 ? mean_blocks<true>(data, size, out, q, r, n)
                 : mean_blocks<false>(data, size, out, q, r, n);
      },
      product_groups);
}

ValueSum sum_values_avx2(std::span<const std::int32_t> values) {
  const __m256i terminator = _mm256_set1_epi32(kTerminator);
  __m256i sum = _mm256_setzero_si256();
  __m256i terminators = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 8 <= values.size(); i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data() + i));
    terminators = _mm256_or_si256(terminators, _mm256_cmpeq_epi32(v, terminator));
    sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)));
    sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
  }
  alignas(32) std::int64_t sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
  ValueSum result = sum_values_portable(values.subspan(i));
  result.sum += sums[0] + sums[1] + sums[2] + sums[3];
  result.terminator = result.terminator || _mm256_testz_si256(terminators, terminators) == 0;
  return result;
}

}  // namespace runavg
