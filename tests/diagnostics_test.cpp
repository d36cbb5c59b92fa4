#include "diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace runavg {
namespace {

TEST(EscapeText, ShowsPrintableAsciiAndEscapesTheRest) {
  EXPECT_EQ(escape_text("abc-+09 ~"), "abc-+09 ~");
  EXPECT_EQ(escape_text("\"\\"), "\\x22\\x5c");
  EXPECT_EQ(escape_text(std::string("\0\x01\x1f\x7f\x80\xff", 6)),
            "\\x00\\x01\\x1f\\x7f\\x80\\xff");
}

Outcome scan_failure(ScanFailure kind, std::uint64_t line, std::string_view text) {
  Outcome outcome;
  outcome.ending = Ending::scan_failure;
  outcome.scan_error.kind = kind;
  outcome.scan_error.line = line;
  outcome.scan_error.text_size = static_cast<std::uint8_t>(text.size());
  text.copy(outcome.scan_error.text_bytes.data(), text.size());
  return outcome;
}

Outcome io_failure(Ending ending) {
  Outcome outcome;
  outcome.ending = ending;
  outcome.error = 5;
  return outcome;
}

TEST(FailureMessage, NamesEachEnding) {
  Outcome ended;
  ended.ending = Ending::end_of_input;
  EXPECT_EQ(failure_message(ended, ""), "runavg: input ended before the terminator -1");
  EXPECT_EQ(failure_message(scan_failure(ScanFailure::not_an_integer, 12, "a\"b"), ""),
            "runavg: line 12: not an integer: \"a\\x22b\"");
  EXPECT_EQ(failure_message(scan_failure(ScanFailure::out_of_range, 1, "2147483648"), ""),
            "runavg: line 1: out of range: \"2147483648\"");
  EXPECT_EQ(failure_message(io_failure(Ending::read_error), "Is a directory"),
            "runavg: cannot read standard input: Is a directory");
  EXPECT_EQ(failure_message(io_failure(Ending::write_error), "Broken pipe"),
            "runavg: cannot write standard output: Broken pipe");
}

}  // namespace
}  // namespace runavg
