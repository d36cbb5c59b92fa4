// The judge's narrow loop and the chunk sum with AVX-512 (F, BW and VL): the
// two forms of the AVX2 loop (see judge_avx2.cpp) at twice the width, sixteen
// values at a time in the mean form and eight in the product form, with the
// compares in mask registers and the letters blended from them. Included by
// judge_avx512.cpp, built with those instructions, and by the tests' build of
// it over stand-ins for them.
#pragma once

#include "avx512_intrinsics.h"

#include <limits>

#include "judge_forms.h"
#include "simd_paths.h"

namespace runavg::avx512_judge {
namespace {

inline constexpr std::size_t kMeanBlock = 16;
inline constexpr std::size_t kProductGroup = 8;

// The letters for sixteen "above" bits, the first in the low bit.
inline __m128i letters_of(__mmask16 above) {
  return _mm_mask_blend_epi8(above, _mm_set1_epi8(kNotAbove), _mm_set1_epi8(kAbove));
}

// Whole blocks of sixteen in the mean form, as the AVX2 loop's blocks of
// eight: each lane's remainder after its value, wrapping in 32 bits, with
// the remainders held plus 2^31 so that one signed compare bounds them.
template <bool kNegativeMean>
std::size_t mean_blocks(const std::int32_t* values, std::size_t size, char* letters, std::int32_t q,
                        std::int32_t& r_io, std::int32_t n) {
  constexpr std::int32_t kBias = std::numeric_limits<std::int32_t>::min();
  const __m512i zero = _mm512_setzero_si512();
  const __m512i quotient = _mm512_set1_epi32(q);
  const __m512i overflow_bound = _mm512_set1_epi32(kNegativeMean ? q + INT32_MAX : q + kBias);
  const __m512i terminator = _mm512_set1_epi32(kTerminator);
  const __m512i highest = _mm512_set1_epi32(n - 1 + kBias);
  const __m512i biased_zero = _mm512_set1_epi32(kBias);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i last_lane = _mm512_set1_epi32(15);
  __m512i remainder = _mm512_set1_epi32(r_io + kBias);
  std::size_t i = 0;
  for (; i + kMeanBlock <= size; i += kMeanBlock) {
    const __m512i v = _mm512_loadu_si512(values + i);
    const __m512i step = _mm512_sub_epi32(v, quotient);
    // The sum of the steps up to each lane: lanes shifted up by 1, 2, 4, 8.
    __m512i through = _mm512_add_epi32(step, _mm512_alignr_epi32(step, zero, 15));
    through = _mm512_add_epi32(through, _mm512_alignr_epi32(through, zero, 14));
    through = _mm512_add_epi32(through, _mm512_alignr_epi32(through, zero, 12));
    through = _mm512_add_epi32(through, _mm512_alignr_epi32(through, zero, 8));
    const __m512i after = _mm512_add_epi32(remainder, through);
    const __mmask16 overflowed = kNegativeMean ? _mm512_cmpgt_epi32_mask(v, overflow_bound)
                                               : _mm512_cmpgt_epi32_mask(overflow_bound, v);
    // The terminator is judged by the loop after.
    const __mmask16 out_of_form =
        static_cast<__mmask16>(_mm512_cmpeq_epi32_mask(v, terminator) | overflowed |
                               _mm512_cmpgt_epi32_mask(after, highest));
    if (out_of_form != 0) break;
    // trunc(S / n) is q, or q + 1 when S < 0 (q < 0) and r != 0.
    __m512i truncated = quotient;
    if constexpr (kNegativeMean) {
      const __m512i before = _mm512_sub_epi32(after, step);
      truncated = _mm512_mask_add_epi32(quotient, _mm512_cmpneq_epi32_mask(before, biased_zero),
                                        quotient, one);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(letters + i),
                     letters_of(_mm512_cmpgt_epi32_mask(v, truncated)));
    remainder = _mm512_permutexvar_epi32(last_lane, after);
  }
  r_io = _mm_cvtsi128_si32(_mm512_castsi512_si128(remainder)) - kBias;
  return i;
}

// Whole groups of eight in the product form, in 64-bit lanes, stopping
// before a group that holds the terminator.
inline std::size_t product_groups(const std::int32_t* values, std::size_t size, char* letters,
                                  std::int64_t& sum_io, std::int64_t count_before) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i eight = _mm512_set1_epi64(kProductGroup);
  const __m512i last_lane = _mm512_set1_epi64(kProductGroup - 1);
  const __m256i terminator = _mm256_set1_epi32(kTerminator);
  __m512i sum = _mm512_set1_epi64(sum_io);
  // Lane i holds the count before the group's value i; it stays below 2^31,
  // so its low half is the count as a signed 32-bit number.
  __m512i count =
      _mm512_add_epi64(_mm512_set1_epi64(count_before), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
  __m512i count_less_one = _mm512_sub_epi64(count, _mm512_set1_epi64(1));
  std::size_t i = 0;
  for (; i + kProductGroup <= size; i += kProductGroup) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
    if (_mm256_cmpeq_epi32_mask(raw, terminator) != 0) break;
    const __m512i v = _mm512_cvtepi32_epi64(raw);
    __m512i through = _mm512_add_epi64(v, _mm512_alignr_epi64(v, zero, 7));
    through = _mm512_add_epi64(through, _mm512_alignr_epi64(through, zero, 6));
    through = _mm512_add_epi64(through, _mm512_alignr_epi64(through, zero, 4));
    const __m512i before = _mm512_add_epi64(sum, _mm512_sub_epi64(through, v));
    const __m512i round_up =
        _mm512_maskz_mov_epi64(_mm512_cmplt_epi64_mask(before, zero), count_less_one);
    const __mmask8 above =
        _mm512_cmpgt_epi64_mask(_mm512_mul_epi32(v, count), _mm512_add_epi64(before, round_up));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(letters + i), letters_of(above));
    sum = _mm512_add_epi64(sum, _mm512_permutexvar_epi64(last_lane, through));
    count = _mm512_add_epi64(count, eight);
    count_less_one = _mm512_add_epi64(count_less_one, eight);
  }
  sum_io = _mm_cvtsi128_si64(_mm512_castsi512_si128(sum));
  return i;
}

