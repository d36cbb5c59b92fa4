// The SIMD paths' entry points and the processor checks that guard them.
// An x86 build has the real ones; any other build has stand-ins that report
// the instructions missing, so that the paths never run there.
#pragma once

#include <span>

#include "judge.h"
#include "scanner.h"

namespace runavg {

bool cpu_has_sse2();
bool cpu_has_avx2();
// AVX-512 F, BW, VL, VBMI and VBMI2, saved by the system; only 64-bit x86 builds
// have these kernels, and elsewhere this is false.
bool cpu_has_avx512();

ScanStep scan_sse2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values);
ScanStep scan_avx2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values);
ScanStep scan_avx512(ScanState& state, std::span<const char> input, std::span<std::int32_t> values);

// The judge's narrow loop (NarrowJudge), each keeping to 32-bit lanes while
// the values stay near the mean.
JudgeStep judge_narrow_sse2(std::span<const std::int32_t> values, char* letters, std::int64_t& sum,
                            std::int64_t& count);
JudgeStep judge_narrow_avx2(std::span<const std::int32_t> values, char* letters, std::int64_t& sum,
                            std::int64_t& count);
JudgeStep judge_narrow_avx512(std::span<const std::int32_t> values, char* letters,
                              std::int64_t& sum, std::int64_t& count);
// The sum of a chunk's values (SumFunction).
ValueSum sum_values_avx2(std::span<const std::int32_t> values);
ValueSum sum_values_avx512(std::span<const std::int32_t> values);

}  // namespace runavg
