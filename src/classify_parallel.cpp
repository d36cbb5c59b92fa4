#include "classify_parallel.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "judge.h"

namespace runavg {
namespace {

Outcome ending_of(Ending ending) {
  Outcome outcome;
  outcome.ending = ending;
  return outcome;
}

// How the scan of a chunk came to an end.
struct ChunkScan {
  enum class End : unsigned char {
    cut,        // at the chunk's cut: the run goes on in the next chunk
    ends_run,   // the chunk ends the run, as `ending` says
    abandoned,  // the consumer of its values gave up (a write error)
  };
  End end = End::cut;
  Ending ending = Ending::end_of_input;
  ErrorCode read_error = 0;  // with Ending::read_error
};

ChunkScan ending_scan(Ending ending, ErrorCode read_error = 0) {
  ChunkScan scan;
  scan.end = ChunkScan::End::ends_run;
  scan.ending = ending;
  scan.read_error = read_error;
  return scan;
}

// Finds a chunk's edges and scans it, reading the file through a buffer of
// its own. A chunk holds the bytes from just after the first white space at
// or after the last byte before its cut, to just after the first one at or
// after the last byte before the next cut, or to the end of the file; a
// chunk whose start would lie past the next cut is empty, its bytes the
// chunk before's. So no token straddles two chunks, and the same chunk
// always gives the same values, whoever scans it.
class ChunkReader {
 public:
  ChunkReader(PositionedSource& input, ScanFunction scan_function, std::size_t chunk_bytes)
      : input_(input),
        scan_(scan_function),
        size_(input.size()),
        chunk_bytes_(chunk_bytes),
        alignment_(std::min(kPage, std::bit_floor(chunk_bytes))),
        read_size_(round_up(std::min(chunk_bytes, kPiece) + alignment_, alignment_)),
        bytes_(static_cast<char*>(::operator new[](read_size_, std::align_val_t{kPage}))) {}

  // Scans `chunk` from a fresh `state` (whose line count then starts at the
  // chunk), giving its values to `values`, which has
  //   std::span<std::int32_t> room(): room for more values, empty to give up;
  //   bool keep(std::span<const std::int32_t>): takes the values just scanned
  //     into that room; true to stop, once the terminator is among them.
  template <class Values>
  ChunkScan scan(std::uint64_t chunk, ScanState& state, Values& values) {
    const std::uint64_t cut = chunk * chunk_bytes_ + chunk_bytes_ - 1;
    std::uint64_t offset = chunk == 0 ? 0 : chunk * chunk_bytes_ - 1;
    std::span<const char> piece;
    if (const ErrorCode error = read_from(offset, piece)) {
      return ending_scan(Ending::read_error, error);
    }
    if (chunk > 0) {
      // The start: just after the first white space from `offset` to the cut.
      for (;;) {
        const auto window = piece.first(static_cast<std::size_t>(
            std::min<std::uint64_t>(piece.size(), cut + 1 - offset)));
        const auto space = std::find_if(window.begin(), window.end(), is_space);
        if (space != window.end()) {
          const auto skip = static_cast<std::size_t>(space - window.begin()) + 1;
          piece = piece.subspan(skip);
          offset += skip;
          break;
        }
        if (offset + window.size() > cut || piece.empty()) return {};
        offset += piece.size();
        if (const ErrorCode error = read_from(offset, piece)) {
          return ending_scan(Ending::read_error, error);
        }
      }
      if (offset > cut) return {};
    }
    for (;;) {
      const std::uint64_t search_from = std::max(offset, cut) - offset;
      if (search_from < piece.size()) {
        const auto space = std::find_if(piece.begin() + static_cast<std::ptrdiff_t>(search_from),
                                        piece.end(), is_space);
        if (space != piece.end()) {
          const auto length = static_cast<std::size_t>(space - piece.begin()) + 1;
          const ChunkScan result = scan_bytes(piece.first(length), state, values);
          if (result.end != ChunkScan::End::cut || offset + length < size_) return result;
          return finish(state, values);
        }
      }
      const ChunkScan result = scan_bytes(piece, state, values);
      if (result.end != ChunkScan::End::cut) return result;
      offset += piece.size();
      // An empty piece before the end: the file has shrunk since the run began.
      if (offset >= size_ || piece.empty()) return finish(state, values);
      if (const ErrorCode error = read_from(offset, piece)) {
        return ending_scan(Ending::read_error, error);
      }
    }
  }

