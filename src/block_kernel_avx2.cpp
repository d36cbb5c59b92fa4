// The block kernel with AVX2 (and the BMI and POPCNT instructions that come
// with it). Built with those flags; called only where the processor
// reports all of them.
#include <immintrin.h>

#include <array>

#include "block_kernel_impl.h"

namespace runavg {
namespace {

// A byte in every lane, read from memory as an operand of the instruction
// that uses it. Left to itself the compiler rebuilds each such vector in every
// block, in three instructions; the empty asm hides the table's contents.
template <int kByte>
alignas(32) constexpr std::array<char, 32> kSplat = [] {
  std::array<char, 32> bytes{};
  bytes.fill(static_cast<char>(kByte));
  return bytes;
}();

template <int kByte>
__m256i splat() {
  const char* bytes = kSplat<kByte>.data();
  asm("" : "+r"(bytes));
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

struct Avx2 {
  static std::uint64_t mask(__m256i low, __m256i high) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
           (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32);
  }

  struct Half {
    __m256i space, digit, sign, newline;
  };

  static Half classify_half(const char* bytes) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i from_tab = _mm256_sub_epi8(c, splat<'\t'>());
    const __m256i from_zero = _mm256_sub_epi8(c, splat<'0'>());
    return {
        .space = _mm256_or_si256(
            _mm256_cmpeq_epi8(_mm256_min_epu8(from_tab, splat<'\r' - '\t'>()), from_tab),
            _mm256_cmpeq_epi8(c, splat<' '>())),
        .digit = _mm256_cmpeq_epi8(_mm256_min_epu8(from_zero, splat<9>()), from_zero),
        .sign =
            _mm256_or_si256(_mm256_cmpeq_epi8(c, splat<'-'>()), _mm256_cmpeq_epi8(c, splat<'+'>())),
        .newline = _mm256_cmpeq_epi8(c, splat<'\n'>()),
    };
  }

  // The value functions here find signs themselves, so `minus` stays empty.
  static ByteClasses classify(const char* block) {
    const Half low = classify_half(block);
    const Half high = classify_half(block + 32);
    return {
        .space = mask(low.space, high.space),
        .digit = mask(low.digit, high.digit),
        .sign = mask(low.sign, high.sign),
        .minus = 0,
        .newline = mask(low.newline, high.newline),
    };
  }

  // The next token's last byte. Once the tokens run out, the padding lanes of
  // the last group read byte 63, which never ends a whole token.
  static unsigned next_end(std::uint64_t& ends) {
    const auto end = static_cast<unsigned>(__builtin_ctzll(ends | (std::uint64_t{1} << 63)));
    ends &= ends - 1;
    return end;
  }

  // Each token is loaded so that it ends at its slot's last byte. The byte
  // before a token is white space, below '!' as no token byte is, so every
  // slot byte at or below the last such byte is not the token's and is cleared.
  // Signs become digits 0 by the saturating subtraction of '0'.

