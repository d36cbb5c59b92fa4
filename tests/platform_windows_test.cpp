// The Windows platform layer: the text of system errors, the CPUs the
// process may use, and its inputs: where a Ctrl-Z ends them, and positioned
// reads of a disk file, which the run on many threads must see end where the
// stream does. How messages reach a console is for wine_console_test.py.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "classify_parallel.h"
#include "classify_stream.h"
#include "driver_runs.h"
#include "platform.h"

namespace runavg::platform {
namespace {

using testing::DriverRun;
using testing::RecordingSink;

std::wstring wide(std::string_view utf8) {
  std::wstring text(utf8.size(), L'\0');
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(size));
  return text;
}

// A file of the test's own in the temporary directory, removed with it.
class TestFile {
 public:
  explicit TestFile(std::string_view bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("runavg-platform-" + std::to_string(std::random_device{}()))) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  TestFile(const TestFile&) = delete;
  TestFile& operator=(const TestFile&) = delete;
  ~TestFile() { std::filesystem::remove(path_); }

  std::string name() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

std::unique_ptr<Input> open_input(const std::string& name) {
  OpenedInput opened = inputs().open(name);
  if (!opened.input) throw std::runtime_error("cannot open " + name);
  return std::move(opened.input);
}

// Every byte the input's stream gives, in reads of `piece` bytes.
std::string read_stream(Input& input, std::size_t piece) {
  std::string bytes;
  std::string buffer(piece, '\0');
  for (;;) {
    const ReadResult read = input.stream().read(buffer);
    if (read.error != 0) throw std::runtime_error("read error " + std::to_string(read.error));
    if (read.size == 0) return bytes;
    bytes.append(buffer, 0, read.size);
  }
}

std::string read_file_at(PositionedSource& file, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  const ReadResult read = file.read_at(offset, bytes);
  if (read.error != 0) throw std::runtime_error("read error " + std::to_string(read.error));
  bytes.resize(read.size);
  return bytes;
}

// Where the handle's file pointer stands.
LONGLONG file_pointer(HANDLE handle) {
  LARGE_INTEGER position{};
  ::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT);
  return position.QuadPart;
}

TEST(DescribeError, NamesAVanishedReaderAsOnPosix) {
  for (const ErrorCode error : {ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED}) {
    EXPECT_EQ(describe_error(error), "Broken pipe") << error;
  }
}

TEST(DescribeError, GivesTheSystemTextAsTheEndOfALine) {
  for (const ErrorCode error : {ERROR_INVALID_FUNCTION, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                            ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}) {
    const std::string text = describe_error(error);
    EXPECT_FALSE(text.empty()) << error;
    SCOPED_TRACE(::testing::Message() << error << ": " << ::testing::PrintToString(text));
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');
  }
}

TEST(DescribeError, NamesACodeTheSystemHasNoTextFor) {
  EXPECT_EQ(describe_error(0x2000BEEF), "system error 536919791");
}

TEST(UsableCpus, CountsOnlyTheCpusOfTheAffinityMask) {
  const HANDLE process = ::GetCurrentProcess();
  DWORD_PTR saved = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(process, &saved, &system));
  EXPECT_EQ(usable_cpus(), static_cast<unsigned>(std::popcount(saved)));
  const DWORD_PTR lowest = saved & (~saved + 1);
  ASSERT_TRUE(::SetProcessAffinityMask(process, lowest));
  const unsigned pinned = usable_cpus();
  ::SetProcessAffinityMask(process, saved);
  EXPECT_EQ(pinned, 1U);
}

// The C runtime's text mode ends a text at its first Ctrl-Z, wherever it
// stands; the stream and the positioned reads both stop there.
TEST(Inputs, ACtrlZAnywhereEndsTheInput) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // what the input gives
  };
  std::vector<Case> cases = {
      {"none", "1 2 -1\r\n", "1 2 -1\r\n"},
      {"first", "\x1a" "1 2 -1", ""},
      {"after white space", "1 2\r\n\x1a" "3 -1", "1 2\r\n"},
      {"in a number", "1 23\x1a" "45 -1", "1 23"},
      {"the first of two", "7\x1a" "8\x1a" "9", "7"},
      {"last", "5 -1\x1a", "5 -1"},
      {"far in", std::string(70000, ' ') + "4\x1a" "x", std::string(70000, ' ') + "4"},
  };
  // Reads are searched 16 bytes at a time: a Ctrl-Z on each side of those
  // blocks' edges, and a block of them with one in its last byte.
  for (const std::size_t at : {15U, 16U, 17U, 31U, 32U, 33U, 47U}) {
    std::string bytes(at, '7');
    bytes += '\x1a';
    bytes += "8 -1";
    cases.push_back({"at a block's edge", bytes, std::string(at, '7')});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name) + ", bytes " +
                 ::testing::PrintToString(c.bytes.substr(0, 40)));
    const TestFile file(c.bytes);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      const std::unique_ptr<Input> input = open_input(file.name());
      EXPECT_EQ(read_stream(*input, piece), c.text) << "stream in reads of " << piece;
    }
    const std::unique_ptr<Input> input = open_input(file.name());
    ASSERT_NE(input->file(), nullptr);
    EXPECT_EQ(input->file()->size(), c.bytes.size());
    EXPECT_EQ(read_file_at(*input->file(), 0, c.bytes.size() + 10), c.text);
    // A read that starts at the Ctrl-Z is at the end.
    EXPECT_EQ(read_file_at(*input->file(), c.text.size(), 10), "");
  }
}

