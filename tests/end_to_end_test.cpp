// The built program through pipes and regular files, on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace runavg::testing {
namespace {

struct EdgeCase {
  std::string name;
  std::string input;
  std::string letters;
  long long used;  // the bytes up to the end of the terminator's text
};

void PrintTo(const EdgeCase& c, std::ostream* out) {
  *out << c.name << ": " << ::testing::PrintToString(c.input);
}

class EndToEnd : public ::testing::TestWithParam<EdgeCase> {};

// A file is left just after the terminator's text, for whoever reads it next.
TEST_P(EndToEnd, FromAPipeAndFromAFile) {
  const EdgeCase& c = GetParam();
  for (const bool as_file : {false, true}) {
    const Finished run = run_program(c.input, as_file);
    EXPECT_EQ(run.out, c.letters + closing_output()) << (as_file ? "file" : "pipe");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit.status, 0);
    if (as_file) {
      EXPECT_EQ(run.input_offset, c.used);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, EndToEnd,
    ::testing::Values(EdgeCase{"TerminatorAlone", "-1", "", 2},
                      EdgeCase{"TerminatorNotAbove", "10 -1", "B", 5},
                      EdgeCase{"TerminatorAbove", "-5 -1", "A", 5},
                      EdgeCase{"OnePerLine", "10\n20\n5\n-1\n", "ABB", 10},
                      EdgeCase{"CrLfLines", "10\r\n20\r\n5\r\n-1\r\n", "ABB", 13},
                      EdgeCase{"OneLine", "10 20 5 -1", "ABB", 10},
                      EdgeCase{"Tabs", "10\t20\t5\t-1", "ABB", 10},
                      EdgeCase{"EqualIsNotAbove", "4 4 -1", "BB", 6},
                      EdgeCase{"AllEqual", "5 5 5 5 -1", "BBBB", 10},
                      EdgeCase{"TruncatedMean", "1 2 2 -1", "AAB", 8},
                      EdgeCase{"TruncatedTowardZero", "-3 -4 -3 -1", "BBA", 11},
                      EdgeCase{"NothingAfterTheTerminator", "-1 5 6", "", 2},
                      EdgeCase{"SignsAndZeros", "+7 007 -01", "BB", 10}),
    [](const auto& test) { return test.param.name; });

TEST(EndToEndExample, TheBundledExampleGivesItsLetters) {
  std::ifstream file(RUNAVG_EXAMPLE);
  std::stringstream example;
  example << file.rdbuf();
  const Finished run = run_program(example.str(), true);
  EXPECT_EQ(run.out, "ABB" + closing_output());
  EXPECT_EQ(run.exit.status, 0);
}

struct EndingCase {
  std::string name;
  std::string input;
  std::string letters;
  std::string message;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name << ": " << ::testing::PrintToString(c.input);
}

class EndToEndEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndToEndEndings, WriteTheLettersSoFarAndOneLine) {
  const EndingCase& c = GetParam();
  const Finished run = run_program(c.input);
  EXPECT_EQ(run.out, c.letters + closing_output());
  EXPECT_EQ(run.err, error_line(c.message));
  EXPECT_EQ(run.exit.status, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndToEndEndings,
    ::testing::Values(
        EndingCase{"EmptyInput", "", "", "runavg: input ended before the terminator -1"},
        EndingCase{"NoTerminator", "1 2 3\n", "AA", "runavg: input ended before the terminator -1"},
        EndingCase{"NotAnInteger", "1\n2\n3 x\"y\n", "AA",
                   "runavg: line 3: not an integer: \"x\\x22y\""},
        EndingCase{"NotAnIntegerAfterCrLfLines", "1\r\n2\r\nx\r\n", "A",
                   "runavg: line 3: not an integer: \"x\""},
        EndingCase{"SignAlone", "7 8 - 9", "A", "runavg: line 1: not an integer: \"-\""},
        EndingCase{"OutOfRange", "1\n\n2147483648 -1", "",
                   "runavg: line 3: out of range: \"2147483648\""}),
    [](const auto& test) { return test.param.name; });

TEST(EndToEndErrors, StandardOutputAPipeWithNoReader) {
  const Finished run = run_with_unread_output("1 2 3 -1");
  EXPECT_EQ(run.exit.signal, 0) << "killed by SIGPIPE";
  EXPECT_EQ(run.err, error_line("runavg: cannot write standard output: Broken pipe"));
  EXPECT_EQ(run.exit.status, 1);
}

TEST(EndToEndStreaming, EachLetterArrivesBeforeTheNextRead) {
  Child child({});
  child.write_input("10 20 ");
  EXPECT_EQ(child.read_output_until("A", 10), "A");
  child.write_input("5\n");
  EXPECT_EQ(child.read_output_until("AB", 10), "AB");
  child.write_input("-1 ");
  EXPECT_EQ(child.read_output_until("ABB", 10), "ABB");
  // The terminator ends the run though the pipe stays open; what comes after
  // it is never judged (a closing pause takes it as its key).
  child.write_input("7 8 ");
  const Finished run = child.finish();
  EXPECT_EQ(run.out, "ABB" + closing_output());
  EXPECT_EQ(run.exit.status, 0);
}

struct ArgumentCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string out_start;
  std::string message;  // standard error's one line, if any
  int status;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) {
  *out << c.name << ": " << ::testing::PrintToString(c.arguments);
}

class EndToEndArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(EndToEndArguments, AnswerWithoutReadingInput) {
  const ArgumentCase& c = GetParam();
  Child child({}, c.arguments);  // the input pipe stays open and empty
  const Finished run = child.finish();
  EXPECT_EQ(run.out.substr(0, c.out_start.size()), c.out_start);
  EXPECT_EQ(run.err, c.message.empty() ? "" : error_line(c.message));
  EXPECT_EQ(run.exit.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, EndToEndArguments,
    ::testing::Values(ArgumentCase{"Help",
                                   {"--help"},
                                   text_lines("Usage: runavg [--help | --version] [FILE]...\n"),
                                   "",
                                   0},
                      ArgumentCase{"ShortHelp",
                                   {"-h"},
                                   text_lines("Usage: runavg [--help | --version] [FILE]...\n"),
                                   "",
                                   0},
                      ArgumentCase{"Unknown",
                                   {"--nope"},
                                   "",
                                   "runavg: unknown argument \"--nope\" (try \"runavg --help\")",
                                   2}),
    [](const auto& test) { return test.param.name; });

// Tells apart the files of test programs that run at the same time.
std::string unique_suffix() { return std::to_string(std::random_device{}()); }

// Files named on the command line, in a folder of the test's own.
class FileOperands : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              (std::string{"runavg-operands-"} + test->name() + "-" + unique_suffix());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Writes `bytes` to the file `name` in the folder and gives its path.
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::string missing(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

// The files are read in order as one input; the end of each ends the number
// in it, and a message names the file and counts lines from its start.
TEST_F(FileOperands, ReadsTheFilesInOrderAsOneInput) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::string letters;
    std::string message;  // with FILE for the path of the file named "b"
    int status;
  };
  const Case cases[] = {
      {"a number ends with its file", {{"a", "1 12"}, {"b", "3 -1"}}, "ABB", "", 0},
      {"one file", {{"a", "10\n20\n5\n-1\n"}}, "ABB", "", 0},
      {"an empty file between", {{"a", "1 12"}, {"e", ""}, {"b", "3 -1"}}, "ABB", "", 0},
      {"failure in the second file",
       {{"a", "1 2\n3\n"}, {"b", "4\n5 x"}},
       "AAAA",
       "runavg: FILE: line 2: not an integer: \"x\"",
       1},
      {"out of range in the second file",
       {{"a", "1\n"}, {"b", "\n\n2147483648 -1"}},
       "",
       "runavg: FILE: line 3: out of range: \"2147483648\"",
       1},
      {"every file ends first",
       {{"a", "1"}, {"b", "2"}},
       "A",
       "runavg: input ended before the terminator -1",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    std::string b_path;
    for (const auto& [name, bytes] : c.files) {
      paths.push_back(file(name, bytes));
      if (name == "b") b_path = paths.back();
    }
    Child child({}, paths);
    child.close_input();  // a closing pause must not wait for a key
    const Finished run = child.finish();
    EXPECT_EQ(run.out, c.letters + closing_output());
    std::string message = c.message;
    if (const auto at = message.find("FILE"); at != std::string::npos)
      message.replace(at, 4, b_path);
    EXPECT_EQ(run.err, message.empty() ? "" : error_line(message));
    EXPECT_EQ(run.exit.status, c.status);
  }
}

TEST_F(FileOperands, OpensNothingAfterTheTerminator) {
  Child child({}, {file("a", "5 -1 7"), missing("never")});
  child.close_input();  // a closing pause must not wait for a key
  const Finished run = child.finish();
  EXPECT_EQ(run.out, "B" + closing_output());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit.status, 0);
}

// A file that cannot be opened ends the run there, after the letters so far.
TEST_F(FileOperands, AFileThatCannotBeOpenedEndsTheRun) {
  const std::string gone = missing("gone");
  Child child({}, {file("a", "1 2"), gone, file("b", "3 -1")});
  child.close_input();  // a closing pause must not wait for a key
  const Finished run = child.finish();
  EXPECT_EQ(run.out, "A" + closing_output());
  const std::string start = "runavg: cannot open " + gone + ": ";
  EXPECT_EQ(run.err.substr(0, start.size()), start);
  EXPECT_GT(run.err.size(), error_line(start).size()) << "no reason given";
  EXPECT_EQ(run.exit.status, 1);
}

// "-" is standard input, wherever it stands among the files.
TEST_F(FileOperands, ADashIsStandardInput) {
  Child child({}, {file("a", "1"), "-", file("b", "-1")});
  child.write_input("7\n");
  child.close_input();
  const Finished run = child.finish();
  EXPECT_EQ(run.out, "AB" + closing_output());
  EXPECT_EQ(run.exit.status, 0);
}

// After "--" a file may be named like an option; before it, such a name is
// refused and nothing is read.
TEST_F(FileOperands, DoubleDashEndsTheOptions) {
  const std::string name = "-runavg-operand-" + unique_suffix();
  std::ofstream(name, std::ios::binary) << "4 9 -1";
  {
    Child child({}, {"--", name});
    child.close_input();  // a closing pause must not wait for a key
    const Finished run = child.finish();
    EXPECT_EQ(run.out, "AB" + closing_output());
    EXPECT_EQ(run.exit.status, 0);
  }
  {
    Child child({}, {name});
    child.close_input();  // a closing pause must not wait for a key
    const Finished run = child.finish();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              error_line("runavg: unknown argument \"" + name + "\" (try \"runavg --help\")"));
    EXPECT_EQ(run.exit.status, 2);
  }
  std::filesystem::remove(name);
}

