// A build for a processor other than x86 has no SIMD paths: they report the
// instructions missing, and their entry points, never called, are the
// portable code.
#include "scanner_fast.h"
#include "simd_paths.h"

namespace runavg {

// These answers make kernels_for give none for sse2 and avx2, so fastest_path settles on portable.
bool cpu_has_sse2() { return false; }
bool cpu_has_avx2() { return false; }
bool cpu_has_avx512() { return false; }

// The path table takes this function's address on every build, so it must be defined here for the
// program to link.
ScanStep scan_sse2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_portable(state, input, values);
}

ScanStep scan_avx2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values) {
  return scan_portable(state, input, values);
}

// The caller's sum and count are handed on by reference, so the portable loop works on the same
// running totals.
JudgeStep judge_narrow_sse2(std::span<const std::int32_t> values, char* letters, std::int64_t& sum,
                            std::int64_t& count) {
  return judge_narrow_portable(values, letters, sum, count);
}

JudgeStep judge_narrow_avx2(std::span<const std::int32_t> values, char* letters, std::int64_t& sum,
                            std::int64_t& count) {
  return judge_narrow_portable(values, letters, sum, count);
}

// The path table has no AVX-512 row; this definition serves code that names the function directly.
ScanStep scan_avx512(ScanState& state, std::span<const char> input,
                     std::span<std::int32_t> values) {
  return scan_portable(state, input, values);
}

JudgeStep judge_narrow_avx512(std::span<const std::int32_t> values, char* letters,
                              std::int64_t& sum, std::int64_t& count) {
  return judge_narrow_portable(values, letters, sum, count);
}

ValueSum sum_values_avx512(std::span<const std::int32_t> values) {
  return sum_values_portable(values);
}

// The avx2 row of the path table holds this address as its chunk sum, whereas the sse2 row names
// the portable sum itself.
ValueSum sum_values_avx2(std::span<const std::int32_t> values) {
  return sum_values_portable(values);
}

}  // namespace runavg
