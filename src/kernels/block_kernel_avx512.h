// The AVX-512 block kernel's Isa (see block_kernel_impl.h): a 64-byte
// block's byte classes by compares straight into mask registers; blocks of
// one- to three-digit tokens with no loop per token, by compressing the
// values at the token ends; and longer tokens with no load per token, their
// bytes gathered from the block into slots by one byte permute for every
// four or eight. Included by block_kernel_avx512.cpp, built with AVX-512 F,
// BW, VL, VBMI and VBMI2, and by the tests' build of it over stand-ins for
// those instructions.
#pragma once

#include "avx512_intrinsics.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "block_kernel_impl.h"
#include "scanner.h"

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

// The byte rows of the permutes: the zips of the small values; then byte i
// of each: i, and, for slots of 8 and of 16 bytes, the slot (token) byte i
// is in and how far it is from its slot's last byte.
struct GatherRows {
  // For each position of the low (high) half block, its byte from the first
  // register, then its byte from the second: the two-register permute's
  // indexes that zip them.
  std::uint8_t zip_low[64];
  std::uint8_t zip_high[64];
  std::uint8_t offset[64];
  std::uint8_t slot_of_8[64];
  std::uint8_t back_in_8[64];
  std::uint8_t slot_of_16[64];
  std::uint8_t back_in_16[64];
};

inline constexpr GatherRows kGatherRows = [] {
  GatherRows rows{};
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned position = i / 2;
    const unsigned second = i % 2 == 0 ? 0 : 64;
    rows.zip_low[i] = static_cast<std::uint8_t>(second + position);
    rows.zip_high[i] = static_cast<std::uint8_t>(second + 32 + position);
    rows.offset[i] = static_cast<std::uint8_t>(i);
    rows.slot_of_8[i] = static_cast<std::uint8_t>(i / 8);
    rows.back_in_8[i] = static_cast<std::uint8_t>(7 - i % 8);
    rows.slot_of_16[i] = static_cast<std::uint8_t>(i / 16);
    rows.back_in_16[i] = static_cast<std::uint8_t>(15 - i % 16);
  }
  return rows;
}();

inline __m512i row(const std::uint8_t (&bytes)[64]) { return _mm512_loadu_si512(bytes); }

struct Avx512 {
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

