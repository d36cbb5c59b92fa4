// The scheduling of the run on many threads: the chunks of a file pass through
// slots in file order, scanned, judged and written by whichever thread is free.
// Its tuning constants are in parallel_tuning.h.
#pragma once

#include <cstdint>
#include <optional>

#include "byte_stream.h"
#include "chunk_size.h"
#include "judge.h"
#include "kernel_paths.h"
#include "outcome.h"
#include "stream_ring.h"

namespace runavg {

// What the chunks before a chunk leave to it.
struct Prefix {
  RunningJudge judge;
  std::uint64_t lines = 0;   // line ends before the chunk
  std::uint64_t offset = 0;  // where the bytes after those chunks start
};

// Where the work on many threads left the run.
struct ParallelEnd {
  bool handed_off = false;  // the rest is for one thread, from `rest`
  Prefix rest;
  std::uint64_t chunk = 0;  // with a hand-off: the chunk the rest starts in
  Outcome outcome;          // otherwise: the terminator's or a write error's
};

// Runs the chunks of `input`, as large as it is now, on up to `threads`
// threads, the calling one among them, from `start`, until a write error,
// the terminator, or the first chunk that does not end cleanly at its cut.
// With too little memory for every buffer, it halves the threads; none at all
// when even two threads' buffers cannot be had.
std::optional<ParallelEnd> run_parallel(PositionedSource& input, ByteSink& output, unsigned threads,
                                        Kernels kernels, const RunningJudge& start,
                                        ChunkLimits limits);

// The same on the pieces of a stream's ring, each a chunk, from the first
// on, until the terminator, a write error, or the first piece that is not
// cut at white space or does not scan cleanly, the stream's end among them.
// The pieces from the chunk handed off on stay in the ring.
std::optional<ParallelEnd> run_parallel(StreamRing& ring, ByteSink& output, unsigned threads,
                                        Kernels kernels, const RunningJudge& start);

}  // namespace runavg
