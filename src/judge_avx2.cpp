// The judge's narrow loop with AVX2, four values at a time: their prefix sums
// give each value the sum before it, and the products and comparisons are
// those of the portable loop, in 64-bit lanes. Built with -mavx2; called only
// where the processor has AVX2.
#include <immintrin.h>

#include <array>
#include <cstring>

#include "judge.h"

namespace runavg {
namespace {

// The four letters for each pattern of "above" bits, the first in the low byte.
constexpr std::array<std::uint32_t, 16> kLetterPatterns = [] {
  std::array<std::uint32_t, 16> patterns{};
  for (std::uint32_t bits = 0; bits < 16; ++bits) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t letter = (bits >> i) & 1 ? kAbove : kNotAbove;
      patterns[bits] |= letter << (8 * i);
    }
  }
  return patterns;
}();

}  // namespace

JudgeStep judge_narrow_avx2(std::span<const std::int32_t> values, char* letters,
                            std::int64_t& sum_io, std::int64_t& count_io) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i four = _mm256_set1_epi64x(4);
  const __m128i terminator = _mm_set1_epi32(kTerminator);
  __m256i sum = _mm256_set1_epi64x(sum_io);
  // Lane i holds the count before the group's value i; it stays below 2^31,
  // so its low half is the count as a signed 32-bit number.
  __m256i count = _mm256_add_epi64(_mm256_set1_epi64x(count_io), _mm256_setr_epi64x(0, 1, 2, 3));
  __m256i count_less_one = _mm256_sub_epi64(count, _mm256_set1_epi64x(1));
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + i));
    // The portable loop judges the group with the terminator.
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
        kLetterPatterns[static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(above)))];
    std::memcpy(letters + i, &four_letters, sizeof four_letters);
    sum = _mm256_add_epi64(sum, _mm256_permute4x64_epi64(through, 0xFF));
    count = _mm256_add_epi64(count, four);
    count_less_one = _mm256_add_epi64(count_less_one, four);
  }
  alignas(32) std::int64_t sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
  sum_io = sums[0];
  count_io += static_cast<std::int64_t>(i);
  JudgeStep step = judge_narrow_portable(values.subspan(i), letters + i, sum_io, count_io);
  step.letters += i;
  return step;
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
