// Seeded random inputs: numbers in every form the scanner accepts, laid out
// with every kind of white space, with unusual tokens and endings mixed in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace runavg::testing {

enum class Layout { lines, spaces, tabs, crlf, mixed };
inline constexpr Layout kLayouts[] = {Layout::lines, Layout::spaces, Layout::tabs, Layout::crlf,
                                      Layout::mixed};

inline const char* layout_name(Layout layout) {
  switch (layout) {
    case Layout::lines:
      return "lines";
    case Layout::spaces:
      return "spaces";
    case Layout::tabs:
      return "tabs";
    case Layout::crlf:
      return "crlf";
    case Layout::mixed:
      return "mixed";
  }
  return "?";
}

class InputMaker {
 public:
  explicit InputMaker(std::uint64_t seed) : rng_(seed) {}

  // `tokens` tokens; each is unusual (junk, out of range, long zeros, a
  // sign alone, ...) with probability `unusual`.
  std::string make(Layout layout, std::size_t tokens, double unusual) {
    std::string text;
    for (std::size_t i = 0; i < tokens; ++i) {
      text += chance(unusual) ? unusual_token() : plain_token();
      text += separator(layout);
    }
    switch (pick(4)) {
      case 0:  // ends after white space
        break;
      case 1:  // ends right after a token
        text += plain_token();
        break;
      case 2:  // ends inside a token
        text += plain_token().substr(0, 1 + pick(3));
        break;
      default:  // ends with something unusual
        text += unusual_token();
        break;
    }
    return text;
  }

  // Ascending offsets in [0, size] where a buffer ends, about `count` of them.
  std::vector<std::size_t> cuts(std::size_t size, std::size_t count) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < count; ++i) offsets.push_back(pick(size + 1));
    std::sort(offsets.begin(), offsets.end());
    return offsets;
  }

  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

 private:
  std::string plain_token() {
    switch (pick(8)) {
      case 0:
      case 1:
      case 2:
        return std::to_string(pick(1000));
      case 3:
        return std::to_string(
            std::uniform_int_distribution<std::int32_t>(INT32_MIN, INT32_MAX)(rng_));
      case 4: {  // a sign written out
        const std::string sign = chance(0.5) ? "+" : "-";
        return sign + std::to_string(pick(100000));
      }
      case 5:  // a few leading zeros
        return std::string(1 + pick(4), '0') + std::to_string(pick(100000));
      case 6: {
        static const char* const kEdges[] = {
            "2147483647", "-2147483648", "+2147483647", "0",         "-0",         "+0",
            "-1",         "0000000001",  "-0000000001", "999999999", "-999999999", "1000000000"};
        return kEdges[pick(std::size(kEdges))];
      }
      default:
        return std::to_string(pick(10));
    }
  }

  std::string unusual_token() {
    switch (pick(12)) {
      case 0:
        return "word";
      case 1:
        return std::to_string(pick(1000)) + "abc";
      case 2:
        return chance(0.5) ? "-" : "+";
      case 3:
        return "+-5";
      case 4:
        return std::string(40, 'x');
      case 5:
        return std::string(1, '\0') + "\xff";
      case 6:  // out of range, just or far
        return chance(0.5) ? "2147483648" : "-2147483649";
      case 7:
        return "99999999999999";
      case 8:  // long leading zeros, still in range
        return std::string(10 + pick(90), '0') + std::to_string(pick(1000));
      case 9:  // numbers that run together through a sign
        return "12-34+5";
      case 10:
        return "1.5";
      default:
        return std::string(20 + pick(40), '0') + "2147483648";
    }
  }

  std::string separator(Layout layout) {
    switch (layout) {
      case Layout::lines:
        return "\n";
      case Layout::spaces:
        return " ";
      case Layout::tabs:
        return "\t";
      case Layout::crlf:
        return "\r\n";
      case Layout::mixed:
        break;
    }
    static const char kSpaces[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    std::string run;
    for (std::size_t n = 1 + pick(3); n > 0; --n) run += kSpaces[pick(std::size(kSpaces))];
    return run;
  }

  std::mt19937_64 rng_;
};

}  // namespace runavg::testing
