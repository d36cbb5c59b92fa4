// The child process on Windows: CreateProcess with inherited handles. The
// descriptors in Streams are the C runtime's, as _open_osfhandle gives them.
// Peak memory is left at 0: wine does not report it for other processes.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "child_process.h"

namespace runavg::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::to_string(::GetLastError()));
}

// The descriptor still owns the handle, so it must not be closed separately.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A pipe with one end for the child to inherit and the other, as a
// descriptor, for the test.
struct Pipe {
  HANDLE child = nullptr;
  int test = -1;
};

// `child_reads` is true for the child's standard input: the child then gets the reading end and
// the test the writing end. Both ends are created inheritable, and the test's is then taken out of
// inheritance. If the child inherited the writing end of its own input, closing the test's end
// would not end that input.
Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  check(::CreatePipe(&read_end, &write_end, &inherit, 0) != 0, "CreatePipe");
  Pipe pipe;
  pipe.child = child_reads ? read_end : write_end;
  HANDLE test_end = child_reads ? write_end : read_end;
  ::SetHandleInformation(test_end, HANDLE_FLAG_INHERIT, 0);
  // From here the descriptor owns the handle, and closing it closes both. Binary mode keeps the
  // runtime from translating line ends, so the tests see the exact bytes.
  pipe.test = ::_open_osfhandle(reinterpret_cast<intptr_t>(test_end),
                                (child_reads ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
  check(pipe.test >= 0, "_open_osfhandle");
  return pipe;
}

// Writes all of `bytes`, at most 1 MiB a call; false when a write fails first.
bool write_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto size = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1 << 20));
    const int written = ::_write(fd, bytes.data(), size);
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The handle behind a caller's descriptor need not be inheritable. The copy is, and the
// constructor closes it after the start, while the original stays with the caller.
HANDLE inheritable_copy(int fd) {
  HANDLE copy = nullptr;
  check(::DuplicateHandle(::GetCurrentProcess(), handle_of(fd), ::GetCurrentProcess(), &copy, 0,
                          TRUE, DUPLICATE_SAME_ACCESS) != 0,
        "DuplicateHandle");
  return copy;
}

