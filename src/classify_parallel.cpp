#include "classify_parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include "judge.h"

namespace runavg {
namespace {

// Passed from chunk to chunk in file order: the chunk whose worker may go on,
// or stopped, after which no chunk may.
class Turn {
 public:
  // Waits for `chunk`'s turn; false if the run stopped first.
  bool await(std::uint64_t chunk) const {
    for (;;) {
      const std::uint64_t now = turn_.load(std::memory_order_acquire);
      if (now == chunk) return true;
      if (now == kStopped) return false;
      turn_.wait(now, std::memory_order_acquire);
    }
  }

  // Gives the turn to the next chunk, unless the run stopped meanwhile.
  void pass(std::uint64_t chunk) {
    std::uint64_t expected = chunk;
    turn_.compare_exchange_strong(expected, chunk + 1, std::memory_order_release,
                                  std::memory_order_relaxed);
    turn_.notify_all();
  }

  void stop() {
    turn_.store(kStopped, std::memory_order_release);
    turn_.notify_all();
  }

  bool stopped() const { return turn_.load(std::memory_order_acquire) == kStopped; }

 private:
  static constexpr std::uint64_t kStopped = std::numeric_limits<std::uint64_t>::max();
  std::atomic<std::uint64_t> turn_{0};
};

Outcome ending_of(Ending ending) {
  Outcome outcome;
  outcome.ending = ending;
  return outcome;
}

// What the chunks before a chunk leave to it.
struct Prefix {
  RunningJudge judge;
  std::uint64_t lines = 0;  // line ends before the chunk
};

// Everything the workers share. Each field is written by one worker at a
// time: `prefix` and `ending` by the holder of the prefix turn, `write_error`
// by the holder of the write turn.
struct Shared {
  Shared(PositionedSource& in, ByteSink& out, ScanFunction scan_function, ChunkLimits chunk_limits)
      : input(in),
        output(out),
        scan(scan_function),
        limits(chunk_limits),
        size(in.size()),
        chunk_count((size + limits.bytes - 1) / limits.bytes) {}

  PositionedSource& input;
  ByteSink& output;
  const ScanFunction scan;
  const ChunkLimits limits;
  const std::uint64_t size;
  const std::uint64_t chunk_count;

  alignas(64) std::atomic<std::uint64_t> next_chunk{0};
  // Held from the moment a chunk's prefix is known until it has passed on
  // its own; stopped by the chunk that ends the run.
  alignas(64) Turn prefix_turn;
  // Held while a chunk writes its letters; stopped by a write error.
  alignas(64) Turn write_turn;
  alignas(64) Prefix prefix;
  Outcome ending = ending_of(Ending::end_of_input);
  ErrorCode write_error = 0;
};

// One thread's share of the run: takes the next chunk in file order until
// none are left or the run has ended, with buffers of its own that do not
// grow with the input.
class Worker {
 public:
  explicit Worker(Shared& run)
      : run_(run),
        read_size_(run.limits.bytes + 1 + std::min<std::size_t>(run.limits.bytes, kOverhang)),
        bytes_(std::make_unique_for_overwrite<char[]>(read_size_)),
        values_(std::make_unique_for_overwrite<std::int32_t[]>(run.limits.values)),
        letters_(std::make_unique_for_overwrite<char[]>(run.limits.values)) {}

  void work() {
    while (!run_.prefix_turn.stopped()) {
      const std::uint64_t chunk = run_.next_chunk.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= run_.chunk_count) return;
      classify_chunk(chunk);
    }
  }

 private:
  enum class Progress {
    going_on,  // the chunk has not ended the run so far
    ended,     // it ends the run: end_ says how
    stopped,   // the run stopped elsewhere; drop the chunk
  };

  // The first read goes this far past the cut, where the chunk usually ends.
  static constexpr std::size_t kOverhang = 4096;

  void classify_chunk(std::uint64_t chunk) {
    chunk_ = chunk;
    state_ = ScanState{};
    stored_ = 0;
    streaming_ = false;
    const Progress progress = scan_chunk();
    if (progress != Progress::stopped) settle(progress == Progress::ended);
  }

