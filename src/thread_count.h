// How many threads a run uses: one, unless the input is a regular file large
// enough to share out over the CPUs the process may use, or the user asks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace runavg {

// Asking for more than this gets this many.
inline constexpr unsigned kMaxThreads = 256;

// A smaller file is read on one thread: starting threads would cost more than
// they save.
inline constexpr std::uint64_t kParallelMinimumSize = std::uint64_t{4} << 20;

// With fewer CPUs, the chain that hands each chunk the sum of the chunks
// before it eats most of the gain.
inline constexpr unsigned kParallelMinimumCpus = 4;

// The size of the chunks that the run on many threads cuts a file into; a
// thread beyond one per chunk would have nothing to do.
inline constexpr std::uint64_t kChunkBytes = std::uint64_t{1} << 20;

// A requested thread count: a positive decimal number without sign or spaces.
// Anything else is no request.
std::optional<unsigned> parse_thread_count(std::string_view text);

// The threads for a run. Only a regular file (with its size; none for any
// other input) that is not empty is ever read on more than one; there a
// request wins, and without one every usable CPU gets a thread if the file is
// large enough and there are enough of them. Never more threads than the
// file has chunks. The CPUs are counted only for a file large enough to share
// out: counting them reads the system's files.
unsigned choose_thread_count(std::optional<unsigned> requested,
                             std::optional<std::uint64_t> file_size,
                             const std::function<unsigned()>& usable_cpus);

}  // namespace runavg
