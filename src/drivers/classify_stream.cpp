#include "classify_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "file_window.h"
#include "parallel_run.h"
#include "scan_loop.h"
#include "stream_ring.h"

namespace runavg {
namespace {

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

// The start of a stream, read on the scan thread itself a piece at a time,
// until the input has proved long (StreamLimits): small inputs, terminals and writers that
// wait for the letters start no thread and fault in no more pages than
// before. Then the piece is cut after its last white space, the reader is
// started with the bytes after it while this piece is scanned, and the next
// read gives the end of the input, so that the scan of this part ends
// between tokens.
class StreamStart {
 public:
  StreamStart(ByteSource& source, StreamRing& ring)
      : source_(source), ring_(ring), buffer_(ring.limits().first_read_bytes) {}

  ReadResult next(std::span<const char>& piece) {
    piece = {};
    if (handed_on_) return {};
    char* const buffer = buffer_.data();
    if (carry_ != 0) {
      // No thread was to be had: this one goes on reading, the last token
      // of the piece before first.
      std::memmove(buffer, buffer + cut_, carry_);
      piece = {buffer, std::exchange(carry_, 0)};
      return given(piece);
    }
    const StreamLimits& limits = ring_.limits();
    const ReadResult read = source_.read({buffer, buffer_.size()});
    if (read.error != 0) return read;
    piece = {buffer, read.size};
    if (read.size == buffer_.size() && full_reads_ != kNever &&
        ++full_reads_ >= limits.first_full_reads) {
      const auto space = std::find_if(piece.rbegin(), piece.rend(), is_space);
      const auto cut = static_cast<std::size_t>(piece.rend() - space);
      const std::size_t carry = piece.size() - cut;
      // Else the next full read tries again.
      if (cut != 0 && carry <= limits.carry_bytes) {
        if (ring_.start({buffer + cut, carry}, offset_ + cut)) {
          handed_on_ = true;
        } else {
          cut_ = cut;
          carry_ = carry;
          full_reads_ = kNever;
        }
        piece = piece.first(cut);
      }
    }
    return given(piece);
  }

  // True once the rest of the stream is the ring's, from its first piece.
  bool handed_on() const { return handed_on_; }

 private:
  static constexpr int kNever = -1;

  ReadResult given(std::span<const char> piece) {
    offset_ += piece.size();
    return {.size = piece.size()};
  }

  ByteSource& source_;
  StreamRing& ring_;
  PageBuffer buffer_;
  std::uint64_t offset_ = 0;  // of the bytes given so far
  std::size_t cut_ = 0;       // where the last piece was cut
  std::size_t carry_ = 0;     // the bytes after that, when this thread reads them
  int full_reads_ = 0;
  bool handed_on_ = false;
};

// The ring's pieces in order, from `first` on: the bytes of each, then, after
// the last, the stream's end or its error. Each piece is released once the
// scan asks for the next.
class RingReader {
 public:
  RingReader(StreamRing& ring, std::uint64_t first) : ring_(ring), index_(first) {}

  ReadResult next(std::span<const char>& piece) {
    piece = {};
    if (ended_) return {.error = error_};
    ring_.release(index_);
    const std::optional<StreamRing::Piece> got = ring_.wait(index_);
    if (!got) return {};  // never: the ring's last piece says it is the last
    if (!started_) start_ = got->start;
    started_ = true;
    ++index_;
    ended_ = got->ended;
    error_ = got->error;
    piece = got->bytes;
    if (piece.empty()) return {.error = error_};
    return {.size = piece.size()};
  }

  // Where the first piece lies in the stream.
  std::uint64_t start() const { return start_; }

 private:
  StreamRing& ring_;
  std::uint64_t index_;
  std::uint64_t start_ = 0;
  bool started_ = false;
  bool ended_ = false;
  ErrorCode error_ = 0;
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

Outcome classify_stream_ahead(std::unique_ptr<Input>& input, ByteSink& output, Kernels kernels,
                              RunningJudge& judge, const StreamThreads& threads,
                              const StreamLimits& limits, std::uint64_t first_line) {
  if constexpr (!kStreamReadAhead) {
    return classify_stream(input->stream(), output, kernels.scan, judge, first_line);
  } else {
    StreamRing ring(input, limits);
    StreamStart stream_start(input->stream(), ring);
    LetterWriter writer(output, judge);
    ScanState state;
    state.line = first_line;
    ScanResult result = scan_input(stream_start, kernels.scan, state, writer);
    if (!stream_start.handed_on() || result.end != ScanEnd::input_ended) {
      return outcome_of(result, state, writer.flush());
    }
    if (const ErrorCode error = writer.flush(); error != 0) return outcome_of(result, {}, error);
    // The rest on many threads, until a piece they cannot take.
    std::uint64_t first_piece = 0;
    if (const unsigned count = threads ? threads() : 1; count > 1) {
      const std::optional<ParallelEnd> end = run_parallel(ring, output, count, kernels, judge);
      if (end && !end->handed_off) return end->outcome;
      // Its threads are done with the ring: this one reads on from it.
      ring.resume_waits();
      if (end) {
        judge = end->rest.judge;
        state.line += end->rest.lines;
        first_piece = end->chunk;
      }
    }
    RingReader reader(ring, first_piece);
    ScanState rest;
    rest.line = state.line;
    result = scan_input(reader, kernels.scan, rest, writer);
    Outcome outcome = outcome_of(result, rest, writer.flush());
    if (outcome.ending == Ending::terminator || outcome.ending == Ending::end_of_input) {
      outcome.used += reader.start();
    }
    return outcome;
  }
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
