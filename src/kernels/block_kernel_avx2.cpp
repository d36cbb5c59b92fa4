// The block kernel with AVX2 (and the BMI, LZCNT and POPCNT instructions
// that come with it). Built with those flags; called only where the
// processor reports all of them.
#include <immintrin.h>

#include <array>
#include <bit>

#include "block_kernel_impl.h"

namespace runavg {
namespace {

// The tables of the kernels below.
struct Tables {
  // For each set of token ends among eight byte positions (bit i for position
  // i), the byte shuffle that moves the 16-bit values at those positions, in
  // order, to the high halves of the first 32-bit lanes and clears the rest;
  // an arithmetic shift right by 16 then widens them. Ends are never
  // adjacent, so eight positions hold at most four.
  std::array<std::array<std::uint8_t, 16>, 256> ends_to_lanes;
  // Sixteen zero bytes, then sixteen 0xFF: the 16 bytes from offset n keep
  // the last n bytes of a 16-byte load.
  std::array<std::uint8_t, 32> keep_last;
};

constexpr Tables make_tables() {
  Tables tables{};
  for (unsigned ends = 0; ends < 256; ++ends) {
    auto& row = tables.ends_to_lanes[ends];
    row.fill(0x80);
    unsigned lane = 0;
    for (unsigned at = 0; at < 8 && lane < 4; ++at) {
      if (((ends >> at) & 1) == 0) continue;
      row[4 * lane + 2] = static_cast<std::uint8_t>(2 * at);
      row[4 * lane + 3] = static_cast<std::uint8_t>(2 * at + 1);
      ++lane;
    }
  }
  for (std::size_t i = 16; i < 32; ++i) tables.keep_last[i] = 0xFF;
  return tables;
}

constexpr __m256i bytes_of(std::uint8_t byte) {
  const auto lanes = static_cast<long long>(0x0101010101010101ULL * byte);
  return __m256i{lanes, lanes, lanes, lanes};
}
constexpr __m256i words_of(std::uint16_t word) {
  const auto lanes = static_cast<long long>(0x0001000100010001ULL * word);
  return __m256i{lanes, lanes, lanes, lanes};
}
constexpr __m256i dwords_of(std::uint32_t dword) {
  const auto lanes = static_cast<long long>(0x0000000100000001ULL * dword);
  return __m256i{lanes, lanes, lanes, lanes};
}

// For each low nibble, the white space byte with it ('\t' to '\r', ' '), else
// 0xFF: a byte shuffle gives a byte its own value exactly where it is white
// space (bytes above 0x7F shuffle to 0).
constexpr __m256i space_by_low_nibble() {
  std::uint64_t halves[2] = {};
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    const unsigned byte = nibble == 0 ? ' ' : (nibble >= '\t' && nibble <= '\r' ? nibble : 0xFF);
    halves[nibble / 8] |= std::uint64_t{byte} << (8 * (nibble % 8));
  }
  const auto low = static_cast<long long>(halves[0]);
  const auto high = static_cast<long long>(halves[1]);
  return __m256i{low, high, low, high};
}

// Every constant of the kernels in one table. The kernels reach it through a
// pointer whose target the compiler cannot see, so each vector is a memory
// operand of the instruction that uses it and one register holds them all;
// left to itself the compiler rebuilds each vector in every block, in three
// instructions.
struct Constants {
  __m256i space_of_nibble = space_by_low_nibble();
  __m256i blank = bytes_of(' ');
  __m256i digit_zero = bytes_of('0');
  __m256i nine = bytes_of(9);
  __m256i plus = bytes_of('+');
  __m256i minus = bytes_of('-');
  __m256i newline = bytes_of('\n');
  __m256i one = bytes_of(1);
  __m256i byte_tens_and_ones = words_of(0x010A);
  __m256i byte_hundreds_and_ones = words_of(0x0164);
  __m256i word_hundreds_and_ones = dwords_of(0x00010064);
  __m256i word_ten_thousands_and_ones = dwords_of(0x00012710);
  __m256i twenty_two = dwords_of(22);
  __m256i hundred_million = dwords_of(100000000);
  __m256i top_bit = dwords_of(0x80000000U);
  // Lanes 0, 4, 1, 5, 2, 6, 3, 7: tokens in order from the long values' lanes.
  __m256i in_token_order = {0x0000000400000000LL, 0x0000000500000001LL, 0x0000000600000002LL,
                            0x0000000700000003LL};
  Tables tables = make_tables();
};

alignas(32) constexpr Constants kConstants{};

const Constants& constants() {
  const Constants* table = &kConstants;
  asm volatile("" : "+r"(table));
  return *table;
}

struct Avx2 {
  // The long values write eight to a group, the small and short ones four.
  static constexpr std::size_t kWritesPast = 7;

