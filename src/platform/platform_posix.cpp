// The platform layer on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cpu_quota.h"
#include "platform.h"

namespace runavg::platform {
namespace {

constexpr std::string_view kPausePrompt = "Press any key to continue . . . ";

// Waits until `fd` is ready, for a descriptor left non-blocking by whoever
// opened it.
void wait_ready(int fd, short events) {
  pollfd ready{.fd = fd, .events = events, .revents = 0};
  while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
}

ErrorCode write_fd(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_ready(fd, POLLOUT);
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  ReadResult read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got >= 0) return {.size = static_cast<std::size_t>(got)};
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_ready(fd_, POLLIN);
      } else if (errno != EINTR) {
        return {.error = errno};
      }
    }
  }

 private:
  int fd_;
};

class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  ErrorCode write_all(std::span<const char> bytes) override { return write_fd(fd_, bytes); }

 private:
  int fd_;
};

// A fault on a mapped file's bytes raises SIGBUS. While a thread works on
// lent bytes under a guard, the handler takes a fault in the guarded range
// back to the guard, which reports it as a read error; any other SIGBUS goes
// where it would have gone without the handler.
struct FaultGuard {
  sigjmp_buf return_to;
  const char* begin;
  const char* end;
};

thread_local FaultGuard* active_guard = nullptr;
struct sigaction previous_bus_action;

extern "C" void return_to_guard(int signal_number, siginfo_t* info, void* context) {
  FaultGuard* const guard = active_guard;
  const auto* const at = static_cast<const char*>(info->si_addr);
  // A signal some process sent (si_code <= 0) says nothing of the mapping.
  if (guard != nullptr && info->si_code > 0 && at >= guard->begin && at < guard->end) {
    siglongjmp(guard->return_to, 1);
  }
  const struct sigaction& previous = previous_bus_action;
  const bool sent = info->si_code <= 0;
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal_number, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal_number);
  } else if (sent && previous.sa_handler == SIG_IGN) {
    // Ignored, as it would have been; the handler stays for later faults.
  } else if (sent) {
    // The default action, now: a sent signal does not come again.
    ::signal(SIGBUS, SIG_DFL);
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    ::raise(SIGBUS);
  } else {
    // The faulting access runs again, now under the disposition it had
    // (the system ends the process on a fault even where SIGBUS is ignored).
    ::sigaction(SIGBUS, &previous, nullptr);
  }
}

void install_fault_handler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = return_to_guard;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_bus_action);
  });
}

// Unmapping a file that many threads read waits for every CPU they ran on to
// drop its mappings, which takes milliseconds on a busy machine; the exit of
// the process drops them at less cost. So a mapping no longer used is kept
// until the next one is made, and the last one is left to the exit.
void retire(char* region, std::size_t size) {
  static std::mutex lock;
  static std::pair<char*, std::size_t> retired{nullptr, 0};
  const std::lock_guard<std::mutex> held(lock);
  if (retired.first != nullptr) ::munmap(retired.first, retired.second);
  retired = {region, size};
}

// The bytes of a regular file from `base` on, mapped read-only.
class FileMapping final : public MappedFile {
 public:
  // Null where the system will not map the file.
  static std::unique_ptr<FileMapping> map(int fd, off_t base, std::uint64_t size) {
    const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
    if (size == 0 || page <= 0) return nullptr;
    const off_t start = base / page * page;
    const std::uint64_t length = size + static_cast<std::uint64_t>(base - start);
    if (length > std::numeric_limits<std::size_t>::max()) return nullptr;
    install_fault_handler();
    retire(nullptr, 0);
    void* const region =
        ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, fd, start);
    if (region == MAP_FAILED) return nullptr;
    return std::unique_ptr<FileMapping>(new FileMapping(fd, base, size, static_cast<char*>(region),
                                                        static_cast<std::size_t>(length)));
  }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping() override { retire(region_, region_size_); }

  ReadResult lend(std::uint64_t offset, std::size_t size, std::span<const char>& piece) override {
    const std::uint64_t start = std::min(offset, size_);
    piece = {bytes_ + start,
             static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - start))};
    return {.size = piece.size()};
  }

  ErrorCode guard(void (*work)(void*), void* context) override {
    FaultGuard guard{.return_to = {}, .begin = region_, .end = region_ + region_size_};
    FaultGuard* const outer = active_guard;
    if (sigsetjmp(guard.return_to, 1) != 0) {
      active_guard = outer;
      return fault_error();
    }
    active_guard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    try {
      work(context);
    } catch (...) {
      // The guard's frame is about to go: no fault may come back to it.
      active_guard = outer;
      throw;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    active_guard = outer;
    return 0;
  }

  bool shrank() const override {
    struct stat status {};
    return ::fstat(fd_, &status) == 0 &&
           static_cast<std::uint64_t>(std::max<off_t>(status.st_size - base_, 0)) < size_;
  }

 private:
  FileMapping(int fd, off_t base, std::uint64_t size, char* region, std::size_t region_size)
      : fd_(fd),
        base_(base),
        size_(size),
        region_(region),
        region_size_(region_size),
        bytes_(region + (region_size - size)) {}

  // Past the file's end, the file shrank; within it, the disk failed.
  ErrorCode fault_error() const { return shrank() ? kFileShrank : EIO; }

  int fd_;
  off_t base_;
  std::uint64_t size_;
  char* region_;
  std::size_t region_size_;
  const char* bytes_;
};

