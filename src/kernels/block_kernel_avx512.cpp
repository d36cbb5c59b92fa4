// The block kernel with AVX-512 (F, BW, VL, VBMI and VBMI2, with what AVX2 came
// with); called only where the processor has all of these and the system
// saves their registers.

#include "block_kernel_avx512.h"

namespace runavg {
template <std::size_t kBlockBytes>
BlockRun plain_blocks_avx512(const char* data, std::size_t size, std::int32_t* values,
                             std::size_t room) {
  static_assert(kBlockBytes == 64);
  return avx512_blocks(data, size, values, room);
}
template BlockRun plain_blocks_avx512<64>(const char*, std::size_t, std::int32_t*, std::size_t);

}  // namespace runavg
