#include "classify_parallel.h"

#include <algorithm>
#include <optional>

#include "classify_stream.h"
#include "parallel_run.h"

namespace runavg {

Outcome classify_parallel(PositionedSource& input, ByteSink& output, unsigned threads,
                          Kernels kernels, RunningJudge& judge, ChunkLimits limits) {
  limits.bytes = std::max<std::size_t>(limits.bytes, 1);
  limits.values = std::max<std::size_t>(limits.values, 1);
  Prefix rest{.judge = judge};
  if (input.size() != 0) {
    const std::optional<ParallelEnd> end =
        run_parallel(input, output, threads, kernels, judge, limits);
    if (end && !end->handed_off) return end->outcome;
    if (end) rest = end->rest;
  }
  // From the chunk that did not end at its cut, or from the start where the
  // work could not be shared out, one thread reads on to the file's end.
  judge = rest.judge;
  return classify_file(input, rest.offset, output, kernels.scan, judge, rest.lines + 1);
}

Outcome classify_parallel(PositionedSource& input, ByteSink& output, unsigned threads,
                          Kernels kernels, ChunkLimits limits) {
  RunningJudge judge(kernels.judge);
  return classify_parallel(input, output, threads, kernels, judge, limits);
}

}  // namespace runavg
