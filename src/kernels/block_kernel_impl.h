// The block kernel shared by every instruction set. Each kernel source file
// includes this with its own compiler flags and supplies the instruction
// set's parts; the anonymous namespace keeps each copy inside its own file,
// so code built for one instruction set is never linked in place of another's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "block_kernel.h"

namespace runavg {
namespace {

// A block's bytes as the bits of one mask, bit i for byte i: 64-byte blocks
// in 64-bit masks, or 32-byte blocks in 32-bit masks, where general registers
// have 32 bits and a 64-bit mask would take a pair of them.
template <std::size_t kBlockBytes>
using BlockMask = std::conditional_t<kBlockBytes == 64, std::uint64_t, std::uint32_t>;

template <class Mask>
inline constexpr std::size_t kBlockSizeOf = 8 * sizeof(Mask);

template <class Mask>
struct ByteClasses {
  Mask space = 0;  // ' ' and '\t' to '\r', as is_space
  Mask digit = 0;
  Mask sign = 0;  // '+' or '-'
  Mask newline = 0;
};

// The whole tokens of a block, every one plain.
template <class Mask>
struct Tokens {
  Mask starts = 0;  // first byte of each token
  Mask ends = 0;    // last byte of each token
  Mask sign = 0;
  unsigned count = 0;
};

// Whether general registers have 64 bits. Where they have 32, 64-bit
// multiplies, shifts and bit scans take several instructions each (a count of
// trailing zeros is even a library call), so per-token work is done in 32-bit
// words.
inline constexpr bool kWideRegisters = sizeof(std::uintptr_t) >= sizeof(std::uint64_t);

// Whether a mask takes one general register.
template <class Mask>
inline constexpr bool kOneRegister = sizeof(Mask) <= sizeof(std::uintptr_t);

// The set bits of a mask, lowest first. A 64-bit mask where general
// registers have 32 bits is kept as two halves, so that finding and clearing
// a bit takes one register, not a pair.
template <class Mask, bool kSplit = !kOneRegister<Mask>>
class BitCursor;

template <class Mask>
class BitCursor<Mask, false> {
 public:
  explicit BitCursor(Mask bits) : bits_(bits) {}
  // The lowest bit left, taken off; there must be one.
  unsigned next() {
    if constexpr (sizeof(Mask) == sizeof(std::uint64_t)) {
      return take(static_cast<unsigned>(__builtin_ctzll(bits_)));
    } else {
      return take(static_cast<unsigned>(__builtin_ctz(bits_)));
    }
  }
  // The same, or the block size once none is left.
  unsigned next_or_end() { return take(static_cast<unsigned>(std::countr_zero(bits_))); }

