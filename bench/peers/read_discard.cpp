// The limit: read standard input in 1 MiB pieces and throw them away.
#include <unistd.h>

#include <vector>

int main() {
  std::vector<char> buffer(std::size_t{1} << 20);
  while (::read(STDIN_FILENO, buffer.data(), buffer.size()) > 0) {
  }
}
