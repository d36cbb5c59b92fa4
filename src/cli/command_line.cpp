/*
 * Sorts the arguments into options and operands in one pass and builds the texts that answer them.
 * Help and version are only noted in the loop and weighed after it, so an unknown option wins over
 * both, and help wins over version. The operands are returned only when neither was asked for.
 */
#include "command_line.h"

#include "diagnostics.h"

namespace runavg {

CommandLine parse_command_line(std::span<const std::string> arguments) {
  CommandLine line;
  bool help = false;
  bool version = false;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    // Once options have ended, even a second "--" is an operand: "-- -- -x" gives the files "--"
    // and "-x". An empty argument does not start with '-', so it counts as a file too.
    if (options_ended || argument == "-" || !argument.starts_with('-')) {
      line.operands.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else {
      // The operands gathered so far are dropped, and later arguments are not looked at: "-x
      // --help" reports -x.
      return {.command = Command::unknown_argument, .unknown = argument, .operands = {}};
    }
  }
  if (help) return {.command = Command::help, .unknown = {}, .operands = {}};
  if (version) return {.command = Command::version, .unknown = {}, .operands = {}};
  if (line.operands.empty()) line.operands.emplace_back("-");
  return line;
}

std::string usage_text(std::string_view pause_note) {
  std::string text = R"(Usage: runavg [--help | --version] [FILE]...

Reads whole numbers from the FILEs in order, as one input, or from standard
input when there is no FILE or a FILE is -, until it reads -1. From the second
number on, writes one letter per number to standard output, with nothing
between the letters: A when the number is greater than the average of all the
numbers before it, truncated toward zero, and B when it is not. The -1 gets its
letter too but never enters the average. Files after the -1 are not opened.

Numbers are decimal with an optional sign, separated by white space, and must
fit in 32 bits; the end of a file also ends the number in it. -- ends the
options, so that a FILE may start with -.

)";
  text += pause_note;
  text += R"(
Exit status: 0 once -1 has been read; 1 when the input ends before -1, holds
text that is not a 32-bit integer, or cannot be opened, read or written; 2 for
an unknown option.
)";
  return text;
}

// RUNAVG_VERSION must expand to a string literal, because it is joined to its neighbours as
// adjacent literals.
std::string version_text() { return std::string{kProgramName} + " " RUNAVG_VERSION "\n"; }

std::string unknown_argument_message(std::string_view argument) {
  return std::string{kProgramName} + ": unknown argument \"" + escape_text(argument) +
         "\" (try \"runavg --help\")";
}

}  // namespace runavg