// Files smaller than this are read: mapping and unmapping one costs more
// than copying it.
constexpr std::uint64_t kSmallestMapped = std::uint64_t{1} << 16;

// A regular file read with pread, which leaves the descriptor's offset alone
// and so lets threads read at once, and mapped, when first asked for, where
// it is large enough and the system lets it be. Offsets count from `base`,
// where the descriptor stood when the run began.
class PositionedFile final : public PositionedSource {
 public:
  PositionedFile(int fd, off_t base, std::uint64_t size) : fd_(fd), base_(base), size_(size) {}

  std::uint64_t size() const override { return size_; }
  off_t base() const { return base_; }
  MappedFile* mapped() override {
    std::call_once(mapping_made_, [this] {
      if (size_ >= kSmallestMapped) mapping_ = FileMapping::map(fd_, base_, size_);
    });
    return mapping_.get();
  }

  ReadResult read_at(std::uint64_t offset, std::span<char> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  base_ + static_cast<off_t>(offset + done));
      if (got > 0) {
        done += static_cast<std::size_t>(got);
      } else if (got == 0) {
        break;
      } else if (errno != EINTR) {
        // The bytes before the failure are kept; the next read meets it.
        if (done != 0) break;
        return {.size = 0, .error = errno};
      }
    }
    return {.size = done};
  }

 private:
  int fd_;
  off_t base_;
  std::uint64_t size_;
  std::once_flag mapping_made_;
  std::unique_ptr<FileMapping> mapping_;
};

std::unique_ptr<PositionedFile> open_input_file(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  const off_t base = ::lseek(fd, 0, SEEK_CUR);
  if (base < 0) return nullptr;
  const off_t rest = status.st_size > base ? status.st_size - base : 0;
  return std::make_unique<PositionedFile>(fd, base, static_cast<std::uint64_t>(rest));
}

// An open descriptor as an input of the run: standard input, which stays
// open, or a named file, which is closed with it.
class DescriptorInput final : public Input {
 public:
  DescriptorInput(int fd, bool owned)
      : fd_(fd), owned_(owned), source_(fd), file_(open_input_file(fd)) {}
  DescriptorInput(const DescriptorInput&) = delete;
  DescriptorInput& operator=(const DescriptorInput&) = delete;
  ~DescriptorInput() override {
    if (owned_) ::close(fd_);
  }

  ByteSource& stream() override { return source_; }
  PositionedSource* file() override { return file_.get(); }
  void leave_after(std::uint64_t used) override {
    if (file_) ::lseek(fd_, file_->base() + static_cast<off_t>(used), SEEK_SET);
  }

 private:
  int fd_;
  bool owned_;
  DescriptorSource source_;
  std::unique_ptr<PositionedFile> file_;
};

class SystemInputs final : public InputOpener {
 public:
  OpenedInput open(std::string_view name) override {
    if (name == "-") return {.input = std::make_unique<DescriptorInput>(STDIN_FILENO, false)};
    const std::string path{name};
    int fd = -1;
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {.input = nullptr, .error = errno};
    return {.input = std::make_unique<DescriptorInput>(fd, true)};
  }
};

// The terminal settings of the pause: the user's, to put back whenever the
// process stops or a signal ends it, and those it waits in.
termios saved_terminal;
termios raw_terminal;

void unblock_signal(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

extern "C" void restore_terminal_and_reraise(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  ::signal(signal_number, SIG_DFL);
  unblock_signal(signal_number);
  ::raise(signal_number);
}

void install_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

// Ctrl-Z: the shell gets the terminal back in the user's settings while the
// process is stopped; once continued, the wait goes on in its own settings.
extern "C" void stop_with_terminal_restored(int) {
  const int saved_errno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  ::signal(SIGTSTP, SIG_DFL);
  unblock_signal(SIGTSTP);
  ::raise(SIGTSTP);  // returns once the process is continued
  install_handler(SIGTSTP, stop_with_terminal_restored);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
  errno = saved_errno;
}

// The signals that end the process, and Ctrl-Z's.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Holds the handled signals off for its lifetime.
class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kHandledSignals) sigaddset(&set, signal_number);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  ~BlockedSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// The terminal in the pause's settings, no echo and no line editing, for the
// object's lifetime, with handlers that give the user's settings back
// whenever the process stops or a signal ends it. A signal the process
// ignores stays ignored. The handled signals are held off while handlers and
// settings change, so that none comes in between: a Ctrl-Z handled after the
// settings went back would set the raw ones again once continued.
class RawTerminal {
 public:
  explicit RawTerminal(const termios& cooked) {
    saved_terminal = cooked;
    raw_terminal = cooked;
    raw_terminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw_terminal.c_cc[VMIN] = 1;
    raw_terminal.c_cc[VTIME] = 0;
    const BlockedSignals blocked;
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
      const int signal_number = kHandledSignals[i];
      ::sigaction(signal_number, nullptr, &previous_[i]);
      if (previous_[i].sa_handler == SIG_IGN) continue;
      install_handler(signal_number, signal_number == SIGTSTP ? stop_with_terminal_restored
                                                              : restore_terminal_and_reraise);
    }
    raw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal) == 0;
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal() {
    const BlockedSignals blocked;
    if (raw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
      ::sigaction(kHandledSignals[i], &previous_[i], nullptr);
    }
  }

  bool raw() const { return raw_; }

 private:
  struct sigaction previous_[std::size(kHandledSignals)];
  bool raw_ = false;
};

