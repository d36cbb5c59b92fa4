// How many threads a run uses: one, unless the input is a regular file large
// enough to share out over the CPUs the process may use, or the user asks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "chunk_size.h"

namespace runavg {

// Asking for more than this gets this many.
inline constexpr unsigned kMaxThreads = 256;

// A smaller file is read on one thread: starting threads would cost more than
// they save.
inline constexpr std::uint64_t kParallelMinimumSize = std::uint64_t{4} << 20;

// With fewer CPUs, the chain that hands each chunk the sum of the chunks
// before it eats most of the gain.
inline constexpr unsigned kParallelMinimumCpus = 4;

// Each thread gets at least this much of the file: starting one, the wake-ups
// it takes part in and the pages its buffers fault in cost about as much as
// reading this much on one thread. Measured from a fresh process on Linux on
// 13 CPUs (b3a3190, threads-by-size): 8 MiB ran fastest on 4 threads (3.9 ms
// against 5.7 on one), 16 MiB on 4 to 8 (5.2 to 5.5 against 9.2 to 10.1),
// 32 and 64 MiB on 8; 4 MiB within 0.5 ms whatever the count.
inline constexpr std::uint64_t kParallelBytesPerThread = std::uint64_t{2} << 20;

// A file that gets more than one thread gets at least this many: 2 threads
// ran no faster than one at every size from 4 to 32 MiB, the second thread
// often put by Linux on the first one's CPU for milliseconds.
inline constexpr unsigned kParallelFewestThreads = 4;

// A requested thread count: a positive decimal number without sign or spaces.
// Anything else is no request.
std::optional<unsigned> parse_thread_count(std::string_view text);

// The threads for a run. Only a regular file (with its size; none for any
// other input) that is not empty is ever read on more than one; there a
// request wins, and without one every usable CPU gets a thread if the file is
// large enough and there are enough of them, but none gets less than
// `bytes_per_thread` of the file, and a file that gets more than one thread
// gets at least kParallelFewestThreads. Never more threads than the file has
// chunks. The CPUs are counted only for a file large enough to share out:
// counting them reads the system's files.
unsigned choose_thread_count(std::optional<unsigned> requested,
                             std::optional<std::uint64_t> file_size,
                             const std::function<unsigned()>& usable_cpus,
                             std::uint64_t bytes_per_thread = kParallelBytesPerThread);

}  // namespace runavg
