#include "scanner_fast.h"

#include <algorithm>
#include <cstdlib>

namespace runavg {
namespace {

// What the reference scanner takes over when a kernel stops: one block, and
// at a buffer's start enough for the kernel's look-behind.
constexpr std::size_t kHandOffSize = 64;
static_assert(kHandOffSize >= kLookBehind);

// The bytes from `at` up to and including the next white space.
std::size_t through_next_space(std::span<const char> input, std::size_t at) {
  const auto space =
      std::find_if(input.begin() + static_cast<std::ptrdiff_t>(at), input.end(), is_space);
  return static_cast<std::size_t>(space - input.begin()) - at + (space != input.end());
}

// Leaves in `state` what the reference scanner leaves after a value: the
// token's start line and text, its sign and magnitude. The token ends at
// `end` in `scanned`, all of which was scanned.
void keep_last_token(ScanState& state, std::span<const char> scanned, std::size_t end,
                     std::int32_t value) {
  std::size_t begin = end;
  while (begin > 0 && !is_space(scanned[begin - 1])) --begin;
  const std::span<const char> token = scanned.subspan(begin, end - begin);
  const std::span<const char> after = scanned.subspan(end);
  state.token = ScanError{};
  state.token.line =
      state.line - static_cast<std::uint64_t>(std::count(after.begin(), after.end(), '\n'));
  std::copy(token.begin(), token.end(), state.token.text_bytes.begin());
  state.token.text_size = static_cast<std::uint8_t>(token.size());
  state.negative = token.front() == '-';
  state.magnitude = static_cast<std::uint64_t>(std::abs(std::int64_t{value}));
}

}  // namespace

ScanStep scan_with_kernel(BlockKernel kernel, ScanState& state, std::span<const char> input,
                          std::span<std::int32_t> values) {
  ScanStep total;
  std::size_t at = 0;
  // Scans the next `size` bytes by reference; false once the scan must stop.
  const auto by_reference = [&](std::size_t size) {
    const ScanStep step =
        scan_reference(state, input.subspan(at, size), values.subspan(total.count));
    at += step.consumed;
    total.count += step.count;
    total.stop = step.stop;
    return step.stop == ScanStop::input_used;
  };
  while (at < input.size()) {
    if (state.phase != TokenPhase::between) {
      if (!by_reference(through_next_space(input, at))) break;
      continue;
    }
    // Between tokens the last byte scanned was white space, as the kernel needs.
    if (at >= kLookBehind) {
      const BlockRun run = kernel(input.data() + at, input.size() - at, values.data() + total.count,
                                  values.size() - total.count);
      state.line += run.newlines;
      if (run.count != 0) {
        keep_last_token(state, input.subspan(at, run.consumed), run.last_token_end,
                        values[total.count + run.count - 1]);
      }
      at += run.consumed;
      total.count += run.count;
      if (at == input.size()) break;
    }
    if (!by_reference(std::min(kHandOffSize, input.size() - at))) break;
  }
  total.consumed = at;
  return total;
}

ScanStep scan_portable(ScanState& state, std::span<const char> input,
                       std::span<std::int32_t> values) {
  return scan_with_kernel(plain_blocks_portable, state, input, values);
}

}  // namespace runavg
