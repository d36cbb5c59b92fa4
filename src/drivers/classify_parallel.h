// The run on a regular file, on several threads. Every letter depends on the
// sum of all earlier values, but the sum of a part of the input does not
// depend on the parts before it: workers scan chunks of the file at once, each
// learns the running sum and count at its chunk's start from the chunk before
// it, judges its own values and writes its letters when its turn comes.
#pragma once

#include "byte_stream.h"
#include "chunk_size.h"
#include "judge.h"
#include "kernel_paths.h"
#include "outcome.h"

namespace runavg {

// Gives the outcome that classify_stream gives on the same bytes and writes
// the same letters, using up to `threads` threads, the calling one among
// them. The threads share out the chunks of the file as it is when the run
// starts; from the first chunk that does not end cleanly at its cut (one
// that fails, holds more values than a worker keeps, or reaches the end of
// the file without the terminator) the calling thread reads on alone, to the
// file's end as it is then (classify_file). A mapped file's bytes are scanned
// where they lie, each chunk under the mapping's guard. With too little memory
// for its buffers, it uses fewer threads, down to one.
//
// The run goes on from `judge`, which holds the values before the file and,
// when the file ends before the terminator, is left holding those after it;
// its narrow loop judges, whatever that of `kernels` is.
Outcome classify_parallel(PositionedSource& input, ByteSink& output, unsigned threads,
                          Kernels kernels, RunningJudge& judge, ChunkLimits limits = {});
// The same from the start of a run.
Outcome classify_parallel(PositionedSource& input, ByteSink& output, unsigned threads,
                          Kernels kernels = {}, ChunkLimits limits = {});

}  // namespace runavg
