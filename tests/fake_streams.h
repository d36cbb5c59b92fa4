// Stand-ins for the standard streams and for a regular file, for driving a
// run without the system: a source that hands out an input in given pieces,
// a file in memory, and a sink that records what it is given.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "byte_stream.h"

namespace runavg::testing {

class RecordingSink final : public ByteSink {
 public:
  RecordingSink() = default;
  // Keeps up to `capacity` bytes; a write that does not fit keeps what fits
  // and fails, as a full disk would.
  explicit RecordingSink(std::size_t capacity) : capacity_(capacity) {}

  ErrorCode write_all(std::span<const char> bytes) override {
    ++writes;
    if (failed_) ++writes_after_failure;
    if (fail_with != 0) {
      failed_ = true;
      return fail_with;
    }
    const std::size_t room = capacity_ - std::min(capacity_, text.size());
    text.append(bytes.data(), std::min(room, bytes.size()));
    if (bytes.size() <= room) return 0;
    failed_ = true;
    return ENOSPC;
  }

  std::string text;
  int writes = 0;
  int writes_after_failure = 0;
  ErrorCode fail_with = 0;  // every write fails with it, keeping nothing

 private:
  std::size_t capacity_ = std::numeric_limits<std::size_t>::max();
  bool failed_ = false;
};

class PieceSource final : public ByteSource {
 public:
  explicit PieceSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

  // `text` in pieces of `size` bytes, as a pipe might hand it out.
  static PieceSource in_pieces_of(std::string_view text, std::size_t size) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += size)
      pieces.emplace_back(text.substr(at, size));
    return PieceSource(std::move(pieces));
  }

  // Called before each read is served, with the number of earlier reads.
  std::function<void(std::size_t)> before_read = [](std::size_t) {};
  // Served once the pieces run out; 0 means the input has ended.
  ErrorCode error_at_end = 0;

  ReadResult read(std::span<char> buffer) override {
    before_read(reads_++);
    while (next_ < pieces_.size() && offset_ == pieces_[next_].size()) {
      ++next_;
      offset_ = 0;
    }
    if (next_ == pieces_.size()) return {.size = 0, .error = error_at_end};
    const std::string& piece = pieces_[next_];
    const std::size_t size = std::min(buffer.size(), piece.size() - offset_);
    piece.copy(buffer.data(), size, offset_);
    offset_ += size;
    return {.size = size, .error = 0};
  }

  std::size_t reads() const { return reads_; }

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
  std::size_t offset_ = 0;
  std::size_t reads_ = 0;
};

// How a MemoryFile gives its bytes: only read, or also lent as if mapped.
enum class FileAccess : unsigned char { read, mapped };

// A regular file in memory, on a disk that fails from byte `fail_from` on:
// as on a real one, a read across it gives the bytes before it and the next
// read, from there, the error. Its size, as the run is told it at the start,
// may differ from the bytes it holds, as for a file that grows or shrinks
// while it is read (or a stale size). Mapped, it lends its
// first size() bytes as a system mapping does: a lend that reaches
// `fail_from` fails as a read would, one past the bytes it still holds fails
// as a fault on a shrunk file would; and it counts the lends made outside a
// guard, where a real fault would end the process.
class MemoryFile final : public PositionedSource, private MappedFile {
 public:
  explicit MemoryFile(std::string bytes,
                      std::uint64_t fail_from = std::numeric_limits<std::uint64_t>::max(),
                      std::optional<std::uint64_t> stated_size = std::nullopt,
                      FileAccess access = FileAccess::read)
      : bytes_(std::move(bytes)),
        fail_from_(fail_from),
        stated_size_(stated_size.value_or(bytes_.size())),
        access_(access) {}

  std::uint64_t size() const override { return stated_size_; }

  ReadResult read_at(std::uint64_t offset, std::span<char> buffer) override {
    const auto start = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
    const auto readable = static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes_.size(), std::max(fail_from_, offset)));
    const std::size_t size = std::min(buffer.size(), readable - std::min(readable, start));
    if (size == 0 && !buffer.empty() && offset >= fail_from_ && offset < bytes_.size()) {
      return {.size = 0, .error = EIO};
    }
    std::copy_n(bytes_.data() + start, size, buffer.data());
    return {.size = size};
  }

  MappedFile* mapped() override { return access_ == FileAccess::mapped ? this : nullptr; }

  // Lends made by a thread that held no guard.
  int unguarded_lends() const { return unguarded_lends_.load(); }

  // A size told larger than the bytes, that the system still gives (as a
  // network file system may): the file has not shrunk, and a fault past its
  // bytes is a read error.
  bool stale_size = false;

 private:
  ReadResult lend(std::uint64_t offset, std::size_t size, std::span<const char>& piece) override {
    if (guards_held() == 0) ++unguarded_lends_;
    piece = {};
    const std::uint64_t start = std::min(offset, stated_size_);
    const std::uint64_t end = start + std::min<std::uint64_t>(size, stated_size_ - start);
    if (end > fail_from_) return {.size = 0, .error = EIO};
    if (end > bytes_.size()) return {.size = 0, .error = shrank() ? kFileShrank : EIO};
    piece = {bytes_.data() + start, static_cast<std::size_t>(end - start)};
    return {.size = piece.size()};
  }

  ErrorCode guard(void (*work)(void*), void* context) override {
    ++guards_held();
    work(context);
    --guards_held();
    return 0;
  }

  bool shrank() const override { return !stale_size && bytes_.size() < stated_size_; }

  static int& guards_held() {
    thread_local int held = 0;
    return held;
  }

  std::string bytes_;
  std::uint64_t fail_from_;
  std::uint64_t stated_size_;
  FileAccess access_;
  std::atomic<int> unguarded_lends_{0};
};

// A stream as an input that cannot be positioned, which tells when it is
// destroyed: a reader left in a read when a run ends destroys it later, so a
// test waits for that before its source goes.
class StreamInput final : public Input {
 public:
  StreamInput(ByteSource& source, std::promise<void>& destroyed)
      : source_(source), destroyed_(destroyed) {}
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;
  ~StreamInput() override { destroyed_.set_value(); }

  ByteSource& stream() override { return source_; }
  PositionedSource* file() override { return nullptr; }
  void leave_after(std::uint64_t /*used*/) override {}

 private:
  ByteSource& source_;
  std::promise<void>& destroyed_;
};

}  // namespace runavg::testing
