// The AVX-512 block kernel's Isa (see block_kernel_impl.h): a 64-byte
// block's byte classes by compares straight into mask registers, and blocks
// of one- to three-digit tokens with no loop per token, by compressing the
// values at the token ends. Longer tokens take the AVX2 kernel's conversions,
// built with the wider instruction set. Included by block_kernel_avx512.cpp,
// built with AVX-512 F, BW, VL and VBMI2, and by the tests' build of it over
// stand-ins for those instructions.
#pragma once

#include "avx512_intrinsics.h"

#include "block_kernel_avx2.h"

namespace runavg {
namespace {

// For each low nibble, the white space byte with it, else 0xFF, as in the
// AVX2 kernel: a byte shuffle gives a byte its own value exactly where it is
// white space.
inline constexpr std::array<std::uint8_t, 16> kSpaceOfNibble = [] {
  std::array<std::uint8_t, 16> table{};
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    table[nibble] = static_cast<std::uint8_t>(
        nibble == 0 ? ' ' : (nibble >= '\t' && nibble <= '\r' ? nibble : 0xFF));
  }
  return table;
}();

struct Avx512 : Avx2 {
  // A half block's values are stored sixteen at a time.
  static constexpr std::size_t kWritesPast = 16;

  template <class Mask>
  static ByteClasses<Mask> classify(const char* block) {
    static_assert(kBlockSizeOf<Mask> == 64, "64-bit builds alone have this kernel");
    const __m512i c = _mm512_loadu_si512(block);
    const __m512i space_of_nibble = _mm512_broadcast_i32x4(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpaceOfNibble.data())));
    const __m512i from_zero = _mm512_sub_epi8(c, _mm512_set1_epi8('0'));
    return {
        .space = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(space_of_nibble, c), c),
        .digit = _mm512_cmple_epu8_mask(from_zero, _mm512_set1_epi8(9)),
        .sign = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('-')) |
                _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('+')),
        .newline = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('\n')),
    };
  }

  // Every byte position of a half block gets, in a 16-bit lane, the value of
  // a token that would end there: its digit, ten times the digit before and,
  // when the byte before is not white space, a hundred times the one before
  // that. White space and signs count as digits 0 by the saturating
  // subtraction of '0'. Then the lanes at the token ends are compressed to
  // the front, in order, and widened to 32 bits. Half a block holds at most
  // sixteen tokens, as token ends are never adjacent.
  template <bool kSigned>
  static void small_values_of(const char* block, std::uint64_t ends, std::int32_t* out) {
    const __m512i zero_digit = _mm512_set1_epi16('0');
    const __m512i blank = _mm512_set1_epi16(' ');
    for (unsigned half = 0; half < 2; ++half) {
      const char* at = block + 32 * half;
      const auto words = [&](int offset) {
        return _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset)));
      };
      const __m512i before = words(-1);
      const __m512i two_before = words(-2);
      const __mmask32 same_token = _mm512_cmpgt_epu16_mask(before, blank);
      const __m512i ones = _mm512_subs_epu16(words(0), zero_digit);
      const __m512i tens = _mm512_subs_epu16(before, zero_digit);
      const __m512i hundreds = _mm512_subs_epu16(two_before, zero_digit);
      __m512i value = _mm512_add_epi16(ones, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
      value = _mm512_mask_add_epi16(value, same_token, value,
                                    _mm512_mullo_epi16(hundreds, _mm512_set1_epi16(100)));
      if constexpr (kSigned) {
        // A '-' one, two or three bytes before, with no white space between.
        const __m512i minus = _mm512_set1_epi16('-');
        const __mmask32 two_same_token = _mm512_cmpgt_epu16_mask(two_before, blank);
        const __mmask32 far_minus = two_same_token & _mm512_cmpeq_epi16_mask(words(-3), minus);
        const __mmask32 near_minus = _mm512_cmpeq_epi16_mask(two_before, minus) | far_minus;
        const __mmask32 negative =
            _mm512_cmpeq_epi16_mask(before, minus) | (same_token & near_minus);
        value = _mm512_mask_sub_epi16(value, negative, _mm512_setzero_si512(), value);
      }
      const auto half_ends = static_cast<__mmask32>(ends >> (32 * half));
      const __m512i packed = _mm512_maskz_compress_epi16(half_ends, value);
      _mm512_storeu_si512(out, _mm512_cvtepi16_epi32(_mm512_castsi512_si256(packed)));
      out += std::popcount(half_ends);
    }
  }

  template <class Mask>
  static void small_values(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
    if (tokens.sign == 0) {
      small_values_of<false>(block, tokens.ends, out);
    } else {
      small_values_of<true>(block, tokens.ends, out);
    }
  }
};

}  // namespace
}  // namespace runavg
