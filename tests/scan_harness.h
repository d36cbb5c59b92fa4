// Runs a scanner over a whole input cut into buffers at given places, the way
// the stream driver feeds it, and collects everything it reports.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "printers.h"
#include "scanner.h"

namespace runavg::testing {

struct ScanAll {
  std::vector<std::int32_t> values;
  bool failed = false;
  ScanError error;         // with failed
  std::uint64_t line = 0;  // the scanner's line when it stopped

  friend bool operator==(const ScanAll&, const ScanAll&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ScanAll& scan) {
    out << "values {";
    for (const std::int32_t v : scan.values) out << ' ' << v;
    out << " }";
    if (scan.failed) out << " failed " << ::testing::PrintToString(scan.error);
    return out << " at line " << scan.line;
  }
};

// `cuts` are ascending offsets where one buffer ends and the next begins;
// `capacity` is the size of the value buffer handed to each call.
inline ScanAll scan_all(ScanFunction scan, std::string_view input,
                        const std::vector<std::size_t>& cuts = {}, std::size_t capacity = 64) {
  ScanAll result;
  ScanState state;
  std::vector<std::int32_t> values(capacity);
  const auto stop = [&](const ScanStep& step) {
    result.values.insert(result.values.end(), values.begin(),
                         values.begin() + static_cast<std::ptrdiff_t>(step.count));
    if (step.stop == ScanStop::failed) {
      result.failed = true;
      result.error = state.token;
    }
    return result.failed;
  };
  std::size_t begin = 0;
  for (std::size_t piece = 0; piece <= cuts.size(); ++piece) {
    const std::size_t end = piece < cuts.size() ? cuts[piece] : input.size();
    std::string_view rest = input.substr(begin, end - begin);
    begin = end;
    while (!rest.empty()) {
      const ScanStep step = scan(state, rest, values);
      rest.remove_prefix(step.consumed);
      if (stop(step)) {
        result.line = state.line;
        return result;
      }
    }
  }
  stop(finish_scan(state, values));
  result.line = state.line;
  return result;
}

}  // namespace runavg::testing
