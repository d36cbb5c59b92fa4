#include "classify_inputs.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "classify_parallel.h"
#include "classify_stream.h"

namespace runavg {
namespace {

inline constexpr std::string_view kStandardInput = "-";

// May leave `input` null: see classify_stream_ahead.
Outcome classify_input(std::unique_ptr<Input>& input, ByteSink& output, Kernels kernels,
                       const ThreadChoice& threads_for, RunningJudge& judge) {
  // One thread reads even a mapped file: the scan runs faster from the
  // buffer the system copies into, which stays in the core's cache, than
  // from the mapped pages. A file is never read ahead, so that the run
  // leaves it just after the terminator.
  if (PositionedSource* const file = input->file()) {
    const unsigned threads = threads_for(file->size());
    if (threads > 1) return classify_parallel(*file, output, threads, kernels, judge);
    return classify_stream(input->stream(), output, kernels.scan, judge);
  }
  // A stream has no size: once it proves long, it gets the threads of a file
  // too large to count, at most kStreamThreads.
  const StreamThreads threads = [&threads_for] {
    return std::min(threads_for(std::numeric_limits<std::uint64_t>::max()), kStreamThreads);
  };
  return classify_stream_ahead(input, output, kernels, judge, threads);
}

}  // namespace

Outcome classify_inputs(std::span<const std::string> names, InputOpener& opener, ByteSink& output,
                        Kernels kernels, const ThreadChoice& threads_for) {
  RunningJudge judge(kernels.judge);
  Outcome outcome;
  outcome.ending = Ending::end_of_input;
  for (const std::string& name : names) {
    OpenedInput opened = opener.open(name);
    if (!opened.input) {
      outcome.ending = Ending::open_error;
      outcome.error = opened.error;
    } else {
      outcome = classify_input(opened.input, output, kernels, threads_for, judge);
      if (opened.input &&
          (outcome.ending == Ending::terminator || outcome.ending == Ending::end_of_input)) {
        opened.input->leave_after(outcome.used);
      }
    }
    if (name != kStandardInput) outcome.input = name;
    if (outcome.ending != Ending::end_of_input) return outcome;
  }
  return outcome;
}

}  // namespace runavg
