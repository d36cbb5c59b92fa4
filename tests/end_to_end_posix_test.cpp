// The built program where only POSIX systems can put it: pseudo-terminals,
// /dev/full, a directory or nothing at all as a standard stream, and its
// peak memory as the system accounts it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "temporary_file.h"

namespace runavg::testing {
namespace {

constexpr std::string_view kPrompt = "Press any key to continue . . . ";

TEST(EndToEndErrors, StandardInputADirectory) {
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  Streams streams;
  streams.in = directory;
  Child child(streams);
  ::close(directory);
  const Finished run = child.finish();
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "runavg: cannot read standard input: Is a directory\n");
  EXPECT_EQ(run.exit.status, 1);
}

// Ctrl-Z ends a text only on Windows; here the byte is text that is not a number.
// Not on Windows, where the closing pause would wait for a key on the pipe.
TEST(EndToEndStreaming, ALongInputStillAnswersEachValueAndEndsAtTheTerminator) {
  // Read ahead with one thread scanning, and with three.
  for (const char* const threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("RUNAVG_THREADS=") + threads);
    Child child({}, {}, {{"RUNAVG_THREADS", threads}});
    // 1.5 MiB in one go, so that the run reads ahead.
    const std::string line = "        7\n";
    std::string input;
    while (input.size() < (std::size_t{3} << 19)) input += line;
    child.write_input(input);
    std::string letters(input.size() / line.size() - 1, 'B');
    EXPECT_EQ(child.read_output_until(letters, 60), letters);
    // Then one value at a time, each answered before the next is written.
    for (const std::string_view value : {"9 ", "1\n", "30\n", "-1\n"}) {
      child.write_input(value);
      letters += value == "9 " || value == "30\n" ? 'A' : 'B';
      EXPECT_EQ(child.read_output_until(letters, 60), letters);
    }
    // The terminator ends the run with the pipe still open and its writer
    // silent: the program must not wait for more input.
    const Exit exit = child.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.signal, 0);
  }
}

TEST(EndToEndCtrlZ, IsTextThatIsNotANumber) {
  for (const bool as_file : {false, true}) {
    const Finished run = run_program("1 2\x1a 9 -1", as_file);
    EXPECT_EQ(run.out, "A") << (as_file ? "file" : "pipe");
    EXPECT_EQ(run.err, "runavg: line 1: not an integer: \"\\x1a\"\n");
    EXPECT_EQ(run.exit.status, 1);
  }
}

Finished run_with_output(int out, bool close_out) {
  Streams streams;
  streams.out = out;
  streams.close_out = close_out;
  Child child(streams);
  child.write_input("1 2 3 -1");
  child.close_input();
  return child.finish();
}

// What the system says of a file named on the command line, and its name
// escaped where it could change what the terminal shows.
TEST(EndToEndErrors, NamedFilesThatCannotBeOpenedOrRead) {
  char folder_template[] = "/tmp/runavg-named-XXXXXX";
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string numbers = folder + "/numbers";
  {
    const int fd = ::open(numbers.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "1 2", 3), 3);
    ::close(fd);
  }
  struct Case {
    std::string operand;
    std::string message;
  };
  const Case cases[] = {
      {folder + "/missing",
       "runavg: cannot open " + folder + "/missing: No such file or directory"},
      {folder, "runavg: cannot read " + folder + ": Is a directory"},
      {folder + "/\x1b[2Jgone\n",
       "runavg: cannot open " + folder + "/\\x1b[2Jgone\\x0a: No such file or directory"},
  };
  for (const Case& c : cases) {
    Child child({}, {numbers, c.operand});
    child.close_input();
    const Finished run = child.finish();
    EXPECT_EQ(run.out, "A") << c.message;
    EXPECT_EQ(run.err, c.message + "\n");
    EXPECT_EQ(run.exit.status, 1) << c.message;
  }
  ::unlink(numbers.c_str());
  ::rmdir(folder.c_str());
}

TEST(EndToEndErrors, StandardOutputFull) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const Finished run = run_with_output(full, false);
  ::close(full);
  EXPECT_EQ(run.err, "runavg: cannot write standard output: No space left on device\n");
  EXPECT_EQ(run.exit.status, 1);
}

TEST(EndToEndErrors, StandardOutputClosed) {
  const Finished run = run_with_output(-1, true);
  EXPECT_EQ(run.err, "runavg: cannot write standard output: Bad file descriptor\n");
  EXPECT_EQ(run.exit.status, 1);
}

