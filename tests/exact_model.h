// A brute-force model of the judge: keeps the exact sum in 128 bits and
// divides it by long division, as the rule is written, with no shortcuts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runavg::testing {

class ExactModel {
 public:
  ExactModel() = default;
  ExactModel(std::int64_t sum, std::uint64_t count) : count_(count) {
    if (sum < 0) {
      negative_ = true;
      low_ = 0 - static_cast<std::uint64_t>(sum);
    } else {
      low_ = static_cast<std::uint64_t>(sum);
    }
  }

  void add(std::int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if ((value < 0) == negative_) {
      const std::uint64_t before = low_;
      low_ += magnitude;
      high_ += low_ < before;
    } else if (high_ != 0 || low_ >= magnitude) {
      high_ -= low_ < magnitude;
      low_ -= magnitude;
    } else {
      low_ = magnitude - low_;
      negative_ = !negative_;
    }
    if (high_ == 0 && low_ == 0) negative_ = false;
    ++count_;
  }

  // The sum divided by the count, truncated toward zero (count > 0).
  std::int64_t truncated_average() const {
    std::uint64_t quotient = 0;  // an average of 32-bit values needs no more
    std::uint64_t remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
      const std::uint64_t next =
          bit >= 64 ? (high_ >> (bit - 64)) & 1 : (low_ >> bit) & 1;
      const bool carry = remainder >> 63;
      remainder = (remainder << 1) | next;
      if (carry || remainder >= count_) {
        remainder -= count_;
        if (bit < 64) quotient |= std::uint64_t{1} << bit;
      }
    }
    const auto magnitude = static_cast<std::int64_t>(quotient);
    return negative_ ? -magnitude : magnitude;
  }

  std::uint64_t count() const { return count_; }

 private:
  bool negative_ = false;
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
  std::uint64_t count_ = 0;
};

// The letters for a whole run of values, from the model.
inline std::string model_letters(ExactModel model, const std::vector<std::int32_t>& values) {
  std::string letters;
  for (const std::int32_t value : values) {
    if (model.count() > 0) letters += value > model.truncated_average() ? 'A' : 'B';
    if (value == -1) break;
    model.add(value);
  }
  return letters;
}

}  // namespace runavg::testing
