// The platform layer on Windows: ReadFile and WriteFile on the standard
// handles, so no C runtime buffering or text-mode translation stands between
// the bytes and the program.
#include <windows.h>
#include <emmintrin.h>
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fault_guard_windows.h"
#include "platform.h"
#include "platform_windows.h"

namespace runavg::platform {
namespace {

// Consoles before Windows 8 fail reads and writes of more than about 32 KiB.
constexpr DWORD kConsoleChunk = DWORD{1} << 14;
// Far more than the stream driver asks for; keeps each count within a DWORD.
constexpr DWORD kFileChunk = DWORD{1} << 24;

// Ctrl-Z: the end of a text, wherever it stands, as the C runtime's text
// mode reads a console, a file or a pipe. Nothing after it is read.
constexpr char kEndOfFile = '\x1a';

// How many of `bytes` come before the end of the text. Every read is searched
// whole, so this looks at 16 bytes a time with SSE2, which the build takes
// for granted: the C runtime's memchr goes a byte at a time on some systems.
std::size_t before_end_of_file(std::span<const char> bytes) {
  const __m128i end_of_file = _mm_set1_epi8(kEndOfFile);
  std::size_t at = 0;
  for (; at + 16 <= bytes.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, end_of_file)));
    if (found != 0) return at + static_cast<std::size_t>(std::countr_zero(found));
  }
  const auto rest = bytes.subspan(at);
  return at +
         static_cast<std::size_t>(std::find(rest.begin(), rest.end(), kEndOfFile) - rest.begin());
}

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
  // `ended` keeps whether a Ctrl-Z has been read; standard input's outlives
  // the source (SystemInputs).
  HandleSource(HANDLE handle, bool& ended)
      : handle_(handle), chunk_(chunk_size(handle)), ended_(ended) {}
  HandleSource(const HandleSource&) = delete;
  HandleSource& operator=(const HandleSource&) = delete;

  ReadResult read(std::span<char> buffer) override {
    if (ended_) return {};
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), chunk_));
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer.data(), size, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      // The writing end of a pipe was closed: the input is complete.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
      return {.error = last_error()};
    }
    // What follows a Ctrl-Z in the same read (in a console, the rest of its
    // line) is dropped.
    const std::size_t text = before_end_of_file({buffer.data(), got});
    ended_ = text < got;
    return {.size = text};
  }

 private:
  HANDLE handle_;
  DWORD chunk_;
  bool& ended_;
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
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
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

// Each thread waits for its own positioned reads on an event of its own.
HANDLE thread_event() {
  struct Event {
    HANDLE handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() {
      if (handle != nullptr) ::CloseHandle(handle);
    }
  };
  thread_local const Event event;
  return event.handle;
}

// Files smaller than this are read: mapping one costs more than copying it.
constexpr std::uint64_t kSmallestMapped = std::uint64_t{1} << 16;
// A 32-bit process has 2 GiB of addresses; a larger view would leave too few
// for the rest of the run, so a larger file is read.
constexpr std::uint64_t kLargestMapped = std::uint64_t{512} << 20;

// The bytes of a disk file from `base` on, in a read-only view. Lent bytes
// end at a Ctrl-Z, as a read does. An I/O error on the view's pages raises an
// in-page error, which the guard turns into the read's error; the file cannot
// be cut short while the view exists, except by a system that ignores that,
// as wine's host may, where it gives kFileShrank.
class FileView final : public MappedFile {
 public:
  // Null where the system will not map the file.
  static std::unique_ptr<FileView> map(HANDLE file, std::uint64_t base, std::uint64_t size) {
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const std::uint64_t granularity = std::max<DWORD>(system.dwAllocationGranularity, 1);
    const std::uint64_t start = base / granularity * granularity;
    const std::uint64_t length = size + (base - start);
    if (size == 0 || length > std::numeric_limits<SIZE_T>::max()) return nullptr;
    const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return nullptr;
    void* const view = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                                       static_cast<DWORD>(start), static_cast<SIZE_T>(length));
    // The view keeps the mapping open.
    ::CloseHandle(mapping);
    if (view == nullptr) return nullptr;
    return std::unique_ptr<FileView>(new FileView(file, base, size, static_cast<const char*>(view),
                                                  static_cast<std::size_t>(length)));
  }
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView() override { ::UnmapViewOfFile(view_); }

  ReadResult lend(std::uint64_t offset, std::size_t size, std::span<const char>& piece) override {
    const std::uint64_t start = std::min(offset, size_);
    piece = {bytes_ + start,
             static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - start))};
    piece = piece.first(before_end_of_file(piece));
    return {.size = piece.size()};
  }

  ErrorCode guard(void (*work)(void*), void* context) override {
    const DWORD status = run_guarded(view_, view_ + view_size_, work, context);
    if (status == 0) return 0;
    if (shrank()) return kFileShrank;
    const ULONG error = ::RtlNtStatusToDosError(static_cast<NTSTATUS>(status));
    return static_cast<ErrorCode>(error != ERROR_SUCCESS ? error : ERROR_READ_FAULT);
  }

  bool shrank() const override {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(file_, &size) &&
           static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0)) < base_ + size_;
  }

 private:
  FileView(HANDLE file, std::uint64_t base, std::uint64_t size, const char* view,
           std::size_t view_size)
      : file_(file),
        base_(base),
        size_(size),
        view_(view),
        view_size_(view_size),
        bytes_(view + (view_size - size)) {}

  HANDLE file_;
  std::uint64_t base_;
  std::uint64_t size_;
  const char* view_;
  std::size_t view_size_;
  const char* bytes_;
};