// Shows the prompt and reads one key press from the terminal on standard
// input, without echo and without waiting for a line end, then puts the
// settings back. Echo goes off before the prompt shows, so that a key pressed
// as soon as it appears is not echoed. False if the prompt could not be shown.
bool prompt_and_wait_for_key(const termios& cooked) {
  const RawTerminal terminal{cooked};
  if (!terminal.raw() || write_fd(STDOUT_FILENO, kPausePrompt) != 0) return false;
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // A key such as an arrow sends several bytes; the rest must not reach the shell.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  return true;
}

unsigned hardware_threads() {
  const unsigned threads = std::thread::hardware_concurrency();
  return threads == 0 ? 1 : threads;
}

#ifdef __linux__
// The CPUs in the process's affinity mask. The mask is sized at run time and
// grows until the kernel accepts it, so that machines with more CPUs than a
// cpu_set_t holds are counted too.
unsigned affinity_cpus() {
  struct FreeSet {
    void operator()(cpu_set_t* set) const { CPU_FREE(set); }
  };
  for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 24); cpus *= 2) {
    const std::unique_ptr<cpu_set_t, FreeSet> set{CPU_ALLOC(cpus)};
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    if (::sched_getaffinity(0, size, set.get()) == 0) {
      const int count = CPU_COUNT_S(size, set.get());
      return count > 0 ? static_cast<unsigned>(count) : hardware_threads();
    }
    if (errno != EINVAL) break;
  }
  return hardware_threads();
}

// A small text file whole, read with read(2): a file stream would link the
// locale machinery in, three times the program's size, with its symbols for
// the dynamic linker to bind at every start.
std::optional<std::string> read_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text{std::in_place};
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got > 0) {
      text->append(buffer.data(), static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      text.reset();
      break;
    }
  }
  ::close(fd);
  return text;
}
#else
unsigned affinity_cpus() { return hardware_threads(); }

// No control groups outside Linux.
std::optional<std::string> read_text(const std::string&) { return std::nullopt; }
#endif

// A larger pipe buffer lets the writer at the other end run further ahead,
// so fewer reads and wake-ups carry the same bytes; where the system refuses
// (or has no such request), the pipe stays as it is.
void enlarge_pipe(int fd) {
#ifdef F_SETPIPE_SZ
  constexpr int kPipeSize = 1 << 20;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
#else
  (void)fd;
#endif
}

}  // namespace

void prepare_standard_streams() {
  // A closed pipe and the file size limit then fail the write with EPIPE or
  // EFBIG, which is reported, rather than end the process without a word.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  enlarge_pipe(STDIN_FILENO);
  enlarge_pipe(STDOUT_FILENO);
}

ByteSink& standard_output() {
  static DescriptorSink sink{STDOUT_FILENO};
  return sink;
}

InputOpener& inputs() {
  static SystemInputs opener;
  return opener;
}

std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::vector<std::string> expand_wildcards(std::vector<std::string> operands) { return operands; }


unsigned usable_cpus() { return usable_cpu_count(affinity_cpus(), cgroup_cpu_limit(read_text)); }

std::string describe_error(ErrorCode error) {
  if (error == kFileShrank) return "the file shrank while it was read";
  return std::strerror(error);
}

ErrorCode write_text(std::string_view text) { return standard_output().write_all(text); }

void write_error_line(std::string_view message) {
  std::string line{message};
  line += '\n';
  write_fd(STDERR_FILENO, line);
}

std::string_view pause_note() {
  return "When standard input and output are both a terminal, runavg waits for a key\n"
         "press before it ends.\n";
}

void pause_console() {
  termios cooked{};
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return;
  if (::tcgetattr(STDIN_FILENO, &cooked) != 0) return;
  if (prompt_and_wait_for_key(cooked)) write_fd(STDOUT_FILENO, std::string_view{"\n"});
}

}  // namespace runavg::platform
