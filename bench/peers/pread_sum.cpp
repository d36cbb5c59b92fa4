// The floor of reading a file on many threads with copies: THREADS threads
// (one per CPU the machine has without it) each read one contiguous part of
// the file on standard input with pread, in 1 MiB pieces into a page-aligned
// buffer of their own, and add up its bytes. It prints the sum so that the
// compiler keeps the loads.
//
//   peer_pread_sum [THREADS] < FILE
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "sum_parts.h"

namespace {
constexpr std::size_t kPiece = std::size_t{1} << 20;
}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = thread_count(argc, argv);
  const std::optional<std::uint64_t> size = regular_input_size("peer_pread_sum");
  if (!size) return 1;
  std::atomic<bool> failed{false};
  const std::uint64_t total =
      sum_parts(*size, threads, [&failed](std::uint64_t begin, std::uint64_t end) {
        auto* const buffer = static_cast<unsigned char*>(std::aligned_alloc(4096, kPiece));
        std::uint64_t sum = 0;
        for (std::uint64_t at = begin; at < end;) {
          const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - at));
          const ssize_t got = ::pread(STDIN_FILENO, buffer, want, static_cast<off_t>(at));
          if (got <= 0) {
            failed = true;
            break;
          }
          const auto read = static_cast<std::size_t>(got);
          for (std::size_t i = 0; i < read; ++i) sum += buffer[i];
          at += read;
        }
        std::free(buffer);
        return sum;
      });
  if (failed) {
    std::fputs("peer_pread_sum: a read failed\n", stderr);
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(total));
}
