#include "chunk_reader.h"

#include <algorithm>
#include <bit>

#include "parallel_tuning.h"

namespace runavg {

ChunkReader::ChunkReader(PositionedSource& file, FileWindow& window, std::uint64_t size,
                         std::uint64_t chunk, std::uint64_t chunk_bytes)
    : file_(file),
      window_(window),
      size_(size),
      first_(chunk == 0 ? 0 : chunk * chunk_bytes - 1),
      last_(chunk * chunk_bytes + chunk_bytes - 1),
      offset_(first_),
      start_(chunk == 0 ? 0 : kUnknown) {}

FileWindow ChunkReader::window_for(std::size_t chunk_bytes) {
  const std::size_t alignment = std::min(kPageBytes, std::bit_floor(chunk_bytes));
  const std::size_t piece = std::min(chunk_bytes, kPieceBytes);
  // Room for a whole piece after the bytes skipped to reach an aligned offset.
  return FileWindow((piece + alignment + alignment - 1) / alignment * alignment, alignment);
}

ReadResult ChunkReader::next(std::span<const char>& piece) {
  piece = {};
  while (piece.empty() && !done_) {
    const ReadResult read = start_ == kUnknown ? find_start(piece) : read_piece(piece);
    if (read.error != 0) return read;
  }
  if (piece.empty()) return {};
  // The end: just after the first white space at or after the last byte.
  const std::uint64_t search_from = std::max(offset_, last_) - offset_;
  if (search_from < piece.size()) {
    const auto space = std::find_if(piece.begin() + static_cast<std::ptrdiff_t>(search_from),
                                    piece.end(), is_space);
    if (space != piece.end()) {
      piece = piece.first(static_cast<std::size_t>(space - piece.begin()) + 1);
      clean_end_ = offset_ + piece.size() < size_;
      done_ = true;
    }
  }
  offset_ += piece.size();
  return {.size = piece.size()};
}

// Reads on from offset_; an empty piece ends the chunk, at the end of the
// file or where it has shrunk.
ReadResult ChunkReader::read_piece(std::span<const char>& piece) {
  const ReadResult read = window_.lend_or_read(file_, offset_, size_, piece);
  if (read.error == 0 && piece.empty()) done_ = true;
  return read;
}

// Moves to just after the first white space from first_ to last_, leaving
// the rest of the piece that holds it in `piece`.
ReadResult ChunkReader::find_start(std::span<const char>& piece) {
  for (;;) {
    if (const ReadResult read = read_piece(piece); read.error != 0 || done_) return read;
    const auto window = piece.first(
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), last_ + 1 - offset_)));
    const auto space = std::find_if(window.begin(), window.end(), is_space);
    if (space != window.end()) {
      const auto skip = static_cast<std::size_t>(space - window.begin()) + 1;
      piece = piece.subspan(skip);
      offset_ += skip;
      start_ = offset_;
      if (offset_ > last_) return empty(piece);
      return {};
    }
    offset_ += window.size();
    if (offset_ > last_) return empty(piece);
  }
}

ReadResult ChunkReader::empty(std::span<const char>& piece) {
  piece = {};
  clean_end_ = offset_ < size_;
  start_ = kUnknown;
  done_ = true;
  return {};
}

}  // namespace runavg
