// How the drivers' fuzzer turns bytes into a run: the first bytes pick the
// chunk size, the slot size, the thread count, the kernels, how much the sink
// takes and how far the file's size as told to the run is off from its bytes
// (a file that grew or shrank); the rest is the file. The run on many
// threads must equal the run on one, on a file that is read and on one that
// is mapped. Shared by the fuzzer and the test that
// replays its cases.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "driver_runs.h"
#include "kernel_paths.h"
#include "kernels_under_test.h"

namespace runavg::testing {

inline constexpr std::size_t kDriverCaseHeader = 6;

// What differs between the two runs of the case, or nothing.
inline std::string driver_case_difference(std::string_view bytes) {
  if (bytes.size() < kDriverCaseHeader) return {};
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const ChunkLimits limits{.bytes = 1 + byte(0) % 32u, .values = 1 + byte(1) % 8u};
  const unsigned threads = 2 + byte(2) % 3u;
  // Any kernels this processor runs: which ones a kept case takes may differ
  // between processors, and every choice must give the same run.
  static const std::vector<KernelsUnderTest> sets = kernels_under_test();
  const Kernels* const kernels = &sets[byte(3) % sets.size()].kernels;
  const std::size_t sink_capacity =
      byte(4) == 255 ? std::numeric_limits<std::size_t>::max() : std::size_t{byte(4)};
  const std::string text{bytes.substr(kDriverCaseHeader)};
  const int size_off = byte(5) % 17 - 8;
  const std::uint64_t told_size = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, static_cast<std::int64_t>(text.size()) + size_off));
  const DriverRun expected = run_stream(text, 3, RecordingSink(sink_capacity), *kernels);
  MemoryFile file(text, std::numeric_limits<std::uint64_t>::max(), told_size);
  const DriverRun actual =
      run_parallel(file, threads, limits, RecordingSink(sink_capacity), *kernels);
  if (std::string read = difference(expected, actual); !read.empty()) return "read: " + read;
  // Mapped at the told size, a file that shrank cannot be read to the end
  // it was mapped at: the run gives what one thread gives on a file whose
  // read fails at its new end.
  MemoryFile mapped(text, std::numeric_limits<std::uint64_t>::max(), told_size, FileAccess::mapped);
  const DriverRun lent =
      run_parallel(mapped, threads, limits, RecordingSink(sink_capacity), *kernels);
  if (mapped.unguarded_lends() != 0) return "mapped: bytes lent outside a guard";
  const DriverRun expected_mapped =
      told_size > text.size()
          ? run_stream(text, 3, RecordingSink(sink_capacity), *kernels, kFileShrank)
          : expected;
  if (std::string mapped_difference = difference(expected_mapped, lent);
      !mapped_difference.empty()) {
    return "mapped: " + mapped_difference;
  }
  return {};
}

}  // namespace runavg::testing
