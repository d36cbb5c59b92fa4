#include "judge.h"

#include <algorithm>

namespace runavg {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return q - ((a % b != 0) & (a < 0));
}

}  // namespace

RunningJudge RunningJudge::resume(ExactSum sum, std::int64_t count, NarrowJudge narrow) {
  RunningJudge judge(narrow);
  judge.advance(sum, count);
  return judge;
}

void RunningJudge::advance(ExactSum sum, std::int64_t count) {
  if (count == 0) return;
  const std::int64_t total = count_ + count;
  if (!wide_ && total <= kNarrowLimit) {
    // The sum of at most 2^31 values fits 64 bits, so its low word is it.
    sum_ += static_cast<std::int64_t>(sum.low());
    count_ = total;
    return;
  }
  const ExactSum before =
      wide_ ? ExactSum::repeated(quotient_, static_cast<std::uint64_t>(count_)) + remainder_
            : ExactSum(sum_);
  set_wide(before + sum, total);
}

void RunningJudge::absorb_first(std::int32_t value) {
  sum_ = value;
  count_ = 1;
}

void RunningJudge::widen() { set_wide(sum_, count_); }

// count >= 1; the quotient of a sum of 32-bit values by their count is
// within 32 bits.
void RunningJudge::set_wide(const ExactSum& sum, std::int64_t count) {
  const FloorDivision division = floor_divide(sum, static_cast<std::uint64_t>(count));
  quotient_ = division.quotient;
  remainder_ = static_cast<std::int64_t>(division.remainder);
  count_ = count;
  wide_ = true;
}

JudgeStep RunningJudge::judge(std::span<const std::int32_t> values, char* letters) {
  if (values.empty()) return {};
  if (count_ == 0) {
    if (values.front() == kTerminator) return {.letters = 0, .terminated = true};
    absorb_first(values.front());
    values = values.subspan(1);
  }
  const auto size = static_cast<std::int64_t>(values.size());
  if (!wide_ && count_ + size <= kNarrowLimit) return narrow_(values, letters, sum_, count_);
  if (!wide_) widen();
  return judge_wide(values, letters);
}

ValueSum sum_values_portable(std::span<const std::int32_t> values) {
  // In 32-bit lanes alone: each value is its high half, with the sign, times
  // 2^16 plus its low half, and each half is summed on its own over blocks
  // short enough that neither sum overflows (2^15 halves of at most 2^16).
  // 64-bit sums would vectorize half as wide, and the 32-bit x86 build,
  // without SSE2, has too few registers to keep them.
  constexpr std::size_t kBlock = std::size_t{1} << 15;
  ValueSum result;
  std::uint32_t terminators = 0;
  for (std::size_t start = 0; start < values.size(); start += kBlock) {
    std::int32_t high = 0;
    std::uint32_t low = 0;
    for (const std::int32_t value :
         values.subspan(start, std::min(kBlock, values.size() - start))) {
      high += value >> 16;
      low += static_cast<std::uint32_t>(value) & 0xFFFF;
      terminators |= static_cast<std::uint32_t>(value == kTerminator);
    }
    result.sum += std::int64_t{high} * 65536 + low;
  }
  result.terminator = terminators != 0;
  return result;
}

// v > trunc(S / n) for integer v and n > 0: when S >= 0 that is v * n > S;
// when S < 0, trunc rounds up, and it is v * n > S + n - 1.
JudgeStep judge_narrow_portable(std::span<const std::int32_t> values, char* letters,
                                std::int64_t& sum_io, std::int64_t& count_io) {
  std::int64_t sum = sum_io;
  std::int64_t count = count_io;
  JudgeStep step;
  for (const std::int32_t value : values) {
    const std::int64_t v = value;
    const std::int64_t round_up = (count - 1) & (sum >> 63);
    letters[step.letters++] = static_cast<char>(kNotAbove - (v * count > sum + round_up));
    if (value == kTerminator) {
      step.terminated = true;
      break;
    }
    sum += v;
    ++count;
  }
  sum_io = sum;
  count_io = count;
  return step;
}

// Holds sum = q * n + r with 0 <= r < n, so nothing grows with the count but r;
// with n <= 2^62 and |v - q| < 2^32, r + v - q stays well inside 64 bits.
JudgeStep RunningJudge::judge_wide(std::span<const std::int32_t> values, char* letters) {
  JudgeStep step;
  for (const std::int32_t value : values) {
    const std::int64_t truncated = quotient_ + ((quotient_ < 0) & (remainder_ != 0));
    letters[step.letters++] = static_cast<char>(kNotAbove - (value > truncated));
    if (value == kTerminator) {
      step.terminated = true;
      break;
    }
    ++count_;
    // sum + v = q * (n + 1) + (r + v - q)
    std::int64_t rest = remainder_ + (value - quotient_);
    if (rest < 0 || rest >= count_) {
      const std::int64_t carry = floor_div(rest, count_);
      quotient_ += carry;
      rest -= carry * count_;
    }
    remainder_ = rest;
  }
  return step;
}

}  // namespace runavg
