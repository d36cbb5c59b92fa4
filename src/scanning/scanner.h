// Scanner: turns bytes into 32-bit signed values, exactly as formatted integer
// extraction from a C-locale stream reads them, one buffer at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace runavg {

enum class ScanFailure : std::uint8_t { none, not_an_integer, out_of_range };

// How much of a failed token a diagnostic shows.
inline constexpr std::size_t kFailureTextLimit = 32;

// Where a read failed and the text that made it fail: the bytes from the
// token's first byte up to the next white space, at most kFailureTextLimit.
struct ScanError {
  ScanFailure kind = ScanFailure::none;
  std::uint64_t line = 0;
  std::array<char, kFailureTextLimit> text_bytes{};
  std::uint8_t text_size = 0;

  std::string_view text() const { return {text_bytes.data(), text_size}; }
  friend bool operator==(const ScanError&, const ScanError&) = default;
};

enum class TokenPhase : std::uint8_t {
  between,  // skipping white space
  sign,     // read '+' or '-', no digit yet
  digits,   // inside the digits of a number
  failed,   // the token cannot be a value; collecting its text
};

// Everything the scanner carries from one buffer to the next: the line count
// and the token that a buffer ended inside of.
struct ScanState {
  std::uint64_t line = 1;  // line of the next byte to be scanned
  TokenPhase phase = TokenPhase::between;
  bool negative = false;
  std::uint64_t magnitude = 0;  // saturates just above 2^31
  ScanError token;              // start line and first bytes of the token

  friend bool operator==(const ScanState&, const ScanState&) = default;
};

enum class ScanStop : std::uint8_t {
  input_used,   // every byte was scanned; more input may complete a token
  values_full,  // the value buffer is full; scan the rest of the input later
  failed,       // a read failed; the state's token holds the error
};

struct ScanStep {
  std::size_t consumed = 0;  // bytes of the input scanned
  std::size_t count = 0;     // values written
  ScanStop stop = ScanStop::input_used;
};

// Scans `input`, writing the values it completes to `values` (which must hold
// at least one). A value is complete only once the byte after it is seen.
// This is the byte-at-a-time reference against which faster scanners are held.
ScanStep scan_reference(ScanState& state, std::span<const char> input,
                        std::span<std::int32_t> values);

// Every scanner has the contract of scan_reference and gives exactly its
// results; they differ only in speed.
using ScanFunction = ScanStep (*)(ScanState&, std::span<const char>, std::span<std::int32_t>);

// Ends the scan at the end of input: completes the token in progress, if any,
// into values[0] or into a failure. `values` must hold at least one.
ScanStep finish_scan(ScanState& state, std::span<std::int32_t> values);

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace runavg
