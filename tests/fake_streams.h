// A source that hands out an input in given pieces and a sink that records
// what it is given, for driving a run without the system's streams.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "byte_stream.h"

namespace runavg::testing {

class RecordingSink final : public ByteSink {
 public:
  ErrorCode write_all(std::span<const char> bytes) override {
    ++writes;
    if (fail_with != 0) return fail_with;
    text.append(bytes.data(), bytes.size());
    return 0;
  }

  std::string text;
  int writes = 0;
  ErrorCode fail_with = 0;
};

class PieceSource final : public ByteSource {
 public:
  explicit PieceSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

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

}  // namespace runavg::testing