 private:
  // A chunk is read in pieces of about this size, which stay in the core's
  // own cache while they are scanned.
  static constexpr std::size_t kPiece = std::size_t{256} << 10;
  static constexpr std::size_t kPage = 4096;

  struct AlignedDelete {
    void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{kPage}); }
  };

  static std::size_t round_up(std::size_t size, std::size_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
  }

  // Reads the bytes from `offset` on, as many as the buffer holds. The read
  // itself starts at an aligned offset: the system copies from its cache far
  // faster when the file offset and the buffer line up.
  ErrorCode read_from(std::uint64_t offset, std::span<const char>& piece) {
    const std::uint64_t aligned = offset / alignment_ * alignment_;
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(read_size_, size_ - std::min(size_, aligned)));
    const ReadResult read = input_.read_at(aligned, {bytes_.get(), size});
    const std::size_t got = read.error == 0 ? read.size : 0;
    const auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(got, offset - aligned));
    piece = {bytes_.get() + skip, got - skip};
    return read.error;
  }

  template <class Values>
  ChunkScan scan_bytes(std::span<const char> bytes, ScanState& state, Values& values) {
    while (!bytes.empty()) {
      const std::span<std::int32_t> room = values.room();
      if (room.empty()) return abandoned();
      const ScanStep step = scan_(state, bytes, room);
      bytes = bytes.subspan(step.consumed);
      if (values.keep(room.first(step.count))) return ending_scan(Ending::terminator);
      if (step.stop == ScanStop::failed) return ending_scan(Ending::scan_failure);
    }
    return {};
  }

  // The end of the file ends the run, at the latest.
  template <class Values>
  ChunkScan finish(ScanState& state, Values& values) {
    const std::span<std::int32_t> room = values.room();
    if (room.empty()) return abandoned();
    const ScanStep step = finish_scan(state, room);
    if (values.keep(room.first(step.count))) return ending_scan(Ending::terminator);
    return ending_scan(step.stop == ScanStop::failed ? Ending::scan_failure : Ending::end_of_input);
  }

  static ChunkScan abandoned() {
    ChunkScan scan;
    scan.end = ChunkScan::End::abandoned;
    return scan;
  }

  PositionedSource& input_;
  const ScanFunction scan_;
  const std::uint64_t size_;
  const std::uint64_t chunk_bytes_;
  const std::size_t alignment_;  // of every read's offset; the buffer is page-aligned
  const std::size_t read_size_;
  std::unique_ptr<char[], AlignedDelete> bytes_;
};

// What the chunks before a chunk leave to it.
struct Prefix {
  RunningJudge judge;
  std::uint64_t lines = 0;  // line ends before the chunk
};

// A chunk on its way through the run: scanned, judged once its prefix is
// known, written in file order. A slot's buffers serve one chunk after
// another, so memory does not grow with the input.
struct Slot {
  enum class Stage : unsigned char { free, scanning, scanned, judging, judged, writing };

  explicit Slot(std::size_t capacity)
      : values(std::make_unique_for_overwrite<std::int32_t[]>(capacity)),
        letters(std::make_unique_for_overwrite<char[]>(capacity)) {}

  // Written under the run's lock.
  std::uint64_t chunk = 0;
  Stage stage = Stage::free;
  bool prefix_known = false;
  Prefix prefix;

  // Written by the one thread that holds the slot in its current stage.
  ChunkScan scan;
  ScanError scan_error;     // with a scan failure; its line counts from the chunk's start
  std::uint64_t lines = 0;  // line ends in the chunk
  std::int64_t sum = 0;     // of its values, when it does not end the run
  std::size_t count = 0;    // its values, up to the terminator
  // With more values than the slot holds, only their sum and count are kept
  // and the chunk is scanned again when its letters are written.
  bool overflowed = false;
  std::size_t letter_count = 0;
  std::unique_ptr<std::int32_t[]> values;
  std::unique_ptr<char[]> letters;
};