inline JudgeStep judge_narrow_wide(std::span<const std::int32_t> values, char* letters,
                                   std::int64_t& sum, std::int64_t& count) {
  return judge_forms::judge_in_forms<kMeanBlock, kProductGroup>(
      values, letters, sum, count,
      [](const std::int32_t* data, std::size_t size, char* out, std::int32_t q, std::int32_t& r,
         std::int32_t n) {
    return q < 0 ? mean_blocks<true>(data, size, out, q, r, n)
                 : mean_blocks<false>(data, size, out, q, r, n);
      },
      product_groups);
}

inline ValueSum sum_values_wide(std::span<const std::int32_t> values) {
  const __m512i terminator = _mm512_set1_epi32(kTerminator);
  __m512i sum = _mm512_setzero_si512();
  __mmask16 terminators = 0;
  std::size_t i = 0;
  for (; i + 16 <= values.size(); i += 16) {
    const __m512i v = _mm512_loadu_si512(values.data() + i);
    terminators = static_cast<__mmask16>(terminators | _mm512_cmpeq_epi32_mask(v, terminator));
    sum = _mm512_add_epi64(sum, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(v)));
    sum = _mm512_add_epi64(sum, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(v, 1)));
  }
  ValueSum result = sum_values_portable(values.subspan(i));
  result.sum += _mm512_reduce_add_epi64(sum);
  result.terminator = result.terminator || terminators != 0;
  return result;
}

}  // namespace
}  // namespace runavg::avx512_judge
