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

ScanStep scan_sse2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values);
ScanStep scan_avx2(ScanState& state, std::span<const char> input, std::span<std::int32_t> values);

}  // namespace runavg
