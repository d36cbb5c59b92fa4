/*
 * Builds the failure messages and escapes the input text quoted in them. failure_message extends
 * one string that starts with the program's name, but hands a write error to
 * write_failure_message, which builds the whole message itself.
 */
#include "diagnostics.h"

#include <string>

namespace runavg {

std::string escape_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The quote and the backslash are printable but escaped as well, because the text stands
    // between quotes and a backslash opens an escape: a"b becomes a\x22b.
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      escaped += c;
    } else {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xf];
    }
  }
  return escaped;
}

std::string failure_message(const Outcome& outcome, std::string_view reason) {
  std::string message{kProgramName};
  message += ": ";
  const auto at_line = [&](std::string_view what) {
    message += "line " + std::to_string(outcome.scan_error.line) + ": ";
    message += what;
    message += ": \"" + escape_text(outcome.scan_error.text()) + "\"";
  };
  switch (outcome.ending) {
    case Ending::terminator:
      message += "no failure";
      break;
    case Ending::end_of_input:
      message += "input ended before the terminator -1";
      break;
    case Ending::scan_failure:
      at_line(outcome.scan_error.kind == ScanFailure::out_of_range ? "out of range"
                                                                   : "not an integer");
      break;
    case Ending::read_error:
      message += "cannot read standard input: ";
      message += reason;
      break;
    case Ending::write_error:
      return write_failure_message(reason);
  }
  return message;
}

std::string write_failure_message(std::string_view reason) {
  return std::string{kProgramName} + ": cannot write standard output: " + std::string{reason};
}

std::string out_of_memory_message() { return std::string{kProgramName} + ": out of memory"; }

}  // namespace runavg
