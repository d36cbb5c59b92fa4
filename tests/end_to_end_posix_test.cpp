// The built program where only POSIX systems can put it: pseudo-terminals,
// /dev/full, a directory or nothing at all as a standard stream, and its
// peak memory as the system accounts it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"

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

Finished run_with_output(int out, bool close_out) {
  Streams streams;
  streams.out = out;
  streams.close_out = close_out;
  Child child(streams);
  child.write_input("1 2 3 -1");
  child.close_input();
  return child.finish();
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

  void type(std::string_view keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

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

}  // namespace
}  // namespace runavg::testing
