#include "file_window.h"

#include <algorithm>
#include <new>

namespace runavg {

PageBuffer::PageBuffer(std::size_t size)
    : size_(size),
      bytes_(static_cast<char*>(::operator new[](size, std::align_val_t{kPageBytes}))) {}

void PageBuffer::Free::operator()(char* bytes) const {
  ::operator delete[](bytes, std::align_val_t{kPageBytes});
}

FileWindow::FileWindow(std::size_t capacity, std::size_t alignment)
    : alignment_(alignment), buffer_(capacity) {}

std::size_t FileWindow::room(std::uint64_t offset, std::uint64_t limit) const {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(buffer_.size(), limit - std::min(limit, offset)));
}

ReadResult FileWindow::read(PositionedSource& file, std::uint64_t offset, std::uint64_t limit,
                            std::span<const char>& piece) {
  char* const bytes = buffer_.data();
  const std::uint64_t aligned = offset / alignment_ * alignment_;
  const auto skip = static_cast<std::size_t>(offset - aligned);
  ReadResult read = file.read_at(aligned, {bytes, room(aligned, limit)});
  if (read.error == 0 && read.size > skip) {
    piece = {bytes + skip, read.size - skip};
    return {.size = piece.size()};
  }
  piece = {};
  if (skip != 0) {
    // The aligned read stopped short of `offset`, in bytes before it that
    // this piece does not need: only a read from `offset` itself tells
    // whether the file ends or fails there.
    read = file.read_at(offset, {bytes, room(offset, limit)});
    if (read.error == 0) piece = {bytes, read.size};
  }
  if (read.error == 0 && piece.empty() && offset < file.size()) {
    // The bytes the file was mapped at cannot all be had: not the input's end.
    const MappedFile* const mapped = file.mapped();
    if (mapped != nullptr && mapped->shrank()) return {.error = kFileShrank};
  }
  return read;
}

ReadResult FileWindow::lend_or_read(PositionedSource& file, std::uint64_t offset,
                                    std::uint64_t limit, std::span<const char>& piece) {
  MappedFile* const mapped = file.mapped();
  if (mapped == nullptr) return read(file, offset, limit, piece);
  const ReadResult lent = mapped->lend(offset, room(offset, limit), piece);
  if (lent.error != 0) piece = {};
  return lent;
}

}  // namespace runavg
