// The command line: runavg takes no arguments to do its work, only the two
// that every command answers.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace runavg {

enum class Command : unsigned char { classify, help, version, unknown_argument };

struct CommandLine {
  Command command = Command::classify;
  std::string_view unknown;  // the first argument not understood
};

CommandLine parse_command_line(std::span<const char* const> arguments);

// `pause_note` tells, in lines of its own, when the program pauses as it ends.
std::string usage_text(std::string_view pause_note);
std::string version_text();
// The one-line complaint about an argument, without the line end.
std::string unknown_argument_message(std::string_view argument);

}  // namespace runavg
