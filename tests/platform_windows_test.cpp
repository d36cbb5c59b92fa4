// The Windows platform layer: the text of system errors, the CPUs the
// process may use, and its inputs: where a Ctrl-Z ends them, and positioned
// reads and views of a disk file, which the run on many threads must see end
// where the stream does; and the guard that turns an I/O error on a view into
// a read error. How messages reach a console is for wine_console_test.py.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "classify_parallel.h"
#include "classify_stream.h"
#include "driver_runs.h"
#include "fault_guard_windows.h"
#include "platform.h"
#include "platform_windows.h"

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

// Every script ends the system's text with a full stop of its own: any of
// them goes, with the line end and the spaces before it; other marks stay.
TEST(TrimMessage, RemovesTheLineEndAndTheFullStopOfAnyScript) {
  struct Case {
    const char* name;
    std::wstring text;
    std::wstring trimmed;
  };
  const Case cases[] = {
      {"ASCII", L"The system cannot find the file specified.\r\n",
       L"The system cannot find the file specified"},
      {"Japanese, ideographic",
       L"\u30d5\u30a1\u30a4\u30eb\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093\u3002\r\n",
       L"\u30d5\u30a1\u30a4\u30eb\u304c\u898b\u3064\u304b\u308a\u307e\u305b\u3093"},
      {"Chinese, ideographic", L"\u627e\u4e0d\u5230\u6587\u4ef6\u3002\r\n",
       L"\u627e\u4e0d\u5230\u6587\u4ef6"},
      {"fullwidth", L"\u627e\u4e0d\u5230\u6587\u4ef6\uff0e\r\n", L"\u627e\u4e0d\u5230\u6587\u4ef6"},
      {"halfwidth ideographic", L"\uff8c\uff67\uff72\uff99\uff61", L"\uff8c\uff67\uff72\uff99"},
      {"Devanagari danda", L"\u092b\u093e\u0907\u0932\u0964\r\n", L"\u092b\u093e\u0907\u0932"},
      {"Arabic", L"\u0645\u0644\u0641\u06d4\r\n", L"\u0645\u0644\u0641"},
      {"Armenian", L"\u0586\u0561\u0575\u056c\u0589\r\n", L"\u0586\u0561\u0575\u056c"},
      {"Ethiopic", L"\u134b\u12ed\u120d\u1362\r\n", L"\u134b\u12ed\u120d"},
      {"spaces before the line end", L"Access is denied. \r\n", L"Access is denied"},
      {"ideographic space", L"\u627e\u4e0d\u5230\u3002\u3000\r\n", L"\u627e\u4e0d\u5230"},
      {"no full stop", L"Invalid name\r\n", L"Invalid name"},
      {"other marks stay", L"Not ready!\r\n", L"Not ready!"},
      {"a question mark stays", L"\u627e\u4e0d\u5230\uff1f\r\n", L"\u627e\u4e0d\u5230\uff1f"},
      {"nothing but a full stop", L"\u3002\r\n", L""},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(trim_message(c.text) == c.trimmed) << c.name;
  }
}

TEST(DescribeError, NamesACodeTheSystemHasNoTextFor) {
  EXPECT_EQ(describe_error(0x2000BEEF), "system error 536919791");
}

// Operands as a folder of files names them: patterns give their matches in
// name order, case folded; plain names and "-" stay, and so does a pattern
// that matches nothing; a file named - that a pattern finds is not standard
// input.
TEST(ExpandWildcards, GivesTheMatchesOfEachPatternInNameOrder) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("runavg-expand-" + std::to_string(::GetCurrentProcessId()));
  std::filesystem::create_directory(folder);
  for (const char* const name : {"-", "b", "A", "c.txt", "B.txt", "a.txt"})
    std::ofstream(folder / name) << "1";
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  struct Case {
    std::vector<std::string> operands;
    std::vector<std::string> expanded;
  };
  const Case cases[] = {
      {{"?"}, {".\\-", "A", "b"}},
      {{"*.txt", "-", "c.txt"}, {"a.txt", "B.txt", "c.txt", "-", "c.txt"}},
      {{".\\*.t?t"}, {".\\a.txt", ".\\B.txt", ".\\c.txt"}},
      {{"*.none", "b"}, {"*.none", "b"}},
  };
  std::vector<std::vector<std::string>> results;
  for (const Case& c : cases) results.push_back(expand_wildcards(c.operands));
  std::filesystem::current_path(before);
  std::filesystem::remove_all(folder);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(results[i], cases[i].expanded) << ::testing::PrintToString(cases[i].operands);
  }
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
      {"first",
       "\x1a"
       "1 2 -1",
       ""},
      {"after white space",
       "1 2\r\n\x1a"
       "3 -1",
       "1 2\r\n"},
      {"in a number",
       "1 23\x1a"
       "45 -1",
       "1 23"},
      {"the first of two",
       "7\x1a"
       "8\x1a"
       "9",
       "7"},
      {"last", "5 -1\x1a", "5 -1"},
      {"far in",
       std::string(70000, ' ') + "4\x1a"
                                 "x",
       std::string(70000, ' ') + "4"},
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
  ::WriteFile(write_end,
              "4 5\x1a"
              "6",
              5, &written, nullptr);
  ::CloseHandle(write_end);
  EXPECT_EQ(read_stream(*input, 64), "4 5") << "a Ctrl-Z ends a pipe too";
  ::CloseHandle(read_end);
}

