// The SIMD code of an x86 build: every binary has the SSE2 and AVX2 kernels,
// and the processor decides at run time which of them may run.
#include <cpuid.h>

#include "scanner_fast.h"
#include "simd_paths.h"

namespace runavg {

bool cpu_has_sse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

namespace {

// Not every compiler's __builtin_cpu_supports names it, so from CPUID itself.
bool cpu_has_lzcnt() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(0x80000001U, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_LZCNT) != 0;
}

}  // namespace

// The AVX2 kernels are built with these too; each came with or before AVX2.
bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("sse4.1") && cpu_has_lzcnt();
}

ScanStep scan_sse2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_sse2, state, input, values);
}

ScanStep scan_avx2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_avx2, state, input, values);
}

}  // namespace runavg
