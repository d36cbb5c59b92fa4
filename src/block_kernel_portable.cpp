// The block kernel in plain C++, for any processor.
#include "block_kernel_impl.h"
#include "scanner.h"

namespace runavg {
namespace {

struct Portable {
  static ByteClasses classify(const char* block) {
    ByteClasses classes;
    for (unsigned i = 0; i < kBlockSize; ++i) {
      const char c = block[i];
      // Each test is widened to 64 bits before the shift because i runs to 63, too far for an int;
      // a space at byte 40 sets bit 40.
      classes.space |= std::uint64_t{is_space(c)} << i;
      classes.digit |= std::uint64_t{is_digit(c)} << i;
      classes.sign |= std::uint64_t{c == '+' || c == '-'} << i;
      classes.minus |= std::uint64_t{c == '-'} << i;
      classes.newline |= std::uint64_t{c == '\n'} << i;
    }
    return classes;
  }

  // For "-12" the loaded word drops the sign byte, then shifts left by 48, so the digits fill the
  // top two bytes and zeros stand in as leading digits.
  static void short_values(const char* block, const Tokens& tokens, std::int32_t* out) {
    short_values_by_word(block, tokens, out);
  }

  // On false the caller stops before advancing its count and position, so values already written
  // for this block are not counted.
  static bool long_values(const char* block, const Tokens& tokens, std::int32_t* out) {
    return long_values_by_word(block, tokens, out);
  }
};

}  // namespace

BlockRun plain_blocks_portable(const char* data, std::size_t size, std::int32_t* values,
                               std::size_t room) {
  return run_plain_blocks<Portable>(data, size, values, room);
}

}  // namespace runavg