// Keeps a chunk's values in its slot, or only their sum and count once they
// do not fit. Each batch is summed as it comes, while it is in the cache.
class Collector {
 public:
  Collector(Slot& slot, std::size_t capacity) : slot_(slot), capacity_(capacity) {
    slot_.sum = 0;
    slot_.count = 0;
    slot_.overflowed = false;
  }

  std::span<std::int32_t> room() {
    if (stored_ == capacity_) {
      slot_.overflowed = true;
      stored_ = 0;
    }
    return {slot_.values.get() + stored_, capacity_ - stored_};
  }

  bool keep(std::span<const std::int32_t> scanned) {
    // One pass for the sum and the terminator, which is rare. The values are
    // added as unsigned 32-bit numbers, which widen without sign and so
    // vectorize well, and each negative one is then taken back by 2^32; the
    // arithmetic wraps modulo 2^64, and the true sum fits.
    std::uint64_t unsigned_sum = 0;
    std::uint64_t negatives = 0;
    std::uint32_t terminators = 0;
    for (const std::int32_t value : scanned) {
      const auto bits = static_cast<std::uint32_t>(value);
      unsigned_sum += bits;
      negatives += bits >> 31;
      terminators |= static_cast<std::uint32_t>(value == kTerminator);
    }
    const bool terminated = terminators != 0;
    const auto sum = static_cast<std::int64_t>(unsigned_sum - (negatives << 32));
    std::size_t kept = scanned.size();
    if (terminated) {
      kept = static_cast<std::size_t>(std::find(scanned.begin(), scanned.end(), kTerminator) -
                                      scanned.begin()) + 1;
    }
    slot_.sum += sum;
    stored_ += kept;
    slot_.count += kept;
    return terminated;
  }

 private:
  Slot& slot_;
  const std::size_t capacity_;
  std::size_t stored_ = 0;
};

// Judges a chunk too long for its slot while scanning it again, writing
// its letters a slot's worth at a time; stops where the first scan stopped.
class StreamingJudge {
 public:
  StreamingJudge(Slot& slot, std::size_t capacity, ByteSink& output)
      : slot_(slot), capacity_(capacity), output_(output), judge_(slot.prefix.judge) {}

  std::span<std::int32_t> room() {
    if (stored_ == capacity_ && !flush()) return {};
    return {slot_.values.get() + stored_, capacity_ - stored_};
  }

  bool keep(std::span<const std::int32_t> scanned) {
    const std::size_t kept = std::min(scanned.size(), slot_.count - seen_);
    stored_ += kept;
    seen_ += kept;
    return seen_ == slot_.count;
  }

  // Judges and writes what is held; false on a write error.
  bool flush() {
    const JudgeStep step = judge_.judge({slot_.values.get(), stored_}, slot_.letters.get());
    stored_ = 0;
    if (step.letters != 0) error_ = output_.write_all({slot_.letters.get(), step.letters});
    return error_ == 0;
  }

  ErrorCode error() const { return error_; }

 private:
  Slot& slot_;
  const std::size_t capacity_;
  ByteSink& output_;
  RunningJudge judge_;
  std::size_t stored_ = 0;
  std::size_t seen_ = 0;
  ErrorCode error_ = 0;
};

