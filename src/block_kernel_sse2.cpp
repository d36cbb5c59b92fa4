// The block kernel with SSE2, which every x86-64 processor has. Built with
// -msse2; called only where the processor reports SSE2.
#include <emmintrin.h>

#include "block_kernel_impl.h"

namespace runavg {
namespace {

// Only the classification uses vectors; the inherited conversions write nothing past a block's
// tokens.
struct Sse2 : WordValues {
  template <class Mask>
  static ByteClasses<Mask> classify(const char* block) {
    ByteClasses<Mask> classes;
    for (unsigned i = 0; i < kBlockSizeOf<Mask>; i += 16) {
      const auto mask = [i](__m128i bytes) {
        return static_cast<Mask>(Mask{static_cast<std::uint16_t>(_mm_movemask_epi8(bytes))} << i);
      };
      // The load must allow any address, since a block starts just after the previous block's last
      // white space.
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
      // The subtraction wraps, so bytes below '\t' become large and one unsigned minimum checks
      // both ends of the range: '\n' gives 1, which min(1, 4) leaves unchanged, while ' ' gives 23
      // and needs its own comparison.
      const __m128i from_tab = _mm_sub_epi8(c, _mm_set1_epi8('\t'));
      const __m128i space =
          _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8('\r' - '\t')), from_tab),
                       _mm_cmpeq_epi8(c, _mm_set1_epi8(' ')));
      // The same wrapping range check: '7' gives 7 and passes, '/' wraps to 255 and fails.
      const __m128i from_zero = _mm_sub_epi8(c, _mm_set1_epi8('0'));
      const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8(9)), from_zero);
      const __m128i sign =
          _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('-')), _mm_cmpeq_epi8(c, _mm_set1_epi8('+')));
      const __m128i newline = _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'));
      classes.space |= mask(space);
      classes.digit |= mask(digit);
      classes.sign |= mask(sign);
      classes.newline |= mask(newline);
    }
    return classes;
  }
};

}  // namespace

template <std::size_t kBlockBytes>
BlockRun plain_blocks_sse2(const char* data, std::size_t size, std::int32_t* values,
                           std::size_t room) {
  return run_plain_blocks<Sse2, kBlockBytes>(data, size, values, room);
}
// The template's body is in this source file, so callers elsewhere can link only to the sizes
// instantiated here.
template BlockRun plain_blocks_sse2<32>(const char*, std::size_t, std::int32_t*, std::size_t);
template BlockRun plain_blocks_sse2<64>(const char*, std::size_t, std::int32_t*, std::size_t);

}  // namespace runavg
