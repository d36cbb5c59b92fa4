// How a run ended, as the top level reports it.
#pragma once

#include <cstdint>
#include <string>

#include "byte_stream.h"
#include "scanner.h"

namespace runavg {

enum class Ending : unsigned char {
  terminator,    // the terminator was read and judged
  end_of_input,  // the input ended before the terminator
  scan_failure,  // text that is not a 32-bit integer
  open_error,    // a named input could not be opened
  read_error,
  write_error,
};

struct Outcome {
  Ending ending = Ending::terminator;
  ScanError scan_error;  // with scan_failure
  ErrorCode error = 0;   // with open_error, read_error and write_error
  // The bytes the run took of its last input: with terminator, up to the end
  // of its text; with end_of_input, all of them.
  std::uint64_t used = 0;
  std::string input;  // the file it ended in, by name; empty for standard input

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

}  // namespace runavg
