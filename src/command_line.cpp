/*
 * Reduces the arguments to one command and builds the help, version and complaint texts. An
 * unknown argument ends the parse at once, while help and version are settled after the loop, so
 * an unknown argument wins wherever it stands.
 */
#include "command_line.h"

#include "diagnostics.h"

namespace runavg {

CommandLine parse_command_line(std::span<const char* const> arguments) {
  bool help = false;
  bool version = false;
  // Each pointer is turned into a string_view, so none may be null. The program's own name must
  // not be in the span, or it would be taken for an unknown argument.
  for (const std::string_view argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else {
      // `unknown` views the caller's characters without copying them, so the argument strings must
      // outlive the returned CommandLine.
      return {.command = Command::unknown_argument, .unknown = argument};
    }
  }
  if (help) return {.command = Command::help, .unknown = {}};
  if (version) return {.command = Command::version, .unknown = {}};
  return {};
}

std::string usage_text(std::string_view pause_note) {
  std::string text = R"(Usage: runavg [--help | --version]

Reads whole numbers from standard input until it reads -1. From the second
number on, writes one letter per number to standard output, with nothing
between the letters: A when the number is greater than the average of all the
numbers before it, truncated toward zero, and B when it is not. The -1 gets its
letter too but never enters the average.

Numbers are decimal with an optional sign, separated by white space, and must
fit in 32 bits.

)";
  text += pause_note;
  // The line break after the opening parenthesis belongs to the literal, so a note that ends with
  // a line end is followed by a blank line.
  text += R"(
Exit status: 0 once -1 has been read; 1 when the input ends before -1, holds
text that is not a 32-bit integer, or cannot be read or written; 2 for an
unknown argument.
)";
  return text;
}

std::string version_text() { return std::string{kProgramName} + " " RUNAVG_VERSION "\n"; }

std::string unknown_argument_message(std::string_view argument) {
  return std::string{kProgramName} + ": unknown argument \"" + escape_text(argument) +
         "\" (try \"runavg --help\")";
}

}  // namespace runavg
