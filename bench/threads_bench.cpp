// The run on many threads timed inside the process, so that the start-up of
// the program (seconds under wine, where it matters most) stays out of the
// figures. For each thread count it runs classify_parallel on a file several
// times, letters thrown away, and prints the fastest, median and slowest
// run in milliseconds.
//
//   runavg_threads_bench FILE [THREADS...]   # from the file, as runavg reads it
//   RUNAVG_BENCH_SOURCE=memory ...           # from a copy in memory: no system reads
//   RUNAVG_BENCH_SOURCE=reopened ...         # from the file, opened afresh for each run,
//                                            # so that each maps it and faults its pages in
//   RUNAVG_BENCH_REPEATS=N ...               # runs per thread count (default 15)
//
// Without THREADS: 1, 2, 4, 8 and one per usable CPU, and 0, which stands for
// the count that runavg would choose for the file's size. `s` times what
// runavg does on one thread instead: the stream of the file, opened for each
// run, read to its end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "classify_parallel.h"
#include "classify_stream.h"
#include "kernel_paths.h"
#include "platform.h"
#include "thread_count.h"

namespace {

using namespace runavg;

class NullSink final : public ByteSink {
 public:
  ErrorCode write_all(std::span<const char> bytes) override {
    letters += bytes.size();
    return 0;
  }
  std::uint64_t letters = 0;
};

class MemoryFile final : public PositionedSource {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  ReadResult read_at(std::uint64_t offset, std::span<char> buffer) override {
    const auto start = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
    const std::size_t size = std::min(buffer.size(), bytes_.size() - start);
    std::memcpy(buffer.data(), bytes_.data() + start, size);
    return {.size = size};
  }

 private:
  std::string bytes_;
};

std::string read_whole(PositionedSource& file) {
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  const ReadResult read = file.read_at(0, bytes);
  bytes.resize(read.error == 0 ? read.size : 0);
  return bytes;
}

// In the thread counts: the stream of the file, as runavg reads it on one thread.
constexpr unsigned kStream = ~0U;

int usage() {
  std::fprintf(stderr, "usage: runavg_threads_bench FILE [THREADS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::arguments(argc, argv);
  if (arguments.empty()) return usage();
  const char* const repeats_setting = std::getenv("RUNAVG_BENCH_REPEATS");
  const int repeats = repeats_setting != nullptr ? std::max(1, std::atoi(repeats_setting)) : 15;
  const char* const source_setting = std::getenv("RUNAVG_BENCH_SOURCE");
  const std::string_view source = source_setting != nullptr ? source_setting : "";
  const bool from_memory = source == "memory";
  const bool reopened = source == "reopened";

  std::vector<unsigned> counts;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    counts.push_back(arguments[i] == "s" ? kStream
                                         : static_cast<unsigned>(std::atoi(arguments[i].c_str())));
  }
  if (counts.empty()) counts = {1, 2, 4, 8, platform::usable_cpus(), 0};

  const OpenedInput opened = platform::inputs().open(arguments[0]);
  PositionedSource* const file = opened.input ? opened.input->file() : nullptr;
  if (file == nullptr) {
    std::fprintf(stderr, "runavg_threads_bench: %s is not a regular file\n", arguments[0].c_str());
    return 1;
  }
  MemoryFile memory(from_memory ? read_whole(*file) : std::string{});
  PositionedSource& input = from_memory ? static_cast<PositionedSource&>(memory) : *file;

  const Kernels kernels = *choose_kernels(std::getenv("RUNAVG_SCANNER")).kernels;
  std::printf("%s, %s, %llu bytes, %u usable CPUs, %d runs each\n", arguments[0].c_str(),
              from_memory ? "from memory"
              : reopened  ? "from the file opened for each run"
                          : "from the file",
              static_cast<unsigned long long>(input.size()), platform::usable_cpus(), repeats);
  std::printf("| threads | fastest (ms) | median (ms) | slowest (ms) |\n|---:|---:|---:|---:|\n");
  for (const unsigned asked : counts) {
    const unsigned threads =
        asked != 0 ? asked : choose_thread_count(std::nullopt, input.size(), platform::usable_cpus);
    std::vector<double> times;
    for (int run = 0; run < repeats; ++run) {
      NullSink sink;
      const bool stream = asked == kStream;
      const OpenedInput fresh =
          reopened || stream ? platform::inputs().open(arguments[0]) : OpenedInput{};
      PositionedSource* const fresh_file = fresh.input ? fresh.input->file() : nullptr;
      if ((reopened || stream) && fresh_file == nullptr) {
        std::fprintf(stderr, "runavg_threads_bench: cannot open %s again\n", arguments[0].c_str());
        return 1;
      }
      PositionedSource& run_input = reopened ? *fresh_file : input;
      const auto start = std::chrono::steady_clock::now();
      const Outcome outcome = stream ? classify_stream(fresh.input->stream(), sink, kernels)
                                     : classify_parallel(run_input, sink, threads, kernels);
      const auto stop = std::chrono::steady_clock::now();
      if (outcome.ending != Ending::terminator && outcome.ending != Ending::end_of_input) {
        std::fprintf(stderr, "runavg_threads_bench: the run failed\n");
        return 1;
      }
      times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    const std::string name = asked == kStream ? "stream (1)"
                             : asked != 0     ? std::to_string(threads)
                                              : "default (" + std::to_string(threads) + ")";
    std::printf("| %s | %.1f | %.1f | %.1f |\n", name.c_str(), times.front(),
                times[times.size() / 2], times.back());
  }
}
