// The block kernel in plain C++, for any processor.
#include "block_kernel_impl.h"

namespace runavg {
namespace {

constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Eight bytes at once in a 64-bit word: a byte's high bit marks its class.
struct WordClasses {
  std::uint64_t below_128;  // what follows compares the low seven bits only
  std::uint64_t low7;

  explicit WordClasses(std::uint64_t word)
      : below_128(~word & kHighBits), low7(word & ~kHighBits) {}

  // No carry crosses a byte: each sum stays below 256.
  std::uint64_t at_least(unsigned bound) const {
    return (low7 + kLowBits * (0x80 - bound)) & kHighBits;
  }
  std::uint64_t between(unsigned low, unsigned high) const {
    return at_least(low) & ~at_least(high + 1) & below_128;
  }
};

// The high bits of a word's bytes as eight bits, byte i's as bit i.
std::uint64_t gather_high_bits(std::uint64_t highs) {
  return ((highs >> 7) * 0x0102040810204080ULL) >> 56;
}

struct Portable : WordValues {
  template <class Mask>
  static ByteClasses<Mask> classify(const char* block) {
    ByteClasses<Mask> classes;
    const auto bits = [](std::uint64_t highs, unsigned at) {
      return static_cast<Mask>(gather_high_bits(highs) << at);
    };
    for (unsigned i = 0; i < kBlockSizeOf<Mask>; i += 8) {
      const WordClasses word(load_bytes(block + i));
      classes.space |= bits(word.between('\t', '\r') | word.between(' ', ' '), i);
      classes.digit |= bits(word.between('0', '9'), i);
      classes.sign |= bits(word.between('+', '+') | word.between('-', '-'), i);
      classes.newline |= bits(word.between('\n', '\n'), i);
    }
    return classes;
  }
};

}  // namespace

template <std::size_t kBlockBytes>
BlockRun plain_blocks_portable(const char* data, std::size_t size, std::int32_t* values,
                               std::size_t room) {
  return run_plain_blocks<Portable, kBlockBytes>(data, size, values, room);
}
template BlockRun plain_blocks_portable<32>(const char*, std::size_t, std::int32_t*, std::size_t);
template BlockRun plain_blocks_portable<64>(const char*, std::size_t, std::int32_t*, std::size_t);

}  // namespace runavg
