// The limit: read standard input in 1 MiB pieces and throw them away. The
// buffer is page-aligned, as runavg's is, since the system copies into such
// a buffer several times faster.
//
//   peer_read_discard [PIPE_BYTES]
//
// With PIPE_BYTES, a pipe on standard input is first enlarged to that many
// bytes, as runavg enlarges its own, so that a pipe row can be set beside a
// limit that reads through the same buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc > 1) {
    const long pipe_bytes = std::strtol(argv[1], nullptr, 10);
#ifdef F_SETPIPE_SZ
    struct stat status {};
    if (pipe_bytes > 0 && ::fstat(STDIN_FILENO, &status) == 0 && S_ISFIFO(status.st_mode) &&
        ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, static_cast<int>(pipe_bytes)) < 0) {
      std::perror("peer_read_discard: F_SETPIPE_SZ");
      return 1;
    }
#else
    (void)pipe_bytes;
#endif
  }
  constexpr std::size_t kSize = std::size_t{1} << 20;
  char* buffer = static_cast<char*>(std::aligned_alloc(4096, kSize));
  while (::read(STDIN_FILENO, buffer, kSize) > 0) {
  }
}
