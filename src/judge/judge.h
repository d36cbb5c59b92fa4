// The running judge: holds the exact running average of the values absorbed so
// far and gives each later value its letter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "exact_sum.h"

namespace runavg {

inline constexpr std::int32_t kTerminator = -1;
inline constexpr char kAbove = 'A';
inline constexpr char kNotAbove = 'B';

struct JudgeStep {
  std::size_t letters = 0;  // letters written
  bool terminated = false;  // the terminator was judged; nothing after it was
};

// The inner loop of the narrow form, one per instruction set, all with the
// same results: judges `values` in order against the running `sum` and
// `count` (at least 1) and updates both, stopping after the terminator.
// count + values.size() must not exceed 2^31.
using NarrowJudge = JudgeStep (*)(std::span<const std::int32_t> values, char* letters,
                                  std::int64_t& sum, std::int64_t& count);
// The plain C++ one; the SIMD ones are the kernels' (simd_paths.h).
JudgeStep judge_narrow_portable(std::span<const std::int32_t> values, char* letters,
                                std::int64_t& sum, std::int64_t& count);

// The sum of a chunk's values, which the run on many threads needs before
// the chunk after it can be judged, and whether the terminator is among them
// (the sum then counts the values after it too). One per instruction set,
// all with the same results.
struct ValueSum {
  std::int64_t sum = 0;
  bool terminator = false;
  friend bool operator==(const ValueSum&, const ValueSum&) = default;
};
using SumFunction = ValueSum (*)(std::span<const std::int32_t> values);
ValueSum sum_values_portable(std::span<const std::int32_t> values);

// Decides, for every value after the first, whether it is greater than the
// average of all values before it truncated toward zero. Exact for any number
// of values: the comparison never divides and never overflows.
class RunningJudge {
 public:
  // At most this many values in all (each takes at least two bytes of a file
  // of under 2^63); every sum and count up to it is exact.
  static constexpr std::int64_t kMaxCount = std::int64_t{1} << 62;

  RunningJudge() = default;
  // Uses `narrow` for the narrow form instead of the portable loop: a run
  // passes its path's (Kernels::judge).
  explicit RunningJudge(NarrowJudge narrow) : narrow_(narrow) {}

  // Judges `values` in order, writing one letter per judged value to
  // `letters` (room for values.size() letters), and stops after the terminator.
  JudgeStep judge(std::span<const std::int32_t> values, char* letters);

  std::uint64_t count() const { return static_cast<std::uint64_t>(count_); }

  // Absorbs `count` values that add up to `sum` without judging them, leaving
  // the judge as judging them would have; a run that judges parts of its input
  // apart starts each part from the parts before it. Exact for any count >= 0
  // that keeps count() within kMaxCount, with `sum` a sum of that many 32-bit
  // values, so its magnitude is at most count * 2^31.
  void advance(ExactSum sum, std::int64_t count);

  // Starts from a sum and count as if those values had been absorbed, with
  // advance's bounds; lets tests reach counts that no input of test size could.
  static RunningJudge resume(ExactSum sum, std::int64_t count,
                             NarrowJudge narrow = judge_narrow_portable);

 private:
  void absorb_first(std::int32_t value);
  JudgeStep judge_wide(std::span<const std::int32_t> values, char* letters);
  void widen();
  void set_wide(const ExactSum& sum, std::int64_t count);

  // While the count is at most kNarrowLimit, value * count and the sum both
  // stay within 2^62, so the comparison is exact in 64 bits.
  static constexpr std::int64_t kNarrowLimit = std::int64_t{1} << 31;

  NarrowJudge narrow_ = judge_narrow_portable;
  bool wide_ = false;
  std::int64_t count_ = 0;
  std::int64_t sum_ = 0;        // narrow form: the sum itself
  std::int64_t quotient_ = 0;   // wide form: sum = quotient * count + remainder,
  std::int64_t remainder_ = 0;  // with 0 <= remainder < count (floor division)
};

}  // namespace runavg
