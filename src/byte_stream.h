// The two ends of a run: where bytes come from and where letters go. The
// platform layer implements them on the standard streams; tests use fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace runavg {

// A system error code, described by the platform layer.
using ErrorCode = int;

struct ReadResult {
  std::size_t size = 0;  // 0 with no error: the input has ended
  ErrorCode error = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at least one byte unless the input has ended or failed; may block.
  virtual ReadResult read(std::span<char> buffer) = 0;
};

// A file of fixed size that several threads may read at once, each at any
// offset: what a run on many threads reads.
class PositionedSource {
 public:
  virtual ~PositionedSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads buffer.size() bytes from `offset`, fewer only where the file ends.
  virtual ReadResult read_at(std::uint64_t offset, std::span<char> buffer) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte or returns the error that stopped it.
  virtual ErrorCode write_all(std::span<const char> bytes) = 0;
};

}  // namespace runavg
