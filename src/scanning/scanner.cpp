/*
 * Reads 32-bit integers out of text one character at a time, as a state machine. ScanState carries
 * the phase, sign, magnitude and line from call to call, so a token may be split across buffers.
 * scan_reference returns when the input runs out, the values are full or a token has failed, and
 * finish_scan then settles a token still open at the end of the input.
 */
#include "scanner.h"

namespace runavg {
namespace {

// Magnitudes above this cannot be a 32-bit value of either sign.
constexpr std::uint64_t kMagnitudeCap = std::uint64_t{1} << 31;

void append_text(ScanState& state, char c) {
  ScanError& token = state.token;
  if (token.text_size < kFailureTextLimit) {
    token.text_bytes[token.text_size++] = c;
  }
}

void start_token(ScanState& state, char c) {
  state.token = ScanError{};
  state.token.line = state.line;
  append_text(state, c);
  if (c == '+' || c == '-') {
    state.phase = TokenPhase::sign;
    state.negative = c == '-';
    state.magnitude = 0;
  } else if (is_digit(c)) {
    state.phase = TokenPhase::digits;
    state.negative = false;
    state.magnitude = static_cast<std::uint64_t>(c - '0');
  } else {
    state.phase = TokenPhase::failed;
    state.token.kind = ScanFailure::not_an_integer;
  }
}

void add_digit(ScanState& state, char c) {
  append_text(state, c);
  const std::uint64_t next = state.magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  // Once too large, the magnitude sticks at 2147483649: further digits cannot bring it back into
  // range, and ten times it still fits in 64 bits.
  state.magnitude = next > kMagnitudeCap ? kMagnitudeCap + 1 : next;
}

bool in_range(const ScanState& state) {
  // The negative side reaches one further: -2147483648 passes, 2147483648 does not.
  return state.magnitude <= (state.negative ? kMagnitudeCap : kMagnitudeCap - 1);
}

std::int32_t value_of(const ScanState& state) {
  const auto magnitude = static_cast<std::int64_t>(state.magnitude);
  return static_cast<std::int32_t>(state.negative ? -magnitude : magnitude);
}

void fail(ScanState& state, ScanFailure kind) {
  state.phase = TokenPhase::failed;
  state.token.kind = kind;
}

bool text_full(const ScanState& state) { return state.token.text_size == kFailureTextLimit; }

}  // namespace

// Needs room for at least one value, since the check for a full span comes after the store.
ScanStep scan_reference(ScanState& state, std::span<const char> input,
                        std::span<std::int32_t> values) {
  ScanStep step;
  const std::size_t size = input.size();
  std::size_t i = 0;
  // A token that failed before this buffer may already hold all the text it shows.
  if (state.phase == TokenPhase::failed && text_full(state)) {
    step.stop = ScanStop::failed;
    return step;
  }
  while (i < size) {
    const char c = input[i];
    switch (state.phase) {
      case TokenPhase::between:
        if (is_space(c)) {
          state.line += c == '\n';
          ++i;
          continue;
        }
        start_token(state, c);
        ++i;
        break;
      case TokenPhase::sign:
        if (is_digit(c)) {
          state.phase = TokenPhase::digits;
          add_digit(state, c);
          ++i;
        } else if (is_space(c)) {
          fail(state, ScanFailure::not_an_integer);
          step.consumed = i;
          step.stop = ScanStop::failed;
          return step;
        } else {
          append_text(state, c);
          fail(state, ScanFailure::not_an_integer);
          ++i;
        }
        break;
      case TokenPhase::digits:
        if (is_digit(c)) {
          add_digit(state, c);
          ++i;
          break;
        }
        // Range is judged only where the digits end. A character that is not white space stays
        // unconsumed here, and the failed phase adds it to the text on the next turn.
        if (!in_range(state)) {
          fail(state, ScanFailure::out_of_range);
          if (is_space(c)) {
            step.consumed = i;
            step.stop = ScanStop::failed;
            return step;
          }
          break;  // the rest of the token is still its text
        }
        // The number ends before c; c is white space or starts the next token.
        values[step.count++] = value_of(state);
        // c is not consumed, so "12-5" gives 12 and then -5, and "7x" gives 7 before x fails as a
        // token of its own.
        state.phase = TokenPhase::between;
        if (step.count == values.size()) {
          step.consumed = i;
          step.stop = ScanStop::values_full;
          return step;
        }
        break;
      case TokenPhase::failed:
        if (is_space(c)) {
          step.consumed = i;
          step.stop = ScanStop::failed;
          return step;
        }
        append_text(state, c);
        ++i;
        break;
    }
    // A failed token is reported as soon as its text is full, without looking for its end.
    if (state.phase == TokenPhase::failed && text_full(state)) {
      step.consumed = i;
      step.stop = ScanStop::failed;
      return step;
    }
  }
  // A number that touches the end of the buffer stays open, as more digits may follow: "12" and
  // then "3 " give 123.
  step.consumed = i;
  return step;
}

ScanStep finish_scan(ScanState& state, std::span<std::int32_t> values) {
  ScanStep step;
  switch (state.phase) {
    case TokenPhase::between:
      return step;
    case TokenPhase::sign:
      fail(state, ScanFailure::not_an_integer);
      break;
    case TokenPhase::digits:
      if (in_range(state)) {
        values[step.count++] = value_of(state);
        // Back to between, so that a second call does not give the value again.
        state.phase = TokenPhase::between;
        return step;
      }
      fail(state, ScanFailure::out_of_range);
      break;
    case TokenPhase::failed:
      break;
  }
  step.stop = ScanStop::failed;
  return step;
}

}  // namespace runavg
