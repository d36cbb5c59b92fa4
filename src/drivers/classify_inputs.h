// The run over all of its inputs: the files named on the command line, or
// standard input, read in order as one input.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "byte_stream.h"
#include "kernel_paths.h"
#include "outcome.h"

namespace runavg {

// How many threads read a regular file of `size` bytes (1: one thread).
using ThreadChoice = std::function<unsigned(std::uint64_t size)>;

// Opens each input in turn, once the one before has ended, and judges it
// from the judge the inputs before it left: the end of each input also ends
// the number in it, and its lines count from its own start. A regular file
// is read on the threads `threads_for` gives it. The run stops at the
// terminator, whose input is then left just after its text and after which
// nothing more is opened, or at the first input that fails, which the
// outcome names; when every input ends first, the input has ended.
Outcome classify_inputs(std::span<const std::string> names, InputOpener& opener, ByteSink& output,
                        Kernels kernels, const ThreadChoice& threads_for);

}  // namespace runavg
