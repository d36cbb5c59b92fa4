// How the stream fuzzer turns bytes into a run: the first bytes pick the
// stream's sizes (its first reads and how many must come back full, its
// reads, its ring and the room for a carried token), the scan threads, the
// kernels, the size of the source's reads, how much the sink takes and
// whether the stream fails at its end; the rest is the stream. Read ahead,
// on any of those, it must give the run on one thread. Shared by the fuzzer
// and the test that replays its cases.
#pragma once

#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "classify_stream.h"
#include "driver_runs.h"
#include "kernels_under_test.h"

namespace runavg::testing {

inline constexpr std::size_t kStreamCaseHeader = 8;

// What differs between the stream read ahead and the run on one thread, or
// nothing.
inline std::string stream_case_difference(std::string_view bytes) {
  if (bytes.size() < kStreamCaseHeader) return {};
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const StreamLimits limits{.first_read_bytes = 1 + byte(0) % 16u,
                            .first_full_reads = byte(1) % 4,
                            .read_bytes = 1 + byte(2) % 16u,
                            .pieces = 2 + byte(3) % 5u,
                            .carry_bytes = byte(4) % 8u};
  const unsigned threads = 1 + byte(5) % 3u;
  static const std::vector<KernelsUnderTest> sets = kernels_under_test();
  const Kernels kernels = sets[byte(6) % sets.size()].kernels;
  const std::size_t read_size = 1 + (byte(7) & 0x1fu);
  const std::size_t sink_capacity =
      (byte(7) & 0x40u) != 0 ? std::size_t{byte(1)} : std::numeric_limits<std::size_t>::max();
  const ErrorCode error_at_end = (byte(7) & 0x80u) != 0 ? 5 : 0;
  const std::string text{bytes.substr(kStreamCaseHeader)};

  const DriverRun expected =
      run_stream(text, read_size, RecordingSink(sink_capacity), kernels, error_at_end);
  PieceSource source = PieceSource::in_pieces_of(text, read_size);
  source.error_at_end = error_at_end;
  std::promise<void> destroyed;
  std::future<void> destroyed_future = destroyed.get_future();
  std::unique_ptr<Input> input = std::make_unique<StreamInput>(source, destroyed);
  RecordingSink sink(sink_capacity);
  RunningJudge judge(kernels.judge);
  const Outcome outcome = classify_stream_ahead(
      input, sink, kernels, judge, [threads] { return threads; }, limits);
  input.reset();
  // The source lives until the input is gone, reader or not.
  destroyed_future.wait();
  return difference(expected, {outcome, sink.text, sink.writes_after_failure});
}

}  // namespace runavg::testing
