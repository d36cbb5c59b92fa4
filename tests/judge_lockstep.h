// Every path's narrow judge against the portable loop over the same values,
// cut into the same calls: the same letters, the same stop at the terminator,
// the same sum and count after each call. And how the judge fuzzer's bytes
// become such a run. Shared by the path tests, the fuzzer and the test that
// replays what it keeps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "judge.h"
#include "kernel_paths.h"
#include "kernels_under_test.h"

namespace runavg::testing {

// Values judged from a sum and count (count >= 1, count + values <= 2^31),
// handed over in calls that end at each cut (ascending, within the values).
struct NarrowRun {
  std::int64_t sum = 0;
  std::int64_t count = 1;
  std::vector<std::int32_t> values;
  std::vector<std::size_t> cuts;
};

inline std::ostream& operator<<(std::ostream& out, const NarrowRun& run) {
  out << "from sum " << run.sum << " count " << run.count << ", cuts {";
  for (const std::size_t cut : run.cuts) out << ' ' << cut;
  out << " }, values {";
  for (const std::int32_t v : run.values) out << ' ' << v;
  return out << " }";
}

// The first difference between `judge` and the portable loop, or "".
inline std::string narrow_difference(NarrowJudge judge, const NarrowRun& run) {
  std::int64_t sum[2] = {run.sum, run.sum};
  std::int64_t count[2] = {run.count, run.count};
  std::vector<std::size_t> ends = run.cuts;
  ends.push_back(run.values.size());
  std::size_t from = 0;
  for (const std::size_t to : ends) {
    if (to < from) continue;
    const std::span<const std::int32_t> part(run.values.data() + from, to - from);
    std::string letters[2];
    JudgeStep steps[2];
    const NarrowJudge judges[2] = {judge, judge_narrow_portable};
    for (int j = 0; j < 2; ++j) {
      letters[j].assign(part.size(), '?');
      steps[j] = judges[j](part, letters[j].data(), sum[j], count[j]);
      letters[j].resize(std::min(steps[j].letters, part.size()));
    }
    std::ostringstream where;
    where << "in the call on values [" << from << ", " << to << "): ";
    if (letters[0] != letters[1])
      return where.str() + "letters " + letters[0] + ", not " + letters[1];
    if (steps[0].terminated != steps[1].terminated)
      return where.str() + "the stop at the terminator";
    if (sum[0] != sum[1] || count[0] != count[1]) {
      where << "sum " << sum[0] << " count " << count[0] << ", not " << sum[1] << ' ' << count[1];
      return where.str();
    }
    if (steps[0].terminated) break;
    from = to;
  }
  return "";
}

// The first path whose narrow judge differs from the portable loop, or "".
inline std::string narrow_lockstep_difference(const NarrowRun& run) {
  static const std::vector<KernelsUnderTest> sets = kernels_under_test();
  for (const KernelsUnderTest& set : sets) {
    if (set.kernels.judge == &judge_narrow_portable) continue;
    const std::string difference = narrow_difference(set.kernels.judge, run);
    if (!difference.empty()) return set.name + ' ' + difference;
  }
  return "";
}

// How the judge fuzzer's bytes become a narrow run, beside the advance case
// they also make: the first byte is the advance case's; the next 8 pick the
// count, 8 more the mean and the remainder, so that sums sit at the edges
// of the mean form; then each value is a byte that picks its kind and may cut
// the call before it, with one byte for an offset from the running mean, four
// for a raw value, or one for an edge value (the terminator among them).
inline NarrowRun decode_narrow_run(std::string_view bytes) {
  constexpr std::size_t kMostValues = 600;
  constexpr std::int64_t kNarrowLimit = std::int64_t{1} << 31;
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kEdges[] = {kMin, kMin + 4, kMax, kMax - 5, kTerminator, 0, 1, -2};
  NarrowRun run;
  std::size_t at = 1;
  const auto byte = [&]() -> std::uint8_t {
    return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at++]) : std::uint8_t{0};
  };
  const auto word = [&](int size) {
    std::uint64_t w = 0;
    for (int i = 0; i < size; ++i) w |= std::uint64_t{byte()} << (8 * i);
    return w;
  };
  const std::uint64_t count_bits = word(8);
  const std::uint64_t mean_bits = word(8);
  const auto room = static_cast<std::int64_t>(kMostValues);
  const auto spread = static_cast<std::int64_t>(count_bits >> 8);
  switch (count_bits & 3) {
    case 0:
      run.count = 1 + spread % 64;
      break;
    case 1:
      run.count = kNarrowLimit - room - spread % 16;
      break;
    case 2:
      run.count = 1 + spread % (kNarrowLimit - room);
      break;
    default:
      run.count = 1 + spread % 100000;
  }
  const auto raw_mean = static_cast<std::int32_t>(mean_bits);
  const std::int64_t mean = (mean_bits >> 32) % 4 == 0 ? kEdges[raw_mean & 7] : raw_mean;
  std::int64_t remainder = 0;
  switch ((mean_bits >> 34) % 4) {
    case 0:
      remainder = 0;
      break;
    case 1:
      remainder = run.count - 1;
      break;
    default:
      remainder =
          static_cast<std::int64_t>((mean_bits >> 36) % static_cast<std::uint64_t>(run.count));
  }
  if (mean == kMax) remainder = 0;  // no sum of 32-bit values goes higher
  run.sum = mean * run.count + remainder;
  std::int64_t sum = run.sum;
  std::int64_t count = run.count;
  while (at < bytes.size() && run.values.size() < kMostValues) {
    const std::uint8_t kind = byte();
    if ((kind & 4) != 0) run.cuts.push_back(run.values.size());
    std::int64_t value = 0;
    switch (kind & 3) {
      case 0:
      case 1:
        value = sum / count + static_cast<std::int8_t>(byte());
        if (value == kTerminator) value = -2;  // the terminator has its own kind
        break;
      case 2:
        value = static_cast<std::int32_t>(word(4));
        break;
      default:
        value = kEdges[byte() & 7];
    }
    const auto v = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, kMin, kMax));
    run.values.push_back(v);
    sum += v;
    ++count;
  }
  return run;
}

}  // namespace runavg::testing
