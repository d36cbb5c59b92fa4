// Google Benchmark figures for each scanner path, the judge and the whole
// stream driver, in memory: bytes/s and values/s on the benchmark's layouts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "classify_stream.h"
#include "judge.h"
#include "kernel_paths.h"

namespace runavg {
namespace {

// Small values average 2.89 digits, so with the newline that layout's text is about 4 MB, nearly
// four chunks of kChunk. Keep this a multiple of kBatch, because BM_Judge takes full batches only.
constexpr std::size_t kValues = 1 << 20;
constexpr std::size_t kChunk = std::size_t{1} << 20;  // as the stream driver reads
constexpr std::size_t kBatch = std::size_t{1} << 14;  // as the stream driver's value batch

// The enumerators index both kLayoutNames and the inputs array in input_for, so all three must
// keep the same order.
enum Layout : int { small_values, full_range, mixed_layout };
constexpr const char* kLayoutNames[] = {"small", "full", "mixed"};

struct Input {
  std::string text;
  std::size_t values = 0;
};

// The fixed seed gives every run and every path the same text. Each value is followed by a
// separator and no -1 is written, so the whole text gets scanned.
Input make_input(Layout layout) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::int32_t> small(0, 999);
  std::uniform_int_distribution<std::int32_t> full(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int> die(0, 999);
  static const char* const kSeparators[] = {"\n", "\r\n", "\t", " "};
  Input input;
  for (std::size_t i = 0; i < kValues; ++i) {
    std::int32_t value = layout == small_values ? small(rng) : full(rng);
    if (value == -1) value = 1;
    if (layout == mixed_layout) {
      const int roll = die(rng);
      // This draw comes after the -1 check but cannot bring -1 back, as it gives 0 to 999.
      if (roll < 300) value = small(rng);
      if (value < 0) input.text += '-';
      if (roll % 5 == 0 && value >= 0) input.text += '+';
      // A roll of 35 with value 42 gives "+00042 ": a sign since 35 % 5 is 0, 1 + 35 % 3 = 3
      // zeros, and separator 35 % 4 = 3, a space.
      if (roll % 7 == 0)
        input.text += roll == 7 ? std::string(24, '0') : std::string(1 + roll % 3, '0');
      // Widened before negating, since the magnitude of INT32_MIN does not fit in 32 bits.
      input.text += std::to_string(value < 0 ? -std::int64_t{value} : std::int64_t{value});
      input.text += kSeparators[roll % 4];
    } else {
      input.text += std::to_string(value);
      input.text += '\n';
    }
  }
  input.values = kValues;
  return input;
}

const Input& input_for(Layout layout) {
  // The first call builds all three texts. Callers ask for theirs before the timed loop, so
  // building is never measured.
  static const Input inputs[] = {make_input(small_values), make_input(full_range),
                                 make_input(mixed_layout)};
  return inputs[layout];
}

void report(benchmark::State& state, const Input& input) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.values));
}

void BM_Scan(benchmark::State& state, KernelPath path, Layout layout) {
  const ScanFunction scan = scanner_for(path);
  if (scan == nullptr) {
    state.SkipWithError("this processor lacks the path");
    // SkipWithError only marks the run, so the function has to return by itself.
    return;
  }
  const Input& input = input_for(layout);
  std::vector<std::int32_t> values(kBatch);
  for (auto _ : state) {
    // One state lasts through all chunks of a pass, since a chunk's end can cut a token in two.
    ScanState scan_state;
    std::int64_t checksum = 0;
    for (std::size_t at = 0; at < input.text.size(); at += kChunk) {
      std::span<const char> rest{input.text.data() + at, std::min(kChunk, input.text.size() - at)};
      // A call may stop before the chunk ends, as values holds only kBatch numbers, so the rest is
      // handed over again from step.consumed.
      while (!rest.empty()) {
        const ScanStep step = scan(scan_state, rest, values);
        rest = rest.subspan(step.consumed);
        // A call may yield no value, and then there is no last element to read.
        checksum += step.count != 0 ? values[step.count - 1] : 0;
      }
    }
    benchmark::DoNotOptimize(checksum);
  }
  report(state, input);
}

void BM_Judge(benchmark::State& state, KernelPath path, Layout layout) {
  const std::optional<Kernels> kernels = kernels_for(path);
  if (!kernels) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  const Input& input = input_for(layout);
  std::vector<std::int32_t> values(input.values);
  ScanState scan_state;
  // The reference scanner fills values once, outside the timed loop, so only judging is measured
  // whichever path is chosen.
  scan_reference(scan_state, input.text, values);
  std::vector<char> letters(kBatch);
  for (auto _ : state) {
    RunningJudge judge(kernels->judge);
    for (std::size_t at = 0; at < values.size(); at += kBatch) {
      const JudgeStep step =
          judge.judge(std::span<const std::int32_t>(values).subspan(at, kBatch), letters.data());
      benchmark::DoNotOptimize(letters.data());
      benchmark::DoNotOptimize(step);
    }
  }
  // No bytes/s here, because the timed loop never touches the text.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.values));
}

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(const std::string& text) : text_(text) {}
  ReadResult read(std::span<char> buffer) override {
    // Once the text is used up this is 0, and a read of size 0 without an error marks the end.
    const std::size_t size = std::min(buffer.size(), text_.size() - at_);
    std::copy_n(text_.data() + at_, size, buffer.data());
    at_ += size;
    return {.size = size, .error = 0};
  }

 private:
  const std::string& text_;
  std::size_t at_ = 0;
};

class DiscardingSink final : public ByteSink {
 public:
  ErrorCode write_all(std::span<const char> bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return 0;
  }
};

void BM_Classify(benchmark::State& state, KernelPath path, Layout layout) {
  const std::optional<Kernels> kernels = kernels_for(path);
  if (!kernels) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  const Input& input = input_for(layout);
  for (auto _ : state) {
    // A new source for each iteration starts at the first byte again; a used one would have
    // nothing left to read.
    MemorySource source(input.text);
    DiscardingSink sink;
    benchmark::DoNotOptimize(classify_stream(source, sink, *kernels));
  }
  report(state, input);
}

void register_all() {
  for (const Layout layout : {small_values, full_range, mixed_layout}) {
    for (const KernelPath path : kKernelPaths) {
      benchmark::RegisterBenchmark(
          (std::string("Scan/") + std::string(path_name(path)) + "/" + kLayoutNames[layout])
              .c_str(),
          BM_Scan, path, layout)
          ->Unit(benchmark::kMillisecond);
    }
    for (const KernelPath path : kKernelPaths) {
      benchmark::RegisterBenchmark(
          (std::string("Judge/") + std::string(path_name(path)) + "/" + kLayoutNames[layout])
              .c_str(),
          BM_Judge, path, layout)
          ->Unit(benchmark::kMillisecond);
    }
    for (const KernelPath path : kKernelPaths) {
      benchmark::RegisterBenchmark(
          (std::string("Classify/") + std::string(path_name(path)) + "/" + kLayoutNames[layout])
              .c_str(),
          BM_Classify, path, layout)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace runavg

int main(int argc, char** argv) {
  // Initialize takes the library's own flags first, and registration must come before the run,
  // which sees only what is registered by then.
  benchmark::Initialize(&argc, argv);
  runavg::register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
