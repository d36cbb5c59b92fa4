// The SIMD code of an x86 build: every binary has the SSE2 and AVX2 kernels,
// a 64-bit one the AVX-512 kernels too, and the processor decides at run time
// which of them may run.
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

#if RUNAVG_AVX512_KERNELS
namespace {

// The system must save the mask registers and all 512 bits of all 32 vector
// registers on a switch, which XCR0 tells.
bool system_saves_avx512_state() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned low = 0, high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned kVectorStates = 0xE6;  // SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
  return (low & kVectorStates) == kVectorStates;
}

}  // namespace

bool cpu_has_avx512() {
  __builtin_cpu_init();
  return cpu_has_avx2() && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         system_saves_avx512_state();
}

ScanStep scan_avx512(ScanState& state, std::span<const char> input,
                     std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_avx512<64>, state, input, values);
}
#else
// A 32-bit build has eight vector registers, and its blocks are 32 bytes.
bool cpu_has_avx512() { return false; }

ScanStep scan_avx512(ScanState& state, std::span<const char> input,
                     std::span<std::int32_t> values) {
  return scan_avx2(state, input, values);
}

JudgeStep judge_narrow_avx512(std::span<const std::int32_t> values, char* letters,
                              std::int64_t& sum, std::int64_t& count) {
  return judge_narrow_avx2(values, letters, sum, count);
}

ValueSum sum_values_avx512(std::span<const std::int32_t> values) { return sum_values_avx2(values); }
#endif

ScanStep scan_sse2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_sse2, state, input, values);
}

ScanStep scan_avx2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_avx2, state, input, values);
}

}  // namespace runavg
