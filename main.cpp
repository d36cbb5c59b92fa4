// runavg: judges each whole number read from standard input against the
// running average of the numbers before it, until it reads -1.
#include "classify_stream.h"
#include "diagnostics.h"
#include "platform.h"

int main() {
  using namespace runavg;
  platform::prepare_standard_streams();
  const Outcome outcome = classify_stream(platform::standard_input(), platform::standard_output());
  int status = 0;
  if (outcome.ending != Ending::terminator) {
    platform::write_error_line(failure_message(outcome, platform::describe_error(outcome.error)));
    status = 1;
  }
  platform::pause_console();
  return status;
}
