// The run on a regular file, on several threads. Every letter depends on the
// sum of all earlier values, but the sum of a part of the input does not
// depend on the parts before it: workers scan chunks of the file at once, each
// learns the running sum and count at its chunk's start from the chunk before
// it, judges its own values and writes its letters when its turn comes.
#pragma once

#include <cstddef>

#include "byte_stream.h"
#include "classify_stream.h"
#include "scanner.h"

namespace runavg {

struct ChunkLimits {
  // Where the file is cut. Each cut moves on to just after the next white
  // space, so that no token straddles two chunks.
  std::size_t bytes = std::size_t{1} << 20;
  // How many values a chunk in flight holds: enough for any chunk of values
  // separated by white space. A chunk with more (values glued together by
  // their signs, as in 1+1+1) keeps only their sum and count and is scanned
  // again when its letters are written.
  std::size_t values = (std::size_t{1} << 19) + 1024;
};

// Gives the outcome that classify_stream gives on the same bytes and writes
// the same letters, using up to `threads` threads, the calling one among
// them. Text after the chunk that ends the run is never judged.
Outcome classify_parallel(PositionedSource& input, ByteSink& output, unsigned threads,
                          ScanFunction scan = scan_reference, ChunkLimits limits = {});

}  // namespace runavg
