// Diagnostics: the one line that tells the user why a run did not end at the
// terminator.
#pragma once

#include <string>
#include <string_view>

#include "kernel_paths.h"
#include "outcome.h"

namespace runavg {

inline constexpr std::string_view kProgramName = "runavg";

// Writes each byte outside printable ASCII, and each '"' and '\', as \xHH.
std::string escape_text(std::string_view text);

// A file's name, escaped as text is but for the backslash: the name stands
// unquoted, and on Windows the backslash parts every path.
std::string escape_name(std::string_view name);

// The message for an outcome, without the line end; empty when the run ended
// at the terminator. `reason` is the system's text for the outcome's error
// code, if it has one.
std::string failure_message(const Outcome& outcome, std::string_view reason);

// The message for output that could not be written, whatever was writing it.
std::string write_failure_message(std::string_view reason);

// The message when the memory for a run's buffers cannot be had.
std::string out_of_memory_message();

// The message when RUNAVG_SCANNER names no path this run can take. `forced`
// comes from the environment, so it is escaped as any text from outside.
std::string scanner_refusal_message(std::string_view forced, KernelChoice::Refusal refusal);

}  // namespace runavg
