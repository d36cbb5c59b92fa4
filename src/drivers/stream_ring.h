// A stream that cannot be positioned (a pipe, a terminal, a device), read
// ahead on a thread of its own into a ring of pieces, each cut just after
// its last white space: no token straddles two pieces, so each can be
// scanned on its own, on any thread, as a chunk of a file is.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "byte_stream.h"
#include "file_window.h"

namespace runavg {

// The sizes of a stream's reads and of its ring. The defaults measured
// fastest; the tests and the fuzzer take tiny ones, to reach every edge.
struct StreamLimits {
  // The scan thread's own reads, and how many of them must come back full
  // before the reader starts: a 1 MB input ran in 5.0 ms against 4.4 when
  // the reader started after the first.
  std::size_t first_read_bytes = kReadSize;
  int first_full_reads = 4;
  // Pieces for two chunks in flight on each of three scan threads, and two
  // ahead. Through a 1 MiB pipe, against a read and discard through it, 256
  // KiB reads gave 0.82, 0.77 and 0.83 on small, full-range and mixed values;
  // 128 and 512 KiB, and rings of 4 to 12, were within noise of that.
  std::size_t read_bytes = std::size_t{256} << 10;
  std::uint32_t pieces = 8;  // at least two: a piece's carry comes from the one before
  // Room before a piece's reads for the token the piece before ended in, so
  // that the reads start at a page: the system copies into a buffer that
  // does not several times slower. A longer token makes a piece that is not
  // cut at white space.
  std::size_t carry_bytes = kPageBytes;

  std::size_t piece_bytes() const { return carry_bytes + read_bytes; }
};

class StreamRing {
 public:
  struct Piece {
    std::span<const char> bytes;
    ErrorCode error = 0;      // after the bytes
    bool ended = false;       // the stream ends, or fails, after the bytes
    bool whole = false;       // ends just after white space, the stream goes on
    std::uint64_t start = 0;  // of the bytes, in the stream
  };

  StreamRing(std::unique_ptr<Input>& input, const StreamLimits& limits);
  StreamRing(const StreamRing&) = delete;
  const StreamLimits& limits() const { return limits_; }
  StreamRing& operator=(const StreamRing&) = delete;
  // Ends the reader without waiting for a read in progress: that thread takes
  // the input over and destroys it once the read returns, leaving the input
  // null.
  ~StreamRing();

  // Starts the reader, its pieces from `start` in the stream on, the first
  // beginning with `carry` (up to carry_bytes). False when its buffers or its
  // thread cannot be had. The calls below are for a ring that has started.
  bool start(std::span<const char> carry, std::uint64_t start);

  // Piece `index`, once read; none when the stream ended before it or the
  // run was ended (end_waits). Pieces from the last released on stay put.
  std::optional<Piece> wait(std::uint64_t index);
  // The pieces before `count` are no longer needed.
  void release(std::uint64_t count);
  // Wakes every wait for a piece not yet read, which then gives none, and
  // every later one until resume_waits().
  void end_waits();
  void resume_waits();

 private:
  // Bits of `filled` above its count.
  static constexpr std::uint64_t kStreamEnded = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kWaitsEnded = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kCount = kStreamEnded - 1;

  struct Shared {
    Shared(ByteSource& stream, const StreamLimits& sizes)
        : source(stream),
          limits(sizes),
          buffers(sizes.pieces * sizes.piece_bytes()),
          pieces(sizes.pieces) {}

    // Where piece `index` lies in the ring.
    std::size_t place(std::uint64_t index) const {
      return static_cast<std::size_t>(index % limits.pieces);
    }
    char* buffer(std::uint64_t index) const {
      return buffers.data() + place(index) * limits.piece_bytes();
    }

    ByteSource& source;
    const StreamLimits limits;
    PageBuffer buffers;  // one piece after another, each at a page with the defaults
    std::vector<Piece> pieces;
    std::atomic<std::uint64_t> filled{0};    // pieces read, and the end bits
    std::atomic<std::uint64_t> released{0};  // pieces no longer needed
    // The end of the run, against a read in progress.
    std::mutex lock;
    bool stopped = false;
    bool reading = false;
    // Taken over from the run when it ends during a read, so that the stream
    // lives until that read returns.
    std::unique_ptr<Input> input;
  };

  static void read_ahead(const std::shared_ptr<Shared>& shared, std::size_t carry,
                         std::uint64_t start);
  // One read of the reader, none once the run has stopped it.
  static std::optional<ReadResult> read(Shared& shared, std::span<char> buffer);
  static void publish(Shared& shared, std::uint64_t index, const Piece& piece);

  std::unique_ptr<Input>& input_;
  const StreamLimits limits_;
  std::shared_ptr<Shared> shared_;  // from the start on
  std::thread reader_;
};

}  // namespace runavg