// A Ctrl-Z ends standard input for the process: what its pipe carries
// after it is never read, however often "-" is opened again.
TEST(Inputs, StandardInputStaysEndedAfterACtrlZ) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  const HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  // The end is kept for the handle standard input was at the last open. An
  // earlier test's handle, ended and closed, may come back as either end of
  // this pipe: an open on the other end first starts the read end afresh.
  ::SetStdHandle(STD_INPUT_HANDLE, write_end);
  static_cast<void>(open_input("-"));
  ::SetStdHandle(STD_INPUT_HANDLE, read_end);
  DWORD written = 0;
  ::WriteFile(write_end, "1 2\x1a 7", 6, &written, nullptr);
  const std::unique_ptr<Input> first = open_input("-");
  EXPECT_EQ(read_stream(*first, 64), "1 2");
  ::WriteFile(write_end, " 3 -1", 5, &written, nullptr);
  ::CloseHandle(write_end);
  for (int again = 1; again <= 2; ++again) {
    const std::unique_ptr<Input> next = open_input("-");
    EXPECT_EQ(next->file(), nullptr) << again;
    EXPECT_EQ(read_stream(*next, 64), "") << again;
  }
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  ::CloseHandle(read_end);
}

// The run on many threads, on the positioned reads of a file, gives what the
// stream of the same file gives, with a Ctrl-Z at any place before, at or
// after a chunk's cut.
TEST(Inputs, TheRunOnManyThreadsEndsAtACtrlZWhereTheStreamDoes) {
  std::string values;
  for (int i = 0; values.size() < 100; ++i)
    values += std::to_string(i * 37 % 101) + (i % 5 ? " " : "\r\n");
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
        const Outcome outcome =
            classify_parallel(*input->file(), letters, threads, Kernels{}, limits);
        EXPECT_EQ(testing::difference(expected, {outcome, letters.text}), "")
            << threads << " threads";
      }
    }
  }
}


// A file large enough to be mapped: values, with a Ctrl-Z at each place
// asked for, and the terminator after them.
std::string mapped_bytes(std::size_t size, std::initializer_list<std::size_t> ctrl_z_at) {
  std::string bytes;
  for (int i = 0; bytes.size() < size; ++i)
    bytes += std::to_string(i * 7919 % 1001 - 500) + (i % 9 ? " " : "\r\n");
  for (const std::size_t at : ctrl_z_at) bytes[at] = '\x1a';
  return bytes + " 3 -1\n";
}

TEST(MappedFiles, MapsLargeFilesButNotSmallOnes) {
  const TestFile large(mapped_bytes(std::size_t{1} << 20, {}));
  const TestFile small(mapped_bytes(4000, {}));
  const std::unique_ptr<Input> large_input = open_input(large.name());
  const std::unique_ptr<Input> small_input = open_input(small.name());
  ASSERT_NE(large_input->file(), nullptr);
  ASSERT_NE(small_input->file(), nullptr);
  EXPECT_NE(large_input->file()->mapped(), nullptr);
  EXPECT_EQ(small_input->file()->mapped(), nullptr);
}

