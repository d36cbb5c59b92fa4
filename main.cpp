// runavg: judges each whole number read from standard input against the
// running average of the numbers before it, until it reads -1.
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "classify_parallel.h"
#include "classify_stream.h"
#include "command_line.h"
#include "diagnostics.h"
#include "platform.h"
#include "scanner_paths.h"
#include "thread_count.h"

namespace {

using namespace runavg;

// RUNAVG_THREADS=N sets how many threads read a regular file (1: one thread,
// as for any other input); tests and benchmarks use it.
std::optional<unsigned> requested_threads() {
  const char* const setting = std::getenv("RUNAVG_THREADS");
  if (setting == nullptr) return std::nullopt;
  return parse_thread_count(setting);
}

Outcome classify(Kernels kernels) {
  PositionedSource* const file = platform::standard_input_file();
  const unsigned threads =
      choose_thread_count(requested_threads(), file ? std::optional(file->size()) : std::nullopt,
                          platform::usable_cpus());
  if (threads > 1) return classify_parallel(*file, platform::standard_output(), threads, kernels);
  return classify_stream(platform::standard_input(), platform::standard_output(), kernels);
}

int classify_standard_input() {
  // RUNAVG_SCANNER forces one scanner path, for tests and benchmarks.
  const ScannerChoice scanner = choose_scanner(std::getenv("RUNAVG_SCANNER"));
  if (!scanner.kernels) {
    platform::write_error_line(std::string{kProgramName} + ": RUNAVG_SCANNER: " + scanner.error);
    return 2;
  }
  std::optional<Outcome> outcome;
  try {
    outcome = classify(*scanner.kernels);
  } catch (const std::bad_alloc&) {
    platform::write_error_line(out_of_memory_message());
  }
  const bool terminated = outcome && outcome->ending == Ending::terminator;
  if (outcome && !terminated) {
    platform::write_error_line(failure_message(*outcome, platform::describe_error(outcome->error)));
  }
  platform::pause_console();
  // What follows the terminator is left for whoever reads the input next;
  // only after the pause, which on some systems reads from it.
  if (terminated) platform::leave_standard_input_after(outcome->used);
  return terminated ? 0 : 1;
}

int print(const std::string& text) {
  if (const ErrorCode error = platform::standard_output().write_all(text)) {
    platform::write_error_line(write_failure_message(platform::describe_error(error)));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_standard_streams();
  const CommandLine line =
      parse_command_line(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  switch (line.command) {
    case Command::classify:
      return classify_standard_input();
    case Command::help:
      return print(usage_text(platform::pause_note()));
    case Command::version:
      return print(version_text());
    case Command::unknown_argument:
      platform::write_error_line(unknown_argument_message(line.unknown));
      return 2;
  }
  return 2;
}
