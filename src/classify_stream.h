// The run itself: bytes from a source, through the scanner and the judge, to
// letters in a sink, until the terminator or a failure ends it.
#pragma once

#include <cstdint>

#include "byte_stream.h"
#include "judge.h"
#include "outcome.h"
#include "scanner.h"
#include "scanner_paths.h"

namespace runavg {

// Where a run takes up its input: the judge after every value before it,
// and the line of the input's first byte.
struct RunStart {
  RunningJudge judge;
  std::uint64_t line = 1;
};

// Every letter decided is written to `output` before `input` is read again,
// so a reader at the other end of a pipe sees each letter as soon as it can
// be known. Nothing is read after the terminator.
Outcome classify_stream(ByteSource& input, ByteSink& output, ScanFunction scan, RunStart start);
Outcome classify_stream(ByteSource& input, ByteSink& output, Kernels kernels = {});

}  // namespace runavg