// Lent bytes end at a Ctrl-Z as a read does, and the run on many threads
// over a view gives what the stream gives: a Ctrl-Z in a number, at a chunk's
// cut, in a later chunk than the first, or none.
TEST(MappedFiles, ACtrlZEndsTheLentBytesAndTheRunAsItEndsTheStream) {
  constexpr std::size_t kSize = std::size_t{600} << 10;
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  const struct {
    const char* name;
    std::initializer_list<std::size_t> ctrl_z_at;
  } cases[] = {
      {"none", {}},
      {"in the first chunk", {1000}},
      {"at a cut", {3 * kChunk}},
      {"just before a cut", {3 * kChunk - 1}},
      {"in the last chunk, then another", {kSize - 100, kSize - 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = mapped_bytes(kSize, c.ctrl_z_at);
    const TestFile file(bytes);
    RecordingSink stream_letters;
    const std::unique_ptr<Input> stream_input = open_input(file.name());
    const Outcome stream_outcome = classify_stream(stream_input->stream(), stream_letters);
    const DriverRun expected{stream_outcome, stream_letters.text};
    const std::string text = bytes.substr(0, std::min(bytes.size(), bytes.find('\x1a')));
    for (const unsigned threads : {2U, 5U}) {
      const std::unique_ptr<Input> input = open_input(file.name());
      ASSERT_NE(input->file(), nullptr);
      MappedFile* const mapped = input->file()->mapped();
      ASSERT_NE(mapped, nullptr);
      std::span<const char> piece;
      ASSERT_EQ(mapped->lend(0, bytes.size(), piece).error, 0);
      EXPECT_EQ(std::string(piece.begin(), piece.end()), text);
      RecordingSink letters;
      const Outcome outcome = classify_parallel(*input->file(), letters, threads, Kernels{},
                                                ChunkLimits{.bytes = kChunk});
      EXPECT_EQ(testing::difference(expected, {outcome, letters.text}), "")
          << threads << " threads";
    }
  }
}

// Raises the in-page error the system raises for a failed read of `address`.
void raise_in_page_error(const void* address, NTSTATUS status) {
  const ULONG_PTR information[3] = {0, reinterpret_cast<ULONG_PTR>(address),
                                    static_cast<ULONG_PTR>(status)};
  ::RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, information);
}

// What guarded work saw, and how far it got.
struct GuardedWork {
  const char* fault_at = nullptr;  // where the work raises an in-page error
  NTSTATUS status = 0;
  bool went_on = false;  // past the fault
};

void fault_once(void* context) {
  auto& work = *static_cast<GuardedWork*>(context);
  raise_in_page_error(work.fault_at, work.status);
  work.went_on = true;
}

// An in-page error on any byte of the guarded range stops the work there
// and returns its status from the guard, with the caller's registers and
// stack as they were: many guards in a row, each with its own fault, leave
// the caller's running totals right.
TEST(FaultGuard, TakesAnInPageErrorInItsRangeBackToTheGuard) {
  static const char range[4096] = {};
  std::uint64_t statuses = 0;
  std::uint64_t expected = 0;
  int went_on = 0;
  for (int round = 0; round < 200; ++round) {
    const std::size_t at = round % 3 == 0 ? 0 : round % 3 == 1 ? sizeof range - 1 : 1234;
    GuardedWork work{.fault_at = range + at,
                     .status = static_cast<NTSTATUS>(0xC0000000U + static_cast<unsigned>(round))};
    const DWORD status = run_guarded(range, range + sizeof range, fault_once, &work);
    statuses += status;
    expected += 0xC0000000U + static_cast<unsigned>(round);
    went_on += work.went_on ? 1 : 0;
  }
  EXPECT_EQ(statuses, expected);
  EXPECT_EQ(went_on, 0);
  // Work that does not fault runs to its end and gives 0.
  GuardedWork quiet;
  EXPECT_EQ(run_guarded(
                range, range + sizeof range,
                [](void* context) { static_cast<GuardedWork*>(context)->went_on = true; }, &quiet),
            0U);
  EXPECT_TRUE(quiet.went_on);
}

// Work that throws leaves through the guard's entry code like any call, and
// leaves no guard of its own behind: a fault on its range afterwards is not
// taken, and a new guard serves as before.
TEST(FaultGuard, WorkThatThrowsLeavesNoGuardBehind) {
  static const char range[64] = {};
  EXPECT_THROW(
      run_guarded(
          range, range + sizeof range, [](void*) { throw std::runtime_error("work"); }, nullptr),
      std::runtime_error);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
  record.NumberParameters = 3;
  record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(range);
  CONTEXT thread{};
  EXPECT_FALSE(take_fault(record, thread));
  GuardedWork work{.fault_at = range + 1, .status = static_cast<NTSTATUS>(0xC0000003)};
  EXPECT_EQ(run_guarded(range, range + sizeof range, fault_once, &work), 0xC0000003U);
  EXPECT_FALSE(work.went_on);
}

// A guard inside another: a fault in the outer range only returns from the
// outer guard, and a fault in the inner one from the inner guard, after which
// the outer work goes on.
TEST(FaultGuard, ANestedGuardTakesOnlyItsOwnRange) {
  static const char outer_range[64] = {};
  static const char inner_range[64] = {};
  struct Nested {
    const char* fault_at;
    DWORD inner_status = 0;
    bool outer_went_on = false;
  };
  for (const char* const fault_at : {outer_range + 10, inner_range + 10}) {
    Nested nested{.fault_at = fault_at};
    const DWORD status = run_guarded(
        outer_range, outer_range + sizeof outer_range,
        [](void* context) {
      auto& n = *static_cast<Nested*>(context);
      GuardedWork inner{.fault_at = n.fault_at, .status = static_cast<NTSTATUS>(0xC0000002)};
      n.inner_status =
          run_guarded(inner_range, inner_range + sizeof inner_range, fault_once, &inner);
      n.outer_went_on = true;
        },
        &nested);
    if (fault_at == outer_range + 10) {
      EXPECT_EQ(status, 0xC0000002U);
      EXPECT_FALSE(nested.outer_went_on);
    } else {
      EXPECT_EQ(status, 0U);
      EXPECT_EQ(nested.inner_status, 0xC0000002U);
      EXPECT_TRUE(nested.outer_went_on);
    }
  }
}

// The handler takes only an in-page error or a failed read on a guarded byte
// of the thread's own guards, and leaves the context of any other exception
// as it was.
TEST(FaultGuard, LeavesOtherExceptionsAndAddressesAlone) {
  static const char range[256] = {};
  struct Case {
    const char* name;
    DWORD code;
    DWORD parameters;
    const char* address;
    bool taken;
    ULONG_PTR access = 0;  // 0 a read, 1 a write
  };
  static const Case cases[] = {
      {"an in-page error on the first byte", EXCEPTION_IN_PAGE_ERROR, 3, range, true},
      {"one on the last byte", EXCEPTION_IN_PAGE_ERROR, 3, range + sizeof range - 1, true},
      {"one just past the range", EXCEPTION_IN_PAGE_ERROR, 3, range + sizeof range, false},
      {"one just before it", EXCEPTION_IN_PAGE_ERROR, 3, range - 1, false},
      {"one without an address", EXCEPTION_IN_PAGE_ERROR, 1, range, false},
      {"a read access violation in the range", EXCEPTION_ACCESS_VIOLATION, 2, range + 8, true},
      {"a write access violation in it", EXCEPTION_ACCESS_VIOLATION, 2, range + 8, false, 1},
      {"a division by zero", EXCEPTION_INT_DIVIDE_BY_ZERO, 0, range + 8, false},
  };
  struct Check {
    const Case* c;
    bool taken = false;
    bool context_kept = false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Check check{.c = &c};
    run_guarded(
        range, range + sizeof range,
        [](void* context) {
      auto& k = *static_cast<Check*>(context);
      EXCEPTION_RECORD record{};
      record.ExceptionCode = k.c->code;
      record.NumberParameters = k.c->parameters;
      record.ExceptionInformation[0] = k.c->access;
      record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(k.c->address);
      CONTEXT thread{};
      thread.Eip = 0x1234;
      thread.Esp = 0x5678;
      const CONTEXT before = thread;
      k.taken = take_fault(record, thread);
      k.context_kept = std::memcmp(&before, &thread, sizeof thread) == 0;
        },
        &check);
    EXPECT_EQ(check.taken, c.taken);
    EXPECT_EQ(check.context_kept, !c.taken);
  }
  // Outside every guard, nothing is taken, and the thread's last error, which
  // whoever handles the exception may read, is as it was.
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
  record.NumberParameters = 3;
  record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(range);
  CONTEXT thread{};
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(take_fault(record, thread));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A fault on a view's bytes under its guard ends the work with the read
// error of the status the system gave, and the view serves on after it.
TEST(MappedFiles, AnInPageErrorUnderTheGuardIsAReadError) {
  const TestFile file(mapped_bytes(std::size_t{256} << 10, {}));
  const std::unique_ptr<Input> input = open_input(file.name());
  ASSERT_NE(input->file(), nullptr);
  MappedFile* const mapped = input->file()->mapped();
  ASSERT_NE(mapped, nullptr);
  std::span<const char> piece;
  ASSERT_EQ(mapped->lend(0, std::size_t{256} << 10, piece).error, 0);
  GuardedWork work{.fault_at = piece.data() + 100000, .status = static_cast<NTSTATUS>(0xC00000A3)};
  EXPECT_EQ(mapped->guard(fault_once, &work), static_cast<ErrorCode>(ERROR_NOT_READY))
      << "STATUS_DEVICE_NOT_READY";
  EXPECT_FALSE(work.went_on);
  EXPECT_FALSE(mapped->shrank());
  GuardedWork quiet;
  EXPECT_EQ(mapped->guard([](void* context) { static_cast<GuardedWork*>(context)->went_on = true; },
                          &quiet),
            0);
  EXPECT_TRUE(quiet.went_on);
}

}  // namespace
}  // namespace runavg::platform
