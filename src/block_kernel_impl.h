// The block kernel shared by every instruction set. Each kernel source file
// includes this with its own compiler flags and supplies the instruction
// set's parts; the anonymous namespace keeps each copy inside its own file,
// so code built for one instruction set is never linked in place of another's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "block_kernel.h"

namespace runavg {
namespace {

constexpr std::size_t kBlockSize = 64;
// One bit per byte of a block, bit i for byte i.
struct ByteClasses {
  std::uint64_t space = 0;  // ' ' and '\t' to '\r', as is_space
  std::uint64_t digit = 0;
  std::uint64_t sign = 0;  // '+' or '-'
  std::uint64_t newline = 0;
};

// The whole tokens of a block, every one plain.
struct Tokens {
  std::uint64_t starts = 0;  // first byte of each token
  std::uint64_t ends = 0;    // last byte of each token
  std::uint64_t sign = 0;
  unsigned count = 0;
};

// Whether general registers have 64 bits. Where they have 32, 64-bit
// multiplies, shifts and bit scans take several instructions each (a count of
// trailing zeros is even a library call), so per-token work is done in 32-bit
// words.
inline constexpr bool kWideRegisters = sizeof(std::uintptr_t) >= sizeof(std::uint64_t);

// The set bits of a 64-bit mask, lowest first. Where general registers have
// 32 bits the halves are kept apart, so that finding and clearing a bit takes
// one register, not a pair.
template <bool kWide = kWideRegisters>
class BitCursor;

template <>
class BitCursor<true> {
 public:
  explicit BitCursor(std::uint64_t bits) : bits_(bits) {}
  // The lowest bit left, taken off; there must be one.
  unsigned next() { return take(static_cast<unsigned>(__builtin_ctzll(bits_))); }
  // The same, or 64 once none is left.
  unsigned next_or_64() { return take(static_cast<unsigned>(std::countr_zero(bits_))); }

 private:
  unsigned take(unsigned at) {
    bits_ &= bits_ - 1;
    return at;
  }
  std::uint64_t bits_;
};

template <>
class BitCursor<false> {
 public:
  explicit BitCursor(std::uint64_t bits)
      : low_(static_cast<std::uint32_t>(bits)), high_(static_cast<std::uint32_t>(bits >> 32)) {}
  unsigned next() { return next_or_64(); }
  unsigned next_or_64() {
    if (low_ != 0) {
      const auto at = static_cast<unsigned>(std::countr_zero(low_));
      low_ &= low_ - 1;
      return at;
    }
    const auto at = 32 + static_cast<unsigned>(std::countr_zero(high_));
    high_ &= high_ - 1;
    return at;
  }

