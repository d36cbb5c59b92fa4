#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runavg {
namespace {

struct ArgumentCase {
  std::vector<const char*> arguments;
  Command command;
  std::string unknown;
};

class CommandLineParsing : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLineParsing, FindsTheCommand) {
  const ArgumentCase& c = GetParam();
  const CommandLine line = parse_command_line(c.arguments);
  EXPECT_EQ(line.command, c.command);
  EXPECT_EQ(line.unknown, c.unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineParsing,
    ::testing::Values(ArgumentCase{{}, Command::classify, ""},
                      ArgumentCase{{"--help"}, Command::help, ""},
                      ArgumentCase{{"-h"}, Command::help, ""},
                      ArgumentCase{{"--version"}, Command::version, ""},
                      ArgumentCase{{"--version", "--help"}, Command::help, ""},
                      ArgumentCase{{"-"}, Command::unknown_argument, "-"},
                      ArgumentCase{{"--help", "-x", "-y"}, Command::unknown_argument, "-x"},
                      ArgumentCase{{"10"}, Command::unknown_argument, "10"},
                      ArgumentCase{{"--HELP"}, Command::unknown_argument, "--HELP"}));

TEST(CommandLineTexts, NameTheProgram) {
  EXPECT_EQ(version_text(), std::string("runavg ") + RUNAVG_VERSION + "\n");
  EXPECT_EQ(usage_text("").rfind("Usage: runavg", 0), 0U);
  EXPECT_NE(usage_text("Pauses.\n").find("\n\nPauses.\n\nExit status:"), std::string::npos);
  EXPECT_EQ(unknown_argument_message("-\x1b"),
            "runavg: unknown argument \"-\\x1b\" (try \"runavg --help\")");
}

}  // namespace
}  // namespace runavg
