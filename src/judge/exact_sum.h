// A signed sum that may outgrow 64 bits, in two 64-bit words, since not
// every build has a 128-bit integer type (the 32-bit Windows one has none).
#pragma once

#include <cstdint>

namespace runavg {

// A 128-bit two's complement number: holds the exact sum of any number of
// 32-bit values a run can reach (at most 2^62 of them, so under 2^93).
class ExactSum {
 public:
  constexpr ExactSum() = default;
  // Not explicit: every 64-bit sum is one.
  constexpr ExactSum(std::int64_t sum)
      : high_(sum < 0 ? ~std::uint64_t{0} : 0), low_(static_cast<std::uint64_t>(sum)) {}

  // The sum of `times` values of `value` each.
  static constexpr ExactSum repeated(std::int64_t value, std::uint64_t times) {
    const bool negative = value < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const ExactSum product = multiply(magnitude, times);
    return negative ? product.negated() : product;
  }

  constexpr ExactSum& operator+=(const ExactSum& other) {
    low_ += other.low_;
    high_ += other.high_ + (low_ < other.low_);
    return *this;
  }
  friend constexpr ExactSum operator+(ExactSum a, const ExactSum& b) { return a += b; }
  friend constexpr bool operator==(const ExactSum&, const ExactSum&) = default;

  constexpr bool negative() const { return (high_ >> 63) != 0; }
  constexpr ExactSum negated() const {
    ExactSum result;
    result.low_ = ~low_ + 1;
    result.high_ = ~high_ + (result.low_ == 0);
    return result;
  }
  constexpr std::uint64_t high() const { return high_; }
  constexpr std::uint64_t low() const { return low_; }

 private:
  // The full 128-bit product, from four 32 x 32-bit ones.
  static constexpr ExactSum multiply(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kLow32 = 0xFFFF'FFFF;
    const std::uint64_t low_low = (a & kLow32) * (b & kLow32);
    const std::uint64_t high_low = (a >> 32) * (b & kLow32);
    const std::uint64_t low_high = (a & kLow32) * (b >> 32);
    const std::uint64_t high_high = (a >> 32) * (b >> 32);
    // At most 3 * (2^32 - 1) + (2^32 - 1)^2 = 2^64 - 1: no carry is lost.
    const std::uint64_t middle = (low_low >> 32) + (high_low & kLow32) + low_high;
    ExactSum product;
    product.low_ = (middle << 32) | (low_low & kLow32);
    product.high_ = high_high + (high_low >> 32) + (middle >> 32);
    return product;
  }

  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

// sum = quotient * divisor + remainder, with 0 <= remainder < divisor.
struct FloorDivision {
  std::int64_t quotient = 0;
  std::uint64_t remainder = 0;
};

// Floor division by a divisor of at least 1, for a quotient that fits 64
// bits. Bit by bit, which is plenty for something done once per chunk.
constexpr FloorDivision floor_divide(const ExactSum& sum, std::uint64_t divisor) {
  const ExactSum magnitude = sum.negative() ? sum.negated() : sum;
  std::uint64_t quotient = 0;
  std::uint64_t remainder = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const std::uint64_t word = bit >= 64 ? magnitude.high() : magnitude.low();
    const bool carry = (remainder >> 63) != 0;
    remainder = (remainder << 1) | ((word >> (bit % 64)) & 1);
    if (carry || remainder >= divisor) {
      remainder -= divisor;
      if (bit < 64) quotient |= std::uint64_t{1} << bit;
    }
  }
  if (!sum.negative()) return {static_cast<std::int64_t>(quotient), remainder};
  // -(q * d + r) = -(q + 1) * d + (d - r) when r > 0. Unsigned, so that a
  // quotient of -2^63 does not overflow on the way.
  if (remainder == 0) return {static_cast<std::int64_t>(0 - quotient), 0};
  return {static_cast<std::int64_t>(0 - quotient - 1), divisor - remainder};
}

}  // namespace runavg