// A disk file that threads read at once, each at its own offsets, which
// count from `base`, where the handle stood when the run began. The reads
// go through a second handle on the file, opened for overlapped I/O: a
// synchronous handle lets one read through at a time and moves its file
// pointer with every read, an overlapped one does neither. Where the file
// cannot be opened again the reads share the first handle, whose pointer
// leave_after sets in the end. A read ends at a Ctrl-Z, as at the file's end.
class HandleFile final : public PositionedSource {
 public:
  HandleFile(HANDLE handle, std::uint64_t base, std::uint64_t size)
      : handle_(handle), base_(base), size_(size) {}
  HandleFile(const HandleFile&) = delete;
  HandleFile& operator=(const HandleFile&) = delete;
  ~HandleFile() override {
    if (overlapped_ != INVALID_HANDLE_VALUE) ::CloseHandle(overlapped_);
  }

  std::uint64_t size() const override { return size_; }

  MappedFile* mapped() override {
    std::call_once(mapping_made_, [this] {
      if (size_ >= kSmallestMapped && size_ <= kLargestMapped && fault_guard_available()) {
        view_ = FileView::map(handle_, base_, size_);
      }
    });
    return view_.get();
  }

  ReadResult read_at(std::uint64_t offset, std::span<char> buffer) override {
    // Opened at the first read: most files are read on one thread and never
    // need it.
    std::call_once(reopen_, [this] {
      overlapped_ = ::ReOpenFile(handle_, GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_FLAG_OVERLAPPED);
    });
    std::size_t done = 0;
    while (done < buffer.size()) {
      const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, kFileChunk));
      const ReadResult read = read_once(base_ + offset + done, buffer.data() + done, size);
      if (read.error != 0) {
        // The bytes before the failure are kept; the next read meets it.
        if (done != 0) break;
        return {.size = 0, .error = read.error};
      }
      const std::size_t text = before_end_of_file({buffer.data() + done, read.size});
      done += text;
      if (read.size == 0 || text < read.size) break;
    }
    return {.size = done};
  }

 private:
  ReadResult read_once(std::uint64_t position, char* bytes, DWORD size) {
    const bool overlapped = overlapped_ != INVALID_HANDLE_VALUE;
    const HANDLE handle = overlapped ? overlapped_ : handle_;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    if (overlapped) {
      at.hEvent = thread_event();
      if (at.hEvent == nullptr) return {.error = last_error()};
    }
    DWORD got = 0;
    bool done = ::ReadFile(handle, bytes, size, overlapped ? nullptr : &got, &at) != 0;
    if (overlapped && (done || ::GetLastError() == ERROR_IO_PENDING)) {
      done = ::GetOverlappedResult(handle, &at, &got, TRUE) != 0;
    }
    if (done) return {.size = got};
    if (::GetLastError() == ERROR_HANDLE_EOF) return {};
    return {.error = last_error()};
  }

  HANDLE handle_;
  std::uint64_t base_;
  std::uint64_t size_;
  std::once_flag reopen_;
  HANDLE overlapped_ = INVALID_HANDLE_VALUE;
  std::once_flag mapping_made_;
  std::unique_ptr<FileView> view_;
};