  // Every byte position gets the value of a token that would end there: its
  // digit plus ten times the digit before, in a byte, and a hundred times
  // the digit before that when the byte between is not white space, from
  // loads shifted by one and two bytes. White space and signs count as
  // digits 0 by the saturating subtraction of '0'. A byte zip of each half
  // block's two bytes per position then gives a multiply-add the positions'
  // 16-bit values in order, and the lanes at the token ends are compressed
  // to the front and widened to 32 bits. Half a block holds at most sixteen
  // tokens, as token ends are never adjacent.
  template <bool kSigned>
  static void small_values_of(const char* block, std::uint64_t ends, std::int32_t* out) {
    const __m512i zero_digit = _mm512_set1_epi8('0');
    const __m512i blank = _mm512_set1_epi8(' ');
    const __m512i before = _mm512_loadu_si512(block - 1);
    const __m512i two_before = _mm512_loadu_si512(block - 2);
    const __mmask64 same_token = _mm512_cmpgt_epu8_mask(before, blank);
    const __m512i ones = _mm512_subs_epu8(_mm512_loadu_si512(block), zero_digit);
    const __m512i tens = _mm512_subs_epu8(before, zero_digit);
    const __m512i hundreds = _mm512_maskz_subs_epu8(same_token, two_before, zero_digit);
    const __m512i twice = _mm512_add_epi8(tens, tens);
    // Each byte is below 32, so the 16-bit shift moves no bit across bytes.
    const __m512i pair = _mm512_add_epi8(_mm512_add_epi8(twice, _mm512_slli_epi16(twice, 2)), ones);
    __mmask64 negative = 0;
    if constexpr (kSigned) {
      // A '-' one, two or three bytes before, with no white space between.
      const __m512i minus = _mm512_set1_epi8('-');
      const __mmask64 two_same_token = _mm512_cmpgt_epu8_mask(two_before, blank);
      const __mmask64 far_minus =
          two_same_token & _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(block - 3), minus);
      const __mmask64 near_minus = _mm512_cmpeq_epi8_mask(two_before, minus) | far_minus;
      negative = _mm512_cmpeq_epi8_mask(before, minus) | (same_token & near_minus);
    }
    for (unsigned half = 0; half < 2; ++half) {
      const __m512i zipped = _mm512_permutex2var_epi8(
          pair, row(half == 0 ? kGatherRows.zip_low : kGatherRows.zip_high), hundreds);
      __m512i value = _mm512_maddubs_epi16(zipped, _mm512_set1_epi16(100 * 256 + 1));
      if constexpr (kSigned) {
        value = _mm512_mask_sub_epi16(value, static_cast<__mmask32>(negative >> (32 * half)),
                                      _mm512_setzero_si512(), value);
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

  // A block's bytes, and the offsets of its tokens' first and last bytes,
  // token k's in byte k; zero past the last token.
  struct TokenBytes {
    __m512i bytes;
    __m512i starts;
    __m512i ends;
  };

  static TokenBytes token_bytes(const char* block, const Tokens<std::uint64_t>& tokens) {
    const __m512i offset = row(kGatherRows.offset);
    return {.bytes = _mm512_loadu_si512(block),
            .starts = _mm512_maskz_compress_epi8(tokens.starts, offset),
            .ends = _mm512_maskz_compress_epi8(tokens.ends, offset)};
  }

  // Tokens `first` on, one to a slot of kSlotBytes: each token's bytes end
  // at its slot's last byte, and the slot's bytes before them are 0. Past the
  // last token, a slot's first and last offsets are 0: its last byte holds
  // the block's first byte, whose value, below 10, is never out of range.
  template <unsigned kSlotBytes>
  static __m512i gathered(const TokenBytes& block, unsigned first) {
    static_assert(kSlotBytes == 8 || kSlotBytes == 16);
    const __m512i slot = row(kSlotBytes == 8 ? kGatherRows.slot_of_8 : kGatherRows.slot_of_16);
    const __m512i back = row(kSlotBytes == 8 ? kGatherRows.back_in_8 : kGatherRows.back_in_16);
    const __m512i token = _mm512_add_epi8(slot, _mm512_set1_epi8(static_cast<char>(first)));
    const __m512i end = _mm512_permutexvar_epi8(token, block.ends);
    const __m512i start = _mm512_permutexvar_epi8(token, block.starts);
    // From -15 to 63: the compare is signed.
    const __m512i at = _mm512_sub_epi8(end, back);
    return _mm512_maskz_permutexvar_epi8(_mm512_cmpge_epi8_mask(at, start), at, block.bytes);
  }

  // The digits of slots (a sign and the bytes before a token count as 0),
  // each four as 0..9999 in a 32-bit lane: digit pairs, then a multiply-add.
  static __m512i four_digit_windows(__m512i slots) {
    const __m512i digits = _mm512_subs_epu8(slots, _mm512_set1_epi8('0'));
    return _mm512_madd_epi16(_mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A)),
                             _mm512_set1_epi32(0x00010064));
  }

  static __m512i minus_bytes(__m512i slots) {
    return _mm512_movm_epi8(_mm512_cmpeq_epi8_mask(slots, _mm512_set1_epi8('-')));
  }

