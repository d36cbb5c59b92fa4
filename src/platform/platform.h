// The platform layer: the only code that knows which system it runs on. It
// owns the raw reads and writes of the standard streams and of the files the
// run reads, positioned reads of a regular file, the command line, the number
// of CPUs the process may use, the test for a console, the closing pause and
// the text of system errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"

namespace runavg::platform {

// Sets the standard streams up for raw, checked I/O (a write to a closed pipe
// or past the file size limit must fail with an error rather than end the
// process).
void prepare_standard_streams();

ByteSink& standard_output();

// Opens the run's inputs: standard input, or files by name.
InputOpener& inputs();

// The program's arguments after its name, as the system passed them (in
// UTF-8 on Windows, whatever the code page).
std::vector<std::string> arguments(int argc, char** argv);

// The operands as the files they name. On Windows, where the command
// interpreter leaves wildcards to the program, an operand whose last part
// holds * or ? and that names no file as it stands gives the names it
// matches, in the order of their names; one that matches nothing stays, for
// its open to fail. Elsewhere the shell has expanded them already.
std::vector<std::string> expand_wildcards(std::vector<std::string> operands);

// How many CPUs the process may use at once: those it may run on, within the
// CPU quota of its control group where one is set; at least 1.
unsigned usable_cpus();

// The system's text for an error code from a read or a write.
std::string describe_error(ErrorCode error);

// Writes text whose lines end in '\n' to standard output, each with the
// system's line end.
ErrorCode write_text(std::string_view text);

// Writes one line to standard error, adding the line end: to a console,
// as the characters of its UTF-8.
void write_error_line(std::string_view message);

// Holds the console open for the user to read the output, after telling
// them so, until a key is pressed. POSIX does it only on a terminal; Windows
// always runs the command interpreter's PAUSE, which returns at once when its
// input has ended.
void pause_console();

// For --help: when pause_console waits, in lines of at most 79 columns.
std::string_view pause_note();

}  // namespace runavg::platform