// The handle as a file for positioned reads, if it is a disk file other than
// a directory that stands at `start`. Wine gives no information on a handle
// made from a Unix descriptor, such as a shell's redirection, but its size.
std::unique_ptr<HandleFile> open_disk_file(HANDLE handle, std::optional<LARGE_INTEGER> start) {
  LARGE_INTEGER size{};
  BY_HANDLE_FILE_INFORMATION information{};
  if (!start || start->QuadPart < 0 || !::GetFileSizeEx(handle, &size) ||
      (::GetFileInformationByHandle(handle, &information) &&
       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    return nullptr;
  }
  const auto base = static_cast<std::uint64_t>(start->QuadPart);
  const auto end = static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0));
  return std::make_unique<HandleFile>(handle, base, end > base ? end - base : 0);
}

// An open handle as an input of the run: standard input, which stays open,
// or a named file, which is closed with it. `ended`, where given, keeps
// whether a Ctrl-Z has ended the input beyond this object's life.
class HandleInput final : public Input {
 public:
  HandleInput(HANDLE handle, bool owned, bool* ended = nullptr)
      : handle_(handle),
        owned_(owned),
        ended_(ended != nullptr ? *ended : own_end_),
        source_(handle, ended_),
        start_(file_position(handle)),
        // Once ended, nothing more is read, on any thread.
        file_(ended_ ? nullptr : open_disk_file(handle, start_)) {}
  HandleInput(const HandleInput&) = delete;
  HandleInput& operator=(const HandleInput&) = delete;
  ~HandleInput() override {
    if (owned_) ::CloseHandle(handle_);
  }

  ByteSource& stream() override { return source_; }
  PositionedSource* file() override { return file_.get(); }
  void leave_after(std::uint64_t used) override {
    if (!start_) return;
    LARGE_INTEGER position = *start_;
    position.QuadPart += static_cast<LONGLONG>(used);
    ::SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN);
  }

 private:
  HANDLE handle_;
  bool owned_;
  bool own_end_ = false;
  bool& ended_;
  HandleSource source_;
  std::optional<LARGE_INTEGER> start_;
  std::unique_ptr<HandleFile> file_;
};

// Where a path's last part starts: after its last separator, or after a
// drive's colon ("C:*.txt" stands in that drive's current folder).
std::size_t last_part(std::wstring_view path) {
  const std::size_t at = path.find_last_of(L"\\/:");
  return at == std::wstring_view::npos ? 0 : at + 1;
}

// Only the last part is matched, as FindFirstFileW matches; the "?" of a
// "\\?\" prefix is no wildcard.
bool has_wildcard(std::wstring_view path) {
  return path.find_first_of(L"*?", last_part(path)) != std::wstring_view::npos;
}

struct Matches {
  std::vector<std::wstring> names;  // sorted, without the folder part
  DWORD error = ERROR_SUCCESS;      // why there are none
};

// The names in the pattern's folder that its last part matches, but . and
// .. (".*" would take the folder itself and its parent).
Matches find_matches(const std::wstring& pattern) {
  Matches found;
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    found.error = static_cast<DWORD>(last_error());
    return found;
  }
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") found.names.emplace_back(name);
  } while (::FindNextFileW(search, &entry));
  const DWORD stopped = ::GetLastError();
  ::FindClose(search);
  // A folder that fails part of the way through gives no names rather
  // than some of them.
  if (stopped != ERROR_NO_MORE_FILES) {
    found.names.clear();
    found.error = stopped != ERROR_SUCCESS ? stopped : ERROR_GEN_FAILURE;
    return found;
  }
  if (found.names.empty()) found.error = ERROR_FILE_NOT_FOUND;
  // The system gives the names in the file system's order: NTFS sorts them,
  // FAT keeps the order they were made in and wine the host's. They are
  // sorted here by UTF-16 code unit with case folded, as NTFS lists a folder,
  // so that files read in the order `dir` shows them on NTFS, on every file
  // system and whatever the user's language; names that differ only in case
  // (a case-sensitive folder) follow by code unit.
  std::sort(found.names.begin(), found.names.end(),
            [](const std::wstring& a, const std::wstring& b) {
    const int folded = ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                              static_cast<int>(b.size()), TRUE);
    return folded != CSTR_EQUAL ? folded == CSTR_LESS_THAN : a < b;
  });
  return found;
}

