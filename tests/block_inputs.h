// Inputs laid out for the block kernels: runs of tokens of each length, with
// and without a sign, in every separator layout, short tokens broken by one
// long one, tokens around the first block's end, and long tokens with one out
// of range in each lane of a group. Shared by the kernel tests and the
// lockstep tests of the scanner paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace runavg::testing {

struct BlockInput {
  std::string name;
  std::string text;
  // Where a token that no kernel may convert starts (out of range), or npos.
  std::size_t refused_at = std::string::npos;
};

inline const char* const kBlockSeparators[] = {"\n", " ", "\t", "\r\n", " \t\r\n"};

// `digits` digits, in range with an optional '-': random below ten digits,
// zero-padded above.
inline std::string digits_of_length(std::mt19937_64& rng, unsigned digits, bool negative) {
  if (digits < 10) {
    std::string text;
    for (unsigned i = 0; i < digits; ++i) text += static_cast<char>('0' + rng() % 10);
    return text;
  }
  const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
  const std::uint64_t value = rng() % 4 == 0 ? limit : rng() % (limit + 1);
  const std::string text = std::to_string(value);
  return std::string(digits - text.size(), '0') + text;
}

inline std::vector<BlockInput> block_inputs() {
  std::vector<BlockInput> inputs;
  std::mt19937_64 rng(64);
  const auto small_token = [&] {
    static const char* const kSigns[] = {"", "", "", "-", "+"};
    std::string token = kSigns[rng() % 5];
    return token += std::to_string(rng() % (rng() % 2 == 0 ? 10 : 1000));
  };
  for (const std::string separator : kBlockSeparators) {
    const std::string layout = " with separator \"" + separator + "\"";
    for (const std::string sign : {"", "-", "+"}) {
      for (unsigned digits = 1; digits + sign.size() <= 16; ++digits) {
        BlockInput input{sign + std::to_string(digits) + " digits" + layout, ""};
        for (int i = 0; i < 30; ++i) {
          input.text += sign + digits_of_length(rng, digits, sign == "-") + separator;
        }
        inputs.push_back(input);
      }
    }
    for (const unsigned at : {0U, 5U, 13U, 20U, 31U, 47U}) {
      for (const char* const long_token : {"-2147483648", "0000002147483647", "1234567"}) {
        BlockInput input{"short tokens, then " + std::string(long_token) + " as token " +
                             std::to_string(at) + layout,
                         ""};
        for (unsigned i = 0; i < 48; ++i) {
          input.text += (i == at ? std::string(long_token) : small_token()) + separator;
        }
        inputs.push_back(input);
      }
    }
    // Eight long tokens to a group: one out of range in each lane.
    for (unsigned at = 0; at < 10; ++at) {
      for (const char* const bad : {"2147483648", "-2147483649", "0000004294967296"}) {
        BlockInput input{std::string(bad) + " as long token " + std::to_string(at) + layout, ""};
        for (unsigned i = 0; i < 24; ++i) {
          if (i == at) input.refused_at = input.text.size();
          if (i == at) {
            input.text += bad;
          } else {
            input.text += '-';
            input.text += digits_of_length(rng, 10, true);
          }
          input.text += separator;
        }
        inputs.push_back(input);
      }
    }
  }
  // A short token starting 28 to 34 or 60 to 66 bytes after the first
  // block's start: around the end of a first block of 32 or 64 bytes.
  for (const unsigned start :
       {28U, 29U, 30U, 31U, 32U, 33U, 34U, 60U, 61U, 62U, 63U, 64U, 65U, 66U}) {
    for (const char* const token : {"7", "42", "-5", "999", "+12", "-999"}) {
      BlockInput input{std::string("\"") + token + "\" at byte " + std::to_string(start), ""};
      while (input.text.size() + 4 < start) input.text += small_token() + " ";
      input.text += std::string(start - input.text.size(), ' ') + token + "\n";
      while (input.text.size() < 300) input.text += small_token() + "\n";
      inputs.push_back(input);
    }
  }
  // Tokens across a block's end, for blocks of 32 and 64 bytes: each token
  // with every count of its bytes before the end of the first, second or
  // fourth 32-byte block (a sign alone before it among them), then white
  // space through each such end, for the line count.
  struct EdgeToken {
    const char* name;
    const char* text;
    bool refused;  // too long for any kernel, though in range
  };
  static const EdgeToken kEdgeTokens[] = {
      {"one digit", "7", false},
      {"a sign and three digits", "-999", false},
      {"four digits", "1234", false},
      {"a sign and eight digits", "+12345678", false},
      {"sixteen bytes", "-000002147483648", false},
      {"seventeen bytes", "00000000000000042", true},
  };
  const auto filled_to = [&](std::size_t size, const char* separator) {
    std::string text;
    while (text.size() + 6 < size) text += small_token() + separator;
    return text += std::string(size - text.size(), ' ');
  };
  for (const unsigned block_end : {32U, 64U, 128U}) {
    const std::string at_end = " across byte " + std::to_string(block_end);
    for (const EdgeToken& token : kEdgeTokens) {
      const std::string text = token.text;
      for (std::size_t before = 0; before <= text.size(); ++before) {
        BlockInput input{
            std::string(token.name) + at_end + ", " + std::to_string(before) + " bytes before it",
            filled_to(block_end - before, "\n")};
        if (token.refused) input.refused_at = input.text.size();
        input.text += text + "\n";
        while (input.text.size() < block_end + 100) input.text += small_token() + "\n";
        inputs.push_back(input);
      }
    }
    for (const char* const space : {"\n", "\r\n", "\n\n", " \t\n"}) {
      const std::string text = space;
      for (std::size_t before = 0; before <= text.size(); ++before) {
        BlockInput input{"white space " + std::to_string(text.size()) + " bytes long" + at_end +
                             ", " + std::to_string(before) + " bytes before it",
                         ""};
        input.text = filled_to(block_end - before - 3, "\n");
        input.text += "123";
        input.text += text;
        while (input.text.size() < block_end + 100) input.text += small_token() + "\r\n";
        inputs.push_back(input);
      }
    }
  }
  // A token cut by the end of the input after each of its bytes, near where
  // the last whole block and its read-ahead end.
  for (std::size_t size = 64; size <= 176; size += 3) {
    BlockInput input{"input of " + std::to_string(size) + " bytes ending inside a token", ""};
    while (input.text.size() < size) {
      input.text += '-';
      input.text += digits_of_length(rng, 9, true);
      input.text += '\n';
    }
    input.text.resize(size);
    inputs.push_back(input);
  }
  return inputs;
}

}  // namespace runavg::testing
