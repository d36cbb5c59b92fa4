// The run itself: bytes from a source, through the scanner and the judge, to
// letters in a sink, until the terminator or a failure ends it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "byte_stream.h"
#include "judge.h"
#include "kernel_paths.h"
#include "outcome.h"
#include "page_hints.h"
#include "scanner.h"
#include "stream_ring.h"

namespace runavg {

// Every letter decided is written to `output` before `input` is read again,
// so a reader at the other end of a pipe sees each letter as soon as it can
// be known. Nothing is read after the terminator. The run goes on from
// `judge`, which holds the values before the input and is left holding
// those after it, and counts lines from `first_line`.
Outcome classify_stream(ByteSource& input, ByteSink& output, ScanFunction scan, RunningJudge& judge,
                        std::uint64_t first_line = 1);
// The same from the start of a run.
Outcome classify_stream(ByteSource& input, ByteSink& output, Kernels kernels = {});

// Whether classify_stream_ahead reads ahead at all; where it does not, it is
// classify_stream. Not where wake-ups are slow: under wine, where each wait
// and wake goes through its server, reading ahead measured no faster (small
// 177 against 192 ms, full 221 against 210, mixed 227 against 221, through a
// pipe).
inline constexpr bool kStreamReadAhead = !platform::kWakeUpsAreSlow;

// How many threads scan a stream that has proved long, asked only then.
using StreamThreads = std::function<unsigned()>;

// Threads enough to scan as fast as a pipe delivers its bytes: one scans
// 1.6 to 2.2 GB/s of small or full-range values, a pipe carries 2 to 2.5.
inline constexpr unsigned kStreamThreads = 3;

// The same on the stream of an input that cannot be positioned (a pipe, a
// terminal, a device): once the input has filled a few reads, a second
// thread reads it ahead into a ring of pieces, which `threads` threads (one
// without it) scan, judge and write, this one among them; every letter
// decided still goes out without waiting for more input. The run does not
// wait for a read still in progress when it ends: that thread takes `input`
// over and destroys it once the read returns, leaving `input` null. Bytes
// read ahead past the terminator are not given back.
Outcome classify_stream_ahead(std::unique_ptr<Input>& input, ByteSink& output, Kernels kernels,
                              RunningJudge& judge, const StreamThreads& threads = {},
                              const StreamLimits& limits = {}, std::uint64_t first_line = 1);

// The same on a regular file from `offset` on, to its end as it is then,
// read with read_at even where it is mapped. A mapped file that turns out to
// have shrunk ends in a read error, kFileShrank, after the letters of the
// values that lie wholly before its new end. The bytes used count from the
// file's start.
Outcome classify_file(PositionedSource& input, std::uint64_t offset, ByteSink& output,
                      ScanFunction scan, RunningJudge& judge, std::uint64_t first_line = 1);

}  // namespace runavg