// Lowers this process's file size limit while it lives, for the children
// started meanwhile, which inherit it; nothing here writes a file meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit lowered{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// Output past the file size limit is refused by the system as a full disk
// is: the letters up to the limit, then the write's error, not death by
// SIGXFSZ.
TEST(EndToEndErrors, StandardOutputPastTheFileSizeLimit) {
  constexpr rlim_t kLimit = 4096;
  char path[] = "/tmp/runavg-output-XXXXXX";
  const int out = ::mkstemp(path);
  ASSERT_GE(out, 0);
  ::unlink(path);
  // The child gets the default action for SIGXFSZ, whatever this process had.
  ::signal(SIGXFSZ, SIG_DFL);
  std::string input = "0\n";
  for (int i = 0; i < 10000; ++i) input += "1\n";
  input += "-1\n";
  std::optional<Child> child;
  {
    const FileSizeLimit limit(kLimit);
    Streams streams;
    streams.out = out;
    child.emplace(streams);
  }
  std::thread writer([&] {
    child->write_input(input);
    child->close_input();
  });
  const Finished run = child->finish();
  writer.join();
  const off_t size = ::lseek(out, 0, SEEK_END);
  std::string written(static_cast<std::size_t>(std::max<off_t>(size, 0)), '\0');
  ASSERT_EQ(::pread(out, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
  ::close(out);
  EXPECT_EQ(run.exit.signal, 0);
  EXPECT_EQ(run.exit.status, 1);
  EXPECT_EQ(run.err, "runavg: cannot write standard output: File too large\n");
  EXPECT_EQ(written, std::string(kLimit, 'A'));
}

TEST(EndToEndMemory, StaysSmallOverTensOfMillionsOfValues) {
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  Streams streams;
  streams.out = null;
  Child child(streams);
  ::close(null);
  std::thread writer([&] {
    std::string block;
    for (int i = 0; i < 100000; ++i) block += std::to_string(i % 1000) + "\n";
    for (int round = 0; round < 300; ++round) child.write_input(block);  // 30 million values
    child.write_input("-1\n");
    child.close_input();
  });
  const Finished run = child.finish();
  writer.join();
  EXPECT_EQ(run.exit.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.exit.max_rss_kib, 16 * 1024);
}

// Runs the program on a terminal as a job-control shell runs a foreground
// job: a helper process leads a new session with the terminal as its
// controlling terminal, starts the program in a process group of its own and
// gives that group the terminal, so that the keys typed there send their
// signals to the program and a stop signal stops it. The helper reports the
// program's pid and then each change that waitpid(WUNTRACED) sees through a
// pipe, and ends when the program does.
class ForegroundJob {
 public:
  explicit ForegroundJob(int terminal) {
    int reports[2];
    if (::pipe2(reports, O_CLOEXEC) != 0) return;
    helper_ = ::fork();
    if (helper_ == 0) {
      ::close(reports[0]);
      run_helper(terminal, reports[1]);
    }
    ::close(reports[1]);
    reports_ = reports[0];
    if (helper_ < 0) return;
    pid_t pid = -1;
    if (read_report(&pid, sizeof pid, 10)) pid_ = pid;
  }
  ForegroundJob(const ForegroundJob&) = delete;
  ForegroundJob& operator=(const ForegroundJob&) = delete;
  ~ForegroundJob() {
    if (pid_ > 0 && !ended_) ::kill(pid_, SIGKILL);
    if (helper_ > 0) {
      if (!ended_) ::kill(helper_, SIGKILL);
      // The helper must be gone before another session can take the terminal.
      while (::waitpid(helper_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    if (reports_ >= 0) ::close(reports_);
  }

  pid_t pid() const { return pid_; }

  // The program's next wait status, or none if no change comes in time.
  std::optional<int> next_status(double seconds = 10) {
    int status = 0;
    if (!read_report(&status, sizeof status, seconds)) return std::nullopt;
    if (!WIFSTOPPED(status)) ended_ = true;
    return status;
  }

 private:
  [[noreturn]] static void run_helper(int terminal, int reports) {
    if (::setsid() < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(126);
    const rlimit no_core{0, 0};  // Ctrl-\ must leave no core file behind
    ::setrlimit(RLIMIT_CORE, &no_core);
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_IGN);  // taking the terminal from the background
      ::tcsetpgrp(terminal, ::getpid());
      for (const int signal_number :
           {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGCHLD}) {
        ::signal(signal_number, SIG_DFL);
      }
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(terminal, fd);
      char* const argv[] = {const_cast<char*>("runavg"), nullptr};
      ::execv(RUNAVG_EXECUTABLE, argv);
      ::_exit(127);
    }
    if (job < 0) ::_exit(126);
    ::setpgid(job, job);  // on both sides, as shells do, whichever runs first
    ::tcsetpgrp(terminal, job);
    if (::write(reports, &job, sizeof job) != sizeof job) ::_exit(126);
    for (;;) {
      int status = 0;
      if (::waitpid(job, &status, WUNTRACED) < 0) {
        if (errno == EINTR) continue;
        ::_exit(126);
      }
      if (::write(reports, &status, sizeof status) != sizeof status) ::_exit(126);
      if (!WIFSTOPPED(status)) ::_exit(0);
    }
  }

  bool read_report(void* into, std::size_t size, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{.fd = reports_, .events = POLLIN, .revents = 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
      return ::read(reports_, into, size) == static_cast<ssize_t>(size);
    }
  }

  pid_t helper_ = -1;
  pid_t pid_ = -1;
  int reports_ = -1;
  bool ended_ = false;
};

std::string describe_status(std::optional<int> status) {
  if (!status) return "no change in time";
  if (WIFEXITED(*status)) return "exited with " + std::to_string(WEXITSTATUS(*status));
  if (WIFSIGNALED(*status)) return "ended by signal " + std::to_string(WTERMSIG(*status));
  if (WIFSTOPPED(*status)) return "stopped by signal " + std::to_string(WSTOPSIG(*status));
  return "status " + std::to_string(*status);
}

// A pseudo-terminal standing in for a console; keeps the child's end open
// so that the test can read its settings after the child is gone.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }

  void type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the terminal shows until `wanted` appears or time runs out.
  std::string screen_until(std::string_view wanted, double seconds = 10, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (screen_.find(wanted, from) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd ready{.fd = master_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      screen_.append(buffer, static_cast<std::size_t>(got));
    }
    return screen_;
  }

  void expect_settings_unchanged() {
    termios after{};
    ASSERT_EQ(::tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before_.c_cc[VTIME]);
  }

  // Waits until the terminal is in (or out of) the settings of the pause:
  // no line editing and no echo.
  bool wait_for_raw_settings(bool raw, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      termios now{};
      if (::tcgetattr(slave_, &now) == 0 && ((now.c_lflag & (ICANON | ECHO)) == 0) == raw) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Streams both_terminal() const {
    Streams streams;
    streams.in = slave_;
    streams.out = slave_;
    return streams;
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  std::string screen_;
};

TEST_F(Console, PausesAfterTheLettersUntilOneKey) {
  Child child(both_terminal());
  type("1 2 -1\n");
  const std::string shown = screen_until(kPrompt);
  ASSERT_NE(shown.find(kPrompt), std::string::npos) << shown;
  // The typed line is echoed; the letters follow it, then the prompt.
  EXPECT_EQ(shown.substr(shown.size() - kPrompt.size() - 2), "AB" + std::string(kPrompt));
  type("x");  // one key, no Enter
  const Exit exit = child.wait();
  EXPECT_EQ(exit.status, 0);
  const std::string after = screen_until("\n", 2, shown.size()).substr(shown.size());
  EXPECT_EQ(after, "\r\n") << "the key is not echoed";
  expect_settings_unchanged();
}

TEST_F(Console, PausesAfterAFailureToo) {
  Child child(both_terminal());
  type("1 2 oops\n");
  ASSERT_NE(screen_until(kPrompt).find(kPrompt), std::string::npos);
  type(" ");
  const Finished run = child.finish();
  EXPECT_EQ(run.exit.status, 1);
  EXPECT_EQ(run.err, "runavg: line 1: not an integer: \"oops\"\n");
  expect_settings_unchanged();
}

TEST_F(Console, RestoresTheSettingsWhenASignalEndsThePause) {
  Child child(both_terminal());
  type("5 -1\n");
  ASSERT_NE(screen_until(kPrompt).find(kPrompt), std::string::npos);
  // Wait for the program to switch the terminal before signalling it.
  for (int i = 0; i < 200; ++i) {
    termios now{};
    ::tcgetattr(slave_, &now);
    if ((now.c_lflag & ICANON) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child.pid(), SIGTERM);
  const Exit exit = child.wait();
  EXPECT_EQ(exit.signal, SIGTERM);
  expect_settings_unchanged();
}

// Each signal that ends the process at the pause, sent as a user sends it:
// the key that the terminal turns into the signal, or kill.
TEST_F(Console, PutsTheSettingsBackWhenAnySignalEndsThePause) {
  struct Case {
    const char* name;
    int signal;
    std::string_view key;  // empty: sent by kill
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, "\x03"},
      {"Ctrl-\\", SIGQUIT, "\x1c"},
      {"kill -TERM", SIGTERM, ""},
      {"kill -HUP", SIGHUP, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &before_), 0);
    const std::size_t start = screen_.size();
    ForegroundJob job(slave_);
    ASSERT_GT(job.pid(), 0);
    type("5 -1\n");
    ASSERT_NE(screen_until(kPrompt, 10, start).find(kPrompt, start), std::string::npos);
    ASSERT_TRUE(wait_for_raw_settings(true));
    if (c.key.empty()) {
      ASSERT_EQ(::kill(job.pid(), c.signal), 0);
    } else {
      type(c.key);
    }
    const std::optional<int> status = job.next_status();
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal)
        << describe_status(status);
    expect_settings_unchanged();
  }
}

// Ctrl-Z at the pause under job control: the terminal is the shell's while
// the program is stopped; once continued, one key still ends the wait.
TEST_F(Console, GivesTheTerminalBackWhileStoppedAndWaitsForOneKeyAfterward) {
  ForegroundJob job(slave_);
  ASSERT_GT(job.pid(), 0);
  type("1 2 -1\n");
  const std::string shown = screen_until(kPrompt);
  ASSERT_NE(shown.find(kPrompt), std::string::npos) << shown;
  ASSERT_TRUE(wait_for_raw_settings(true));

  type("\x1a");  // Ctrl-Z
  std::optional<int> status = job.next_status();
  ASSERT_TRUE(status && WIFSTOPPED(*status) && WSTOPSIG(*status) == SIGTSTP)
      << describe_status(status);
  termios stopped{};
  ASSERT_EQ(::tcgetattr(slave_, &stopped), 0);
  EXPECT_NE(stopped.c_lflag & ICANON, 0U) << "line editing is back while stopped";
  EXPECT_NE(stopped.c_lflag & ECHO, 0U) << "echo is back while stopped";
  // As the shell does while the job is stopped: its own settings.
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &before_), 0);

  ASSERT_EQ(::kill(-job.pid(), SIGCONT), 0);
  EXPECT_TRUE(wait_for_raw_settings(true)) << "continued, the wait is in its own settings again";
  type("k");  // one key, no Enter
  status = job.next_status();
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe_status(status);
  const std::string after = screen_until("\n", 2, shown.size()).substr(shown.size());
  EXPECT_EQ(after, "\r\n") << "the key is not echoed";
  expect_settings_unchanged();
}

TEST_F(Console, NoPauseWhenOutputIsNotATerminal) {
  Streams streams;
  streams.in = slave_;
  Child child(streams);
  type("1 2 -1\n");
  const Finished run = child.finish();
  EXPECT_EQ(run.out, "AB");
  EXPECT_EQ(run.exit.status, 0);
}

TEST_F(Console, NoPauseWhenInputIsNotATerminal) {
  Streams streams;
  streams.out = slave_;
  Child child(streams);
  child.write_input("1 2 -1");
  child.close_input();
  const Exit exit = child.wait();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(screen_until(kPrompt, 0.5), "AB");
}

TEST_F(Console, NoPauseAfterHelp) {
  Child child(both_terminal(), {"--help"});
  const Exit exit = child.wait();
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(screen_until(kPrompt, 0.5).find(kPrompt), std::string::npos);
}

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kPage = 4096;
// Four threads; and AddressSanitizer, where the program is built with it,
// leaves SIGBUS to the program, as it is without a sanitizer.
const Environment kManyThreads = {
    {"RUNAVG_THREADS", "4"},
    {"ASAN_OPTIONS", std::string{std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : ""} +
                         ":handle_sigbus=0"}};

// Values separated by new lines, 3, 12, 3, 12, ..., over 40 MiB, then the
// terminator: four threads' chunks, each cut cleanly.
std::string spaced_values() {
  std::string text;
  text.reserve(40 * kMiB + 8);
  while (text.size() < 40 * kMiB) text += "3\n12\n";
  return text + "-1\n";
}

// What one thread writes on the first `size` bytes of `text`, and its message.
Finished single_thread_run(const std::string& text, std::size_t size) {
  return run_program(std::string_view{text}.substr(0, size), false, {{"RUNAVG_THREADS", "1"}});
}

// Whether a signal sent to the process waits for a thread to take it.
bool signal_pending(pid_t pid, int signal_number) {
  std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("ShdPnd:")) continue;
    unsigned long long mask = 0;
    std::istringstream{line.substr(7)} >> std::hex >> mask;
    return (mask >> (signal_number - 1) & 1) != 0;
  }
  return false;
}