 private:
  std::uint32_t low_;
  std::uint32_t high_;
};

inline unsigned highest_bit(std::uint64_t bits) {
  return 63U - static_cast<unsigned>(__builtin_clzll(bits));
}
inline unsigned bit_count(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_popcountll(bits));
}

// Eight bytes in memory order, the first in the low byte.
inline std::uint64_t load_bytes(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Four bytes in memory order, the first in the low byte.
inline std::uint32_t load_four_bytes(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return word;
}

// The value of four digit bytes, the most significant in the low byte; bytes
// that are 0 count as leading zeros. Pairs, then both pairs.
inline std::uint32_t four_digits(std::uint32_t word) {
  word = ((word & 0x0F0F0F0FU) * (10 * 256 + 1)) >> 8;
  return ((word & 0x00FF00FFU) * (100 * 65536 + 1)) >> 16;
}

// The same for eight digit bytes: pairs, then quads, then both halves.
inline std::uint32_t eight_digits(std::uint64_t word) {
  if constexpr (kWideRegisters) {
    word = ((word & 0x0F0F0F0F0F0F0F0FULL) * (10 * 256 + 1)) >> 8;
    word = ((word & 0x00FF00FF00FF00FFULL) * (100 * 65536 + 1)) >> 16;
    return static_cast<std::uint32_t>(((word & 0x0000FFFF0000FFFFULL) * ((10000ULL << 32) + 1)) >>
                                      32);
  } else {
    return four_digits(static_cast<std::uint32_t>(word)) * 10000 +
           four_digits(static_cast<std::uint32_t>(word >> 32));
  }
}

inline std::int32_t apply_sign(std::uint32_t magnitude, std::uint32_t negative) {
  return static_cast<std::int32_t>((magnitude ^ (0U - negative)) + negative);
}

// A token of a block.
struct WordToken {
  unsigned start;          // offset of its first byte, sign included
  unsigned digits;         // how many digits follow the sign
  unsigned has_sign;       // 1 with a sign, else 0
  std::uint32_t negative;  // 1 with '-', else 0
};

// The tokens of a block, first to last. Whether a token has a sign, which
// the load of its digits waits for, comes from the block's sign bits where a
// 64-bit shift takes one instruction, else from its first byte.
class TokenWalk {
 public:
  TokenWalk(const char* block, const Tokens& tokens)
      : block_(block), starts_(tokens.starts), ends_(tokens.ends), sign_(tokens.sign) {}

  WordToken next() {
    const unsigned start = starts_.next();
    const unsigned end = ends_.next();
    const char first = block_[start];
    unsigned has_sign;
    if constexpr (kWideRegisters) {
      has_sign = static_cast<unsigned>((sign_ >> start) & 1);
    } else {
      has_sign = first == '+' || first == '-';
    }
    return {.start = start,
            .digits = end + 1 - start - has_sign,
            .has_sign = has_sign,
            .negative = first == '-'};
  }

 private:
  const char* block_;
  BitCursor<> starts_;
  BitCursor<> ends_;
  std::uint64_t sign_;
};

// Token by token in 64-bit words (as 32-bit halves where registers have 32
// bits), for any instruction set. Short tokens have at most eight bytes, sign
// included.
inline void short_values_by_word(const char* block, const Tokens& tokens, std::int32_t* out) {
  TokenWalk walk(block, tokens);
  for (unsigned i = 0; i < tokens.count; ++i) {
    const WordToken token = walk.next();
    const std::uint64_t word = load_bytes(block + token.start) >> (8 * token.has_sign);
    *out++ = apply_sign(eight_digits(word << (64 - 8 * token.digits)), token.negative);
  }
}

// One to three digits, sign included at most four bytes: in 32-bit words.
inline void small_values_by_word(const char* block, const Tokens& tokens, std::int32_t* out) {
  TokenWalk walk(block, tokens);
  for (unsigned i = 0; i < tokens.count; ++i) {
    const WordToken token = walk.next();
    const std::uint32_t word = load_four_bytes(block + token.start + token.has_sign);
    *out++ = apply_sign(four_digits(word << (32 - 8 * token.digits)), token.negative);
  }
}

// Up to sixteen digits; false when a value is out of range.
inline bool long_values_by_word(const char* block, const Tokens& tokens, std::int32_t* out) {
  static constexpr std::uint32_t kScale[] = {1,      10,      100,      1000,     10000,
                                             100000, 1000000, 10000000, 100000000};
  bool in_range = true;
  TokenWalk walk(block, tokens);
  for (unsigned i = 0; i < tokens.count; ++i) {
    const WordToken token = walk.next();
    const std::uint32_t negative = token.negative;
    const char* digits = block + token.start + token.has_sign;
    const unsigned count = token.digits;
    const unsigned tail = count > 8 ? count - 8 : 0;
    const unsigned head = count - tail;
    const std::uint64_t high = eight_digits(load_bytes(digits) << (64 - 8 * head));
    const std::uint64_t low =
        eight_digits(load_bytes(digits + 8) << ((64 - 8 * tail) & 63)) & (0U - (tail != 0));
    const std::uint64_t magnitude = high * kScale[tail] + low;
    in_range &= magnitude <= std::uint64_t{0x7FFFFFFF} + negative;
    *out++ = apply_sign(static_cast<std::uint32_t>(magnitude), negative);
  }
  return in_range;
}

// The conversion for kernels that find the tokens with other means and turn
// them into values in general registers, token by token.
struct WordValues {
  static constexpr std::size_t kWritesPast = 0;

  static void small_values(const char* block, const Tokens& tokens, std::int32_t* out) {
    small_values_by_word(block, tokens, out);
  }

  static void short_values(const char* block, const Tokens& tokens, std::int32_t* out) {
    short_values_by_word(block, tokens, out);
  }

  static bool long_values(const char* block, const Tokens& tokens, std::int32_t* out) {
    return long_values_by_word(block, tokens, out);
  }
};

// Isa supplies, for its instruction set:
//   static ByteClasses classify(const char* block);  // 64 bytes
//   static void small_values(const char* block, const Tokens&, std::int32_t* out);
//     // tokens of one to three digits
//   static void short_values(const char* block, const Tokens&, std::int32_t* out);
//     // tokens of at most eight bytes
//   static bool long_values(const char* block, const Tokens&, std::int32_t* out);
//   static constexpr std::size_t kWritesPast;  // values written past a block's tokens
// The value functions may read kLookBehind bytes before a block and
// kReadAhead bytes after it.
template <class Isa>
BlockRun run_plain_blocks(const char* data, std::size_t size, std::int32_t* values,
                          std::size_t room) {
  BlockRun run;
  std::size_t pos = 0;
  std::size_t count = 0;
  // The last block with a token, and its token ends.
  std::size_t last_block = 0;
  std::uint64_t last_ends = 0;
  while (size - pos >= kBlockSize + kReadAhead) {
    const char* block = data + pos;
    const ByteClasses classes = Isa::classify(block);
    if (classes.space == 0) break;
    // Only tokens that end before the block's last white space are whole.
    const unsigned last_space = highest_bit(classes.space);
    const std::uint64_t whole = ~std::uint64_t{0} >> (63 - last_space);
    const std::uint64_t token_bytes = ~classes.space & whole;
    Tokens tokens;
    // The block starts between tokens, so byte 0 may start one.
    tokens.starts = token_bytes & ((classes.space << 1) | 1);
    tokens.ends = token_bytes & (classes.space >> 1);
    tokens.sign = classes.sign & whole;
    const std::uint64_t digit = classes.digit & whole;

    // Anything else is for the reference scanner: other bytes, a sign that
    // does not start a token or is not followed by a digit, or (below) a
    // token of more than 16 bytes (long leading zeros, or certainly out of
    // range).
    std::uint64_t unusual = token_bytes & ~(digit | tokens.sign);
    unusual |= tokens.sign & ~(tokens.starts & (digit >> 1));
    if (unusual != 0) break;
    // Each token is now an optional sign and digits, so without four digits
    // in a row none has more than four bytes, and the common blocks, of such
    // tokens alone, skip the checks of length.
    const std::uint64_t digit_pairs = digit & (digit << 1);
    const bool one_to_three_digits = (digit_pairs & (digit_pairs << 2)) == 0;
    bool nine_bytes = false;  // a token has more than eight bytes
    if (!one_to_three_digits) {
      const std::uint64_t run2 = token_bytes & (token_bytes << 1);
      const std::uint64_t run4 = run2 & (run2 << 2);
      const std::uint64_t run8 = run4 & (run4 << 4);
      if ((run8 & (run8 << 8) & (token_bytes << 16)) != 0) break;
      nine_bytes = (run8 & (token_bytes << 8)) != 0;
    }

    tokens.count = bit_count(tokens.starts);
    // The reference scanner stops as soon as the values fill their room, so
    // the kernel must not fill it, nor write past it.
    if (count + tokens.count + Isa::kWritesPast >= room) break;
    std::int32_t* out = values + count;
    if (one_to_three_digits) {
      Isa::small_values(block, tokens, out);
    } else if (!nine_bytes) {
      Isa::short_values(block, tokens, out);
    } else if (!Isa::long_values(block, tokens, out)) {
      break;
    }
    if (tokens.count != 0) {
      last_block = pos;
      last_ends = tokens.ends;
    }
    count += tokens.count;
    run.newlines += bit_count(classes.newline & whole);
    pos += last_space + 1;
  }
  if (count != 0) run.last_token_end = last_block + highest_bit(last_ends) + 1;
  run.consumed = pos;
  run.count = count;
  return run;
}

}  // namespace
}  // namespace runavg
