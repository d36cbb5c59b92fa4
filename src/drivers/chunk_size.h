// The size of the chunks that the run on many threads cuts a file into, and
// of the slot that holds a chunk's values, derived from it.
#pragma once

#include <cstddef>

namespace runavg {

// A thread beyond one per chunk would have nothing to do (thread_count.h);
// 512 KiB chunks made the run on many threads slower on Linux.
inline constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Values separated by white space take at least two bytes each, and a chunk
// runs on from its cut only to just after the next white space: half the
// chunk, with room to spare, holds them all, the last token's too. A chunk
// with more (values glued together by their signs, as in 1+1+1) ends the
// work on many threads.
constexpr std::size_t slot_values(std::size_t chunk_bytes) { return chunk_bytes / 2 + 1024; }

struct ChunkLimits {
  // Where the file is cut. Each cut moves on to just after the next white
  // space, so that no token straddles two chunks (chunk_reader.h).
  std::size_t bytes = kChunkBytes;
  // How many values a chunk in flight holds.
  std::size_t values = slot_values(kChunkBytes);
};

}  // namespace runavg
