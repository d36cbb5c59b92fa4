/*
 * Runs the program through fork and execve and talks to it over pipes. The constructor makes the
 * pipes, starts the child and keeps the test's ends; finish drains output and error together, then
 * wait reaps the process. Text read early by read_output_until stays in the object, so finish
 * returns it again with the rest. If the child reads its piped input to the end, that input has to
 * be closed before finish or from another thread meanwhile, or both sides block.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace runavg::testing {
namespace {

// Reports errno, so it has to run straight after the call it judges.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::to_string(errno));
}

// Both ends close on exec, so the child keeps just the copies dup2 makes. A write end of its own
// input pipe left open in it would keep it from ever seeing the input end.
void make_pipe(int ends[2]) { check(::pipe2(ends, O_CLOEXEC) == 0, "pipe"); }

// The reset to -1 makes a second close, as by the destructor after close_input, do nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// This process's environment with `changes` made, as NAME=VALUE strings.
// Writes all of `bytes`; false when a write fails first.
bool write_bytes(int fd, std::string_view bytes) {
  // A pipe may take fewer bytes than offered: if it takes 4 of 10, the next pass offers the other
  // 6.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::vector<std::string> changed_environment(const Environment& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text{*entry};
    const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
      // With the '=' in the prefix, a change to LANG leaves LANGUAGE=en alone.
      return text.starts_with(change.first + "=");
    });
    if (!changed) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

}  // namespace

Child::Child(const Streams& streams, const std::vector<std::string>& arguments,
             const Environment& environment) {
  ::signal(SIGPIPE, SIG_IGN);  // the child may end before it has read all its input
  // An end left at -1 means no pipe was made; it passes into the members, where closing and
  // polling skip it.
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (streams.in < 0) make_pipe(in_pipe);
  if (streams.out < 0 && !streams.close_out) make_pipe(out_pipe);
  make_pipe(err_pipe);
  const int child_in = streams.in >= 0 ? streams.in : in_pipe[0];
  const int child_out = streams.out >= 0 ? streams.out : out_pipe[1];
  const int child_err = err_pipe[1];
  std::vector<char*> argv{const_cast<char*>("runavg")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Made before the fork: the child may only call what is safe after one.
  std::vector<std::string> entries = changed_environment(environment);
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_ = ::fork();
  check(pid_ >= 0, "fork");
  // An ignored SIGPIPE would stay ignored across execve, so the child restores the default first.
  // Status 127 tells that execve failed.
  if (pid_ == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(child_in, STDIN_FILENO);
    if (streams.close_out) {
      ::close(STDOUT_FILENO);
    } else {
      ::dup2(child_out, STDOUT_FILENO);
    }
    ::dup2(child_err, STDERR_FILENO);
    ::execve(RUNAVG_EXECUTABLE, argv.data(), envp.data());
    ::_exit(127);
  }
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  // While the parent held the write ends of output and error, finish would never see them end.
  // Descriptors passed in `streams` stay open for the caller to close.
  for (const int fd : {in_pipe[0], out_pipe[1], err_pipe[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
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
  while (out_text_.find(wanted) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{.fd = out_, .events = POLLIN, .revents = 0};
    // After a timeout or an interruption the loop reckons the time left anew.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got <= 0) break;
    out_text_.append(buffer, static_cast<std::size_t>(got));
  }
  return out_text_;
}

Finished Child::finish() {
  Finished finished;
  // Both pipes are polled at once, as a child blocked on a full error pipe would never end its
  // output.
  pollfd ready[2] = {{.fd = out_, .events = POLLIN, .revents = 0},
                     {.fd = err_, .events = POLLIN, .revents = 0}};
  std::string* texts[2] = {&out_text_, &finished.err};
  int open_count = (out_ >= 0) + (err_ >= 0);
  while (open_count > 0) {
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (ready[i].fd < 0 || ready[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(ready[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        // poll ignores an entry with a negative descriptor.
        ready[i].fd = -1;
        --open_count;
      }
    }
  }
  finished.out = out_text_;
  finished.exit = wait();
  return finished;
}

Exit Child::wait() {
  Exit exit;
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Keeps the destructor from killing a process that has since been given the same id.
  pid_ = -1;
  if (WIFEXITED(status)) exit.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  exit.max_rss_kib = usage.ru_maxrss;
  return exit;
}

int temporary_input(std::string_view bytes) {
  char path[] = "/tmp/runavg-input-XXXXXX";
  const int fd = ::mkstemp(path);
  check(fd >= 0, "mkstemp");
  ::unlink(path);
  // Writing leaves the offset after the last byte, so it goes back to 0 for the child to read from
  // the start.
  check(write_bytes(fd, bytes), "write");
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// A child started on `fd` shares its offset, so this tells how far the child read.
long long file_offset(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

void close_file(int fd) { ::close(fd); }

Finished run_with_unread_output(std::string_view input) {
  int ends[2];
  make_pipe(ends);
  ::close(ends[0]);
  Streams streams;
  streams.out = ends[1];
  Child child(streams);
  ::close(ends[1]);
  child.write_input(input);
  child.close_input();
  return child.finish();
}

const std::string& closing_output() {
  static const std::string nothing;
  return nothing;
}

std::string error_line(std::string_view message) { return std::string{message} + "\n"; }

std::string text_lines(std::string_view text) { return std::string{text}; }

}  // namespace runavg::testing
