/*
 * Pins the exact text of the messages a failed run prints. Small helpers build an Outcome for each
 * kind of ending, and failure_message turns it into one line, with the system's reason passed in
 * as a string. The other tests cover the escaping of bytes that come from outside, both alone and
 * inside the messages for file names and for a refused scanner.
 */
#include "diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace runavg {
namespace {

TEST(EscapeText, ShowsPrintableAsciiAndEscapesTheRest) {
  EXPECT_EQ(escape_text("abc-+09 ~"), "abc-+09 ~");
  EXPECT_EQ(escape_text("\"\\"), "\\x22\\x5c");
  // The explicit length 6 is needed because the string starts with a NUL byte; built from the
  // pointer alone it would be empty. The bytes cover both edges of the printable range: 0x1f and
  // 0x7f are escaped, as is everything from 0x80 up.
  EXPECT_EQ(escape_text(std::string("\0\x01\x1f\x7f\x80\xff", 6)),
            "\\x00\\x01\\x1f\\x7f\\x80\\xff");
}

Outcome scan_failure(ScanFailure kind, std::uint64_t line, std::string_view text) {
  Outcome outcome;
  outcome.ending = Ending::scan_failure;
  outcome.scan_error.kind = kind;
  outcome.scan_error.line = line;
  outcome.scan_error.text_size = static_cast<std::uint8_t>(text.size());
  // The text is copied without a terminating NUL, so text_size alone says where it ends. copy does
  // not check the destination, so the text given here must fit in text_bytes.
  text.copy(outcome.scan_error.text_bytes.data(), text.size());
  return outcome;
}

Outcome io_failure(Ending ending) {
  Outcome outcome;
  outcome.ending = ending;
  // The number does not show in any expected message; the words after the last colon come from the
  // reason argument.
  outcome.error = 5;
  return outcome;
}

// Takes the outcome by value, so one prepared outcome can serve both with and without a file name.
Outcome in_file(Outcome outcome, std::string name) {
  outcome.input = std::move(name);
  return outcome;
}

TEST(FailureMessage, NamesEachEnding) {
  Outcome ended;
  ended.ending = Ending::end_of_input;
  struct Case {
    Outcome outcome;
    std::string reason;
    std::string message;
  };
  // A default Outcome gives an empty message. Without an input name, a read error speaks of
  // standard input and a scan failure starts at the line number; with one, the name is shown. An
  // early end of input leaves the name out, and a write error names standard output even when an
  // input is set.
  const Case cases[] = {
      {Outcome{}, "", ""},
      {ended, "", "runavg: input ended before the terminator -1"},
      {in_file(ended, "numbers"), "", "runavg: input ended before the terminator -1"},
      {scan_failure(ScanFailure::not_an_integer, 12, "a\"b"), "",
       "runavg: line 12: not an integer: \"a\\x22b\""},
      {scan_failure(ScanFailure::out_of_range, 1, "2147483648"), "",
       "runavg: line 1: out of range: \"2147483648\""},
      {in_file(scan_failure(ScanFailure::not_an_integer, 3, "x"), "data/b.txt"), "",
       "runavg: data/b.txt: line 3: not an integer: \"x\""},
      {in_file(scan_failure(ScanFailure::out_of_range, 7, "-2147483649"), "n"), "",
       "runavg: n: line 7: out of range: \"-2147483649\""},
      {io_failure(Ending::read_error), "Is a directory",
       "runavg: cannot read standard input: Is a directory"},
      {in_file(io_failure(Ending::read_error), "dir"), "Is a directory",
       "runavg: cannot read dir: Is a directory"},
      {in_file(io_failure(Ending::open_error), "missing"), "No such file or directory",
       "runavg: cannot open missing: No such file or directory"},
      {io_failure(Ending::write_error), "Broken pipe",
       "runavg: cannot write standard output: Broken pipe"},
      {in_file(io_failure(Ending::write_error), "numbers"), "Broken pipe",
       "runavg: cannot write standard output: Broken pipe"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_message(c.outcome, c.reason), c.message) << "expected: " << c.message;
  }
}

// A file's name comes from outside, like the text of a token: what could
// change the terminal or the line shows escaped; a backslash, which parts
// every Windows path, shows as it is.
TEST(FailureMessage, EscapesTheFilesName) {
  // Escaping goes byte by byte, so the two bytes of one UTF-8 letter show as \xc3\xa9.
  EXPECT_EQ(
      failure_message(in_file(io_failure(Ending::open_error), "a\nb \x1b[2J\xc3\xa9\""), "No"),
      "runavg: cannot open a\\x0ab \\x1b[2J\\xc3\\xa9\\x22: No");
  // The path holds a backslash followed by the letter n, not a line end, and must come out
  // unchanged.
  EXPECT_EQ(failure_message(in_file(io_failure(Ending::read_error), "C:\\data\\n.txt"), "No"),
            "runavg: cannot read C:\\data\\n.txt: No");
}

// RUNAVG_SCANNER comes from outside: a line end in it must not start a line
// of its own, nor an escape sequence reach the terminal.
TEST(ScannerRefusalMessage, SaysWhyAndEscapesTheName) {
  using Refusal = KernelChoice::Refusal;
  struct Case {
    const char* forced;
    Refusal refusal;
    const char* message;
  };
  // Unlike in a file name, a backslash here is escaped too, as \x5c. An unknown name brings the
  // list of known scanners; an unavailable one brings only the note about the processor, and its
  // name is escaped in the same way.
  const Case cases[] = {
      {"fastest", Refusal::unknown_name,
       "runavg: RUNAVG_SCANNER: unknown scanner \"fastest\" (known: reference, portable, sse2, "
       "avx2, avx512)"},
      {"sse2\nrunavg: forged", Refusal::unknown_name,
       "runavg: RUNAVG_SCANNER: unknown scanner \"sse2\\x0arunavg: forged\" (known: reference, "
       "portable, sse2, avx2, avx512)"},
      {"\x1b[2Javx2\r", Refusal::unknown_name,
       "runavg: RUNAVG_SCANNER: unknown scanner \"\\x1b[2Javx2\\x0d\" (known: reference, "
       "portable, sse2, avx2, avx512)"},
      {"a\"b\\\xc3\xa9", Refusal::unknown_name,
       "runavg: RUNAVG_SCANNER: unknown scanner \"a\\x22b\\x5c\\xc3\\xa9\" (known: reference, "
       "portable, sse2, avx2, avx512)"},
      {"avx2", Refusal::unavailable,
       "runavg: RUNAVG_SCANNER: scanner \"avx2\" is not available on this processor"},
      {"avx2\x1b[0m", Refusal::unavailable,
       "runavg: RUNAVG_SCANNER: scanner \"avx2\\x1b[0m\" is not available on this processor"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanner_refusal_message(c.forced, c.refusal), c.message);
  }
}

}  // namespace
}  // namespace runavg
