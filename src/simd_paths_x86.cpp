// The SIMD code of an x86 build: every binary has the SSE2 and AVX2 kernels,
// and the processor decides at run time which of them may run.
#include "scanner_fast.h"
#include "simd_paths.h"

namespace runavg {

bool cpu_has_sse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

// The AVX2 kernels are built with these too; each came with or before AVX2.
bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("sse4.1");
}

ScanStep scan_sse2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_sse2, state, input, values);
}

ScanStep scan_avx2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_avx2, state, input, values);
}

}  // namespace runavg
