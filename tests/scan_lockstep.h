// Runs two scanners side by side over the same buffers and reports the first
// place where they differ: a step's counts or stop, a value, or anything in
// the carried state. Shared by the differential tests and the fuzzer.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics.h"
#include "scanner.h"

namespace runavg::testing {

inline std::string describe(const ScanStep& step) {
  std::ostringstream out;
  out << "consumed " << step.consumed << " count " << step.count << " stop "
      << static_cast<int>(step.stop);
  return out.str();
}

inline std::string describe(const ScanState& state) {
  std::ostringstream out;
  out << "line " << state.line << " phase " << static_cast<int>(state.phase) << " negative "
      << state.negative << " magnitude " << state.magnitude << " token kind "
      << static_cast<int>(state.token.kind) << " line " << state.token.line << " text \""
      << escape_text(state.token.text()) << '"';
  return out.str();
}

// Empty when `actual` gives exactly what `expected` gives, for `input` cut at
// the ascending offsets `cuts` into buffers and a value buffer of `capacity`.
inline std::string lockstep_difference(ScanFunction expected, ScanFunction actual,
                                       std::string_view input,
                                       const std::vector<std::size_t>& cuts = {},
                                       std::size_t capacity = 64) {
  ScanState expected_state;
  ScanState actual_state;
  std::vector<std::int32_t> expected_values(capacity);
  std::vector<std::int32_t> actual_values(capacity);
  std::size_t offset = 0;  // of the buffer's start in `input`
  const auto differ = [&](const char* where, const ScanStep& want, const ScanStep& got) {
    std::ostringstream out;
    if (!(want.consumed == got.consumed && want.count == got.count && want.stop == got.stop)) {
      out << where << " at offset " << offset << ": step " << describe(got) << ", expected "
          << describe(want);
      return out.str();
    }
    for (std::size_t i = 0; i < want.count; ++i) {
      if (expected_values[i] != actual_values[i]) {
        out << where << " at offset " << offset << ": value " << i << " is " << actual_values[i]
            << ", expected " << expected_values[i];
        return out.str();
      }
    }
    if (!(expected_state == actual_state)) {
      out << where << " at offset " << offset << ": state " << describe(actual_state)
          << ", expected " << describe(expected_state);
    }
    return out.str();
  };
  std::size_t begin = 0;
  for (std::size_t piece = 0; piece <= cuts.size(); ++piece) {
    const std::size_t end = piece < cuts.size() ? cuts[piece] : input.size();
    std::string_view rest = input.substr(begin, end - begin);
    offset = begin;
    begin = end;
    while (!rest.empty()) {
      const ScanStep want = expected(expected_state, rest, expected_values);
      const ScanStep got = actual(actual_state, rest, actual_values);
      if (std::string difference = differ("scan", want, got); !difference.empty()) {
        return difference;
      }
      if (want.stop == ScanStop::failed) return {};
      rest.remove_prefix(want.consumed);
      offset += want.consumed;
    }
  }
  const ScanStep want = finish_scan(expected_state, expected_values);
  const ScanStep got = finish_scan(actual_state, actual_values);
  return differ("finish", want, got);
}

}  // namespace runavg::testing
