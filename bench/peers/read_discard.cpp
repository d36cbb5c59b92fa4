// The limit: read standard input in 1 MiB pieces and throw them away. The
// buffer is page-aligned, as runavg's is, since the system copies into such
// a buffer several times faster.
#include <unistd.h>

#include <cstdlib>

int main() {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  char* buffer = static_cast<char*>(std::aligned_alloc(4096, kSize));
  while (::read(STDIN_FILENO, buffer, kSize) > 0) {
  }
}
