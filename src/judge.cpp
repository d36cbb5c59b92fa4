#include "judge.h"

namespace runavg {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return q - ((a % b != 0) & (a < 0));
}

}  // namespace

RunningJudge RunningJudge::resume(std::int64_t sum, std::int64_t count, NarrowJudge narrow) {
  RunningJudge judge(narrow);
  judge.sum_ = sum;
  judge.count_ = count;
  if (count > kNarrowLimit) judge.widen();
  return judge;
}

void RunningJudge::advance(std::int64_t sum, std::int64_t count) {
  if (count == 0) return;
  if (!wide_ && count_ + count <= kNarrowLimit) {
    sum_ += sum;
    count_ += count;
    return;
  }
  // count <= kNarrowLimit, so count_ > 0 here and widening divides by it.
  if (!wide_) widen();
  // sum_before + sum = q * (n + c) + (r + sum - q * c); with |q| <= 2^31 and
  // c <= 2^31, sum - q * c stays within 2^63.
  const std::int64_t total = count_ + count;
  const std::int64_t rest = remainder_ + (sum - quotient_ * count);
  const std::int64_t carry = floor_div(rest, total);
  quotient_ += carry;
  remainder_ = rest - carry * total;
  count_ = total;
}

void RunningJudge::absorb_first(std::int32_t value) {
  sum_ = value;
  count_ = 1;
}

void RunningJudge::widen() {
  quotient_ = floor_div(sum_, count_);
  remainder_ = sum_ - quotient_ * count_;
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
  if (!wide_ && count_ + size <= kNarrowLimit) return judge_narrow(values, letters);
  if (!wide_) widen();
  return judge_wide(values, letters);
}

JudgeStep RunningJudge::judge_narrow(std::span<const std::int32_t> values, char* letters) {
  return narrow_(values, letters, sum_, count_);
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

// Holds sum = q * n + r with 0 <= r < n, so nothing grows with the count but r.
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