// Names are UTF-8 here and wide for the system, so that any name the
// command line can carry opens, whatever the code page.
class SystemInputs final : public InputOpener {
 public:
  OpenedInput open(std::string_view name) override {
    if (name == "-") {
      const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
      // Only tests set another standard input; that one has not ended.
      if (input != standard_input_) {
        standard_input_ = input;
        standard_input_ended_ = false;
      }
      return {.input = std::make_unique<HandleInput>(input, false, &standard_input_ended_)};
    }
    const std::wstring path = wide(name);
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ErrorCode error = last_error();
      // A pattern left as it was typed matched nothing: why says more than
      // the complaint about * or ? in a name.
      if (has_wildcard(path)) {
        const Matches found = find_matches(path);
        if (found.names.empty()) error = static_cast<ErrorCode>(found.error);
      }
      return {.input = nullptr, .error = error};
    }
    return {.input = std::make_unique<HandleInput>(file, true)};
  }

 private:
  // A Ctrl-Z ends standard input for the rest of the process: naming "-"
  // again reads nothing, however a pipe's later writes fall.
  HANDLE standard_input_ = INVALID_HANDLE_VALUE;
  bool standard_input_ended_ = false;
};

}  // namespace

std::wstring trim_message(std::wstring text) {
  // The spaces and the full stops that end a system text, in the scripts
  // Windows speaks: ASCII's; the ideographic one of Chinese and Japanese
  // with its fullwidth, halfwidth, small and vertical forms; the Devanagari
  // danda; those of Arabic, Armenian, Syriac, Myanmar, Ethiopic, Khmer,
  // Mongolian and a few more. A question or exclamation mark stays.
  constexpr std::wstring_view kTrailing =
      L"\r\n\t \u00a0\u3000"
      L".\u3002\uff0e\uff61\ufe52\ufe12"
      L"\u0964\u0965\u06d4\u0589\u0701\u0702\u104b\u1362\u166e\u17d4\u1803\u1809"
      L"\u2e3c\ua4ff\ua60e\ua6f3";
  while (!text.empty() && kTrailing.find(text.back()) != std::wstring_view::npos) text.pop_back();
  return text;
}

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

std::vector<std::string> expand_wildcards(std::vector<std::string> operands) {
  std::vector<std::string> expanded;
  expanded.reserve(operands.size());
  for (std::string& operand : operands) {
    const std::wstring pattern = wide(operand);
    Matches found;
    // A file may be named with * or ? where the file system allows it, as
    // under wine: then the name is that file.
    if (has_wildcard(pattern) && ::GetFileAttributesW(pattern.c_str()) == INVALID_FILE_ATTRIBUTES) {
      found = find_matches(pattern);
    }
    if (found.names.empty()) {
      expanded.push_back(std::move(operand));
      continue;
    }
    const std::string folder = utf8(std::wstring_view{pattern}.substr(0, last_part(pattern)));
    for (const std::wstring& name : found.names) {
      // A file named - that a pattern found is that file, not standard input.
      expanded.push_back(folder.empty() && name == L"-" ? ".\\-" : folder + utf8(name));
    }
  }
  return expanded;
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
  if (error == kFileShrank) return "the file shrank while it was read";
  const auto code = static_cast<DWORD>(error);
  // A reader that went away shows up as any of these, depending on the pipe
  // and the system; the C library's one name for it reads as on POSIX.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED) {
    return std::strerror(EPIPE);
  }
  // In the wide text of the system's language, whatever the code page;
  // messages are UTF-8 until they are written.
  wchar_t* buffer = nullptr;
  const DWORD size = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = size != 0 ? utf8(trim_message(std::wstring{buffer, size})) : std::string{};
  ::LocalFree(buffer);
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

ErrorCode write_text(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return standard_output().write_all(lines);
}

void write_error_line(std::string_view message) {
  std::string line{message};
  line += "\r\n";
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!is_console(error)) {
    write_handle(error, chunk_size(error), line);
    return;
  }
  // A console shows bytes in its own code page; the wide call shows any text.
  const std::wstring text = wide(line);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), kConsoleChunk / 2));
    DWORD written = 0;
    if (!::WriteConsoleW(error, rest.data(), size, &written, nullptr) || written == 0) return;
    rest.remove_prefix(written);
  }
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
