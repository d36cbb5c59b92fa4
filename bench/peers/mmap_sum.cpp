// The floor of the run on many threads: map the file on standard input, as
// runavg maps it, and add up every byte on THREADS threads (one per CPU the
// machine has without it), each over one contiguous part. It prints the sum
// so that the compiler keeps the loads.
//
//   peer_mmap_sum [THREADS] < FILE
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const unsigned threads =
      argc > 1 ? static_cast<unsigned>(std::max(1L, std::strtol(argv[1], nullptr, 10)))
               : std::max(1U, std::thread::hardware_concurrency());
  struct stat status {};
  if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
    std::fputs("peer_mmap_sum: standard input is not a regular file\n", stderr);
    return 1;
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size == 0) {
    std::puts("0");
    return 0;
  }
  void* const region = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, STDIN_FILENO, 0);
  if (region == MAP_FAILED) {
    std::perror("peer_mmap_sum: mmap");
    return 1;
  }
  const auto* const bytes = static_cast<const unsigned char*>(region);
  std::vector<std::uint64_t> sums(threads);
  std::vector<std::thread> workers;
  const std::size_t part = (size + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t) {
    const std::size_t begin = std::min(size, t * part);
    const std::size_t end = std::min(size, begin + part);
    workers.emplace_back([bytes, begin, end, &sum = sums[t]] {
      std::uint64_t total = 0;
      for (std::size_t i = begin; i < end; ++i) total += bytes[i];
      sum = total;
    });
  }
  std::uint64_t total = 0;
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].join();
    total += sums[t];
  }
  std::printf("%llu\n", static_cast<unsigned long long>(total));
}
