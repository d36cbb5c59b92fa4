// The command line: the files to read, and the two options that every command
// answers.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runavg {

enum class Command : unsigned char { classify, help, version, unknown_argument };

struct CommandLine {
  Command command = Command::classify;
  std::string unknown;                // the first argument not understood
  std::vector<std::string> operands;  // the inputs in order; "-" is standard input
};

// "--" ends the options, so that every argument after it is a file, even one
// named like an option; "-" alone is standard input; with no file at all,
// standard input is read.
CommandLine parse_command_line(std::span<const std::string> arguments);

// `pause_note` tells, in lines of its own, when the program pauses as it ends.
std::string usage_text(std::string_view pause_note);
std::string version_text();
// The one-line complaint about an argument, without the line end.
std::string unknown_argument_message(std::string_view argument);

}  // namespace runavg
