/*
 * Checks the reference scanner against results written out by hand. Each case in a table pairs an
 * input with the full ScanAll it must give: values, failure and final line. One test runs the case
 * in a single buffer; the next requires the same result under every cut, so it proves consistency
 * and leaves correctness to the first. The last two tests call scan_reference directly, passing
 * the state along themselves, to look at single steps that scan_all would join together.
 */
#include "scanner.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "printers.h"
#include "scan_harness.h"

namespace runavg {
namespace {

using testing::scan_all;
using testing::ScanAll;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

ScanAll values(std::vector<std::int32_t> v, std::uint64_t line = 1) {
  return {.values = std::move(v), .failed = false, .error = {}, .line = line};
}

// One line number serves both the scan and its error, because the scan stops on the line of the
// token it rejects.
ScanAll failure(std::vector<std::int32_t> v, ScanFailure kind, std::uint64_t line,
                std::string_view text) {
  ScanAll scan{.values = std::move(v), .failed = true, .error = {}, .line = line};
  scan.error.kind = kind;
  scan.error.line = line;
  scan.error.text_size = static_cast<std::uint8_t>(text.size());
  // The copy does not check the room in text_bytes, so the text must fit; the longest in the table
  // has 32 bytes. The bytes behind it stay as `{}` set them.
  text.copy(scan.error.text_bytes.data(), text.size());
  return scan;
}

ScanAll not_integer(std::vector<std::int32_t> v, std::uint64_t line, std::string_view text) {
  return failure(std::move(v), ScanFailure::not_an_integer, line, text);
}

ScanAll out_of_range(std::vector<std::int32_t> v, std::uint64_t line, std::string_view text) {
  return failure(std::move(v), ScanFailure::out_of_range, line, text);
}

// The name ends up in the test's name, so it must be unique and made of letters and digits.
struct TokenCase {
  std::string name;
  std::string input;
  ScanAll expected;
};

// The input is cut short: some cases are thousands of bytes of one kind.
void PrintTo(const TokenCase& c, std::ostream* out) {
  constexpr std::size_t kShown = 48;
  *out << c.name << ": " << ::testing::PrintToString(std::string_view(c.input).substr(0, kShown));
  if (c.input.size() > kShown) *out << "... (" << c.input.size() << " bytes)";
}

// The table below copies these strings while it is being built. Globals in one source file are
// initialized in order of definition, so they must stay above it.
const std::string kZeros(3000, '0');
const std::string kLongJunk(40, 'x');

// Junk behind a number in range does not spoil the number: "12abc" yields 12 and then fails on
// "abc". A number out of range takes its junk along, as in "999999999999x". Error text stops at 32
// bytes, so a long run of zeros can hide the digits that broke the range.
const std::vector<TokenCase> kTokenCases = {
    {"Empty", "", values({})},
    {"OnlyWhiteSpace", " \t\n\v\f\r", values({}, 2)},
    {"EveryWhiteSpaceSeparates", "1 2\t3\n4\v5\f6\r7", values({1, 2, 3, 4, 5, 6, 7}, 2)},
    {"CrLfLines", "10\r\n20\r\n", values({10, 20}, 3)},
    {"Signs", "+7 -7 +0 -0", values({7, -7, 0, 0})},
    {"LeadingZeros", "007 -01 -0001", values({7, -1, -1})},
    {"ThousandsOfLeadingZeros", kZeros + "5 -" + kZeros + "2147483648", values({5, kMin})},
    {"RangeLimits", "2147483647 -2147483648", values({kMax, kMin})},
    {"ASignStartsTheNextNumber", "1-1+2", values({1, -1, 2})},
    {"EndOfInputEndsANumber", "42", values({42})},
    {"JunkAfterDigits", "12abc", not_integer({12}, 1, "abc")},
    {"DecimalPoint", "1.5", not_integer({1}, 1, ".5")},
    {"HexPrefix", "0x10", not_integer({0}, 1, "x10")},
    {"SignAlone", "5 -", not_integer({5}, 1, "-")},
    {"SignThenSpace", "+ 5", not_integer({}, 1, "+")},
    {"DoubleSign", "+-5 7", not_integer({}, 1, "+-5")},
    {"WordAfterLines", "1\n2\n\n  word\nmore", not_integer({1, 2}, 4, "word")},
    {"LineOfCrLf", "1\r\n2\r\nzz", not_integer({1, 2}, 3, "zz")},
    {"ControlAndHighBytes", "3 \x01\xff\"\\ 4", not_integer({3}, 1, "\x01\xff\"\\")},
    {"NulByte", std::string("7 \0x", 4), not_integer({7}, 1, std::string_view("\0x", 2))},
    {"LongJunkIsCut", kLongJunk + " 1", not_integer({}, 1, kLongJunk.substr(0, 32))},
    {"AboveTheMaximum", "2147483648", out_of_range({}, 1, "2147483648")},
    {"BelowTheMinimum", "1 -2147483649 ", out_of_range({1}, 1, "-2147483649")},
    {"ManyDigits", "99999999999999999999999999999999999999999",
     out_of_range({}, 1, "99999999999999999999999999999999")},
    {"OutOfRangeWithJunk", "5\n999999999999x 3", out_of_range({5}, 2, "999999999999x")},
    {"ZerosThenOutOfRange", "000000000000000000000000000000002147483648",
     out_of_range({}, 1, "00000000000000000000000000000000")},
};

class ScannerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ScannerTokens, ReadsAsFormattedExtractionDoes) {
  const TokenCase& c = GetParam();
  // No case has more than seven values, so the default room for 64 never fills here.
  EXPECT_EQ(scan_all(scan_reference, c.input), c.expected);
}

TEST_P(ScannerTokens, GivesTheSameResultWhereverTheInputIsCut) {
  const TokenCase& c = GetParam();
  const ScanAll whole = scan_all(scan_reference, c.input);
  // The work grows with the square of the length. The case with thousands of zeros has 6013 bytes
  // and is scanned 6014 times, about 36 million bytes in all.
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    EXPECT_EQ(scan_all(scan_reference, c.input, {cut}), whole) << "cut at " << cut;
  }
  std::vector<std::size_t> every_byte;
  // Starting at 1 and stopping before the size gives n - 1 cuts, hence n buffers of one byte; an
  // empty input gets no cuts.
  for (std::size_t cut = 1; cut < c.input.size(); ++cut) every_byte.push_back(cut);
  EXPECT_EQ(scan_all(scan_reference, c.input, every_byte), whole) << "one byte at a time";
  EXPECT_EQ(scan_all(scan_reference, c.input, {}, 1), whole) << "one value at a time";
}