  static std::uint32_t mask(__m256i bytes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
  }
  static std::uint64_t mask(__m256i low, __m256i high) {
    return mask(low) | (std::uint64_t{mask(high)} << 32);
  }

  struct Half {
    __m256i space, digit, sign, newline;
  };

  static Half classify_half(const Constants& k, const char* bytes) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i from_zero = _mm256_sub_epi8(c, k.digit_zero);
    // Two instructions: the next block waits for the white space.
    return {
        .space = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(k.space_of_nibble, c), c),
        .digit = _mm256_cmpeq_epi8(_mm256_min_epu8(from_zero, k.nine), from_zero),
        .sign = _mm256_or_si256(_mm256_cmpeq_epi8(c, k.minus), _mm256_cmpeq_epi8(c, k.plus)),
        .newline = _mm256_cmpeq_epi8(c, k.newline),
    };
  }

  // Each half reads the table afresh, so that its constants stay memory
  // operands: with eight vector registers, a constant held for both halves is
  // spilled to the stack and reloaded.
  template <class Mask>
  static ByteClasses<Mask> classify(const char* block) {
    if constexpr (kBlockSizeOf<Mask> == 32) {
      const Half half = classify_half(constants(), block);
      return {.space = mask(half.space),
              .digit = mask(half.digit),
              .sign = mask(half.sign),
              .newline = mask(half.newline)};
    } else {
      const Half low = classify_half(constants(), block);
      const Half high = classify_half(constants(), block + 32);
      return {
          .space = mask(low.space, high.space),
          .digit = mask(low.digit, high.digit),
          .sign = mask(low.sign, high.sign),
          .newline = mask(low.newline, high.newline),
      };
    }
  }

  // Each token is loaded so that it ends at its slot's last byte. The byte
  // before a token is white space, below '!' as no token byte is, so every
  // slot byte at or below the last such byte is not the token's and is cleared.
  // Signs become digits 0 by the saturating subtraction of '0'.

  // Four tokens at a time in 8-byte slots: pairs, quads, then both halves.
  // Without a sign in the block, the sign work is left out.
  template <bool kSigned, class Mask>
  static void short_values_of(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
    const __m256i below_tokens = _mm256_set1_epi8('!');
    const __m256i zero_digit = _mm256_set1_epi8('0');
    const __m256i minus_sign = _mm256_set1_epi8('-');
    const __m256i pair_weights = _mm256_set1_epi16(0x010A);
    const __m256i quad_weights = _mm256_set1_epi32(0x00010064);
    const __m256i ten_thousand = _mm256_set1_epi64x(10000);
    const __m256i even_lanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    // Past the last token, the padding lanes of the last group read the
    // bytes up to the block's end; their values go past the block's.
    BitCursor<Mask> ends(tokens.ends);
    const auto slot = [&] {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + ends.next_or_end() - 7));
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

  template <class Mask>
  static void short_values(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
    if (tokens.sign == 0) {
      short_values_of<false>(block, tokens, out);
    } else {
      short_values_of<true>(block, tokens, out);
    }
  }

  // Blocks whose tokens all have one to three digits, with no loop per token.
  // Every byte position gets the value of a token that would end there, from
  // loads shifted by one and two bytes: the digit before it times ten plus its
  // own, then a multiply-add of that pair and the digit two before, which
  // counts only when the byte between is not white space. A table indexed by
  // each eight positions' token ends then gathers the values at the ends.
  template <bool kSigned, class Mask>
  static void small_values_of(const char* block, Mask ends, std::int32_t* out) {
    constexpr unsigned kHalves = kBlockSizeOf<Mask> / 32;
    const Constants& k = constants();
    // Positions 0-7 and 16-23, 8-15 and 24-31, then the same from 32.
    __m256i values[2 * kHalves];
    for (unsigned half = 0; half < kHalves; ++half) {
      const char* at = block + 32 * half;
      const auto load = [&](int offset) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset));
      };
      const __m256i before = load(-1);
      const __m256i two_before = load(-2);
      const __m256i digit = _mm256_subs_epu8(load(0), k.digit_zero);
      const __m256i before_digit = _mm256_subs_epu8(before, k.digit_zero);
      const __m256i same_token = _mm256_cmpgt_epi8(before, k.blank);
      __m256i hundreds = _mm256_and_si256(_mm256_subs_epu8(two_before, k.digit_zero), same_token);
      const __m256i twice = _mm256_add_epi8(before_digit, before_digit);
      // Each byte is below 32, so the 16-bit shift moves no bit across bytes.
      const __m256i tens = _mm256_add_epi8(twice, _mm256_slli_epi16(twice, 2));
      __m256i pair = _mm256_add_epi8(tens, digit);
      if constexpr (kSigned) {
        // A '-' one, two or three bytes before, with no white space between.
        const __m256i minus = k.minus;
        const __m256i two_same_token = _mm256_cmpgt_epi8(two_before, k.blank);
        const __m256i far_minus =
            _mm256_and_si256(two_same_token, _mm256_cmpeq_epi8(load(-3), minus));
        const __m256i near_minus = _mm256_or_si256(_mm256_cmpeq_epi8(two_before, minus), far_minus);
        const __m256i negative = _mm256_or_si256(_mm256_cmpeq_epi8(before, minus),
                                                 _mm256_and_si256(same_token, near_minus));
        const __m256i sign = _mm256_or_si256(negative, k.one);
        hundreds = _mm256_sign_epi8(hundreds, sign);
        pair = _mm256_sign_epi8(pair, sign);
      }
      values[2 * half] =
          _mm256_maddubs_epi16(k.byte_hundreds_and_ones, _mm256_unpacklo_epi8(hundreds, pair));
      values[2 * half + 1] =
          _mm256_maddubs_epi16(k.byte_hundreds_and_ones, _mm256_unpackhi_epi8(hundreds, pair));
    }
    // A group's row starts at its eight end bits times 16, whose bit count is
    // theirs. Taken from the 32 bits of its half, which a 32-bit build rotates
    // in one register.
    std::uint32_t half_ends[kHalves];
    for (unsigned half = 0; half < kHalves; ++half) {
      half_ends[half] = static_cast<std::uint32_t>(std::uint64_t{ends} >> (32 * half));
    }
    const auto row_offset = [&](unsigned group) {
      return std::rotr(half_ends[group / 4], static_cast<int>(8 * (group % 4)) - 4) & 0xFF0U;
    };
    const auto rows = [&](unsigned high_group, unsigned low_group) {
      const auto* table = reinterpret_cast<const char*>(k.tables.ends_to_lanes.data());
      return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(table + row_offset(high_group)),
                                 reinterpret_cast<const __m128i*>(table + row_offset(low_group)));
    };
    const auto ends_in = [&](unsigned group) {
      return static_cast<unsigned>(std::popcount(row_offset(group)));
    };
    std::size_t count = 0;
    for (unsigned half = 0; half < kHalves; ++half) {
      const unsigned group = 4 * half;
      const __m256i low =
          _mm256_srai_epi32(_mm256_shuffle_epi8(values[2 * half], rows(group + 2, group)), 16);
      const __m256i high = _mm256_srai_epi32(
          _mm256_shuffle_epi8(values[2 * half + 1], rows(group + 3, group + 1)), 16);
      // In order, since each store's spare lanes reach into the next one's.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), _mm256_castsi256_si128(low));
      count += ends_in(group);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), _mm256_castsi256_si128(high));
      count += ends_in(group + 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), _mm256_extracti128_si256(low, 1));
      count += ends_in(group + 2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count), _mm256_extracti128_si256(high, 1));
      count += ends_in(group + 3);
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

  // The 16 bytes that end with the next token, those before it cleared. Past
  // the last token the lane reads the byte just past the block alone, whose
  // value, below 256, is never out of range.
  template <class Mask>
  static __m128i next_token_bytes(const Constants& k, const char* block, BitCursor<Mask>& ends,
                                  BitCursor<Mask>& starts) {
    const unsigned end = ends.next_or_end();
    const unsigned start = starts.next_or_end();
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + end - 15));
    const __m128i keep = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(k.tables.keep_last.data() + (end + 1 - start)));
    return _mm_and_si128(bytes, keep);
  }

  // The even (or odd) 32-bit lanes of two pairs of registers whose lanes hold
  // tokens 0 and 2 (then 1 and 3) of each pair: lanes for tokens 0, 2, 4, 6,
  // 1, 3, 5, 7.
  template <int kOrder>
  static __m256i lanes_of(const __m256i* pairs) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(pairs[0]), _mm256_castsi256_ps(pairs[1]), kOrder));
  }
  static __m256i even_lanes(const __m256i* pairs) { return lanes_of<0x88>(pairs); }
  static __m256i odd_lanes(const __m256i* pairs) { return lanes_of<0xDD>(pairs); }

  // Two tokens, the first in the low 128-bit lane: each 4-byte window as
  // 0..9999 (digit pairs, then a multiply-add), and the sum of each 8 bytes'
  // '-' bytes.
  template <class Mask>
  static void windows_of(const Constants& k, const char* block, BitCursor<Mask>& ends,
                         BitCursor<Mask>& starts, __m256i& windows, __m256i& minus_sums) {
    const __m128i first = next_token_bytes(k, block, ends, starts);
    const __m128i second = next_token_bytes(k, block, ends, starts);
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    const __m256i digits = _mm256_subs_epu8(bytes, k.digit_zero);
    windows = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, k.byte_tens_and_ones),
                                k.word_hundreds_and_ones);
    minus_sums = _mm256_sad_epu8(_mm256_cmpeq_epi8(bytes, k.minus), _mm256_setzero_si256());
  }

  // The values of tokens whose 10^8 parts are in `high`, their 1 parts in
  // `low` and the counts of their '-' bytes in `minus`, lane for lane; the
  // lanes out of range are added to `over`.
  static __m256i values_of(const Constants& k, __m256i high, __m256i low, __m256i minus,
                           unsigned& over) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i positive = _mm256_cmpeq_epi32(minus, zero);
    // Above 21 the high part is out of range whatever the rest; clamped to
    // 22 the magnitude stays below 2^32.
    const __m256i magnitude = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_min_epu32(high, k.twenty_two), k.hundred_million), low);
    // Unsigned, the limit is 2^31 - 1, or 2^31 for a negative value.
    const __m256i above = _mm256_cmpgt_epi32(_mm256_xor_si256(magnitude, k.top_bit), positive);
    over |= static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(above)));
    return _mm256_blendv_epi8(_mm256_sub_epi32(zero, magnitude), magnitude, positive);
  }

  // Eight tokens at a time, two to a register in 16-byte slots. A second
  // multiply-add joins each token's windows in pairs, and a multiply by 10^8
  // the two halves, in 32-bit lanes where the range is checked.
  static bool long_values_by_eight(const char* block, const Tokens<std::uint64_t>& tokens,
                                   std::int32_t* out) {
    const Constants& k = constants();
    const __m256i zero = _mm256_setzero_si256();
    BitCursor<std::uint64_t> ends(tokens.ends);
    BitCursor<std::uint64_t> starts(tokens.starts);
    unsigned over = 0;
    for (unsigned group = 0; group < tokens.count; group += 8) {
      // Two tokens to a register, registers past the last token left empty.
      const unsigned left = tokens.count - group;
      __m256i windows[4] = {zero, zero, zero, zero};
      __m256i minus_sums[4] = {zero, zero, zero, zero};
      windows_of(k, block, ends, starts, windows[0], minus_sums[0]);
      if (left > 2) windows_of(k, block, ends, starts, windows[1], minus_sums[1]);
      if (left > 4) windows_of(k, block, ends, starts, windows[2], minus_sums[2]);
      if (left > 6) windows_of(k, block, ends, starts, windows[3], minus_sums[3]);
      // For each four tokens: the 10^8 and 1 parts of the first and third in
      // the low lane, of the second and fourth in the high one; and the sums
      // of their '-' bytes, laid out alike.
      __m256i parts[2];
      __m256i minus[2];
      for (unsigned pair = 0; pair < 2; ++pair) {
        parts[pair] =
            _mm256_madd_epi16(_mm256_packus_epi32(windows[2 * pair], windows[2 * pair + 1]),
                              k.word_ten_thousands_and_ones);
        minus[pair] = _mm256_packs_epi32(minus_sums[2 * pair], minus_sums[2 * pair + 1]);
      }
      const __m256i value = values_of(k, even_lanes(parts), odd_lanes(parts),
                                      _mm256_or_si256(even_lanes(minus), odd_lanes(minus)), over);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + group),
                          _mm256_permutevar8x32_epi32(value, k.in_token_order));
    }
    return over == 0;
  }

  // The same four tokens at a time, for 32-byte blocks, which seldom hold
  // more: each value is worked out twice, in lanes that hold tokens 0, 2, 0,
  // 2, 1, 3, 1, 3.
  static bool long_values_by_four(const char* block, const Tokens<std::uint32_t>& tokens,
                                  std::int32_t* out) {
    const Constants& k = constants();
    const __m256i zero = _mm256_setzero_si256();
    BitCursor<std::uint32_t> ends(tokens.ends);
    BitCursor<std::uint32_t> starts(tokens.starts);
    unsigned over = 0;
    for (unsigned group = 0; group < tokens.count; group += 4) {
      __m256i windows[2] = {zero, zero};
      __m256i minus_sums[2] = {zero, zero};
      // Both pairs whatever the count, as a branch on it is often mispredicted:
      // past the last token, a lane holds the byte just past the block.
      windows_of(k, block, ends, starts, windows[0], minus_sums[0]);
      windows_of(k, block, ends, starts, windows[1], minus_sums[1]);
      const __m256i parts = _mm256_madd_epi16(_mm256_packus_epi32(windows[0], windows[1]),
                                              k.word_ten_thousands_and_ones);
      const __m256i minus = _mm256_packs_epi32(minus_sums[0], minus_sums[1]);
      const __m256i value = values_of(
          k, _mm256_shuffle_epi32(parts, 0x88), _mm256_shuffle_epi32(parts, 0xDD),
          _mm256_or_si256(_mm256_shuffle_epi32(minus, 0x88), _mm256_shuffle_epi32(minus, 0xDD)),
          over);
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(out + group),
          _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(value, k.in_token_order)));
    }
    return over == 0;
  }

  static bool long_values(const char* block, const Tokens<std::uint64_t>& tokens,
                          std::int32_t* out) {
    return long_values_by_eight(block, tokens, out);
  }
  static bool long_values(const char* block, const Tokens<std::uint32_t>& tokens,
                          std::int32_t* out) {
    return long_values_by_four(block, tokens, out);
  }
};

}  // namespace

template <std::size_t kBlockBytes>
BlockRun plain_blocks_avx2(const char* data, std::size_t size, std::int32_t* values,
                           std::size_t room) {
  return run_plain_blocks<Avx2, kBlockBytes>(data, size, values, room);
}
template BlockRun plain_blocks_avx2<32>(const char*, std::size_t, std::int32_t*, std::size_t);
template BlockRun plain_blocks_avx2<64>(const char*, std::size_t, std::int32_t*, std::size_t);

}  // namespace runavg
