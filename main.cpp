// runavg: judges each whole number it reads, from the files named or from
// standard input, against the running average of the numbers before it,
// until it reads -1.
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "classify_inputs.h"
#include "command_line.h"
#include "diagnostics.h"
#include "kernel_paths.h"
#include "platform.h"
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

int classify(const std::vector<std::string>& inputs) {
  // RUNAVG_SCANNER forces one scanner path, for tests and benchmarks.
  const char* const forced = std::getenv("RUNAVG_SCANNER");
  const KernelChoice scanner = choose_kernels(forced);
  if (!scanner.kernels) {
    // Only a name that is set can be refused.
    platform::write_error_line(
        scanner_refusal_message(forced != nullptr ? forced : "", scanner.refusal));
    return 2;
  }
  const std::optional<unsigned> requested = requested_threads();
  const ThreadChoice threads_for = [&](std::uint64_t size) {
    return choose_thread_count(requested, size, platform::usable_cpus);
  };
  int status = 1;
  try {
    const Outcome outcome = classify_inputs(inputs, platform::inputs(), platform::standard_output(),
                                            *scanner.kernels, threads_for);
    const std::string message = failure_message(outcome, platform::describe_error(outcome.error));
    if (message.empty()) {
      status = 0;
    } else {
      platform::write_error_line(message);
    }
  } catch (const std::bad_alloc&) {
    platform::write_error_line(out_of_memory_message());
  }
  platform::pause_console();
  return status;
}

int print(const std::string& text) {
  if (const ErrorCode error = platform::write_text(text)) {
    platform::write_error_line(write_failure_message(platform::describe_error(error)));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_standard_streams();
  const CommandLine line = parse_command_line(platform::arguments(argc, argv));
  switch (line.command) {
    case Command::classify:
      // Options were told apart as typed: a name a wildcard gives is a file.
      return classify(platform::expand_wildcards(line.operands));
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