 private:
  unsigned take(unsigned at) {
    bits_ &= bits_ - 1;
    return at;
  }
  Mask bits_;
};

template <>
class BitCursor<std::uint64_t, true> {
 public:
  explicit BitCursor(std::uint64_t bits)
      : low_(static_cast<std::uint32_t>(bits)), high_(static_cast<std::uint32_t>(bits >> 32)) {}
  unsigned next() { return next_or_end(); }
  unsigned next_or_end() {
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

// The highest set bit; there must be one.
inline unsigned highest_bit(std::uint64_t bits) {
  return 63U - static_cast<unsigned>(__builtin_clzll(bits));
}
inline unsigned highest_bit(std::uint32_t bits) {
  return 31U - static_cast<unsigned>(__builtin_clz(bits));
}
inline unsigned bit_count(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_popcountll(bits));
}
inline unsigned bit_count(std::uint32_t bits) {
  return static_cast<unsigned>(__builtin_popcount(bits));
}

// The same by shifts, masks and a multiply, for code built without the POPCNT
// instruction, where the builtin is a library call.
template <class Mask>
unsigned bit_count_in_words(Mask bits) {
  constexpr Mask kOnes = ~Mask{0};
  bits -= (bits >> 1) & (kOnes / 3);
  bits = (bits & (kOnes / 5)) + ((bits >> 2) & (kOnes / 5));
  bits = (bits + (bits >> 4)) & (kOnes / 17);
  return static_cast<unsigned>(static_cast<Mask>(bits * (kOnes / 255)) >> (8 * sizeof(Mask) - 8));
}

// Isa::kBitCountInWords, where present and true, takes the one above.
template <class Isa, class Mask>
unsigned bit_count_for(Mask bits) {
  if constexpr (requires { requires Isa::kBitCountInWords; }) {
    return bit_count_in_words(bits);
  } else {
    return bit_count(bits);
  }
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
// the load of its digits waits for, comes from the block's sign bits where
// the mask takes one register, else from its first byte.
template <class Mask>
class TokenWalk {
 public:
  TokenWalk(const char* block, const Tokens<Mask>& tokens)
      : block_(block), starts_(tokens.starts), ends_(tokens.ends), sign_(tokens.sign) {}

  WordToken next() {
    const unsigned start = starts_.next();
    const unsigned end = ends_.next();
    const char first = block_[start];
    unsigned has_sign;
    if constexpr (kOneRegister<Mask>) {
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
  BitCursor<Mask> starts_;
  BitCursor<Mask> ends_;
  Mask sign_;
};

// Token by token in 64-bit words (as 32-bit halves where registers have 32
// bits), for any instruction set. Short tokens have at most eight bytes, sign
// included.
template <class Mask>
void short_values_by_word(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
  TokenWalk<Mask> walk(block, tokens);
  for (unsigned i = 0; i < tokens.count; ++i) {
    const WordToken token = walk.next();
    const std::uint64_t word = load_bytes(block + token.start) >> (8 * token.has_sign);
    *out++ = apply_sign(eight_digits(word << (64 - 8 * token.digits)), token.negative);
  }
}

// One to three digits, sign included at most four bytes: in 32-bit words.
template <class Mask>
void small_values_by_word(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
  TokenWalk<Mask> walk(block, tokens);
  for (unsigned i = 0; i < tokens.count; ++i) {
    const WordToken token = walk.next();
    const std::uint32_t word = load_four_bytes(block + token.start + token.has_sign);
    *out++ = apply_sign(four_digits(word << (32 - 8 * token.digits)), token.negative);
  }
}

// Up to sixteen digits; false when a value is out of range.
template <class Mask>
bool long_values_by_word(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
  static constexpr std::uint32_t kScale[] = {1,      10,      100,      1000,     10000,
                                             100000, 1000000, 10000000, 100000000};
  bool in_range = true;
  TokenWalk<Mask> walk(block, tokens);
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

  template <class Mask>
  static void small_values(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
    small_values_by_word(block, tokens, out);
  }

  template <class Mask>
  static void short_values(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
    short_values_by_word(block, tokens, out);
  }

  template <class Mask>
  static bool long_values(const char* block, const Tokens<Mask>& tokens, std::int32_t* out) {
    return long_values_by_word(block, tokens, out);
  }
};

// Isa supplies, for its instruction set and a block's mask:
//   template <class Mask> static ByteClasses<Mask> classify(const char* block);
//   template <class Mask>
//   static void small_values(const char* block, const Tokens<Mask>&, std::int32_t* out);
//     // tokens of one to three digits
//   ... short_values (the same), for tokens of at most eight bytes
//   ... long_values (the same, returning bool): false when a value is out of range
//   static constexpr std::size_t kWritesPast;  // values written past a block's tokens
// The value functions may read kLookBehind bytes before a block and
// kReadAhead bytes after it.
template <class Isa, std::size_t kBlockBytes>
BlockRun run_plain_blocks(const char* data, std::size_t size, std::int32_t* values,
                          std::size_t room) {
  using Mask = BlockMask<kBlockBytes>;
  static_assert(kBlockSizeOf<Mask> == kBlockBytes);
  // The reference scanner stops as soon as the values fill their room, so
  // the kernel must not fill it, nor write past it.
  if (room <= Isa::kWritesPast) return {};
  const std::int32_t* const out_limit = values + (room - Isa::kWritesPast);
  std::int32_t* out = values;
  std::size_t newlines = 0;
  if (size < kBlockBytes + kReadAhead) return {};
  // The loop goes by a pointer to the block, not an offset: the next block's
  // load waits for it, and a 32-bit build kept the offset on the stack.
  const char* const last_block = data + (size - kBlockBytes - kReadAhead);
  const char* block = data;
  while (block <= last_block) {
    const ByteClasses<Mask> classes = Isa::template classify<Mask>(block);
    if (classes.space == 0) break;
    // Only tokens that end before the block's last white space are whole.
    const unsigned last_space = highest_bit(classes.space);
    // The next block's load waits for its start. With 32-bit registers it is
    // faster found here, as soon as it is known; the 64-bit build is faster
    // with it found after the values.
    const char* next_block = nullptr;
    if constexpr (!kWideRegisters) next_block = block + last_space + 1;
    const Mask whole = static_cast<Mask>(~Mask{0} >> (kBlockBytes - 1 - last_space));
    const Mask token_bytes = ~classes.space & whole;
    Tokens<Mask> tokens;
    // The block starts between tokens, so byte 0 may start one.
    tokens.starts = token_bytes & ((classes.space << 1) | 1);
    tokens.ends = token_bytes & (classes.space >> 1);
    tokens.sign = classes.sign & whole;
    const Mask digit = classes.digit & whole;

    // Anything else is for the reference scanner: other bytes, a sign that
    // does not start a token or is not followed by a digit, or (below) a
    // token of more than 16 bytes (long leading zeros, or certainly out of
    // range).
    Mask unusual = token_bytes & ~(digit | tokens.sign);
    unusual |= tokens.sign & ~(tokens.starts & (digit >> 1));
    if (unusual != 0) break;
    // Each token is now an optional sign and digits, so without four digits
    // in a row none has more than four bytes, and the common blocks, of such
    // tokens alone, skip the checks of length.
    const Mask digit_pairs = digit & (digit << 1);
    const bool one_to_three_digits = (digit_pairs & (digit_pairs << 2)) == 0;
    bool nine_bytes = false;  // a token has more than eight bytes
    if (!one_to_three_digits) {
      const Mask run2 = token_bytes & (token_bytes << 1);
      const Mask run4 = run2 & (run2 << 2);
      const Mask run8 = run4 & (run4 << 4);
      if ((run8 & (run8 << 8) & (token_bytes << 16)) != 0) break;
      nine_bytes = (run8 & (token_bytes << 8)) != 0;
    }

    tokens.count = bit_count_for<Isa>(tokens.starts);
    if (tokens.count >= static_cast<std::size_t>(out_limit - out)) break;
    if (one_to_three_digits) {
      Isa::small_values(block, tokens, out);
    } else if (!nine_bytes) {
      Isa::short_values(block, tokens, out);
    } else if (!Isa::long_values(block, tokens, out)) {
      break;
    }
    out += tokens.count;
    newlines += bit_count_for<Isa>(classes.newline & whole);
    if constexpr (kWideRegisters) {
      block += last_space + 1;
    } else {
      block = next_block;
    }
  }
  const auto pos = static_cast<std::size_t>(block - data);
  BlockRun run;
  run.consumed = pos;
  run.count = static_cast<std::size_t>(out - values);
  run.newlines = newlines;
  // Found once here rather than kept for each block: the parsed bytes are
  // digits, signs and white space alone, and white space alone is below '+'.
  if (run.count != 0) {
    std::size_t end = pos;
    while (data[end - 1] < '+') --end;
    run.last_token_end = end;
  }
  return run;
}

}  // namespace
}  // namespace runavg
