// The floor of reading a file on many threads with copies: THREADS threads
// (one per CPU the machine has without it) each read one contiguous part of
// the file on standard input with pread, in 1 MiB pieces into a page-aligned
// buffer of their own, and add up its bytes. It prints the sum so that the
// compiler keeps the loads.
//
//   peer_pread_sum [THREADS] < FILE
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {
constexpr std::size_t kPiece = std::size_t{1} << 20;
}  // namespace

int main(int argc, char** argv) {
  const unsigned threads =
      argc > 1 ? static_cast<unsigned>(std::max(1L, std::strtol(argv[1], nullptr, 10)))
               : std::max(1U, std::thread::hardware_concurrency());
  struct stat status {};
  if (::fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
    std::fputs("peer_pread_sum: standard input is not a regular file\n", stderr);
    return 1;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  std::vector<std::uint64_t> sums(threads);
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  const std::uint64_t part = (size + threads - 1) / threads;
  for (unsigned t = 0; t < threads; ++t) {
    const std::uint64_t begin = std::min(size, t * part);
    const std::uint64_t end = std::min(size, begin + part);
    workers.emplace_back([begin, end, &sum = sums[t], &failed] {
      auto* const buffer = static_cast<unsigned char*>(std::aligned_alloc(4096, kPiece));
      std::uint64_t total = 0;
      for (std::uint64_t at = begin; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - at));
        const ssize_t got = ::pread(STDIN_FILENO, buffer, want, static_cast<off_t>(at));
        if (got <= 0) {
          failed = true;
          break;
        }
        const auto read = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < read; ++i) total += buffer[i];
        at += read;
      }
      std::free(buffer);
      sum = total;
    });
  }
  std::uint64_t total = 0;
  for (unsigned t = 0; t < threads; ++t) {
    workers[t].join();
    total += sums[t];
  }
  if (failed) {
    std::fputs("peer_pread_sum: a read failed\n", stderr);
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(total));
}
