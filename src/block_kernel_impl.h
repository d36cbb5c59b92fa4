// The block kernel shared by every instruction set. Each kernel source file
// includes this with its own compiler flags and supplies a classifier; the
// anonymous namespace keeps each copy inside its own file, so code built for
// one instruction set is never linked in place of another's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "block_kernel.h"

namespace runavg {
namespace {

constexpr std::size_t kBlockSize = 64;
// Token loads may read this far past a block's end.
constexpr std::size_t kReadAhead = 16;
// A token takes at least one byte and one byte of white space.
constexpr std::size_t kMaxTokensPerBlock = kBlockSize / 2;

// One bit per byte of a block, bit i for byte i.
struct ByteClasses {
  std::uint64_t space = 0;  // ' ' and '\t' to '\r', as is_space
  std::uint64_t digit = 0;
  std::uint64_t sign = 0;   // '+' or '-'
  std::uint64_t minus = 0;
  std::uint64_t newline = 0;
};

inline unsigned lowest_bit(std::uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }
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

// The value of eight digit bytes, the most significant in the low byte; bytes
// that are 0 count as leading zeros. Pairs, then quads, then both halves.
inline std::uint32_t eight_digits(std::uint64_t word) {
  word = ((word & 0x0F0F0F0F0F0F0F0FULL) * (10 * 256 + 1)) >> 8;
  word = ((word & 0x00FF00FF00FF00FFULL) * (100 * 65536 + 1)) >> 16;
  return static_cast<std::uint32_t>(((word & 0x0000FFFF0000FFFFULL) * ((10000ULL << 32) + 1)) >> 32);
}

// The magnitude of 1 to 10 digits at `digits`, from plain 64-bit arithmetic.
inline std::uint64_t digits_value_swar(const char* digits, unsigned count) {
  static constexpr std::uint32_t kScale[] = {1, 10, 100};
  const unsigned tail = count > 8 ? count - 8 : 0;
  const unsigned head = count - tail;
  const std::uint64_t high = eight_digits(load_bytes(digits) << (64 - 8 * head));
  // The digits after the first eight, as a two-digit word shifted into place.
  const std::uint64_t rest = (load_bytes(digits + 8) << (16 - 8 * tail)) & 0xFFFFU;
  const std::uint64_t low = (((rest & 0x0F0FU) * (10 * 256 + 1)) >> 8) & 0xFFU;
  return high * kScale[tail] + low;
}

inline std::int32_t apply_sign(std::uint32_t magnitude, std::uint32_t negative) {
  return static_cast<std::int32_t>((magnitude ^ (0U - negative)) + negative);
}

// Isa supplies `static ByteClasses classify(const char* block)` for 64 bytes and
// `static std::uint64_t digits_value(const char* digits, unsigned count)`.
template <class Isa>
BlockRun run_plain_blocks(const char* data, std::size_t size, std::int32_t* values,
                          std::size_t room) {
  BlockRun run;
  std::size_t pos = 0;
  std::size_t count = 0;
  while (size - pos >= kBlockSize + kReadAhead && room - count > kMaxTokensPerBlock) {
    const char* block = data + pos;
    const ByteClasses classes = Isa::classify(block);
    if (classes.space == 0) break;
    // Only tokens that end before the block's last white space are whole.
    const unsigned last_space = highest_bit(classes.space);
    const std::uint64_t whole = ~std::uint64_t{0} >> (63 - last_space);
    const std::uint64_t token_bytes = ~classes.space & whole;
    // The block starts between tokens, so byte 0 may start one.
    std::uint64_t starts = token_bytes & ((classes.space << 1) | 1);
    std::uint64_t ends = token_bytes & (classes.space >> 1);
    const std::uint64_t digit = classes.digit & whole;
    const std::uint64_t sign = classes.sign & whole;
    const std::uint64_t minus = classes.minus & whole;

    // Anything else is for the reference scanner: other bytes, a sign that
    // does not start a token or is not followed by a digit, or more than ten
    // digits (leading zeros, or certainly out of range).
    std::uint64_t unusual = token_bytes & ~(digit | sign);
    unusual |= sign & ~(starts & (digit >> 1));
    const std::uint64_t digits2 = digit & (digit << 1);
    const std::uint64_t digits4 = digits2 & (digits2 << 2);
    const std::uint64_t digits8 = digits4 & (digits4 << 4);
    unusual |= digits8 & (digits2 << 8) & (digit << 10);
    if (unusual != 0) break;

    std::int32_t* out = values + count;
    std::size_t tokens = 0;
    const std::uint64_t last_start = starts == 0 ? 0 : highest_bit(starts);
    const std::uint64_t last_end = ends == 0 ? 0 : highest_bit(ends);
    const std::uint64_t bytes2 = token_bytes & (token_bytes << 1);
    const std::uint64_t bytes4 = bytes2 & (bytes2 << 2);
    const std::uint64_t bytes8 = bytes4 & (bytes4 << 4);
    bool in_range = true;
    if ((bytes8 & (token_bytes << 8)) == 0) {
      // Every token has at most eight bytes, so at most eight digits.
      while (starts != 0) {
        const unsigned start = lowest_bit(starts);
        const unsigned end = lowest_bit(ends);
        starts &= starts - 1;
        ends &= ends - 1;
        const auto has_sign = static_cast<unsigned>((sign >> start) & 1);
        const auto negative = static_cast<std::uint32_t>((minus >> start) & 1);
        const unsigned digits = end + 1 - start - has_sign;
        const std::uint64_t word = load_bytes(block + start) >> (8 * has_sign);
        out[tokens++] = apply_sign(eight_digits(word << (64 - 8 * digits)), negative);
      }
    } else {
      while (starts != 0) {
        const unsigned start = lowest_bit(starts);
        const unsigned end = lowest_bit(ends);
        starts &= starts - 1;
        ends &= ends - 1;
        const auto has_sign = static_cast<unsigned>((sign >> start) & 1);
        const auto negative = static_cast<std::uint32_t>((minus >> start) & 1);
        const std::uint64_t magnitude =
            Isa::digits_value(block + start + has_sign, end + 1 - start - has_sign);
        in_range &= magnitude <= std::uint64_t{0x7FFFFFFF} + negative;
        out[tokens++] = apply_sign(static_cast<std::uint32_t>(magnitude), negative);
      }
    }
    if (!in_range) break;
    if (tokens != 0) {
      run.last_token = pos + last_start;
      run.last_token_size = last_end + 1 - last_start;
    }
    count += tokens;
    run.newlines += bit_count(classes.newline & whole);
    pos += last_space + 1;
  }
  run.consumed = pos;
  run.count = count;
  return run;
}

}  // namespace
}  // namespace runavg
