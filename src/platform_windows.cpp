// The platform layer on Windows: ReadFile and WriteFile on the standard
// handles, so no C runtime buffering or text-mode translation stands between
// the bytes and the program.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <memory>
#include <string>

#include "platform.h"

namespace runavg::platform {
namespace {

// Consoles before Windows 8 fail reads and writes of more than about 32 KiB.
constexpr DWORD kConsoleChunk = DWORD{1} << 14;
// Far more than the stream driver asks for; keeps each count within a DWORD.
constexpr DWORD kFileChunk = DWORD{1} << 24;

constexpr char kConsoleEndOfFile = '\x1a';  // Ctrl-Z

// The calling thread's last error, never 0: 0 means success to the callers.
ErrorCode last_error() {
  const DWORD error = ::GetLastError();
  return static_cast<ErrorCode>(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

DWORD chunk_size(HANDLE handle) { return is_console(handle) ? kConsoleChunk : kFileChunk; }

ErrorCode write_handle(HANDLE handle, DWORD chunk, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), chunk));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), size, &written, nullptr)) return last_error();
    // A write that takes nothing would be retried forever.
    if (written == 0) return static_cast<ErrorCode>(ERROR_WRITE_FAULT);
    bytes = bytes.subspan(written);
  }
  return 0;
}

class HandleSource final : public ByteSource {
 public:
  explicit HandleSource(HANDLE handle)
      : handle_(handle), console_(is_console(handle)), chunk_(chunk_size(handle)) {}

  ReadResult read(std::span<char> buffer) override {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), chunk_));
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer.data(), size, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      // The writing end of a pipe was closed: the input is complete.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
      return {.error = last_error()};
    }
    if (got == 0) return {};
    if (console_) {
      // A console read returns at most one line; Ctrl-Z first on a line is
      // the console's end of file, and whatever follows it on the line is dropped.
      if (at_line_start_ && buffer[0] == kConsoleEndOfFile) return {};
      at_line_start_ = buffer[got - 1] == '\n';
    }
    return {.size = got};
  }

 private:
  HANDLE handle_;
  bool console_;
  DWORD chunk_;
  bool at_line_start_ = true;
};

class HandleSink final : public ByteSink {
 public:
  explicit HandleSink(HANDLE handle) : handle_(handle), chunk_(chunk_size(handle)) {}
  ErrorCode write_all(std::span<const char> bytes) override {
    return write_handle(handle_, chunk_, bytes);
  }

 private:
  HANDLE handle_;
  DWORD chunk_;
};

// Strips the line end and the closing period that system messages carry, so
// that the text reads as the end of our own line.
std::string trim_message(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// Where a handle stands, when it is a disk file; none for a console or a pipe.
std::optional<LARGE_INTEGER> file_position(HANDLE handle) {
  LARGE_INTEGER position{};
  if (::GetFileType(handle) != FILE_TYPE_DISK ||
      !::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
    return std::nullopt;
  }
  return position;
}

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
  return bytes;
}

// An open handle as an input of the run: standard input, which stays open,
// or a named file, which is closed with it. Positioned reads are not done
// here yet: every input is read on one thread.
class HandleInput final : public Input {
 public:
  HandleInput(HANDLE handle, bool owned)
      : handle_(handle), owned_(owned), source_(handle), start_(file_position(handle)) {}
  HandleInput(const HandleInput&) = delete;
  HandleInput& operator=(const HandleInput&) = delete;
  ~HandleInput() override {
    if (owned_) ::CloseHandle(handle_);
  }

  ByteSource& stream() override { return source_; }
  PositionedSource* file() override { return nullptr; }
  void leave_after(std::uint64_t used) override {
    if (!start_) return;
    LARGE_INTEGER position = *start_;
    position.QuadPart += static_cast<LONGLONG>(used);
    ::SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN);
  }

 private:
  HANDLE handle_;
  bool owned_;
  HandleSource source_;
  std::optional<LARGE_INTEGER> start_;
};

// Names are UTF-8 here and wide for the system, so that any name the
// command line can carry opens, whatever the code page.
class SystemInputs final : public InputOpener {
 public:
  OpenedInput open(std::string_view name) override {
    if (name == "-") {
      return {.input = std::make_unique<HandleInput>(::GetStdHandle(STD_INPUT_HANDLE), false)};
    }
    const HANDLE file = ::CreateFileW(wide(name).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {.input = nullptr, .error = last_error()};
    return {.input = std::make_unique<HandleInput>(file, true)};
  }
};

}  // namespace

void prepare_standard_streams() {
  // Nothing to set up: a write to a closed pipe already fails with an error,
  // and ReadFile and WriteFile know no text mode.
}

ByteSink& standard_output() {
  static HandleSink sink{::GetStdHandle(STD_OUTPUT_HANDLE)};
  return sink;
}

InputOpener& inputs() {
  static SystemInputs opener;
  return opener;
}

std::vector<std::string> arguments(int argc, char** argv) {
  // The C runtime's argv is in the ANSI code page, which cannot hold every
  // name; the wide command line can.
  int count = 0;
  LPWSTR* const wide_arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide_arguments == nullptr) return {argv + std::min(argc, 1), argv + argc};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8(wide_arguments[i]));
  ::LocalFree(wide_arguments);
  return arguments;
}

unsigned usable_cpus() {
  // The mask covers the processor group the process runs in.
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    return static_cast<unsigned>(std::popcount(process_mask));
  }
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  return std::max<unsigned>(1, system.dwNumberOfProcessors);
}

std::string describe_error(ErrorCode error) {
  const auto code = static_cast<DWORD>(error);
  // A reader that went away shows up as any of these, depending on the pipe
  // and the system; the C library's one name for it reads as on POSIX.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED) {
    return std::strerror(EPIPE);
  }
  char* buffer = nullptr;
  const DWORD size = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = size != 0 ? trim_message(std::string{buffer, size}) : std::string{};
  ::LocalFree(buffer);
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

void write_error_line(std::string_view message) {
  std::string line{message};
  line += "\r\n";
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  write_handle(error, chunk_size(error), line);
}

std::string_view pause_note() {
  return "As it ends, runavg runs the command interpreter's PAUSE, which writes its\n"
         "prompt to standard output and, when standard input is a console, waits for\n"
         "a key.\n";
}

void pause_console() {
  // Every letter already went out through WriteFile, so the prompt that the
  // command interpreter prints can only come after them. PAUSE takes its key
  // from standard input; from a file, that would be a byte that belongs to
  // whoever reads the file next, so the file is put back where it was.
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const std::optional<LARGE_INTEGER> before = file_position(input);
  static_cast<void>(std::system("PAUSE"));
  if (before) ::SetFilePointerEx(input, *before, nullptr, FILE_BEGIN);
}

}  // namespace runavg::platform