// A file on standard input is read from where its handle stands; positioned
// reads leave the handle where it was, and leave_after puts it just after
// the bytes used.
TEST(Inputs, StandardInputAFileReadAtOffsetsFromWhereItStood) {
  const std::string bytes = "skip:0123456789";
  const TestFile file(bytes);
  const HANDLE handle = ::CreateFileW(wide(file.name()).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ::SetFilePointerEx(handle, LARGE_INTEGER{{5, 0}}, nullptr, FILE_BEGIN);
  const HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, handle);
  const std::unique_ptr<Input> input = open_input("-");
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  PositionedSource* const positioned = input->file();
  ASSERT_NE(positioned, nullptr);
  EXPECT_EQ(positioned->size(), 10U);
  EXPECT_EQ(read_file_at(*positioned, 0, 3), "012");
  EXPECT_EQ(read_file_at(*positioned, 7, 3), "789");
  EXPECT_EQ(read_file_at(*positioned, 8, 5), "89") << "fewer only where the file ends";
  EXPECT_EQ(read_file_at(*positioned, 10, 5), "");
  EXPECT_EQ(file_pointer(handle), 5);
  input->leave_after(4);
  EXPECT_EQ(file_pointer(handle), 9);
  ::CloseHandle(handle);
}

TEST(Inputs, APipeHasNoPositionedReads) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  const HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, read_end);
  const std::unique_ptr<Input> input = open_input("-");
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  EXPECT_EQ(input->file(), nullptr);
  DWORD written = 0;
  ::WriteFile(write_end, "4 5\x1a" "6", 5, &written, nullptr);
  ::CloseHandle(write_end);
  EXPECT_EQ(read_stream(*input, 64), "4 5") << "a Ctrl-Z ends a pipe too";
  ::CloseHandle(read_end);
}

// The run on many threads, on the positioned reads of a file, gives what the
// stream of the same file gives, with a Ctrl-Z at any place before, at or
// after a chunk's cut.
TEST(Inputs, TheRunOnManyThreadsEndsAtACtrlZWhereTheStreamDoes) {
  std::string values;
  for (int i = 0; values.size() < 100; ++i) values += std::to_string(i * 37 % 101) + (i % 5 ? " " : "\r\n");
  const ChunkLimits limits{.bytes = 16, .values = 64};
  for (std::size_t at = 0; at <= values.size(); ++at) {
    for (const std::string_view after : {"", " -1 ", "-1", "x"}) {
      std::string bytes = values;
      // The Ctrl-Z, then `after`, in two inserts: GCC 12 tuned for current
      // processors warns falsely of overlapping copies in a concatenation here.
      bytes.insert(at, after);
      bytes.insert(at, 1, '\x1a');
      bytes += " 3 -1\n";
      SCOPED_TRACE("bytes " + ::testing::PrintToString(bytes));
      const TestFile file(bytes);
      RecordingSink stream_letters;
      const std::unique_ptr<Input> stream_input = open_input(file.name());
      const Outcome stream_outcome = classify_stream(stream_input->stream(), stream_letters);
      const DriverRun expected{stream_outcome, stream_letters.text};
      EXPECT_EQ(stream_outcome.ending, Ending::end_of_input);
      for (const unsigned threads : {2U, 5U}) {
        RecordingSink letters;
        const std::unique_ptr<Input> input = open_input(file.name());
        ASSERT_NE(input->file(), nullptr);
        const Outcome outcome = classify_parallel(*input->file(), letters, threads, Kernels{}, limits);
        EXPECT_EQ(testing::difference(expected, {outcome, letters.text}), "") << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace runavg::platform
