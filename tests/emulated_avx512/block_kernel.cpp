// The AVX-512 block kernel and its scanner over the stand-ins.
#include "avx512_emulation.h"
// After the stand-ins, which take over the instructions' names.
#include "block_kernel_avx512.h"
#include "emulated_avx512.h"
#include "scanner_fast.h"

namespace runavg {

template <std::size_t kBlockBytes>
BlockRun plain_blocks_avx512_emulated(const char* data, std::size_t size, std::int32_t* values,
                                      std::size_t room) {
  static_assert(kBlockBytes == 64);
  return avx512_blocks(data, size, values, room);
}
template BlockRun plain_blocks_avx512_emulated<64>(const char*, std::size_t, std::int32_t*,
                                                   std::size_t);

ScanStep scan_avx512_emulated(ScanState& state, std::span<const char> input,
                              std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_avx512_emulated<64>, state, input, values);
}

}  // namespace runavg