  // Four tokens at a time in 8-byte slots: pairs, quads, then both halves.
  // Without a sign in the block, the sign work is left out.
  template <bool kSigned>
  static void short_values_of(const char* block, const Tokens& tokens, std::int32_t* out) {
    const __m256i below_tokens = _mm256_set1_epi8('!');
    const __m256i zero_digit = _mm256_set1_epi8('0');
    const __m256i minus_sign = _mm256_set1_epi8('-');
    const __m256i pair_weights = _mm256_set1_epi16(0x010A);
    const __m256i quad_weights = _mm256_set1_epi32(0x00010064);
    const __m256i ten_thousand = _mm256_set1_epi64x(10000);
    const __m256i even_lanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    std::uint64_t ends = tokens.ends;
    const auto slot = [&] {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + next_end(ends) - 7));
    };
    for (unsigned k = 0; k < tokens.count; k += 4) {
      const __m128i first = slot();
      const __m128i second = slot();
      const __m128i third = slot();
      const __m128i fourth = slot();
      const __m256i bytes =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(first, second)),
                                  _mm_unpacklo_epi64(third, fourth), 1);
      __m256i outside = _mm256_cmpgt_epi8(below_tokens, bytes);
      outside = _mm256_or_si256(outside, _mm256_srli_epi64(outside, 8));
      outside = _mm256_or_si256(outside, _mm256_srli_epi64(outside, 16));
      outside = _mm256_or_si256(outside, _mm256_srli_epi64(outside, 32));
      const __m256i digits = _mm256_andnot_si256(outside, _mm256_subs_epu8(bytes, zero_digit));
      const __m256i pairs = _mm256_maddubs_epi16(digits, pair_weights);
      const __m256i quads = _mm256_madd_epi16(pairs, quad_weights);
      __m256i value =
          _mm256_add_epi64(_mm256_mul_epu32(quads, ten_thousand), _mm256_srli_epi64(quads, 32));
      if constexpr (kSigned) {
        const __m256i minus = _mm256_andnot_si256(outside, _mm256_cmpeq_epi8(bytes, minus_sign));
        const __m256i positive = _mm256_cmpeq_epi64(minus, _mm256_setzero_si256());
        value =
            _mm256_blendv_epi8(_mm256_sub_epi64(_mm256_setzero_si256(), value), value, positive);
      }
      const __m256i packed = _mm256_permutevar8x32_epi32(value, even_lanes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(packed));
    }
  }

  static void short_values(const char* block, const Tokens& tokens, std::int32_t* out) {
    if (tokens.sign == 0) {
      short_values_of<false>(block, tokens, out);
    } else {
      short_values_of<true>(block, tokens, out);
    }
  }

  // Two tokens at a time in 16-byte slots: pairs, quads, eights, then both
  // halves in 64 bits, where the range is checked.
  static bool long_values(const char* block, const Tokens& tokens, std::int32_t* out) {
    const __m256i below_tokens = _mm256_set1_epi8('!');
    const __m256i zero_digit = _mm256_set1_epi8('0');
    const __m256i minus_sign = _mm256_set1_epi8('-');
    const __m256i pair_weights = _mm256_set1_epi16(0x010A);
    const __m256i quad_weights = _mm256_set1_epi32(0x00010064);
    const __m256i eight_weights = _mm256_set1_epi32(0x00012710);
    const __m256i hundred_million = _mm256_set1_epi64x(100000000);
    const __m256i magnitude_limit = _mm256_set1_epi64x(0x80000000LL);
    const __m256i first_lanes = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
    std::uint64_t ends = tokens.ends;
    const auto slot = [&] {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + next_end(ends) - 15));
    };
    int over = 0;
    for (unsigned k = 0; k < tokens.count; k += 2) {
      const __m128i first = slot();
      const __m128i second = slot();
      const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
      __m256i outside = _mm256_cmpgt_epi8(below_tokens, bytes);
      outside = _mm256_or_si256(outside, _mm256_bsrli_epi128(outside, 1));
      outside = _mm256_or_si256(outside, _mm256_bsrli_epi128(outside, 2));
      outside = _mm256_or_si256(outside, _mm256_bsrli_epi128(outside, 4));
      outside = _mm256_or_si256(outside, _mm256_bsrli_epi128(outside, 8));
      const __m256i digits = _mm256_andnot_si256(outside, _mm256_subs_epu8(bytes, zero_digit));
      const __m256i minus = _mm256_andnot_si256(outside, _mm256_cmpeq_epi8(bytes, minus_sign));
      const __m256i no_minus = _mm256_cmpeq_epi64(minus, _mm256_setzero_si256());
      const __m256i positive = _mm256_and_si256(no_minus, _mm256_shuffle_epi32(no_minus, 0x4E));
      const __m256i pairs = _mm256_maddubs_epi16(digits, pair_weights);
      const __m256i quads = _mm256_madd_epi16(pairs, quad_weights);
      const __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(quads, quads), eight_weights);
      __m256i value = _mm256_add_epi64(_mm256_mul_epu32(eights, hundred_million),
                                       _mm256_srli_epi64(eights, 32));
      // The limit is 2^31 for a negative value, 2^31 - 1 for another.
      const __m256i above = _mm256_cmpgt_epi64(value, _mm256_add_epi64(magnitude_limit, positive));
      over |=
          _mm256_movemask_pd(_mm256_castsi256_pd(above)) & (k + 1 < tokens.count ? 0b101 : 0b001);
      value = _mm256_blendv_epi8(_mm256_sub_epi64(_mm256_setzero_si256(), value), value, positive);
      const __m256i packed = _mm256_permutevar8x32_epi32(value, first_lanes);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(packed));
    }
    return over == 0;
  }
};

}  // namespace

BlockRun plain_blocks_avx2(const char* data, std::size_t size, std::int32_t* values,
                           std::size_t room) {
  return run_plain_blocks<Avx2>(data, size, values, room);
}

}  // namespace runavg