std::string shrank_message(const std::string& path) {
  return "runavg: cannot read " + path + ": the file shrank while it was read\n";
}

// A file cut short while a run on many threads reads it, with standard
// output a pipe the test stops reading, so that the run waits to write long
// before it reaches the cut. Values glued together by their signs make one
// chunk of the whole file, which hands the run to one thread at once; the
// cut, on a page, leaves a sign alone at the new end. The run writes the
// letters one thread gives on the bytes before the cut, then says why it
// stopped.
TEST(EndToEndManyThreads, AFileCutShortWhileTheOutputIsHeldGivesTheLettersBeforeTheCut) {
  std::string glued = "5";
  glued.reserve(40 * kMiB + 16);
  while (glued.size() < 40 * kMiB) glued += "+1+2+3+9+1+1+4+2";
  const TemporaryFile file("glued_shrunk", glued);
  const std::size_t cut = 16 * kMiB + 37 * kPage;
  ASSERT_EQ(glued[cut - 1], '+');
  const Finished expected = single_thread_run(glued, cut);
  ASSERT_EQ(expected.err, "runavg: line 1: not an integer: \"+\"\n");

  Child child({}, {file.path()}, kManyThreads);
  child.close_input();
  ASSERT_NE(child.read_output_until("B", 30).find('B'), std::string::npos);
  ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(cut)), 0);
  const Finished run = child.finish();
  EXPECT_TRUE(run.out == expected.out)
      << run.out.size() << " letters, expected " << expected.out.size();
  EXPECT_EQ(run.err, shrank_message(file.path()));
  EXPECT_EQ(run.exit.status, 1);
}

