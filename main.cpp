// runavg: judges each whole number read from standard input against the
// running average of the numbers before it, until it reads -1.
#include <cstdlib>
#include <optional>

#include "classify_parallel.h"
#include "classify_stream.h"
#include "diagnostics.h"
#include "platform.h"
#include "thread_count.h"

namespace {

// RUNAVG_THREADS=N sets how many threads read a regular file (1: one thread,
// as for any other input); tests and benchmarks use it.
std::optional<unsigned> requested_threads() {
  const char* setting = std::getenv("RUNAVG_THREADS");
  if (setting == nullptr) return std::nullopt;
  return runavg::parse_thread_count(setting);
}

}  // namespace

int main() {
  using namespace runavg;
  platform::prepare_standard_streams();
  const ScanFunction scan = scan_reference;
  PositionedSource* const file = platform::standard_input_file();
  const unsigned threads =
      choose_thread_count(requested_threads(), file ? std::optional(file->size()) : std::nullopt,
                          platform::hardware_threads());
  const Outcome outcome =
      threads > 1
          ? classify_parallel(*file, platform::standard_output(), threads, scan)
          : classify_stream(platform::standard_input(), platform::standard_output(), scan);
  int status = 0;
  if (outcome.ending != Ending::terminator) {
    platform::write_error_line(failure_message(outcome, platform::describe_error(outcome.error)));
    status = 1;
  }
  platform::pause_console();
  return status;
}
