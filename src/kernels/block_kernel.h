// Block kernels: the part of the fast scanners that reads many bytes at once.
// A kernel parses only the common case, blocks of plain tokens (an
// optional sign and digits, at most 16 bytes, in range, white space after),
// and stops before the first block it cannot finish alone; the fast scanner
// hands what follows to the reference scanner.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runavg {

struct BlockRun {
  std::size_t consumed = 0;        // bytes parsed; a block always ends with white space
  std::size_t count = 0;           // values written
  std::uint64_t newlines = 0;      // line ends among the consumed bytes
  std::size_t last_token_end = 0;  // offset just past the last value's text, when count > 0
};

// Kernels read a little outside the blocks they parse.
inline constexpr std::size_t kLookBehind = 16;
inline constexpr std::size_t kReadAhead = 16;

// Parses `data`, which must start between tokens, writing fewer than `room`
// values. It may write past the values it reports, within `room`. The
// kLookBehind bytes before `data` must be readable and the last of them white
// space; the kernel parses no block that ends less than kReadAhead bytes
// before `data + size`.
using BlockKernel = BlockRun (*)(const char* data, std::size_t size, std::int32_t* values,
                                 std::size_t room);

// A block's bytes are the bits of one mask in a general register: blocks of
// 64 bytes where registers have 64 bits, of 32 where they have 32. Each kernel
// is built for both sizes, so that the tests hold either to the reference.
inline constexpr std::size_t kBlockSize = sizeof(std::uintptr_t) >= sizeof(std::uint64_t) ? 64 : 32;

template <std::size_t kBlockBytes = kBlockSize>
BlockRun plain_blocks_portable(const char* data, std::size_t size, std::int32_t* values,
                               std::size_t room);
// Only on x86, and only on a processor that has the instructions.
template <std::size_t kBlockBytes = kBlockSize>
BlockRun plain_blocks_sse2(const char* data, std::size_t size, std::int32_t* values,
                           std::size_t room);
template <std::size_t kBlockBytes = kBlockSize>
BlockRun plain_blocks_avx2(const char* data, std::size_t size, std::int32_t* values,
                           std::size_t room);
// Only in 64-bit x86 builds, for 64-byte blocks.
template <std::size_t kBlockBytes = 64>
BlockRun plain_blocks_avx512(const char* data, std::size_t size, std::int32_t* values,
                             std::size_t room);

}  // namespace runavg
