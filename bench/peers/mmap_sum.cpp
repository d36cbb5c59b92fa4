// The floor of the run on many threads: map the file on standard input, as
// runavg maps it, and add up every byte on THREADS threads (one per CPU the
// machine has without it), each over one contiguous part. It prints the sum
// so that the compiler keeps the loads.
//
//   peer_mmap_sum [THREADS] < FILE
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "sum_parts.h"

int main(int argc, char** argv) {
  const unsigned threads = thread_count(argc, argv);
  const std::optional<std::uint64_t> size = regular_input_size("peer_mmap_sum");
  if (!size) return 1;
  if (*size == 0) {
    std::puts("0");
    return 0;
  }
  void* const region =
      ::mmap(nullptr, static_cast<std::size_t>(*size), PROT_READ, MAP_SHARED, STDIN_FILENO, 0);
  if (region == MAP_FAILED) {
    std::perror("peer_mmap_sum: mmap");
    return 1;
  }
  const auto* const bytes = static_cast<const unsigned char*>(region);
  const std::uint64_t total =
      sum_parts(*size, threads, [bytes](std::uint64_t begin, std::uint64_t end) {
        std::uint64_t sum = 0;
        for (std::uint64_t i = begin; i < end; ++i) sum += bytes[i];
        return sum;
      });
  std::printf("%llu\n", static_cast<unsigned long long>(total));
}
