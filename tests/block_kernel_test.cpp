// The block kernels on their own: on the inputs of block_inputs.h each must
// take every block itself (so that the lockstep tests of the scanner paths
// reach its code), give what the reference scanner gives on the bytes it
// took, stop before a value out of range, and keep within its room.
#include "block_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "block_inputs.h"
#include "scanner.h"
#include "simd_paths.h"
#if RUNAVG_AVX512_KERNELS
#include "emulated_avx512.h"
#endif

namespace runavg {
namespace {

using testing::block_inputs;
using testing::BlockInput;

struct KernelRow {
  const char* name;
  BlockKernel kernel;
  std::size_t block_size;
  bool (*runs_here)();
};

bool always() { return true; }

const KernelRow kKernels[] = {
    {"portable_64", plain_blocks_portable<64>, 64, always},
    {"portable_32", plain_blocks_portable<32>, 32, always},
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
    {"sse2_64", plain_blocks_sse2<64>, 64, cpu_has_sse2},
    {"sse2_32", plain_blocks_sse2<32>, 32, cpu_has_sse2},
    {"avx2_64", plain_blocks_avx2<64>, 64, cpu_has_avx2},
    {"avx2_32", plain_blocks_avx2<32>, 32, cpu_has_avx2},
#endif
#if RUNAVG_AVX512_KERNELS
    {"avx512_64", plain_blocks_avx512<64>, 64, cpu_has_avx512},
    {"avx512_64_emulated", plain_blocks_avx512_emulated<64>, 64, cpu_has_avx2},
#endif
};

constexpr std::int32_t kUnwritten = 0x5EED5EED;
constexpr std::size_t kGuard = 16;

struct KernelResult {
  BlockRun run;
  std::vector<std::int32_t> values;  // room values, then the guard
};

// The kernel on `text`, after kLookBehind blanks, with room for `room` values.
KernelResult run_kernel(BlockKernel kernel, const std::string& text, std::size_t room) {
  const std::string buffer = std::string(kLookBehind, ' ') + text;
  KernelResult result;
  result.values.assign(room + kGuard, kUnwritten);
  result.run = kernel(buffer.data() + kLookBehind, text.size(), result.values.data(), room);
  return result;
}

// Empty when the run is what the reference scanner gives on the bytes it took.
std::string differs_from_reference(const std::string& text, const KernelResult& result) {
  const BlockRun& run = result.run;
  if (run.consumed == 0) return run.count == 0 ? "" : "values without bytes";
  if (run.consumed > text.size() || !is_space(text[run.consumed - 1])) {
    return "took " + std::to_string(run.consumed) + " bytes, not ending in white space";
  }
  ScanState state;
  std::vector<std::int32_t> expected(text.size() + 1);
  const ScanStep step =
      scan_reference(state, std::string_view(text).substr(0, run.consumed), expected);
  if (step.count != run.count) {
    return std::to_string(run.count) + " values, expected " + std::to_string(step.count);
  }
  for (std::size_t i = 0; i < step.count; ++i) {
    if (result.values[i] != expected[i]) {
      return "value " + std::to_string(i) + " is " + std::to_string(result.values[i]) +
             ", expected " + std::to_string(expected[i]);
    }
  }
  if (run.newlines != state.line - 1) {
    return std::to_string(run.newlines) + " newlines, expected " + std::to_string(state.line - 1);
  }
  if (run.count != 0) {
    const std::size_t last_end = text.find_last_not_of(" \t\n\v\f\r", run.consumed - 1) + 1;
    if (run.last_token_end != last_end) {
      return "last token ends at " + std::to_string(run.last_token_end) + ", expected " +
             std::to_string(last_end);
    }
  }
  return "";
}

class BlockKernelTest : public ::testing::TestWithParam<KernelRow> {
 protected:
  void SetUp() override {
    if (!GetParam().runs_here()) GTEST_SKIP() << "this processor lacks " << GetParam().name;
  }
};

TEST_P(BlockKernelTest, TakesEveryBlockItselfAndGivesTheReferenceValues) {
  for (const BlockInput& input : block_inputs()) {
    const KernelResult result = run_kernel(GetParam().kernel, input.text, 1 << 14);
    EXPECT_EQ(differs_from_reference(input.text, result), "") << input.name << ": " << input.text;
    if (input.refused_at == std::string::npos) {
      // It stops only where fewer bytes are left than a block and its read-ahead.
      EXPECT_GT(result.run.consumed + GetParam().block_size + kReadAhead, input.text.size())
          << input.name << ": took " << result.run.consumed << " of " << input.text.size()
          << " bytes: " << input.text;
    } else {
      EXPECT_LE(result.run.consumed, input.refused_at) << input.name << ": " << input.text;
      // Every block before the one with the value out of range is its own.
      EXPECT_GT(result.run.consumed + GetParam().block_size, input.refused_at)
          << input.name << ": " << input.text;
    }
  }
}

TEST_P(BlockKernelTest, NeverFillsItsRoomNorWritesPastIt) {
  for (const BlockInput& input : block_inputs()) {
    for (std::size_t room = 1; room <= 80; ++room) {
      const KernelResult result = run_kernel(GetParam().kernel, input.text, room);
      EXPECT_LT(result.run.count, room) << input.name << ", room " << room << ": " << input.text;
      EXPECT_EQ(differs_from_reference(input.text, result), "")
          << input.name << ", room " << room << ": " << input.text;
      const auto past =
          std::find_if(result.values.begin() + static_cast<std::ptrdiff_t>(room),
                       result.values.end(), [](std::int32_t value) { return value != kUnwritten; });
      EXPECT_TRUE(past == result.values.end())
          << input.name << ", room " << room << ": wrote value " << past - result.values.begin()
          << ": " << input.text;
    }
  }
}

// A token the reference scanner must see (a sign alone or out of place)
// placed at every offset of the first few blocks, after small values and
// before more of them: the kernel stops before it, wherever its blocks fall.
TEST_P(BlockKernelTest, StopsBeforeASignItCannotTakeAtAnyOffset) {
  for (const char* const odd : {"-", "+", "--1", "+-2", "3-4", "56+"}) {
    for (std::size_t at = 0; at < 3 * 64 + 8; ++at) {
      std::string text;
      while (text.size() + 3 <= at) text += "12 ";
      text.append(at - text.size(), ' ');
      text += odd;
      while (text.size() < at + 4 * 64) text += " -7 89";
      text += ' ';
      const KernelResult result = run_kernel(GetParam().kernel, text, 1 << 14);
      EXPECT_EQ(differs_from_reference(text, result), "") << odd << " at " << at;
      EXPECT_LE(result.run.consumed, at) << odd << " at " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, BlockKernelTest, ::testing::ValuesIn(kKernels),
                         [](const auto& row) { return std::string{row.param.name}; });

}  // namespace
}  // namespace runavg
