// The two ends of a run: where bytes come from and where letters go. The
// platform layer implements them on the standard streams; tests use fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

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

// Not a system code: the file ended before the size it was mapped at, so
// the bytes after its new end cannot be had.
inline constexpr ErrorCode kFileShrank = -1;

// A regular file mapped into memory: its bytes are lent where they lie
// rather than copied. Touching a lent byte may fault, where the file has
// shrunk since it was mapped or the disk fails; only work run under guard()
// may touch them.
class MappedFile {
 public:
  virtual ~MappedFile() = default;
  // Lends up to `size` bytes from `offset` of the mapping, fewer only where
  // the mapping ends; they stay valid as long as the file is open.
  virtual ReadResult lend(std::uint64_t offset, std::size_t size, std::span<const char>& piece) = 0;
  // Runs work(context); a fault on lent bytes stops it and gives its error,
  // else 0. The work must own nothing that needs destroying: a fault skips
  // the rest of it.
  virtual ErrorCode guard(void (*work)(void*), void* context) = 0;
  // True once the file ends before the mapping does. The bytes between its
  // new end and the end of that page read as zeros rather than fault, so a
  // scan that failed on lent bytes may have failed for that.
  virtual bool shrank() const = 0;
};

// A file of fixed size that several threads may read at once, each at any
// offset: what a run on many threads reads.
class PositionedSource {
 public:
  virtual ~PositionedSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads buffer.size() bytes from `offset`, fewer only where the file ends
  // or a read fails. As with read(2), a failure after some bytes keeps them:
  // the error comes, with no bytes, from the read that starts at it.
  virtual ReadResult read_at(std::uint64_t offset, std::span<char> buffer) = 0;
  // The first size() bytes mapped into memory, or null where the file is
  // only read; bytes after them, where the file has grown, are read.
  virtual MappedFile* mapped() { return nullptr; }
};

// Runs `work`, a callable that reads `file`, under the guard of its mapping
// where it has one; gives the error of a fault on the mapped bytes, else 0.
template <class Work>
ErrorCode guarded(PositionedSource& file, Work& work) {
  MappedFile* const mapped = file.mapped();
  if (mapped == nullptr) {
    work();
    return 0;
  }
  return mapped->guard([](void* context) { (*static_cast<Work*>(context))(); }, &work);
}

// One input of a run, open for reading: standard input or a named file.
class Input {
 public:
  virtual ~Input() = default;
  virtual ByteSource& stream() = 0;
  // The input as a file that threads may read at any offset, from where it
  // stood when it was opened; null for a pipe, a terminal or a device.
  virtual PositionedSource* file() = 0;
  // Leaves an input that can be positioned just after the first `used`
  // bytes read from it, so that whoever reads it next takes up there.
  virtual void leave_after(std::uint64_t used) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes every byte or returns the error that stopped it.
  virtual ErrorCode write_all(std::span<const char> bytes) = 0;
};

struct OpenedInput {
  std::unique_ptr<Input> input;  // null when it could not be opened
  ErrorCode error = 0;
};

// Opens the inputs of a run by name; the platform layer does it on the
// system, tests with fakes.
class InputOpener {
 public:
  virtual ~InputOpener() = default;
  // "-" is standard input.
  virtual OpenedInput open(std::string_view name) = 0;
};

}  // namespace runavg
