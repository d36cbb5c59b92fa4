// runavg: judges each whole number read from standard input against the
// running average of the numbers before it, until it reads -1.
#include <cstdlib>

#include "classify_stream.h"
#include "diagnostics.h"
#include "platform.h"
#include "scanner_paths.h"

int main() {
  using namespace runavg;
  // RUNAVG_SCANNER forces one scanner path, for tests and benchmarks.
  const ScannerChoice scanner = choose_scanner(std::getenv("RUNAVG_SCANNER"));
  if (scanner.scan == nullptr) {
    platform::write_error_line(std::string{kProgramName} + ": RUNAVG_SCANNER: " + scanner.error);
    return 1;
  }
  platform::prepare_standard_streams();
  const Outcome outcome =
      classify_stream(platform::standard_input(), platform::standard_output(), scanner.scan);
  int status = 0;
  if (outcome.ending != Ending::terminator) {
    platform::write_error_line(failure_message(outcome, platform::describe_error(outcome.error)));
    status = 1;
  }
  platform::pause_console();
  return status;
}