  // Tokens of at most eight bytes, eight at a time in 8-byte slots: two
  // windows a slot, joined by a multiply by 10^4 in its 64-bit lane.
  template <class Mask>
  static void short_values(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
    static_assert(kBlockSizeOf<Mask> == 64);
    const TokenBytes bytes = token_bytes(block, tokens);
    for (unsigned group = 0; group < tokens.count; group += 8) {
      const __m512i slots = gathered<8>(bytes, group);
      const __m512i windows = four_digit_windows(slots);
      __m512i value = _mm512_add_epi64(_mm512_mul_epu32(windows, _mm512_set1_epi64(10000)),
                                       _mm512_srli_epi64(windows, 32));
      if (tokens.sign != 0) {
        const __m512i minus = minus_bytes(slots);
        value = _mm512_mask_sub_epi64(value, _mm512_test_epi64_mask(minus, minus),
                                      _mm512_setzero_si512(), value);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + group), _mm512_cvtepi64_epi32(value));
    }
  }

  // Tokens of up to sixteen bytes, eight at a time, four to a register in
  // 16-byte slots. Packing two registers' windows to 16 bits and a second
  // multiply-add give each token's 10^8 and 1 parts in one 64-bit lane, in
  // the order 0, 4, 1, 5, 2, 6, 3, 7, where the range is checked.
  static bool long_values(const char* block, const Tokens<std::uint64_t>& tokens,
                          std::int32_t* out) {
    const TokenBytes bytes = token_bytes(block, tokens);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i in_token_order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    unsigned over = 0;
    for (unsigned group = 0; group < tokens.count; group += 8) {
      const __m512i first = gathered<16>(bytes, group);
      const __m512i second = gathered<16>(bytes, group + 4);
      const __m512i parts = _mm512_madd_epi16(
          _mm512_packus_epi32(four_digit_windows(first), four_digit_windows(second)),
          _mm512_set1_epi32(0x00012710));
      // Each 8 bytes' count of '-' bytes (times 255), packed alike.
      const __m512i minus = _mm512_packs_epi32(_mm512_sad_epu8(minus_bytes(first), zero),
                                               _mm512_sad_epu8(minus_bytes(second), zero));
      const __mmask8 negative = _mm512_test_epi64_mask(minus, minus);
      // Above 21 the 10^8 part is out of range whatever the rest; clamped to
      // 22 the magnitude stays below 2^32.
      const __m512i high = _mm512_min_epu64(_mm512_and_si512(parts, _mm512_set1_epi64(0xFFFFFFFF)),
                                            _mm512_set1_epi64(22));
      const __m512i magnitude = _mm512_add_epi64(
          _mm512_mul_epu32(high, _mm512_set1_epi64(100000000)), _mm512_srli_epi64(parts, 32));
      // The limit is 2^31 - 1, or 2^31 for a negative value.
      const __m512i limit = _mm512_mask_blend_epi64(negative, _mm512_set1_epi64(0x7FFFFFFF),
                                                    _mm512_set1_epi64(0x80000000));
      over |= _mm512_cmpgt_epu64_mask(magnitude, limit);
      const __m512i value = _mm512_mask_sub_epi64(magnitude, negative, zero, magnitude);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + group),
                          _mm512_cvtepi64_epi32(_mm512_permutexvar_epi64(in_token_order, value)));
    }
    return over == 0;
  }
};

// Blocks of one- to three-digit tokens at fixed 64-byte steps, from `data`
// (which starts between tokens) while a block and kReadAhead bytes fit
// before `end`. Each block takes the tokens whose closing white space is in
// it, wherever they started, so no block's load waits for the one before,
// as it does in the general loop, whose next block starts after this one's
// last white space.
struct FixedStepRun {
  const char* boundary;    // just past the last white space taken
  std::int32_t* out;       // past the last value written
  std::uint64_t newlines;  // among the bytes taken
  bool longer_tokens;      // stopped at four digits in a row, which the general loop takes
};

