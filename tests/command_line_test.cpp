/*
 * Runs argument lists through parse_command_line and compares the command, the unknown argument
 * and the operands it returns with a table. The version, usage and unknown-argument texts are then
 * checked, whole or by their key parts. A printer for Command lets a failed comparison show a
 * name.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace runavg {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in Command's own
// namespace and not in the unnamed one below. A value outside the enumerators falls through to its
// number.
void PrintTo(Command command, std::ostream* out) {
  switch (command) {
    case Command::classify:
      *out << "classify";
      return;
    case Command::help:
      *out << "help";
      return;
    case Command::version:
      *out << "version";
      return;
    case Command::unknown_argument:
      *out << "unknown_argument";
      return;
  }
  *out << "Command " << static_cast<int>(command);
}

namespace {

struct ArgumentCase {
  std::vector<std::string> arguments;
  Command command;
  std::string unknown;
  std::vector<std::string> operands;
};

std::string joined(const std::vector<std::string>& arguments) {
  std::string text = "runavg";
  for (const std::string& argument : arguments) text += " '" + argument + "'";
  return text;
}

TEST(CommandLineParsing, FindsTheCommandAndTheFiles) {
  // An unknown option outranks help, and the first one is reported: "--help -x -y" gives -x. Help
  // drops operands already seen. After the first "--" everything is an operand, a second "--"
  // included; with no operand at all, "-" stands in.
  const ArgumentCase cases[] = {
      {{}, Command::classify, "", {"-"}},
      {{"--help"}, Command::help, "", {}},
      {{"-h"}, Command::help, "", {}},
      {{"--version"}, Command::version, "", {}},
      {{"--version", "--help"}, Command::help, "", {}},
      {{"numbers"}, Command::classify, "", {"numbers"}},
      {{"a", "b", "a"}, Command::classify, "", {"a", "b", "a"}},
      {{"-"}, Command::classify, "", {"-"}},
      {{"a", "-", "b"}, Command::classify, "", {"a", "-", "b"}},
      {{"10"}, Command::classify, "", {"10"}},
      {{"--", "-data"}, Command::classify, "", {"-data"}},
      {{"--", "--help", "--"}, Command::classify, "", {"--help", "--"}},
      {{"--"}, Command::classify, "", {"-"}},
      {{"a", "--help"}, Command::help, "", {}},
      {{"--help", "-x", "-y"}, Command::unknown_argument, "-x", {}},
      {{"numbers", "-x"}, Command::unknown_argument, "-x", {}},
      {{"-1"}, Command::unknown_argument, "-1", {}},
      {{"--HELP"}, Command::unknown_argument, "--HELP", {}},
  };
  for (const ArgumentCase& c : cases) {
    const CommandLine line = parse_command_line(c.arguments);
    EXPECT_EQ(line.command, c.command) << joined(c.arguments);
    EXPECT_EQ(line.unknown, c.unknown) << joined(c.arguments);
    EXPECT_EQ(line.operands, c.operands) << joined(c.arguments);
  }
}

TEST(CommandLineTexts, NameTheProgram) {
  EXPECT_EQ(version_text(), std::string("runavg ") + RUNAVG_VERSION + "\n");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(usage_text("").rfind("Usage: runavg", 0), 0U);
  EXPECT_NE(usage_text("Pauses.\n").find("\n\nPauses.\n\nExit status:"), std::string::npos);
  EXPECT_EQ(unknown_argument_message("-\x1b"),
            "runavg: unknown argument \"-\\x1b\" (try \"runavg --help\")");
}

}  // namespace
}  // namespace runavg
