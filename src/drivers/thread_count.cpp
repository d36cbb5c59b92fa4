#include "thread_count.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace runavg {

std::optional<unsigned> parse_thread_count(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (end != text.data() + text.size()) {
    // from_chars stops at the end of the digits even when they overflow.
    return std::nullopt;
  }
  if (error == std::errc::result_out_of_range) return kMaxThreads;
  if (error != std::errc{} || count == 0) return std::nullopt;
  return std::min(count, kMaxThreads);
}

unsigned choose_thread_count(std::optional<unsigned> requested,
                             std::optional<std::uint64_t> file_size,
                             const std::function<unsigned()>& usable_cpus,
                             std::uint64_t bytes_per_thread) {
  // A file that claims no bytes may still have some, as those under /proc
  // do; only reading it to its end tells.
  if (!file_size || *file_size == 0) return 1;
  unsigned wanted = 1;
  if (requested) {
    wanted = std::clamp(*requested, 1U, kMaxThreads);
  } else if (*file_size >= kParallelMinimumSize) {
    const unsigned cpus = usable_cpus();
    if (cpus >= kParallelMinimumCpus) {
      const std::uint64_t shares = *file_size / std::max<std::uint64_t>(bytes_per_thread, 1);
      wanted =
          static_cast<unsigned>(std::clamp<std::uint64_t>(shares, 1, std::min(cpus, kMaxThreads)));
      if (wanted > 1) wanted = std::max(wanted, std::min(kParallelFewestThreads, cpus));
    }
  }
  // Written so that it cannot overflow for any size.
  const std::uint64_t chunks = *file_size / kChunkBytes + (*file_size % kChunkBytes != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<std::uint64_t>(wanted, chunks));
}

}  // namespace runavg
