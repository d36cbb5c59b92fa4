// Runs the built program as a child process with chosen standard streams and
// collects what it writes, how it ended and how much memory it used. Each
// system has its own implementation of what differs; descriptors are the C library's.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runavg::testing {

struct Exit {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it, if one did
  long max_rss_kib = 0;
};

struct Finished {
  std::string out;
  std::string err;
  Exit exit;
  long long input_offset = -1;  // where a regular file on standard input was left
};

// Descriptors for the child's standard input and output; -1 means "a pipe to
// the test". Its standard error is always a pipe to the test.
struct Streams {
  int in = -1;
  int out = -1;
  bool close_out = false;  // start the child with standard output closed
};

// Variables to set in the child's environment, or with no value to remove;
// the rest it inherits.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Child {
 public:
  explicit Child(const Streams& streams, const std::vector<std::string>& arguments = {},
                 const Environment& environment = {});
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  void write_input(std::string_view bytes);
  void close_input();
  // Reads the output pipe until it holds `wanted` or `seconds` pass.
  std::string read_output_until(std::string_view wanted, double seconds);
  // Reads both pipes to their end, with the input closed, and waits.
  Finished finish();
  Exit wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
};

// A regular file with no name that holds `bytes`, open for reading and
// writing from its start; it goes when it is closed.
int temporary_input(std::string_view bytes);
// Where the file open on `fd` stands.
long long file_offset(int fd);
void close_file(int fd);

// Runs the program with `input` as a pipe or, if `as_file`, a regular file,
// and then tells where the file was left.
Finished run_program(std::string_view input, bool as_file = false,
                     const Environment& environment = {});

// Runs the program on `input` with its standard output a pipe whose reading
// end is already closed.
Finished run_with_unread_output(std::string_view input);

// What the program writes after its letters as it ends with its standard
// output not a terminal: nothing on POSIX, the command interpreter's pause
// prompt on Windows.
const std::string& closing_output();

// One line of the program's standard error, with the system's line end.
std::string error_line(std::string_view message);

// Text the program writes to standard output (--help, --version), whose
// lines end in '\n', with the system's line ends.
std::string text_lines(std::string_view text);

}  // namespace runavg::testing
