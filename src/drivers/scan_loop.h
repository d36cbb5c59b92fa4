// The one loop that drives a scanner over an input: it reads the input a
// piece at a time, scans each piece, hands the values to a consumer, and
// completes the last token when the input ends. The run on one thread and
// each chunk of the run on many are this loop with different consumers.
#pragma once

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <span>

#include "byte_stream.h"
#include "judge.h"
#include "outcome.h"
#include "scanner.h"

namespace runavg {

// What a consumer says of the values it was handed.
enum class Taken : unsigned char {
  more,        // go on
  terminated,  // the terminator was among them: the run has ended
  stop,        // the consumer gave up (it keeps the reason)
};

enum class ScanEnd : unsigned char { terminator, input_ended, scan_failure, read_error, stopped };

struct ScanResult {
  ScanEnd end = ScanEnd::input_ended;
  ErrorCode error = 0;  // with read_error
  // With terminator, the bytes up to the end of its text; with input_ended,
  // all of them.
  std::uint64_t used = 0;
};

namespace detail {

// How far into `bytes` the text of the value at `index` of a scan step ends:
// scanned again from the state before the step, with room for just the
// values through it, the scanner stops right after its text.
inline std::size_t end_of_value(ScanFunction scan, ScanState before, std::span<const char> bytes,
                                std::span<std::int32_t> room, std::size_t index) {
  return scan(before, bytes, room.first(index + 1)).consumed;
}

}  // namespace detail

// next(piece) gives the next piece of input, valid until the next call; an
// empty piece once the input ends.
template <class Reader>
concept PieceReader = requires(Reader& reader, std::span<const char>& piece) {
  { reader.next(piece) } -> std::same_as<ReadResult>;
};

// before_read() is false to stop; room() is where the scanner may put
// values, empty to stop; take(values) gets the values scanned into that room.
template <class Values>
concept ValueConsumer = requires(Values& values, std::span<std::int32_t> scanned) {
  { values.before_read() } -> std::same_as<bool>;
  { values.room() } -> std::same_as<std::span<std::int32_t>>;
  { values.take(scanned) } -> std::same_as<Taken>;
};

// `state` holds the line to start counting from and, at the end, the token
// that failed.
template <PieceReader Reader, ValueConsumer Values>
ScanResult scan_input(Reader& reader, ScanFunction scan, ScanState& state, Values& values) {
  std::uint64_t offset = 0;  // of the current piece in the input
  for (;;) {
    if (!values.before_read()) return {.end = ScanEnd::stopped};
    std::span<const char> piece;
    if (const ReadResult read = reader.next(piece); read.error != 0) {
      return {.end = ScanEnd::read_error, .error = read.error};
    }
    if (piece.empty()) break;
    std::size_t at = 0;
    while (at < piece.size()) {
      const std::span<std::int32_t> room = values.room();
      if (room.empty()) return {.end = ScanEnd::stopped};
      const ScanState before = state;
      const std::span<const char> rest = piece.subspan(at);
      const ScanStep step = scan(state, rest, room);
      const std::span<std::int32_t> scanned = room.first(step.count);
      switch (values.take(scanned)) {
        case Taken::more:
          break;
        case Taken::terminated: {
          const auto index = static_cast<std::size_t>(
              std::find(scanned.begin(), scanned.end(), kTerminator) - scanned.begin());
          return {.end = ScanEnd::terminator,
                  .used = offset + at + detail::end_of_value(scan, before, rest, room, index)};
        }
        case Taken::stop:
          return {.end = ScanEnd::stopped};
      }
      at += step.consumed;
      if (step.stop == ScanStop::failed) return {.end = ScanEnd::scan_failure};
    }
    offset += piece.size();
  }
  const std::span<std::int32_t> room = values.room();
  if (room.empty()) return {.end = ScanEnd::stopped};
  const ScanStep step = finish_scan(state, room);
  switch (values.take(room.first(step.count))) {
    case Taken::more:
      break;
    case Taken::terminated:
      return {.end = ScanEnd::terminator, .used = offset};
    case Taken::stop:
      return {.end = ScanEnd::stopped};
  }
  if (step.stop == ScanStop::failed) return {.end = ScanEnd::scan_failure};
  return {.end = ScanEnd::input_ended, .used = offset};
}

// scan_input under the guard of `file`'s mapping, where it has one: a fault
// on the mapped bytes ends the scan as a read error.
template <PieceReader Reader, ValueConsumer Values>
ScanResult scan_guarded(PositionedSource& file, Reader& reader, ScanFunction scan, ScanState& state,
                        Values& values) {
  ScanResult result;
  auto work = [&] { result = scan_input(reader, scan, state, values); };
  if (const ErrorCode fault = guarded(file, work); fault != 0) {
    result = {.end = ScanEnd::read_error, .error = fault};
  }
  return result;
}

// How a run ended, from the end of its scan, with `state` as the scan left
// it, and its first write error, which outranks every other ending.
inline Outcome outcome_of(const ScanResult& result, const ScanState& state, ErrorCode write_error) {
  Outcome outcome;
  if (write_error != 0) {
    outcome.ending = Ending::write_error;
    outcome.error = write_error;
    return outcome;
  }
  // A run's letters are taken by a consumer that stops the scan only when a
  // write fails.
  assert(result.end != ScanEnd::stopped);
  outcome.error = result.error;
  outcome.used = result.used;
  switch (result.end) {
    case ScanEnd::terminator:
      outcome.ending = Ending::terminator;
      break;
    case ScanEnd::input_ended:
      outcome.ending = Ending::end_of_input;
      break;
    case ScanEnd::scan_failure:
      outcome.ending = Ending::scan_failure;
      outcome.scan_error = state.token;
      break;
    case ScanEnd::read_error:
      outcome.ending = Ending::read_error;
      break;
    case ScanEnd::stopped:  // never, as asserted
      outcome.ending = Ending::write_error;
      break;
  }
  return outcome;
}

}  // namespace runavg
