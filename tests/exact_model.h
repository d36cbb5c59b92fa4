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
    add_to_sum(sum < 0, {0, magnitude_of(sum)});
  }

  void add(std::int64_t value) {
    add_to_sum(value < 0, {0, magnitude_of(value)});
    ++count_;
  }

  // `times` values of `value` each: value * 2^bit for every bit set in `times`.
  void add(std::int64_t value, std::uint64_t times) {
    const std::uint64_t magnitude = magnitude_of(value);
    for (int bit = 0; bit < 64; ++bit) {
      if (((times >> bit) & 1) == 0) continue;
      const std::uint64_t high = bit == 0 ? 0 : magnitude >> (64 - bit);
      add_to_sum(value < 0, {high, magnitude << bit});
    }
    count_ += times;
  }

  // The sum divided by the count, truncated toward zero (count > 0).
  std::int64_t truncated_average() const {
    std::uint64_t quotient = 0;  // an average of 32-bit values needs no more
    std::uint64_t remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
      const std::uint64_t next = bit >= 64 ? (sum_.high >> (bit - 64)) & 1 : (sum_.low >> bit) & 1;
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
  struct Magnitude {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
  };

  static std::uint64_t magnitude_of(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  }
  static bool less(Magnitude a, Magnitude b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  }
  static Magnitude plus(Magnitude a, Magnitude b) {
    const std::uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low), low};
  }
  static Magnitude minus(Magnitude a, Magnitude b) {  // a >= b
    return {a.high - b.high - (a.low < b.low), a.low - b.low};
  }

  // Sign and magnitude, as on paper.
  void add_to_sum(bool negative, Magnitude magnitude) {
    if (negative == negative_) {
      sum_ = plus(sum_, magnitude);
    } else if (!less(sum_, magnitude)) {
      sum_ = minus(sum_, magnitude);
    } else {
      sum_ = minus(magnitude, sum_);
      negative_ = negative;
    }
    if (sum_.high == 0 && sum_.low == 0) negative_ = false;
  }

  bool negative_ = false;
  Magnitude sum_;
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
