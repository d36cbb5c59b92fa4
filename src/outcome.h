// How a run ended, as the top level reports it.
#pragma once

#include <cstdint>

#include "byte_stream.h"
#include "scanner.h"

namespace runavg {

enum class Ending : unsigned char {
  terminator,    // the terminator was read and judged
  end_of_input,  // the input ended before the terminator
  scan_failure,  // text that is not a 32-bit integer
  read_error,
  write_error,
};

struct Outcome {
  Ending ending = Ending::terminator;
  ScanError scan_error;    // with scan_failure
  ErrorCode error = 0;     // with read_error and write_error
  std::uint64_t used = 0;  // with terminator: the input's bytes up to the end of its text

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

}  // namespace runavg
