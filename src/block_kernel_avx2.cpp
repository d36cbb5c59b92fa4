// The block kernel with AVX2 (and the BMI, LZCNT and POPCNT instructions that
// come with it). Built with those flags; called only where the processor
// reports all of them.
#include <immintrin.h>

#include "block_kernel_impl.h"

namespace runavg {
namespace {

struct Avx2 {
  static std::uint64_t mask(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
  }

  struct Half {
    __m256i space, digit, sign, minus, newline;
  };

  static Half classify_half(const char* bytes) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i from_tab = _mm256_sub_epi8(c, _mm256_set1_epi8('\t'));
    const __m256i from_zero = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i minus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-'));
    return {
        .space = _mm256_or_si256(
            _mm256_cmpeq_epi8(_mm256_min_epu8(from_tab, _mm256_set1_epi8('\r' - '\t')), from_tab),
            _mm256_cmpeq_epi8(c, _mm256_set1_epi8(' '))),
        .digit = _mm256_cmpeq_epi8(_mm256_min_epu8(from_zero, _mm256_set1_epi8(9)), from_zero),
        .sign = _mm256_or_si256(minus, _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'))),
        .minus = minus,
        .newline = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('\n')),
    };
  }

  static ByteClasses classify(const char* block) {
    const Half low = classify_half(block);
    const Half high = classify_half(block + 32);
    return {
        .space = mask(low.space, high.space),
        .digit = mask(low.digit, high.digit),
        .sign = mask(low.sign, high.sign),
        .minus = mask(low.minus, high.minus),
        .newline = mask(low.newline, high.newline),
    };
  }

  // Sixteen bytes: `count` digits moved to the end, zeros before them, then
  // pairs, quads and eights multiplied together in the vector unit.
  static std::uint64_t digits_value(const char* digits, unsigned count) {
    alignas(32) static constexpr signed char kAlign[32] = {
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15};
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kAlign + count));
    const __m128i aligned =
        _mm_shuffle_epi8(_mm_and_si128(bytes, _mm_set1_epi8(0x0F)), order);
    const __m128i pairs = _mm_maddubs_epi16(aligned, _mm_set1_epi16(0x010A));
    const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i packed = _mm_packus_epi32(quads, quads);
    const __m128i eights = _mm_madd_epi16(packed, _mm_set1_epi32(0x00012710));
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<std::uint32_t>(_mm_extract_epi32(eights, 1));
    return std::uint64_t{high} * 100000000U + low;
  }
};

}  // namespace

BlockRun plain_blocks_avx2(const char* data, std::size_t size, std::int32_t* values,
                           std::size_t room) {
  return run_plain_blocks<Avx2>(data, size, values, room);
}

}  // namespace runavg
