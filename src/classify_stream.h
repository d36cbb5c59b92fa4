// The run itself: bytes from a source, through the scanner and the judge, to
// letters in a sink, until the terminator or a failure ends it.
#pragma once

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
  ScanError scan_error;  // with scan_failure
  ErrorCode error = 0;   // with read_error and write_error

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Every letter decided is written to `output` before `input` is read again,
// so a reader at the other end of a pipe sees each letter as soon as it can
// be known. Nothing is read after the terminator.
Outcome classify_stream(ByteSource& input, ByteSink& output, ScanFunction scan = scan_reference);

}  // namespace runavg
