// What a chunk of the run on many threads is, and the reading and scanning
// of one. The file is cut every `chunk_bytes` bytes. A chunk runs from just
// after the first white space at or after the last byte before its cut, to
// the same point for the next cut; a chunk whose start would lie past the
// next cut is empty, its bytes the chunk before's. So no token straddles two
// chunks, and a chunk gives the same values whoever scans it.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "byte_stream.h"
#include "file_window.h"
#include "scan_loop.h"
#include "scanner.h"

namespace runavg {

// The bytes of one chunk, a piece at a time, for scan_input: lent in place
// from a mapped file, else read through `window`.
class ChunkReader {
 public:
  ChunkReader(PositionedSource& file, FileWindow& window, std::uint64_t size, std::uint64_t chunk,
              std::uint64_t chunk_bytes);

  // A thread's window for chunks of `chunk_bytes`: pieces that stay in the
  // core's cache, read at offsets aligned to a page, or to the chunk size
  // where that is smaller.
  static FileWindow window_for(std::size_t chunk_bytes);

  ReadResult next(std::span<const char>& piece);

  // True when the chunk ended at white space before the end of the file
  // (an empty chunk too): the next chunk takes up where it ends.
  bool ended_cleanly() const { return clean_end_; }
  // Where the bytes read so far end in the file.
  std::uint64_t read_to() const { return offset_; }
  // Where the chunk starts and ends in the file; an empty chunk ends at 0.
  std::uint64_t start() const { return start_ == kUnknown ? 0 : start_; }
  std::uint64_t end() const { return clean_end_ && start_ != kUnknown ? offset_ : 0; }

 private:
  static constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

  ReadResult read_piece(std::span<const char>& piece);
  ReadResult find_start(std::span<const char>& piece);
  ReadResult empty(std::span<const char>& piece);

  PositionedSource& file_;
  FileWindow& window_;
  const std::uint64_t size_;   // of the file when the run began
  const std::uint64_t first_;  // the last byte before the chunk's cut
  const std::uint64_t last_;   // the last byte before the next cut
  std::uint64_t offset_;       // of the next byte to read
  std::uint64_t start_;
  bool done_ = false;
  bool clean_end_ = false;
};

// What the scan of a chunk found.
struct ChunkScan {
  enum class Kind : unsigned char {
    cut,         // ends cleanly at its cut: the run goes on in the next chunk
    terminator,  // holds the terminator
    hand_off,    // anything else: the run goes on from its start on one thread
  };

  Kind kind = Kind::cut;
  std::uint64_t end = 0;    // with cut: where it ends in the file (0 when empty)
  std::uint64_t used = 0;   // with terminator: where its text ends in the file
  std::uint64_t lines = 0;  // line ends in the chunk
};

// Scans chunk `chunk` of `file`, whose size was `size` when the run began,
// into `values`, under the guard of the file's mapping where it has one.
template <ValueConsumer Values>
ChunkScan scan_chunk(PositionedSource& file, FileWindow& window, std::uint64_t size,
                     std::uint64_t chunk, std::uint64_t chunk_bytes, ScanFunction scan,
                     Values& values) {
  ChunkReader reader(file, window, size, chunk, chunk_bytes);
  ScanState state;
  const ScanResult result = scan_guarded(file, reader, scan, state, values);
  ChunkScan found{.end = reader.end(), .lines = state.line - 1};
  // A terminator whose text runs up to the end of what was read may go on
  // in a file that has grown since: only one seen to end before that counts.
  if (result.end == ScanEnd::terminator && reader.start() + result.used < reader.read_to()) {
    found.kind = ChunkScan::Kind::terminator;
    found.used = reader.start() + result.used;
  } else if (result.end == ScanEnd::input_ended && reader.ended_cleanly()) {
    found.kind = ChunkScan::Kind::cut;
  } else {
    found.kind = ChunkScan::Kind::hand_off;
  }
  return found;
}

}  // namespace runavg
