// The SIMD code of an x86 build: every binary has the SSE2 and AVX2 kernels,
// and the processor decides at run time which of them may run.
#include "judge.h"
#include "scanner_fast.h"
#include "scanner_paths.h"

namespace runavg {
namespace {

ScanStep scan_sse2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_sse2, state, input, values);
}

ScanStep scan_avx2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_avx2, state, input, values);
}

bool has_sse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

// The AVX2 kernel is built with these too; each came with or before AVX2.
bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("sse4.1");
}

}  // namespace

ScanFunction simd_scanner_for(ScannerPath path) {
  switch (path) {
    case ScannerPath::sse2:
      return has_sse2() ? scan_sse2 : nullptr;
    case ScannerPath::avx2:
      return has_avx2() ? scan_avx2 : nullptr;
    default:
      return nullptr;
  }
}

NarrowJudge fastest_narrow_judge() {
  return has_avx2() ? judge_narrow_avx2 : judge_narrow_portable;
}

}  // namespace runavg
