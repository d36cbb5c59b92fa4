// What runs the program the same way on every system, on the system's own
// child process and files (child_process_posix.cpp, child_process_windows.cpp).
#include "child_process.h"

#include <thread>

namespace runavg::testing {

Finished run_program(std::string_view input, bool as_file, const Environment& environment) {
  if (as_file) {
    const int fd = temporary_input(input);
    Finished finished;
    {
      Child child({.in = fd}, {}, environment);
      finished = child.finish();
    }
    finished.input_offset = file_offset(fd);
    close_file(fd);
    return finished;
  }
  Child child({}, {}, environment);
  std::thread writer([&] {
    child.write_input(input);
    child.close_input();
  });
  Finished finished = child.finish();
  writer.join();
  return finished;
}

}  // namespace runavg::testing
