// The platform layer: the only code that knows which system it runs on. It
// owns the raw reads and writes of the standard streams, the test for a
// console, the closing pause and the text of system errors.
#pragma once

#include <string>
#include <string_view>

#include "byte_stream.h"

namespace runavg::platform {

// Sets the standard streams up for raw, checked I/O (a write to a closed pipe
// must fail with an error rather than end the process).
void prepare_standard_streams();

ByteSource& standard_input();
ByteSink& standard_output();

// The system's text for an error code from a read or a write.
std::string describe_error(ErrorCode error);

// Writes one line to standard error, adding the line end.
void write_error_line(std::string_view message);

// Waits for a key press when the program runs in a console, after telling the
// user so; returns at once otherwise.
void pause_console();

}  // namespace runavg::platform