inline FixedStepRun small_blocks_at_fixed_steps(const char* data, const char* end,
                                                std::int32_t* out, const std::int32_t* out_limit) {
  FixedStepRun run{.boundary = data, .out = nullptr, .newlines = 0, .longer_tokens = false};
  std::uint64_t open = 0;  // 1 when the byte before the block is a token's
  std::uint64_t digits_before = 0;
  std::uint64_t signs_before = 0;
  for (const char* block = data; end - block >= static_cast<std::ptrdiff_t>(64 + kReadAhead);
       block += 64) {
    const ByteClasses<std::uint64_t> classes = Avx512::classify<std::uint64_t>(block);
    const std::uint64_t token = ~classes.space;
    const std::uint64_t after_token = (token << 1) | open;  // bit i: byte i - 1 is a token's
    const std::uint64_t digit = classes.digit;
    const std::uint64_t before_digit = (digit >> 1) | (std::uint64_t{is_digit(block[64])} << 63);
    // Other bytes, or a sign that does not start a token or is not followed
    // by a digit, are for the reference scanner.
    const std::uint64_t unusual =
        (token & ~(digit | classes.sign)) | (classes.sign & (after_token | ~before_digit));
    if (unusual != 0) break;
    // Four digits in a row, in this block or from the one before.
    const std::uint64_t four_digits = digit & ((digit << 1) | (digits_before >> 63)) &
                                      ((digit << 2) | (digits_before >> 62)) &
                                      ((digit << 3) | (digits_before >> 61));
    if (four_digits != 0) {
      run.longer_tokens = true;
      break;
    }
    // The white space that closes each token; the token's last byte is just before it.
    const std::uint64_t closes = classes.space & after_token;
    if (bit_count(closes) >= static_cast<std::size_t>(out_limit - out)) break;
    // Seen from one byte back, each closing byte stands where its token's
    // last byte is, so the conversion finds the token's value there. A
    // token's sign may be up to four bytes back, in the block before.
    if ((classes.sign | (signs_before >> 60)) == 0) {
      Avx512::small_values_of<false>(block - 1, closes, out);
    } else {
      Avx512::small_values_of<true>(block - 1, closes, out);
    }
    out += bit_count(closes);
    run.newlines += bit_count(classes.newline);
    // A block without white space has a token of 64 bytes, refused above.
    run.boundary = block + highest_bit(classes.space) + 1;
    open = token >> 63;
    digits_before = digit;
    signs_before = classes.sign;
  }
  run.out = out;
  return run;
}

// The general loop takes this many blocks' bytes after fixed steps stop at a
// longer token, before fixed steps are tried again: each try costs a block's
// classification when longer tokens go on.
inline constexpr std::size_t kGeneralStretch = 16 * 64;

// The AVX-512 kernel: fixed steps while the tokens are small, the general
// loop where they are not.
inline BlockRun avx512_blocks(const char* data, std::size_t size, std::int32_t* values,
                              std::size_t room) {
  if (room <= Avx512::kWritesPast || size < 64 + kReadAhead) return {};
  const char* const end = data + size;
  std::int32_t* const room_end = values + room;
  const char* at = data;
  std::int32_t* out = values;
  std::uint64_t newlines = 0;
  for (;;) {
    const FixedStepRun fixed =
        small_blocks_at_fixed_steps(at, end, out, room_end - Avx512::kWritesPast);
    at = fixed.boundary;
    out = fixed.out;
    newlines += fixed.newlines;
    if (!fixed.longer_tokens) break;
    const auto left = static_cast<std::size_t>(end - at);
    const BlockRun general =
        run_plain_blocks<Avx512, 64>(at, std::min(left, kGeneralStretch + kReadAhead), out,
                                     static_cast<std::size_t>(room_end - out));
    if (general.consumed == 0) break;
    at += general.consumed;
    out += general.count;
    newlines += general.newlines;
  }
  BlockRun run;
  run.consumed = static_cast<std::size_t>(at - data);
  run.count = static_cast<std::size_t>(out - values);
  run.newlines = newlines;
  // As in the general loop: the parsed bytes are digits, signs and white
  // space alone, and white space alone is below '+'.
  if (run.count != 0) {
    std::size_t last = run.consumed;
    while (data[last - 1] < '+') --last;
    run.last_token_end = last;
  }
  return run;
}

}  // namespace
}  // namespace runavg
