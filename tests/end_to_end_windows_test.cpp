// The built program in the places that only Windows gives it: the command
// interpreter's pause after its output in a file, a directory handle or no
// handle at all as a standard stream, a Ctrl-Z that ends a text, and CRLF
// line ends in its own text.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "platform.h"

namespace runavg::testing {
namespace {

// A file in the temporary directory, removed with the object.
class TemporaryFile {
 public:
  TemporaryFile() {
    char directory[MAX_PATH];
    char path[MAX_PATH];
    if (::GetTempPathA(MAX_PATH, directory) == 0 ||
        ::GetTempFileNameA(directory, "rav", 0, path) == 0) {
      throw std::runtime_error("no temporary file");
    }
    path_ = path;
  }
  ~TemporaryFile() { ::DeleteFileA(path_.c_str()); }

  const std::string& path() const { return path_; }

  std::string contents() const {
    std::ifstream file(path_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// The C library's descriptor for a handle opened with `access`, or -1.
int open_descriptor(const char* path, DWORD access, DWORD flags = 0) {
  HANDLE handle = ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  return ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
}

TEST(EndToEndPause, ThePromptFollowsTheLastLetterInAFile) {
  // Enough letters for several writes: a prompt that overtook any of them
  // would land inside the letters.
  constexpr std::size_t kOnes = 3'000'000;
  TemporaryFile input_file;
  {
    std::ofstream input(input_file.path(), std::ios::binary);
    input << "0\r\n";
    for (std::size_t i = 0; i < kOnes; ++i) input << "1\r\n";
    input << "-1\r\n";
  }
  TemporaryFile output_file;
  const int in = open_descriptor(input_file.path().c_str(), GENERIC_READ);
  const int out = open_descriptor(output_file.path().c_str(), GENERIC_WRITE);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  Streams streams;
  streams.in = in;
  streams.out = out;
  Finished run;
  {
    Child child(streams);
    ::_close(in);
    ::_close(out);
    run = child.finish();
  }
  EXPECT_EQ(run.exit.status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(closing_output().empty());
  // Every 1 is above the average of the 0 and the 1s before it; -1 is not.
  const std::string expected = std::string(kOnes, 'A') + "B" + closing_output();
  const std::string written = output_file.contents();
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "the prompt starts at " << written.find(closing_output()[0]);
}

TEST(EndToEndPause, FollowsTheMessageToo) {
  const Finished run = run_program("1 2 x");
  EXPECT_EQ(run.out, "A" + closing_output());
  EXPECT_EQ(run.err, error_line("runavg: line 1: not an integer: \"x\""));
  EXPECT_EQ(run.exit.status, 1);
}

TEST(EndToEndErrors, StandardInputADirectory) {
  const int directory = open_descriptor(".", GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_GE(directory, 0);
  Streams streams;
  streams.in = directory;
  Finished run;
  {
    Child child(streams);
    ::_close(directory);
    run = child.finish();
  }
  EXPECT_EQ(run.out, closing_output());
  EXPECT_EQ(run.err, error_line("runavg: cannot read standard input: " +
                                platform::describe_error(ERROR_INVALID_FUNCTION)));
  EXPECT_EQ(run.exit.status, 1);
}

TEST(EndToEndErrors, NoStandardOutputHandle) {
  Streams streams;
  streams.close_out = true;
  Child child(streams);
  child.write_input("1 2 3 -1");
  child.close_input();
  const Finished run = child.finish();
  EXPECT_EQ(run.err, error_line("runavg: cannot write standard output: " +
                                platform::describe_error(ERROR_INVALID_HANDLE)));
  EXPECT_EQ(run.exit.status, 1);
}

// A name outside any ANSI code page reaches the program through the wide
// command line and opens through the wide file calls; a message shows it
// escaped, byte by byte of its UTF-8.
TEST(EndToEndFileOperands, OpensANameOutsideTheCodePage) {
  wchar_t directory[MAX_PATH];
  ASSERT_NE(::GetTempPathW(MAX_PATH, directory), 0U);
  const std::wstring name =
      std::wstring{directory} + L"runavg-\u0447\u0438\u0441\u043b\u0430-\u6570.txt";
  const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, "10 20 5 -1", 10, &written, nullptr);
  ::CloseHandle(file);
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), utf8.data(), size,
                        nullptr, nullptr);
  {
    Child child({}, {utf8});
    child.close_input();
    const Finished run = child.finish();
    EXPECT_EQ(run.out, "ABB" + closing_output());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit.status, 0);
  }
  ::DeleteFileW(name.c_str());
  {
    Child child({}, {utf8});
    child.close_input();
    const Finished run = child.finish();
    const std::string start =
        "runavg: cannot open " + utf8.substr(0, utf8.find("runavg-")) +
        "runavg-\\xd1\\x87\\xd0\\xb8\\xd1\\x81\\xd0\\xbb\\xd0\\xb0-\\xe6\\x95\\xb0.txt: ";
    EXPECT_EQ(run.err.substr(0, start.size()), start);
    EXPECT_EQ(run.exit.status, 1);
  }
}

// A Ctrl-Z ends the input wherever it stands, from a pipe, a file on
// standard input or a named file, as the C runtime's text mode reads them:
// what comes before it is judged, a number just before it ends with it and
// nothing after it is read.
TEST(EndToEndCtrlZ, EndsTheInputWhereverItStands) {
  const std::string ended = "runavg: input ended before the terminator -1";
  struct Case {
    const char* name;
    std::string input;
    std::string letters;
    std::string message;
    long long used;  // where a file on standard input is left, with the terminator
  };
  const Case cases[] = {
      {"after white space",
       "1 2 \x1a"
       "9 -1",
       "A", ended, -1},
      {"at the start of a line", "1\r\n2\r\n\x1a\r\n3 -1\r\n", "A", ended, -1},
      {"in a number",
       "3 12\x1a"
       "34 -1",
       "A", ended, -1},
      {"before text that is not a number", "4 9\x1ax -1", "A", ended, -1},
      {"the first byte",
       "\x1a"
       "1 2 -1",
       "", ended, -1},
      {"after the terminator", "5 -1\x1a", "B", "", 4},
  };
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "runavg-ctrl-z.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.name} + ": " + ::testing::PrintToString(c.input));
    std::ofstream(path, std::ios::binary) << c.input;
    Child named({}, {path.string()});
    named.close_input();  // a closing pause must not wait for a key
    const Finished runs[] = {run_program(c.input), run_program(c.input, true), named.finish()};
    for (const Finished& run : runs) {
      EXPECT_EQ(run.out, c.letters + closing_output());
      EXPECT_EQ(run.err, c.message.empty() ? "" : error_line(c.message));
      EXPECT_EQ(run.exit.status, c.message.empty() ? 0 : 1);
    }
    if (c.used >= 0) {
      EXPECT_EQ(runs[1].input_offset, c.used);
    }
  }
  std::filesystem::remove(path);
}

// In a file large enough to be shared out, a Ctrl-Z ends the input on every
// thread count, far before the end of the file and its terminator.
TEST(EndToEndCtrlZ, EndsALargeFileOnEveryThreadCount) {
  std::string values;
  std::size_t count = 0;
  for (; values.size() < (std::size_t{3} << 20); ++count)
    values += std::to_string(count % 1000) + "\r\n";
  const std::string input = values + "\x1a" + values + "-1\r\n";
  for (const std::optional<std::string>& threads :
       {std::optional<std::string>{"1"}, std::optional<std::string>{"2"},
        std::optional<std::string>{}}) {
    SCOPED_TRACE("RUNAVG_THREADS=" + threads.value_or("(unset)"));
    const Finished run = run_program(input, true, {{"RUNAVG_THREADS", threads}});
    EXPECT_EQ(run.out.size(), count - 1 + closing_output().size());
    EXPECT_EQ(run.err, error_line("runavg: input ended before the terminator -1"));
    EXPECT_EQ(run.exit.status, 1);
  }
}

// A Ctrl-Z on standard input ends it for the whole run: a pipe's later
// writes are never read, however often "-" is named; from a file, the same.
TEST(EndToEndCtrlZ, EndsStandardInputForEveryDash) {
  const std::string ended = error_line("runavg: input ended before the terminator -1");
  {
    Child child({}, {"-", "-"});
    child.write_input("1 2\x1a 7");
    // The letter comes once the first "-" has ended: its read took the first
    // write alone, and the second "-" has nothing more than the next write.
    EXPECT_EQ(child.read_output_until("A", 30), "A");
    child.write_input(" 3 -1");
    child.close_input();
    const Finished run = child.finish();
    EXPECT_EQ(run.out, "A" + closing_output());
    EXPECT_EQ(run.err, ended);
    EXPECT_EQ(run.exit.status, 1);
  }
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "runavg-ctrl-z-dashes.txt";
  std::ofstream(path, std::ios::binary) << "1 2\x1a 7 3 -1";
  const int in = open_descriptor(path.string().c_str(), GENERIC_READ);
  ASSERT_GE(in, 0);
  Streams streams;
  streams.in = in;
  Finished run;
  {
    Child child(streams, {"-", "-", "-"});
    ::_close(in);
    run = child.finish();
  }
  std::filesystem::remove(path);
  EXPECT_EQ(run.out, "A" + closing_output());
  EXPECT_EQ(run.err, ended);
  EXPECT_EQ(run.exit.status, 1);
}

// A folder of the test's own in the temporary directory, with the files
// asked for, removed with the object.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::initializer_list<std::pair<const char*, const char*>> files)
      : path_(std::filesystem::temp_directory_path() /
              ("runavg-wildcards-" + std::to_string(::GetCurrentProcessId()))) {
    std::filesystem::create_directory(path_);
    for (const auto& [name, bytes] : files) std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() { std::filesystem::remove_all(path_); }

  // The folder's path with `tail` after a backslash.
  std::string name(std::string_view tail) const {
    return path_.string() + "\\" + std::string{tail};
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

Finished run_with_arguments(const std::vector<std::string>& arguments) {
  Child child({}, arguments);
  child.close_input();  // a closing pause must not wait for a key
  return child.finish();
}

// The command interpreter leaves wildcards to the program: an operand with *
// or ? in its last part names the files that part matches, in the order of
// their names whatever their case, each after the folder part as typed.
TEST(EndToEndWildcards, AnOperandNamesTheFilesItMatchesInNameOrder) {
  // 1 and 12, 3, then the terminator: ABB in this order alone.
  const TemporaryFolder folder{
      {"b.txt", "3 "}, {"a.txt", "1 12 "}, {"C.txt", "-1"}, {"a.dat", "x"}};
  const std::string missing = "runavg: cannot open ";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string letters;
    std::string message;
  };
  const std::string no_file = platform::describe_error(ERROR_FILE_NOT_FOUND);
  const Case cases[] = {
      {"star", {folder.name("*.txt")}, "ABB", ""},
      {"question mark, after a slash", {folder.path().string() + "/?.txt"}, "ABB", ""},
      {"among plain names",
       {folder.name("a.txt"), folder.name("b.*"), folder.name("C.txt")},
       "ABB",
       ""},
      {"after --", {"--", folder.name("?.t*")}, "ABB", ""},
      {"matching nothing",
       {folder.name("a.txt"), folder.name("*.zzz")},
       "A",
       missing + folder.name("*.zzz") + ": " + no_file},
      {"only . and ..", {folder.name(".*")}, "", missing + folder.name(".*") + ": " + no_file},
      {"in a missing folder",
       {folder.name("none\\*.txt")},
       "",
       missing + folder.name("none\\*.txt") + ": " +
           platform::describe_error(ERROR_PATH_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished run = run_with_arguments(c.arguments);
    EXPECT_EQ(run.out, c.letters + closing_output());
    EXPECT_EQ(run.err, c.message.empty() ? "" : error_line(c.message));
    EXPECT_EQ(run.exit.status, c.message.empty() ? 0 : 1);
  }
}

// A name that starts with - is an option before --, never expanded, and a
// file after it, found by a pattern too.
TEST(EndToEndWildcards, OptionsStayAsTyped) {
  const TemporaryFolder folder{{"-a.txt", "5 6 -1"}};
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const Finished option = run_with_arguments({"-*.txt"});
  const Finished operand = run_with_arguments({"--", "-*.txt"});
  std::filesystem::current_path(before);
  EXPECT_EQ(option.out, "");
  EXPECT_EQ(option.err, error_line("runavg: unknown argument \"-*.txt\" (try \"runavg --help\")"));
  EXPECT_EQ(option.exit.status, 2);
  EXPECT_EQ(operand.out, "AB" + closing_output());
  EXPECT_EQ(operand.err, "");
  EXPECT_EQ(operand.exit.status, 0);
}

// Every line of the program's own text ends in CRLF, as its messages do.
TEST(EndToEndArgumentsOutput, HelpAndVersionEndTheirLinesInCrLf) {
  for (const char* const option : {"--help", "--version"}) {
    Child child({}, {option});
    const Finished run = child.finish();
    SCOPED_TRACE(option);
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.substr(run.out.size() - 2), "\r\n");
    for (std::size_t at = run.out.find('\n'); at != std::string::npos;
         at = run.out.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && run.out[at - 1] == '\r') << "a bare line feed at " << at;
    }
  }
}

}  // namespace
}  // namespace runavg::testing