void close_fd(int& fd) {
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

std::string quoted(const std::string& argument) {
  // An empty argument needs quotes as well, or it would vanish from the command line. For example,
  // a b becomes "a b".
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Appends what the pipe behind `fd` holds now to `text`; false once it has
// ended. Anonymous pipes cannot be waited on with a time limit, so the
// callers poll.
bool read_available(int fd, std::string& text) {
  DWORD available = 0;
  // The peek fails once the writing end is closed and the pipe is drained, which is how the end is
  // noticed. Success with nothing available means that the writer is still there, and the result
  // is true with `text` unchanged.
  if (!::PeekNamedPipe(handle_of(fd), nullptr, 0, nullptr, &available, nullptr)) return false;
  while (available > 0) {
    char buffer[65536];
    // Asking for no more than the peek reported keeps _read from blocking. With 100000 bytes
    // available, the first read asks for 65536 and, if it gets them all, the next for 34464.
    const auto size = static_cast<unsigned>(std::min<DWORD>(available, sizeof buffer));
    const int got = ::_read(fd, buffer, size);
    if (got <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(got));
    available -= static_cast<DWORD>(got);
  }
  return true;
}

// The process handle of each child not yet waited for, by process id: the
// header holds only the id.
struct Process {
  pid_t id = -1;
  HANDLE handle = nullptr;
};

std::mutex processes_mutex;
std::vector<Process> processes;

// Gives null for a process that was never entered or has already been forgotten. The list keeps
// ownership, so a caller that closes the handle must also call forget_process.
HANDLE process_handle(pid_t id) {
  std::lock_guard lock(processes_mutex);
  for (const Process& process : processes) {
    if (process.id == id) return process.handle;
  }
  return nullptr;
}

void forget_process(pid_t id) {
  std::lock_guard lock(processes_mutex);
  std::erase_if(processes, [&](const Process& process) { return process.id == id; });
}

// Starts `application` with the given command line and standard handles.
// The command line goes to the wide call, so that arguments in UTF-8 reach
// the program whatever the code page, as a file's name from the shell would.
std::wstring wide(const std::string& utf8) {
  // The first call only measures. As the length is passed explicitly, no terminating null is
  // counted; the string supplies its own. Empty text measures 0 and gives an empty result.
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

// This process's environment with `changes` made, as a block for
// CreateProcessW: NAME=VALUE strings, each ended by a null, then a null.
std::wstring environment_block(const Environment& changes) {
  std::wstring block;
  const LPWCH inherited = ::GetEnvironmentStringsW();
  // An empty string ends the inherited block, so each step skips one entry and its null.
  for (const wchar_t* entry = inherited; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text{entry};
    const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
      const std::wstring prefix = wide(change.first) + L"=";
      // Windows ignores case in variable names, so a change to PATH must also replace Path. The
      // length is checked first because the comparison reads as many characters as the prefix has,
      // '=' included.
      return text.size() >= prefix.size() &&
             ::CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                                    static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
    });
    if (!changed) block.append(text).push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(inherited);
  for (const auto& [name, value] : changes) {
    if (value) block.append(wide(name + "=" + *value)).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

pid_t spawn(const char* application, const std::string& command_line, HANDLE in, HANDLE out,
            HANDLE err, const Environment& environment = {}) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started{};
  std::wstring wide_command_line = wide(command_line);
  const std::wstring wide_application = application ? wide(application) : std::wstring{};
  std::wstring block = environment_block(environment);
  check(::CreateProcessW(application ? wide_application.c_str() : nullptr, wide_command_line.data(),
                         nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
                         &startup, &started) != 0,
        "CreateProcess");
  ::CloseHandle(started.hThread);
  const auto id = static_cast<pid_t>(started.dwProcessId);
  std::lock_guard lock(processes_mutex);
  processes.push_back({id, started.hProcess});
  return id;
}

}  // namespace

Child::Child(const Streams& streams, const std::vector<std::string>& arguments,
             const Environment& environment) {
  Pipe in_pipe;
  Pipe out_pipe;
  if (streams.in < 0) in_pipe = make_pipe(true);
  if (streams.out < 0 && !streams.close_out) out_pipe = make_pipe(false);
  const Pipe err_pipe = make_pipe(false);
  HANDLE child_in = streams.in >= 0 ? inheritable_copy(streams.in) : in_pipe.child;
  HANDLE child_out = streams.close_out  ? nullptr
                     : streams.out >= 0 ? inheritable_copy(streams.out)
                                        : out_pipe.child;
  HANDLE child_err = err_pipe.child;
  std::string command_line = "runavg";
  for (const std::string& argument : arguments) {
    command_line += ' ';
    command_line += quoted(argument);
  }
  pid_ = spawn(RUNAVG_EXECUTABLE, command_line, child_in, child_out, child_err, environment);
  for (HANDLE handle : {child_in, child_out, child_err}) {
    if (handle != nullptr) ::CloseHandle(handle);
  }
  in_ = in_pipe.test;
  out_ = out_pipe.test;
  err_ = err_pipe.test;
}

Child::~Child() {
  if (pid_ > 0) {
    // A child not yet waited for is ended first, since wait has no time limit; wait then closes
    // the handle and removes the list entry.
    if (HANDLE process = process_handle(pid_)) {
      ::TerminateProcess(process, 1);
      ::WaitForSingleObject(process, INFINITE);
    }
    wait();
  }
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

void Child::write_input(std::string_view bytes) {
  write_bytes(in_, bytes);  // a failure means the child has stopped reading
}

void Child::close_input() { close_fd(in_); }

std::string Child::read_output_until(std::string_view wanted, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (out_text_.find(wanted) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    const std::size_t before = out_text_.size();
    if (!read_available(out_, out_text_)) break;
    // Sleeps only when nothing new arrived, so a steady stream of output is read without delay.
    if (out_text_.size() == before) ::Sleep(1);
  }
  return out_text_;
}

Finished Child::finish() {
  Finished finished;
  // A stream without a pipe counts as already ended. The others are polled in turn, because
  // draining one to its end first could leave the child stuck on the other once it is full.
  bool out_open = out_ >= 0;
  bool err_open = err_ >= 0;
  while (out_open || err_open) {
    const std::size_t before = out_text_.size() + finished.err.size();
    if (out_open) out_open = read_available(out_, out_text_);
    if (err_open) err_open = read_available(err_, finished.err);
    if (out_text_.size() + finished.err.size() == before) ::Sleep(1);
  }
  finished.out = out_text_;
  finished.exit = wait();
  return finished;
}

Exit Child::wait() {
  Exit exit;
  HANDLE process = process_handle(pid_);
  ::WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  // The signal stays 0 on Windows. A crash shows in the status instead: an access violation,
  // 0xC0000005, becomes -1073741819 as an int.
  if (::GetExitCodeProcess(process, &status)) exit.status = static_cast<int>(status);
  ::CloseHandle(process);
  forget_process(pid_);
  pid_ = -1;
  return exit;
}

int temporary_input(std::string_view bytes) {
  char directory[MAX_PATH];
  char path[MAX_PATH];
  check(::GetTempPathA(MAX_PATH, directory) != 0, "GetTempPath");
  check(::GetTempFileNameA(directory, "rav", 0, path) != 0, "GetTempFileName");
  HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  check(file != INVALID_HANDLE_VALUE, "CreateFile");
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  check(fd >= 0, "_open_osfhandle");
  check(write_bytes(fd, bytes), "write");
  ::_lseek(fd, 0, SEEK_SET);
  return fd;
}

long long file_offset(int fd) { return ::_lseeki64(fd, 0, SEEK_CUR); }

void close_file(int fd) { ::_close(fd); }

Finished run_with_unread_output(std::string_view input) {
  Pipe output = make_pipe(false);
  // With the reading end closed before the start, the child's writes to standard output fail from
  // the first one on.
  close_fd(output.test);
  // Streams takes descriptors, so the pipe's handle is wrapped in one, which then owns it. The
  // constructor duplicates it for the child, and this one can be closed right after.
  const int out =
      ::_open_osfhandle(reinterpret_cast<intptr_t>(output.child), _O_WRONLY | _O_BINARY);
  check(out >= 0, "_open_osfhandle");
  Streams streams;
  streams.out = out;
  Child child(streams);
  ::_close(out);
  child.write_input(input);
  child.close_input();
  return child.finish();
}

const std::string& closing_output() {
  // Whatever this system's PAUSE prints, in its language, with its input
  // at its end as the program's is when it pauses.
  static const std::string prompt = [] {
    Pipe in = make_pipe(true);
    Pipe out = make_pipe(false);
    // With the writing end closed, PAUSE finds its input at its end and does not wait for a key.
    close_fd(in.test);
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    const pid_t id = spawn(nullptr, "cmd.exe /c PAUSE", in.child, out.child, error);
    ::CloseHandle(in.child);
    ::CloseHandle(out.child);
    std::string text;
    while (read_available(out.test, text)) ::Sleep(1);
    // spawn enters this process in the list as well, but no Child owns it, so its handle is closed
    // and its entry removed by hand.
    HANDLE process = process_handle(id);
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
    forget_process(id);
    close_fd(out.test);
    return text;
  }();
  return prompt;
}

std::string error_line(std::string_view message) { return std::string{message} + "\r\n"; }

std::string text_lines(std::string_view text) {
  std::string lines;
  for (const char c : text) {
    // "a\nb\n" becomes "a\r\nb\r\n". Text that already has "\r\n" would get a second '\r', so
    // callers pass plain '\n'.
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

}  // namespace runavg::testing
