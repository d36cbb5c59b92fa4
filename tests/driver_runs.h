// The run on many threads held to the run on one, on the same bytes: used by
// the tests and by the drivers' fuzzer.
#pragma once

#include <string>
#include <string_view>

#include "classify_parallel.h"
#include "classify_stream.h"
#include "diagnostics.h"
#include "fake_streams.h"

namespace runavg::testing {

// What one run leaves behind, in a form that can be compared whichever driver produced it.
struct DriverRun {
  Outcome outcome;
  std::string letters;
  int writes_after_failure = 0;
};

// One thread on `text` in reads of `piece` bytes; where `error_at_end` is
// not 0, the read after the text fails with it, as a disk that fails there
// or a file cut short there gives.
inline DriverRun run_stream(std::string_view text, std::size_t piece, RecordingSink sink,
                            Kernels kernels, ErrorCode error_at_end = 0) {
  PieceSource source = PieceSource::in_pieces_of(text, piece);
  source.error_at_end = error_at_end;
  const Outcome outcome = classify_stream(source, sink, kernels);
  return {outcome, sink.text, sink.writes_after_failure};
}

// The file is taken by reference, unlike the sink, so the caller can still ask it afterwards what
// the run did, such as its unguarded lends.
inline DriverRun run_parallel(MemoryFile& file, unsigned threads, ChunkLimits limits,
                              RecordingSink sink, Kernels kernels) {
  const Outcome outcome = classify_parallel(file, sink, threads, kernels, limits);
  return {outcome, sink.text, sink.writes_after_failure};
}

inline std::string describe(const Outcome& outcome) {
  std::string text = failure_message(outcome, "error " + std::to_string(outcome.error));
  if (outcome.ending == Ending::terminator)
    text = "terminator, " + std::to_string(outcome.used) + " bytes used";
  return text;
}

// What differs between two runs, or nothing.
inline std::string difference(const DriverRun& expected, const DriverRun& actual) {
  std::string differences;
  if (actual.outcome != expected.outcome) {
    differences += "outcome \"" + describe(actual.outcome) + "\", expected \"" +
                   describe(expected.outcome) + "\"; ";
  }
  if (actual.letters != expected.letters) {
    // The form with both ends stops at the shorter text. For "AB" against "ABB" the first
    // difference is at 2, the length of the shorter.
    const auto first = std::mismatch(actual.letters.begin(), actual.letters.end(),
                                     expected.letters.begin(), expected.letters.end());
    differences += std::to_string(actual.letters.size()) + " letters, expected " +
                   std::to_string(expected.letters.size()) + ", first difference at " +
                   std::to_string(first.first - actual.letters.begin()) + "; ";
  }
  // Checked on the actual run alone, and against zero instead of the expected run's count.
  if (actual.writes_after_failure != 0) differences += "wrote after a write error; ";
  return differences;
}

}  // namespace runavg::testing
