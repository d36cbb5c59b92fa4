// Where the drivers put the bytes they read: a page-aligned buffer, and a
// window onto a regular file that reads into one or lends a mapped file's
// bytes in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "byte_stream.h"

namespace runavg {

inline constexpr std::size_t kPageBytes = 4096;

// What the run on one thread reads at a time. Fewer fresh pages to fault in
// than 1 MiB: a 1 MB file ran in 2.2 against 2.7 ms, 10 MB in 6.6 against
// 7.3, and 78 MB from a file or a pipe within noise of 1 MiB.
inline constexpr std::size_t kReadSize = std::size_t{256} << 10;

// Bytes that start at a page: the system copies into them several times
// faster than at malloc's usual 16-byte offset (72bd492).
class PageBuffer {
 public:
  explicit PageBuffer(std::size_t size);

  char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(char* bytes) const;
  };

  std::size_t size_;
  std::unique_ptr<char[], Free> bytes_;
};

// A window onto a regular file: the bytes from an offset on, as many as the
// buffer holds. Each read starts at a multiple of `alignment` and skips the
// bytes before the offset: the system copies from its cache far faster when
// the file offset and the buffer line up (7676407).
class FileWindow {
 public:
  static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

  explicit FileWindow(std::size_t capacity, std::size_t alignment = 1);

  // Reads the bytes from `offset` on, up to `limit`, with read_at even where
  // the file is mapped. As read_at does, a read that fails after some bytes
  // gives them, and the next read the error. An empty piece with no error is
  // the end of the file; where the file is mapped and now shorter than it was
  // mapped at, one before the mapped size is the error kFileShrank instead.
  ReadResult read(PositionedSource& file, std::uint64_t offset, std::uint64_t limit,
                  std::span<const char>& piece);

  // The same, but a mapped file's bytes are lent in place: only work under
  // the mapping's guard may touch them.
  ReadResult lend_or_read(PositionedSource& file, std::uint64_t offset, std::uint64_t limit,
                          std::span<const char>& piece);

 private:
  // How many bytes a read from `offset` may take.
  std::size_t room(std::uint64_t offset, std::uint64_t limit) const;

  std::size_t alignment_;
  PageBuffer buffer_;
};

}  // namespace runavg
