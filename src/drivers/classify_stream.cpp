#include "classify_stream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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

// Reads a stream on a thread of its own into a ring of buffers, ahead of
// the scan, once the input has proved long: until then the scan thread reads
// itself, kReadSize at a time into the first buffer, so that small inputs,
// terminals and writers that wait for the letters start no thread and fault
// in no more pages than before. Each piece is handed over through a counter,
// and neither side waits while the other has work for it.
class ReadAhead {
 public:
  // Four pieces of 512 KiB: through a 1 MiB pipe, 0.84 of a read and discard
  // on 78 MB of small values, against 0.76 with eight of 256 KiB and 0.55
  // with sixteen of 64 KiB, whose hand-overs cost more than they overlap.
  static constexpr std::uint32_t kPieces = 4;
  static constexpr std::size_t kPieceSize = std::size_t{512} << 10;
  // Full reads on the scan thread before the reader starts: a 1 MB input ran
  // in 5.0 ms against 4.4 when the reader started after the first.
  static constexpr int kFullReadsFirst = 4;

  explicit ReadAhead(std::unique_ptr<Input>& input)
      : input_(input), shared_(std::make_shared<Shared>(input->stream())) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { stop(); }

  ReadResult next(std::span<const char>& piece) {
    Shared& shared = *shared_;
    if (!reader_.joinable()) {
      const ReadResult read = shared.source.read({shared.buffer(0), kReadSize});
      piece = {shared.buffer(0), read.error == 0 ? read.size : 0};
      if (read.error == 0 && read.size == kReadSize && ++full_reads_ == kFullReadsFirst) {
        // The scan holds piece 0 of the ring; the reader goes on from 1.
        shared.filled.store(1, std::memory_order_relaxed);
        try {
          reader_ = std::thread(read_ahead, shared_, 1U);
        } catch (const std::system_error&) {
          // No thread to be had: this one goes on reading.
        }
      }
      return read;
    }
    ++released_;
    shared.released.store(released_, std::memory_order_release);
    shared.released.notify_one();
    std::uint32_t filled = shared.filled.load(std::memory_order_acquire);
    while (filled == released_) {
      shared.filled.wait(filled, std::memory_order_acquire);
      filled = shared.filled.load(std::memory_order_acquire);
    }
    const ReadResult read = shared.results[released_ % kPieces];
    piece = {shared.buffer(released_), read.error == 0 ? read.size : 0};
    return read;
  }

 private:
  struct Shared {
    explicit Shared(ByteSource& stream) : source(stream) {}

    char* buffer(std::uint32_t index) const {
      return buffers.data() + (index % kPieces) * kPieceSize;
    }

    ByteSource& source;
    PageBuffer buffers{kPieces * kPieceSize};  // one piece after another, each at a page
    std::array<ReadResult, kPieces> results{};
    std::atomic<std::uint32_t> filled{0};    // pieces of the ring read
    std::atomic<std::uint32_t> released{0};  // pieces the scan is done with
    // The end of the run, against a read in progress.
    std::mutex lock;
    bool stopped = false;
    bool reading = false;
    // Taken over from the run when it ends during a read, so that the stream
    // lives until that read returns.
    std::unique_ptr<Input> input;
  };

  // The reader thread: reads piece after piece from `index` on, each into a
  // buffer the scan has released, until the input ends or fails or the run
  // stops it.
  static void read_ahead(const std::shared_ptr<Shared>& shared, std::uint32_t index) {
    for (;;) {
      std::uint32_t released = shared->released.load(std::memory_order_acquire);
      while (index - released == kPieces) {
        shared->released.wait(released, std::memory_order_acquire);
        released = shared->released.load(std::memory_order_acquire);
      }
      {
        const std::scoped_lock hold(shared->lock);
        if (shared->stopped) return;
        shared->reading = true;
      }
      const ReadResult read = shared->source.read({shared->buffer(index), kPieceSize});
      {
        const std::scoped_lock hold(shared->lock);
        shared->reading = false;
        if (shared->stopped) return;
      }
      shared->results[index % kPieces] = read;
      ++index;
      shared->filled.store(index, std::memory_order_release);
      shared->filled.notify_one();
      if (read.error != 0 || read.size == 0) return;
    }
  }

  // Ends the reader. One in the middle of a read is left to finish it, with
  // the input, which it then destroys: the run ends now, not when more input
  // comes.
  void stop() {
    if (!reader_.joinable()) return;
    Shared& shared = *shared_;
    bool reading = false;
    {
      const std::scoped_lock hold(shared.lock);
      shared.stopped = true;
      reading = shared.reading;
      if (reading) shared.input = std::move(input_);
    }
    // Frees every buffer (the reader waits only while exactly kPieces are
    // taken), so that a reader waiting for one wakes and stops.
    shared.released.fetch_add(kPieces, std::memory_order_release);
    shared.released.notify_one();
    if (reading) {
      reader_.detach();
    } else {
      reader_.join();
    }
  }

  std::unique_ptr<Input>& input_;
  std::shared_ptr<Shared> shared_;
  std::thread reader_;
  std::uint32_t released_ = 0;  // pieces of the ring the scan is done with
  int full_reads_ = 0;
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

Outcome classify_stream_ahead(std::unique_ptr<Input>& input, ByteSink& output, ScanFunction scan,
                              RunningJudge& judge, std::uint64_t first_line) {
  if constexpr (!kStreamReadAhead) {
    return classify_stream(input->stream(), output, scan, judge, first_line);
  } else {
    ReadAhead reader(input);
    return classify(reader, output, scan, judge, first_line);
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