// The run: a pool of slots through which chunks pass in file order, and the
// threads that move them on. Each thread takes whatever work is ready, the
// next chunk's letters to write first, then a chunk to judge, then a chunk
// to scan, so a thread never waits while there is work. Handing each chunk
// its prefix (the judge and the line count after the chunks before it) is
// done under the lock by whoever finishes a scan.
class ParallelRun {
 public:
  ParallelRun(PositionedSource& input, ByteSink& output, ScanFunction scan_function,
              ChunkLimits limits, unsigned threads)
      : input_(input),
        output_(output),
        scan_(scan_function),
        limits_(limits),
        chunk_count_((input.size() + limits.bytes - 1) / limits.bytes),
        threads_(static_cast<unsigned>(
            std::clamp<std::uint64_t>(threads, 1, std::max<std::uint64_t>(chunk_count_, 1)))) {
    // Up to two chunks per thread in flight: a thread whose chunk waits for
    // the chunks before it can scan another meanwhile. The slot freed last
    // is taken first, so that only as many slots are ever touched as are
    // needed at once.
    slots_.reserve(2 * threads_);
    for (unsigned i = 0; i < 2 * threads_; ++i) slots_.emplace_back(limits_.values);
    for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot) free_slots_.push_back(&*slot);
    in_flight_.resize(slots_.size());
  }

  Outcome classify() {
    {
      // Every buffer is allocated and every thread started before any
      // work begins: threads that already fault pages in would hold up the
      // starting of the others by milliseconds.
      std::vector<ChunkReader> readers;
      readers.reserve(threads_);
      for (unsigned i = 0; i < threads_; ++i) readers.emplace_back(input_, scan_, limits_.bytes);
      std::vector<std::jthread> helpers;
      helpers.reserve(threads_ - 1);
      try {
        while (helpers.size() + 1 < threads_) {
          ChunkReader& reader = readers[helpers.size() + 1];
          helpers.emplace_back([this, &reader] { work(reader); });
        }
      } catch (const std::system_error&) {
        // Fewer threads than asked for still give the same letters.
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        started_ = true;
      }
      changed_.notify_all();
      work(readers.front());
    }
    if (write_error_ != 0) {
      Outcome outcome = ending_of(Ending::write_error);
      outcome.error = write_error_;
      return outcome;
    }
    return ending_;
  }

 private:
  using Lock = std::unique_lock<std::mutex>;
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

  void work(ChunkReader& reader) {
    Lock lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
    while (!finished()) {
      if (Slot* to_write = take_to_write()) {
        write(*to_write, reader, lock);
      } else if (Slot* to_judge = take_to_judge()) {
        judge(*to_judge, lock);
      } else if (Slot* to_scan = take_to_scan()) {
        scan(*to_scan, reader, lock);
      } else {
        changed_.wait(lock);
      }
    }
  }

  bool finished() const {
    return write_error_ != 0 || write_next_ > end_chunk_ || write_next_ >= chunk_count_;
  }

  // The chunks in flight, from write_next_ to next_scan_, are fewer than
  // the slots, so each has a place of its own in in_flight_.
  Slot*& place_of(std::uint64_t chunk) {
    return in_flight_[static_cast<std::size_t>(chunk % in_flight_.size())];
  }
  Slot& slot_of(std::uint64_t chunk) { return *place_of(chunk); }

  Slot* take_to_scan() {
    if (next_scan_ >= chunk_count_ || next_scan_ > end_chunk_ || free_slots_.empty()) return nullptr;
    Slot& slot = *free_slots_.back();
    free_slots_.pop_back();
    place_of(next_scan_) = &slot;
    slot.chunk = next_scan_++;
    slot.stage = Slot::Stage::scanning;
    slot.prefix_known = false;
    return &slot;
  }

  // The earliest chunk whose values and prefix are both known.
  Slot* take_to_judge() {
    for (std::uint64_t chunk = write_next_; chunk < folded_; ++chunk) {
      Slot& slot = slot_of(chunk);
      if (slot.stage == Slot::Stage::scanned && !slot.overflowed) {
        slot.stage = Slot::Stage::judging;
        return &slot;
      }
    }
    return nullptr;
  }

  Slot* take_to_write() {
    if (write_next_ >= folded_) return nullptr;
    Slot& slot = slot_of(write_next_);
    const bool ready = slot.stage == Slot::Stage::judged ||
                       (slot.stage == Slot::Stage::scanned && slot.overflowed);
    if (!ready) return nullptr;
    slot.stage = Slot::Stage::writing;
    return &slot;
  }

  void scan(Slot& slot, ChunkReader& reader, Lock& lock) {
    lock.unlock();
    ScanState state;
    Collector collector(slot, limits_.values);
    slot.scan = reader.scan(slot.chunk, state, collector);
    slot.lines = state.line - 1;
    slot.scan_error = state.token;
    lock.lock();
    slot.stage = Slot::Stage::scanned;
    hand_on_prefixes();
    changed_.notify_all();
    // Judged here while its values are still in this thread's cache, if the
    // chunks before it let it be.
    if (slot.prefix_known && !slot.overflowed && slot.stage == Slot::Stage::scanned) {
      slot.stage = Slot::Stage::judging;
      judge(slot, lock);
    }
  }

  // Gives each scanned chunk after the last one with a known prefix its
  // prefix, until a chunk not yet scanned or the chunk that ends the run.
  void hand_on_prefixes() {
    while (folded_ < next_scan_ && folded_ <= end_chunk_) {
      Slot& slot = slot_of(folded_);
      if (slot.stage != Slot::Stage::scanned) return;
      slot.prefix = next_prefix_;
      slot.prefix_known = true;
      if (slot.scan.end == ChunkScan::End::ends_run) {
        end_chunk_ = folded_;
        ending_ = ending_of_chunk(slot);
      } else {
        next_prefix_.judge.advance(slot.sum, static_cast<std::int64_t>(slot.count));
        next_prefix_.lines += slot.lines;
      }
      ++folded_;
    }
  }

  static Outcome ending_of_chunk(const Slot& slot) {
    Outcome outcome = ending_of(slot.scan.ending);
    if (slot.scan.ending == Ending::scan_failure) {
      outcome.scan_error = slot.scan_error;
      outcome.scan_error.line += slot.prefix.lines;
    }
    outcome.error = slot.scan.read_error;
    return outcome;
  }

  void judge(Slot& slot, Lock& lock) {
    lock.unlock();
    RunningJudge running = slot.prefix.judge;
    slot.letter_count = running.judge({slot.values.get(), slot.count}, slot.letters.get()).letters;
    lock.lock();
    slot.stage = Slot::Stage::judged;
    changed_.notify_all();
  }

  void write(Slot& slot, ChunkReader& reader, Lock& lock) {
    lock.unlock();
    ErrorCode error = 0;
    ChunkScan rescan;
    if (!slot.overflowed) {
      if (slot.letter_count != 0) error = output_.write_all({slot.letters.get(), slot.letter_count});
    } else {
      StreamingJudge streaming(slot, limits_.values, output_);
      ScanState state;
      rescan = reader.scan(slot.chunk, state, streaming);
      if (rescan.end != ChunkScan::End::abandoned) streaming.flush();
      error = streaming.error();
    }
    lock.lock();
    if (error != 0) {
      write_error_ = error;
    } else if (rescan.end == ChunkScan::End::ends_run && rescan.ending == Ending::read_error) {
      // The second read of the chunk failed where the first did not.
      end_chunk_ = slot.chunk;
      ending_ = ending_of(Ending::read_error);
      ending_.error = rescan.read_error;
    }
    ++write_next_;
    slot.stage = Slot::Stage::free;
    free_slots_.push_back(&slot);
    changed_.notify_all();
  }

  PositionedSource& input_;
  ByteSink& output_;
  const ScanFunction scan_;
  const ChunkLimits limits_;
  const std::uint64_t chunk_count_;
  const unsigned threads_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_, with the slots' chunk, stage and prefix.
  bool started_ = false;  // every thread is there
  std::vector<Slot> slots_;
  std::vector<Slot*> free_slots_;
  std::vector<Slot*> in_flight_;
  std::uint64_t next_scan_ = 0;    // the next chunk to scan
  std::uint64_t folded_ = 0;       // chunks whose prefix is known
  std::uint64_t write_next_ = 0;   // the next chunk to write
  std::uint64_t end_chunk_ = kNone;  // the chunk that ends the run, once known
  Prefix next_prefix_;             // the prefix of chunk folded_
  Outcome ending_ = ending_of(Ending::end_of_input);
  ErrorCode write_error_ = 0;
};

}  // namespace

Outcome classify_parallel(PositionedSource& input, ByteSink& output, unsigned threads,
                          ScanFunction scan, ChunkLimits limits) {
  limits.bytes = std::max<std::size_t>(limits.bytes, 1);
  limits.values = std::max<std::size_t>(limits.values, 1);
  if (input.size() == 0) return ending_of(Ending::end_of_input);
  return ParallelRun(input, output, scan, limits, threads).classify();
}

}  // namespace runavg