TEST(EndToEndArgumentsOutput, VersionIsOneLineAndReadsNoInput) {
  Child child({}, {"--version"});
  const Finished run = child.finish();
  EXPECT_EQ(run.out, text_lines("runavg " RUNAVG_VERSION "\n"));
  EXPECT_EQ(run.exit.status, 0);
}

// About 5 MiB of values from the whole 32-bit range, never -1, on lines of
// up to 7, and how many there are: enough for the run on many threads.
std::pair<std::string, std::size_t> many_values() {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> value(INT32_MIN, INT32_MAX);
  std::string text;
  std::size_t count = 0;
  for (; text.size() < (std::size_t{5} << 20); ++count) {
    std::int32_t v = value(random);
    if (v == -1) v = 0;
    text += std::to_string(v);
    text += count % 7 == 6 ? '\n' : ' ';
  }
  return {text, count};
}

// A regular file large enough to be shared out, named or on standard input:
// two threads and the default give what one gives, letters, message and
// status, and leave standard input where one thread does when the input ends
// or holds the terminator.
TEST(EndToEndThreads, EveryThreadCountGivesWhatOneThreadGives) {
  const auto [values, count] = many_values();
  const std::string half = values.substr(0, values.find(' ', values.size() / 2) + 1);
  struct Case {
    const char* name;
    std::string input;
    int status;
    std::size_t letters;  // on one thread
    bool leaves_file;     // a failure leaves a file on standard input anywhere
  };
  const Case cases[] = {
      {"the terminator, then more", values + "-1\n5 6 7\n", 0, count, true},
      {"not an integer near the end", values + " 12 zz -1\n", 1, count, false},
      {"no terminator", values, 1, count - 1, true},
      {"out of range in the middle", half + "2147483648 " + values + "-1\n", 1,
       static_cast<std::size_t>(
           std::count_if(half.begin(), half.end(), [](char c) { return c == ' ' || c == '\n'; })) -
           1,
       false},
  };
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("runavg-threads-" + unique_suffix() + ".txt");
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << c.input;
    for (const bool named : {false, true}) {
      const auto run = [&](std::optional<std::string> threads) {
        const Environment environment{{"RUNAVG_THREADS", threads}};
        if (!named) return run_program(c.input, true, environment);
        Child child({}, {path.string()}, environment);
        child.close_input();  // a closing pause must not wait for a key
        return child.finish();
      };
      const Finished one = run("1");
      SCOPED_TRACE(std::string{c.name} + (named ? ", named" : ", on standard input"));
      EXPECT_EQ(one.exit.status, c.status);
      EXPECT_EQ(one.out.size(), c.letters + closing_output().size());
      for (const std::optional<std::string>& threads :
           {std::optional<std::string>{"2"}, std::optional<std::string>{}}) {
        const Finished many = run(threads);
        const std::string how = "RUNAVG_THREADS=" + threads.value_or("(unset)");
        EXPECT_TRUE(many.out == one.out) << how << ": other letters";
        EXPECT_EQ(many.err, one.err) << how;
        EXPECT_EQ(many.exit.status, one.exit.status) << how;
        if (c.leaves_file) {
          EXPECT_EQ(many.input_offset, one.input_offset) << how;
        }
      }
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace runavg::testing
