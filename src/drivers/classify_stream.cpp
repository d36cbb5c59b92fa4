#include "classify_stream.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "file_window.h"
#include "scan_loop.h"

namespace runavg {
namespace {

// Fewer fresh pages to fault in than 1 MiB: a 1 MB file ran in 2.2 against
// 2.7 ms, 10 MB in 6.6 against 7.3, and 78 MB from a file or a pipe within
// noise of 1 MiB.
constexpr std::size_t kReadSize = std::size_t{256} << 10;
constexpr std::size_t kValueBatch = std::size_t{1} << 14;
constexpr std::size_t kLetterFlushSize = std::size_t{1} << 20;

// Reads the source into a buffer of its own, a piece at a time.
class SourceReader {
 public:
  explicit SourceReader(ByteSource& input) : input_(input) {}

  ReadResult next(std::span<const char>& piece) {
    const ReadResult read = input_.read({buffer_.data(), buffer_.size()});
    piece = {buffer_.data(), read.error == 0 ? read.size : 0};
    return read;
  }

 private:
  ByteSource& input_;
  PageBuffer buffer_{kReadSize};
};

// Reads a file from `offset` on, to its end as it is then, into a buffer,
// even where the file is mapped: a fault on the mapping would stop a scan
// step part-way and lose the values it had found, where a read keeps every
// byte it got before a failure and gives the error on the next read. Where
// the mapped file has shrunk, the read short of its mapped size fails.
class FileReader {
 public:
  FileReader(PositionedSource& file, std::uint64_t offset) : file_(file), offset_(offset) {}

  ReadResult next(std::span<const char>& piece) {
    const ReadResult read = window_.read(file_, offset_, FileWindow::kNoLimit, piece);
    offset_ += piece.size();
    return read;
  }

 private:
  PositionedSource& file_;
  std::uint64_t offset_;
  FileWindow window_{kReadSize};
};

// Judges each batch of values and writes the letters out before every read,
// and whenever a megabyte of them is waiting.
class LetterWriter {
 public:
  LetterWriter(ByteSink& output, RunningJudge& judge) : output_(output), judge_(judge) {}

  bool before_read() { return flush() == 0; }

  std::span<std::int32_t> room() { return {values_.get(), kValueBatch}; }

  Taken take(std::span<const std::int32_t> values) {
    const JudgeStep judged = judge_.judge(values, letters_.get() + pending_);
    pending_ += judged.letters;
    if (judged.terminated) return Taken::terminated;
    if (pending_ >= kLetterFlushSize && flush() != 0) return Taken::stop;
    return Taken::more;
  }

  // Writes what is waiting; the first write error sticks.
  ErrorCode flush() {
    if (pending_ != 0 && error_ == 0) error_ = output_.write_all({letters_.get(), pending_});
    pending_ = 0;
    return error_;
  }

 private:
  ByteSink& output_;
  RunningJudge& judge_;
  std::unique_ptr<std::int32_t[]> values_ =
      std::make_unique_for_overwrite<std::int32_t[]>(kValueBatch);
  // Flushed once it reaches kLetterFlushSize; one batch more must still fit.
  std::unique_ptr<char[]> letters_ =
      std::make_unique_for_overwrite<char[]>(kLetterFlushSize + kValueBatch);
  std::size_t pending_ = 0;
  ErrorCode error_ = 0;
};

// The run over any reader.
template <class Reader>
Outcome classify(Reader& reader, ByteSink& output, ScanFunction scan, RunningJudge& judge,
                 std::uint64_t first_line) {
  LetterWriter writer(output, judge);
  ScanState state;
  state.line = first_line;
  const ScanResult result = scan_input(reader, scan, state, writer);
  // The letters decided come first.
  return outcome_of(result, state, writer.flush());
}

}  // namespace

Outcome classify_stream(ByteSource& input, ByteSink& output, ScanFunction scan, RunningJudge& judge,
                        std::uint64_t first_line) {
  SourceReader reader(input);
  return classify(reader, output, scan, judge, first_line);
}

Outcome classify_file(PositionedSource& input, std::uint64_t offset, ByteSink& output,
                      ScanFunction scan, RunningJudge& judge, std::uint64_t first_line) {
  FileReader reader(input, offset);
  Outcome outcome = classify(reader, output, scan, judge, first_line);
  if (outcome.ending == Ending::terminator || outcome.ending == Ending::end_of_input) {
    outcome.used += offset;
  }
  return outcome;
}

Outcome classify_stream(ByteSource& input, ByteSink& output, Kernels kernels) {
  RunningJudge judge(kernels.judge);
  return classify_stream(input, output, kernels.scan, judge);
}

}  // namespace runavg