INSTANTIATE_TEST_SUITE_P(Forms, ScannerTokens, ::testing::ValuesIn(kTokenCases),
                         [](const auto& test) { return test.param.name; });

TEST(Scanner, StopsWhenTheValueBufferIsFull) {
  ScanState state;
  std::vector<std::int32_t> room(2);
  const std::string input = "1 2 3 4";
  const ScanStep step = scan_reference(state, input, room);
  EXPECT_EQ(step.stop, ScanStop::values_full);
  EXPECT_EQ(step.count, 2U);
  EXPECT_EQ(room, (std::vector<std::int32_t>{1, 2}));
  // The scan stops right behind the second number, with 3 bytes consumed. The separator is left
  // for the next call.
  EXPECT_EQ(input.substr(step.consumed), " 3 4");
}

TEST(Scanner, KeepsATokenCutByTheBufferForTheNextOne) {
  ScanState state;
  std::vector<std::int32_t> room(4);
  // "12" touches the end of the buffer and could go on, so only 5 is delivered and the digits wait
  // in the state.
  const ScanStep first = scan_reference(state, std::string_view("5 12"), room);
  EXPECT_EQ(first.count, 1U);
  EXPECT_EQ(first.stop, ScanStop::input_used);
  // The space ends the number inside this step, so no finish_scan is needed to get it out.
  const ScanStep second = scan_reference(state, std::string_view("34 "), room);
  ASSERT_EQ(second.count, 1U);
  // Each call fills the room from its start, so 1234 replaces the 5 of the first step.
  EXPECT_EQ(room[0], 1234);
}

}  // namespace
}  // namespace runavg