  // The chunk holds the bytes from just after the first white space at or
  // after its cut's last byte before it, to just after the first one at or
  // after its own cut's last byte, or to the end of the file. A chunk whose
  // start would lie past its own cut is empty: its bytes belong to the
  // chunk before. Every worker finds the same edges from the bytes alone.
  Progress scan_chunk() {
    const std::uint64_t chunk_bytes = run_.limits.bytes;
    const std::uint64_t cut = chunk_ * chunk_bytes + chunk_bytes - 1;
    std::uint64_t offset = chunk_ == 0 ? 0 : chunk_ * chunk_bytes - 1;
    std::span<const char> piece;
    if (!read_piece(offset, piece)) return Progress::ended;
    if (chunk_ > 0) {
      const std::span<const char> window = piece.first(
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), cut + 1 - offset)));
      const auto space = std::find_if(window.begin(), window.end(), is_space);
      if (space == window.end()) return Progress::going_on;
      const auto skip = static_cast<std::size_t>(space - window.begin()) + 1;
      piece = piece.subspan(skip);
      offset += skip;
      if (offset > cut) return Progress::going_on;
    }
    for (;;) {
      const std::uint64_t search_from = std::max(offset, cut) - offset;
      if (search_from < piece.size()) {
        const auto space = std::find_if(piece.begin() + static_cast<std::ptrdiff_t>(search_from),
                                        piece.end(), is_space);
        if (space != piece.end()) {
          const auto length = static_cast<std::size_t>(space - piece.begin()) + 1;
          const Progress progress = scan_bytes(piece.first(length));
          if (progress != Progress::going_on) return progress;
          return offset + length == run_.size ? finish_at_end() : Progress::going_on;
        }
      }
      const Progress progress = scan_bytes(piece);
      if (progress != Progress::going_on) return progress;
      offset += piece.size();
      // An empty piece before the end: the file has shrunk since the run began.
      if (offset >= run_.size || piece.empty()) return finish_at_end();
      if (!read_piece(offset, piece)) return Progress::ended;
    }
  }

  // Reads as much from `offset` as the buffer holds; false on a read error,
  // which ends the run at this chunk.
  bool read_piece(std::uint64_t offset, std::span<const char>& piece) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(read_size_, run_.size - offset));
    const ReadResult read = run_.input.read_at(offset, {bytes_.get(), size});
    if (read.error != 0) {
      end_ = Ending::read_error;
      read_error_ = read.error;
      return false;
    }
    piece = {bytes_.get(), read.size};
    return true;
  }

  Progress scan_bytes(std::span<const char> bytes) {
    while (!bytes.empty()) {
      if (stored_ == run_.limits.values && !make_room()) return Progress::stopped;
      const std::span<std::int32_t> room = values().subspan(stored_);
      const ScanStep step = run_.scan(state_, bytes, room);
      bytes = bytes.subspan(step.consumed);
      if (keep(room.first(step.count))) return Progress::ended;
      if (step.stop == ScanStop::failed) {
        end_ = Ending::scan_failure;
        return Progress::ended;
      }
    }
    return Progress::going_on;
  }

  Progress finish_at_end() {
    if (stored_ == run_.limits.values && !make_room()) return Progress::stopped;
    const std::span<std::int32_t> room = values().subspan(stored_);
    const ScanStep step = finish_scan(state_, room);
    if (keep(room.first(step.count))) return Progress::ended;
    end_ = step.stop == ScanStop::failed ? Ending::scan_failure : Ending::end_of_input;
    return Progress::ended;
  }

  // Keeps values just scanned, up to the terminator; true if it is among them.
  bool keep(std::span<const std::int32_t> scanned) {
    const auto terminator = std::find(scanned.begin(), scanned.end(), kTerminator);
    const bool found = terminator != scanned.end();
    stored_ += static_cast<std::size_t>(terminator - scanned.begin()) + found;
    if (found) end_ = Ending::terminator;
    return found;
  }

  // The value buffer is full and the chunk goes on: from here on the chunk is
  // judged and written as it is scanned, holding both turns until its end.
  bool make_room() {
    if (!streaming_) {
      if (!run_.prefix_turn.await(chunk_)) return false;
      take_prefix();
      if (!run_.write_turn.await(chunk_)) return false;
      streaming_ = true;
    }
    const std::size_t letters = judge_stored();
    stored_ = 0;
    return write(letters);
  }

  // Learns the chunk's prefix, passes on the next chunk's, judges the
  // chunk's values and writes their letters, each when the chunk's turn comes.
  void settle(bool ends_run) {
    std::size_t letters = 0;
    if (streaming_) {
      letters = judge_stored();
      publish(ends_run, judge_);
    } else {
      if (!run_.prefix_turn.await(chunk_)) return;
      take_prefix();
      RunningJudge next = judge_;
      if (!ends_run) next.advance(stored_sum(), static_cast<std::int64_t>(stored_));
      publish(ends_run, next);
      letters = judge_stored();
      if (!run_.write_turn.await(chunk_)) return;
    }
    if (!write(letters)) return;
    if (ends_run) {
      run_.write_turn.stop();
    } else {
      run_.write_turn.pass(chunk_);
    }
  }

  void take_prefix() {
    judge_ = run_.prefix.judge;
    lines_before_ = run_.prefix.lines;
  }

  // With the prefix turn held: either ends the run here or hands the next
  // chunk its prefix, the judge as it stands after this chunk.
  void publish(bool ends_run, const RunningJudge& after) {
    if (ends_run) {
      run_.ending = ending();
      run_.prefix_turn.stop();
      return;
    }
    run_.prefix.judge = after;
    run_.prefix.lines += state_.line - 1;
    run_.prefix_turn.pass(chunk_);
  }

  Outcome ending() const {
    Outcome outcome = ending_of(end_);
    if (end_ == Ending::scan_failure) {
      outcome.scan_error = state_.token;
      outcome.scan_error.line += lines_before_;
    }
    if (end_ == Ending::read_error) outcome.error = read_error_;
    return outcome;
  }

  std::size_t judge_stored() {
    return judge_.judge(values().first(stored_), letters_.get()).letters;
  }

  std::int64_t stored_sum() const {
    return std::accumulate(values_.get(), values_.get() + stored_, std::int64_t{0});
  }

  // With the write turn held; a write error stops every worker.
  bool write(std::size_t letters) {
    if (letters == 0) return true;
    const ErrorCode error = run_.output.write_all({letters_.get(), letters});
    if (error == 0) return true;
    run_.write_error = error;
    run_.write_turn.stop();
    run_.prefix_turn.stop();
    return false;
  }

  std::span<std::int32_t> values() const { return {values_.get(), run_.limits.values}; }

  Shared& run_;
  const std::size_t read_size_;
  std::unique_ptr<char[]> bytes_;
  std::unique_ptr<std::int32_t[]> values_;
  std::unique_ptr<char[]> letters_;

  // The chunk in hand.
  std::uint64_t chunk_ = 0;
  ScanState state_;             // its lines count from 1 at the chunk's start
  std::size_t stored_ = 0;      // values in values_, not yet judged
  bool streaming_ = false;      // judged as scanned, holding both turns
  Ending end_ = Ending::end_of_input;  // how it ends the run, if it does
  ErrorCode read_error_ = 0;
  RunningJudge judge_;          // from the chunk's prefix on, once known
  std::uint64_t lines_before_ = 0;
};

}  // namespace

Outcome classify_parallel(PositionedSource& input, ByteSink& output, unsigned threads,
                          ScanFunction scan, ChunkLimits limits) {
  Shared run(input, output, scan, limits);
  if (run.chunk_count == 0) return run.ending;
  const auto helpers_wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max(threads, 1U), run.chunk_count) - 1);
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(helpers_wanted);
    try {
      while (helpers.size() < helpers_wanted) {
        helpers.emplace_back([&run] { Worker(run).work(); });
      }
    } catch (const std::system_error&) {
      // Fewer threads than asked for still give the same letters.
    }
    Worker(run).work();
  }
  if (run.write_error != 0) {
    Outcome outcome = ending_of(Ending::write_error);
    outcome.error = run.write_error;
    return outcome;
  }
  return run.ending;
}

}  // namespace runavg
