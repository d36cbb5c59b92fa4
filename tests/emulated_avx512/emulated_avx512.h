// The AVX-512 kernels built over scalar stand-ins for their instructions
// (avx512_emulation.h): slow, but they run on any processor with AVX2, so the
// tests and fuzzers hold the kernels' logic to the reference where the real
// instructions are missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "block_kernel.h"
#include "kernel_paths.h"

namespace runavg {

template <std::size_t kBlockBytes>
BlockRun plain_blocks_avx512_emulated(const char* data, std::size_t size, std::int32_t* values,
                                      std::size_t room);
ScanStep scan_avx512_emulated(ScanState& state, std::span<const char> input,
                              std::span<std::int32_t> values);
JudgeStep judge_narrow_avx512_emulated(std::span<const std::int32_t> values, char* letters,
                                       std::int64_t& sum, std::int64_t& count);
ValueSum sum_values_avx512_emulated(std::span<const std::int32_t> values);

inline constexpr Kernels kEmulatedAvx512 = {scan_avx512_emulated, judge_narrow_avx512_emulated,
                                            sum_values_avx512_emulated};

}  // namespace runavg