// SIGBUS that another process sends says nothing of the mapping: on many
// threads, with the program's handler in place, it has the effect it has
// without it. By default it ends the process.
TEST(EndToEndManyThreads, ASentSigbusEndsTheRun) {
  const TemporaryFile file("sent_sigbus", spaced_values());
  Child child({}, {file.path()}, kManyThreads);
  child.close_input();
  // Once letters come, the file is mapped and the handler in place.
  ASSERT_NE(child.read_output_until("AB", 30).find("AB"), std::string::npos);
  ASSERT_EQ(::kill(child.pid(), SIGBUS), 0);
  const Finished run = child.finish();
  EXPECT_EQ(run.exit.signal, SIGBUS);
  EXPECT_EQ(run.err, "");
}

// Ignored, it is ignored, and the handler stays: a shrink afterwards still
// ends the run with its message, after the letters of the bytes before the
// cut, which falls on a page and just after a value's line end.
TEST(EndToEndManyThreads, AnIgnoredSigbusLeavesTheShrinkReported) {
  const TemporaryFile file("ignored_sigbus", spaced_values());
  std::size_t cut = 16 * kMiB + 37 * kPage;
  while (file.text()[cut - 1] != '\n') cut += kPage;
  const Finished expected = single_thread_run(file.text(), cut);
  ASSERT_EQ(expected.err, "runavg: input ended before the terminator -1\n");

  // The child inherits the disposition through exec.
  const sighandler_t before = ::signal(SIGBUS, SIG_IGN);
  Child child({}, {file.path()}, kManyThreads);
  ::signal(SIGBUS, before);
  child.close_input();
  ASSERT_NE(child.read_output_until("AB", 30).find("AB"), std::string::npos);
  ASSERT_EQ(::kill(child.pid(), SIGBUS), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (signal_pending(child.pid(), SIGBUS) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(signal_pending(child.pid(), SIGBUS));
  ASSERT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(cut)), 0);
  const Finished run = child.finish();
  EXPECT_EQ(run.exit.signal, 0);
  EXPECT_TRUE(run.out == expected.out)
      << run.out.size() << " letters, expected " << expected.out.size();
  EXPECT_EQ(run.err, shrank_message(file.path()));
  EXPECT_EQ(run.exit.status, 1);
}

}  // namespace
}  // namespace runavg::testing
