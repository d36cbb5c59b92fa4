#include "command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace runavg {

void PrintTo(Command command, std::ostream* out) {
  switch (command) {
    case Command::classify: *out << "classify"; return;
    case Command::help: *out << "help"; return;
    case Command::version: *out << "version"; return;
    case Command::unknown_argument: *out << "unknown_argument"; return;
  }
  *out << "Command " << static_cast<int>(command);
}

namespace {

struct ArgumentCase {
  std::string name;
  std::vector<const char*> arguments;
  Command command;
  std::string unknown;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) {
  *out << c.name << ": {";
  for (const char* argument : c.arguments) {
    *out << ' ' << ::testing::PrintToString(std::string_view{argument});
  }
  *out << " }";
}

class CommandLineParsing : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLineParsing, FindsTheCommand) {
  const ArgumentCase& c = GetParam();
  const CommandLine line = parse_command_line(c.arguments);
  EXPECT_EQ(line.command, c.command);
  EXPECT_EQ(line.unknown, c.unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineParsing,
    ::testing::Values(
        ArgumentCase{"NoArguments", {}, Command::classify, ""},
        ArgumentCase{"Help", {"--help"}, Command::help, ""},
        ArgumentCase{"ShortHelp", {"-h"}, Command::help, ""},
        ArgumentCase{"Version", {"--version"}, Command::version, ""},
        ArgumentCase{"HelpOutranksVersion", {"--version", "--help"}, Command::help, ""},
        ArgumentCase{"DashAlone", {"-"}, Command::unknown_argument, "-"},
        ArgumentCase{"FirstUnknownOfSeveral", {"--help", "-x", "-y"}, Command::unknown_argument,
                     "-x"},
        ArgumentCase{"Number", {"10"}, Command::unknown_argument, "10"},
        ArgumentCase{"HelpInCapitals", {"--HELP"}, Command::unknown_argument, "--HELP"}),
    [](const auto& test) { return test.param.name; });

TEST(CommandLineTexts, NameTheProgram) {
  EXPECT_EQ(version_text(), std::string("runavg ") + RUNAVG_VERSION + "\n");
  EXPECT_EQ(usage_text("").rfind("Usage: runavg", 0), 0U);
  EXPECT_NE(usage_text("Pauses.\n").find("\n\nPauses.\n\nExit status:"), std::string::npos);
  EXPECT_EQ(unknown_argument_message("-\x1b"),
            "runavg: unknown argument \"-\\x1b\" (try \"runavg --help\")");
}

}  // namespace
}  // namespace runavg
