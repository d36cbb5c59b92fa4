// The block kernel with AVX2 (and the BMI, LZCNT and POPCNT instructions
// that come with it). Built with those flags; called only where the
// processor reports all of them.
#include "block_kernel_avx2.h"

namespace runavg {

template <std::size_t kBlockBytes>
BlockRun plain_blocks_avx2(const char* data, std::size_t size, std::int32_t* values,
                           std::size_t room) {
  return run_plain_blocks<Avx2, kBlockBytes>(data, size, values, room);
}
template BlockRun plain_blocks_avx2<32>(const char*, std::size_t, std::int32_t*, std::size_t);
template BlockRun plain_blocks_avx2<64>(const char*, std::size_t, std::int32_t*, std::size_t);

}  // namespace runavg
