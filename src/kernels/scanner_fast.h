// Fast scanners: a block kernel for the common case, the reference scanner for
// everything else, so that every result is the reference scanner's.
#pragma once

#include "block_kernel.h"
#include "scanner.h"

namespace runavg {

// Has the contract of scan_reference. Runs `kernel` wherever the scan is
// between tokens, and the reference scanner over each block the kernel cannot
// finish, over a token that a buffer ended inside of, and over the last bytes
// of a buffer.
ScanStep scan_with_kernel(BlockKernel kernel, ScanState& state, std::span<const char> input,
                          std::span<std::int32_t> values);

// The fast scanner in plain C++, on any processor.
ScanStep scan_portable(ScanState& state, std::span<const char> input,
                       std::span<std::int32_t> values);

}  // namespace runavg
