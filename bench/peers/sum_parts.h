// What the two floor peers share: the thread count from the command line,
// the size of the regular file on standard input, and the sum of every byte
// over contiguous parts, one thread each.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

// THREADS, the first argument, or one per CPU the machine has.
inline unsigned thread_count(int argc, char** argv) {
  return argc > 1 ? static_cast<unsigned>(std::max(1L, std::strtol(argv[1], nullptr, 10)))
                  : std::max(1U, std::thread::hardware_concurrency());
}

// The size of standard input, or none (after a message) when it is not a
// regular file.
inline std::optional<std::uint64_t> regular_input_size(const char* program) {
  struct stat status {};
  if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
    std::fprintf(stderr, "%s: standard input is not a regular file\n", program);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

// The sum over `threads` contiguous parts of `size` bytes, each part's by
// `part_sum(begin, end)` on a thread of its own.
template <class PartSum>
std::uint64_t sum_parts(std::uint64_t size, unsigned threads, PartSum part_sum) {
  std::vector<std::uint64_t> sums(threads);
  std::vector<std::thread> workers;
  const std::uint64_t part = (size + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t) {
    const std::uint64_t begin = std::min(size, t * part);
    const std::uint64_t end = std::min(size, begin + part);
    workers.emplace_back([begin, end, &sum = sums[t], &part_sum] { sum = part_sum(begin, end); });
  }
  std::uint64_t total = 0;
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].join();
    total += sums[t];
  }
  return total;
}
