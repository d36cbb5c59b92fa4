#include "parallel_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "chunk_reader.h"
#include "cpu_pause.h"
#include "file_window.h"
#include "page_hints.h"
#include "parallel_tuning.h"
#include "scan_loop.h"
#include "stream_ring.h"

namespace runavg {
namespace {

// A slot's letters, then its values, in one block. A block of a huge page or
// more is aligned to one and backed by huge pages where the system can: a
// chunk of small values (1 MB of values, 256 KiB of letters) then takes one
// fault where it took 320, and the letters first keep it in the first huge
// page. A smaller block, as tests' tiny chunks have, stays in small pages.
class SlotBuffers {
 public:
  explicit SlotBuffers(std::size_t capacity)
      : letter_words_((capacity + kWordsPerLine * sizeof(std::int32_t) - 1) /
                      (kWordsPerLine * sizeof(std::int32_t)) * kWordsPerLine),
        words_(letter_words_ + capacity),
        alignment_(words_ * sizeof(std::int32_t) >= platform::kHugePageBytes
                       ? platform::kHugePageBytes
                       : kPageBytes),
        block_(allocate(words_, alignment_), Free{alignment_}) {
    if (alignment_ == platform::kHugePageBytes) {
      platform::advise_huge_pages(block_.get(), rounded_bytes(words_, alignment_));
    }
  }

  char* letters() const { return reinterpret_cast<char*>(block_.get()); }
  std::int32_t* values() const { return block_.get() + letter_words_; }

 private:
  static constexpr std::size_t kWordsPerLine = 16;  // the values start at a cache line

  struct Free {
    std::size_t alignment;
    void operator()(std::int32_t* words) const {
      ::operator delete[](words, std::align_val_t{alignment});
    }
  };

  static std::size_t rounded_bytes(std::size_t words, std::size_t alignment) {
    return (words * sizeof(std::int32_t) + alignment - 1) / alignment * alignment;
  }
  static std::int32_t* allocate(std::size_t words, std::size_t alignment) {
    return static_cast<std::int32_t*>(
        ::operator new[](rounded_bytes(words, alignment), std::align_val_t{alignment}));
  }

  std::size_t letter_words_;
  std::size_t words_;
  std::size_t alignment_;
  std::unique_ptr<std::int32_t[], Free> block_;
};

// A chunk on its way through the run: scanned, judged once its prefix is
// known, written in file order. A slot's buffers serve one chunk after
// another, so memory does not grow with the input.
struct Slot {
  enum class Stage : unsigned char { free, scanning, scanned, judging, judged, writing };
  using Kind = ChunkScan::Kind;

  explicit Slot(std::size_t capacity) : buffers(capacity) {}

  // Written under the run's lock.
  std::uint64_t chunk = 0;
  Stage stage = Stage::free;
  bool prefix_known = false;
  Prefix prefix;

  // Written by the one thread that holds the slot in its current stage.
  ChunkScan found;
  std::int64_t sum = 0;   // of its values, when it does not end the run
  std::size_t count = 0;  // its values, up to the terminator
  std::size_t letter_count = 0;
  SlotBuffers buffers;
};

// Keeps a chunk's values in its slot, up to the terminator, and their sum,
// each batch summed as it comes, while it is in the cache. Gives up once the
// slot is full.
class Collector {
 public:
  Collector(Slot& slot, std::size_t capacity, SumFunction sum)
      : slot_(slot), capacity_(capacity), sum_(sum) {
    slot_.sum = 0;
    slot_.count = 0;
  }

  static bool before_read() { return true; }

  // A batch at a time, so that finding where a terminator's text ends, which
  // scans its batch again, stays cheap.
  std::span<std::int32_t> room() {
    return {slot_.buffers.values() + slot_.count, std::min(kSumBatch, capacity_ - slot_.count)};
  }

  Taken take(std::span<const std::int32_t> scanned) {
    // One pass for the sum and the terminator, which is rare.
    const ValueSum summed = sum_(scanned);
    if (summed.terminator) {
      slot_.count += static_cast<std::size_t>(
          std::find(scanned.begin(), scanned.end(), kTerminator) - scanned.begin() + 1);
      return Taken::terminated;
    }
    slot_.sum += summed.sum;
    slot_.count += scanned.size();
    return Taken::more;
  }

 private:
  Slot& slot_;
  const std::size_t capacity_;
  const SumFunction sum_;
};

// The chunks of a regular file, cut every `chunk_bytes` bytes
// (chunk_reader.h), each read through the window of the thread that scans it.
class FileChunks {
 public:
  FileChunks(PositionedSource& input, std::size_t chunk_bytes, unsigned threads)
      : input_(input),
        size_(input.size()),
        chunk_bytes_(chunk_bytes),
        count_((size_ + chunk_bytes - 1) / chunk_bytes) {
    // Every buffer is had before any work begins: threads that already
    // fault pages in would hold up the starting of the others by milliseconds.
    windows_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) windows_.push_back(ChunkReader::window_for(chunk_bytes));
  }

  std::uint64_t count() const { return count_; }

  ChunkScan scan(std::uint64_t chunk, unsigned thread, ScanFunction scanner, Collector& values) {
    return scan_chunk(input_, windows_[thread], size_, chunk, chunk_bytes_, scanner, values);
  }

  // Chunk `chunk` and those before it have ended at their cuts.
  static void folded(std::uint64_t /*chunk*/) {}
  // The work ends: no more chunks are asked for.
  static void ended() {}

 private:
  PositionedSource& input_;
  const std::uint64_t size_;  // of the file when the run began
  const std::size_t chunk_bytes_;
  const std::uint64_t count_;
  std::vector<FileWindow> windows_;  // one per thread
};

// The pieces of a stream, as its ring reads them: a chunk for each. A piece
// not cut at white space, the stream's end and a read error each end the
// work on many threads, as a chunk that does not end at its cut does.
class StreamChunks {
 public:
  explicit StreamChunks(StreamRing& ring) : ring_(ring) {}

  // Pieces come until the stream ends.
  static std::uint64_t count() { return std::numeric_limits<std::uint64_t>::max() / 2; }

  ChunkScan scan(std::uint64_t chunk, unsigned /*thread*/, ScanFunction scanner,
                 Collector& values) {
    const std::optional<StreamRing::Piece> piece = ring_.wait(chunk);
    if (!piece || !piece->whole) return {.kind = ChunkScan::Kind::hand_off};
    OnePiece reader{piece->bytes};
    ScanState state;
    const ScanResult result = scan_input(reader, scanner, state, values);
    ChunkScan found{.lines = state.line - 1};
    if (result.end == ScanEnd::terminator) {
      found.kind = ChunkScan::Kind::terminator;
      found.used = piece->start + result.used;
    } else if (result.end == ScanEnd::input_ended) {
      found.kind = ChunkScan::Kind::cut;
    } else {
      found.kind = ChunkScan::Kind::hand_off;
    }
    return found;
  }

  // Its pieces are no longer needed: a hand-off needs only the pieces from
  // the chunk that ends the work on.
  void folded(std::uint64_t chunk) { ring_.release(chunk + 1); }
  // Scans waiting for pieces that may never come (the stream held open
  // after the terminator) end.
  void ended() { ring_.end_waits(); }

 private:
  // One piece, then the end.
  struct OnePiece {
    std::span<const char> bytes;
    ReadResult next(std::span<const char>& piece) {
      piece = std::exchange(bytes, {});
      return {.size = piece.size()};
    }
  };

  StreamRing& ring_;
};

// The run: a pool of slots through which chunks pass in file order, and the
// threads that move them on. Each thread takes whatever work is ready, the
// next chunk's letters to write first, then a chunk to judge, then a chunk
// to scan, so a thread never waits while there is work. Handing each chunk
// its prefix (the judge and the line count after the chunks before it) is
// done under the lock by whoever finishes a scan.
//
// Starting a thread, waiting for a lock and waking a sleeping thread are slow
// on some systems (under wine each goes through its server, one at a time),
// so the work does not wait long for the threads to start, threads stop
// being started once the work is well under way, a thread tries the lock
// for a while and waits awake for a while before it sleeps, a change wakes
// only as many sleeping threads as it makes work ready for, and a thread that
// finds no chunk left to scan ends (parallel_tuning.h).
template <class Chunks>
class ParallelRun {
 public:
  ParallelRun(Chunks& chunks, ByteSink& output, Kernels kernels, const RunningJudge& start,
              std::size_t slot_values, unsigned threads)
      : chunks_(chunks),
        output_(output),
        kernels_(kernels),
        slot_values_(slot_values),
        chunk_count_(chunks.count()),
        threads_(static_cast<unsigned>(
            std::clamp<std::uint64_t>(threads, 1, std::max<std::uint64_t>(chunk_count_, 1)))),
        sleepers_(threads_),
        helpers_(threads_ - 1),
        next_prefix_{.judge = start} {
    // Up to kSlotsPerThread chunks per thread in flight: a thread whose chunk waits for
    // the chunks before it can scan another meanwhile. The slot freed last
    // is taken first, so that only as many slots are ever touched as are
    // needed at once.
    slots_.reserve(kSlotsPerThread * threads_);
    for (unsigned i = 0; i < kSlotsPerThread * threads_; ++i) slots_.emplace_back(slot_values_);
    for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot) free_slots_.push_back(&*slot);
    in_flight_.resize(slots_.size());
    idle_.reserve(threads_);
  }

  unsigned threads() const { return threads_; }

  ParallelEnd classify() {
    start_helpers();
    work(0);
    for (std::jthread& helper : helpers_) {
      if (helper.joinable()) helper.join();
    }
    ParallelEnd end;
    if (write_error_ != 0 || (end_chunk_ != kNone && end_kind_ == Slot::Kind::terminator)) {
      end.outcome = outcome_of({.end = ScanEnd::terminator, .used = used_}, {}, write_error_);
    } else {
      end.handed_off = true;
      end.rest = end_chunk_ != kNone ? hand_off_ : next_prefix_;
      end.chunk = end_chunk_ != kNone ? end_chunk_ : chunk_count_;
    }
    return end;
  }

 private:
  using Lock = std::unique_lock<std::mutex>;
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

  // A thread that sleeps waits to be woken by name: a change wakes the few it
  // has work for, not every sleeping thread.
  struct Sleeper {
    std::condition_variable wake;
    std::atomic<bool> woken = false;  // written under mutex_, read awake without it
  };

  // Starts the helpers one after another. They wait until all are started:
  // a thread started while others fault pages in waits behind them, by
  // milliseconds on Linux. Where starting them takes longer than
  // kStartingTime, as under wine, each works as soon as it runs after that,
  // and none is started after kLastStart.
  void start_helpers() {
    const auto started = std::chrono::steady_clock::now();
    const auto open_by = started + kStartingTime;
    for (unsigned helper = 1; helper < threads_; ++helper) {
      if (std::chrono::steady_clock::now() >= started + kLastStart) break;
      {
        Lock lock(mutex_, std::defer_lock);
        lock_spinning(lock);
        if (!scans_left()) break;
      }
      try {
        helpers_[helper - 1] = std::jthread([this, helper] {
          if (!gate_open_.load(std::memory_order_acquire)) {
            Lock lock(mutex_);
            gate_.wait(lock, [this] { return gate_open_.load(std::memory_order_relaxed); });
          }
          work(helper);
        });
      } catch (const std::system_error&) {
        // Fewer threads than asked for still give the same letters.
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
      const bool open = gate_open_.load(std::memory_order_relaxed);
      if (!open && std::chrono::steady_clock::now() >= open_by) open_gate();
    }
    if (!gate_open_.load(std::memory_order_relaxed)) open_gate();
  }

  void open_gate() {
    {
      const Lock lock(mutex_);
      gate_open_.store(true, std::memory_order_release);
    }
    gate_.notify_all();
  }

  // Takes the lock, trying for a while before waiting for it: the lock is
  // held for microseconds at a time, and a wait for it takes far longer
  // under wine, where it and its wake-up each go through wine's server.
  // Between tries the thread pauses, without a system call.
  static void lock_spinning(Lock& lock) {
    for (int tries = 0; tries < kLockTries; ++tries) {
      if (lock.try_lock()) return;
      for (int pause = 0; pause < kLockPauses; ++pause) cpu_pause();
    }
    lock.lock();
  }

  void work(unsigned index) {
    Lock lock(mutex_, std::defer_lock);
    lock_spinning(lock);
    while (!finished()) {
      if (Slot* to_write = take_to_write()) {
        write(*to_write, lock);
      } else if (Slot* to_judge = take_to_judge()) {
        judge(*to_judge, lock);
      } else if (Slot* to_scan = take_to_scan()) {
        scan(*to_scan, index, lock);
      } else if (!scans_left()) {
        // What is left is in the hands of the threads that hold chunks; each
        // of them goes on to whatever its chunk makes ready.
        break;
      } else {
        sleep(sleepers_[index], lock);
      }
    }
  }

  // Waits to be woken. Waking a thread asleep on a condition variable takes
  // some tenths of a millisecond under wine, up to milliseconds while its
  // server is busy, and work is mostly ready again sooner, once the chunk
  // that holds up the others is scanned: so a thread first waits awake.
  void sleep(Sleeper& sleeper, Lock& lock) {
    sleeper.woken.store(false, std::memory_order_relaxed);
    idle_.push_back(&sleeper);
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kAwakeTime;
    while (!sleeper.woken.load(std::memory_order_relaxed) &&
           std::chrono::steady_clock::now() < until) {
      for (int pause = 0; pause < kLockPauses; ++pause) cpu_pause();
    }
    lock.lock();
    sleeper.wake.wait(lock, [&sleeper] { return sleeper.woken.load(std::memory_order_relaxed); });
  }

  // After a change that may have made work ready, by a thread that goes on
  // to take a piece of it: wakes a sleeping thread for each other piece, or
  // every sleeping one once the run is ending.
  void changed() {
    if (idle_.empty()) return;
    std::size_t wanted = idle_.size();
    if (!finished() && scans_left()) {
      const std::size_t ready = ready_work();
      wanted = ready > 1 ? ready - 1 : 0;
    }
    for (; wanted > 0 && !idle_.empty(); --wanted) {
      Sleeper& sleeper = *idle_.back();
      idle_.pop_back();
      sleeper.woken.store(true, std::memory_order_relaxed);
      sleeper.wake.notify_one();
    }
  }

  // How many threads could take work now.
  std::size_t ready_work() {
    std::size_t ready = 0;
    if (write_next_ < folded_ && ready_to_write(slot_of(write_next_))) ++ready;
    for (std::uint64_t chunk = write_next_; chunk < folded_; ++chunk) {
      if (to_be_judged(slot_of(chunk))) ++ready;
    }
    if (scans_left()) {
      ready += static_cast<std::size_t>(
          std::min<std::uint64_t>(free_slots_.size(), scan_end() - next_scan_));
    }
    return ready;
  }

  bool finished() const {
    return write_error_ != 0 || write_next_ > end_chunk_ || write_next_ >= chunk_count_;
  }

  // Where the chunks to scan end: at the file's end, or after the chunk that
  // ends the work once it is known.
  std::uint64_t scan_end() const {
    return end_chunk_ == kNone ? chunk_count_ : std::min(chunk_count_, end_chunk_ + 1);
  }
  bool scans_left() const { return next_scan_ < scan_end(); }

  // The chunks in flight, from write_next_ to next_scan_, are fewer than
  // the slots, so each has a place of its own in in_flight_.
  Slot*& place_of(std::uint64_t chunk) {
    return in_flight_[static_cast<std::size_t>(chunk % in_flight_.size())];
  }
  Slot& slot_of(std::uint64_t chunk) { return *place_of(chunk); }

  Slot* take_to_scan() {
    if (!scans_left() || free_slots_.empty()) return nullptr;
    Slot& slot = *free_slots_.back();
    free_slots_.pop_back();
    place_of(next_scan_) = &slot;
    slot.chunk = next_scan_++;
    slot.stage = Slot::Stage::scanning;
    slot.prefix_known = false;
    return &slot;
  }

  static bool to_be_judged(const Slot& slot) {
    return slot.stage == Slot::Stage::scanned && slot.prefix_known &&
           slot.found.kind != Slot::Kind::hand_off;
  }

  // The earliest chunk whose values and prefix are both known.
  Slot* take_to_judge() {
    for (std::uint64_t chunk = write_next_; chunk < folded_; ++chunk) {
      Slot& slot = slot_of(chunk);
      if (to_be_judged(slot)) {
        slot.stage = Slot::Stage::judging;
        return &slot;
      }
    }
    return nullptr;
  }

  static bool ready_to_write(const Slot& slot) {
    return slot.stage == Slot::Stage::judged ||
           (slot.stage == Slot::Stage::scanned && slot.found.kind == Slot::Kind::hand_off);
  }

  Slot* take_to_write() {
    if (write_next_ >= folded_) return nullptr;
    Slot& slot = slot_of(write_next_);
    if (!ready_to_write(slot)) return nullptr;
    slot.stage = Slot::Stage::writing;
    return &slot;
  }

  void scan(Slot& slot, unsigned thread, Lock& lock) {
    lock.unlock();
    Collector collector(slot, slot_values_, kernels_.sum);
    slot.found = chunks_.scan(slot.chunk, thread, kernels_.scan, collector);
    lock_spinning(lock);
    slot.stage = Slot::Stage::scanned;
    hand_on_prefixes();
    changed();
    // Judged here while its values are still in this thread's cache, if the
    // chunks before it let it be.
    if (to_be_judged(slot)) {
      slot.stage = Slot::Stage::judging;
      judge(slot, lock);
    }
  }

  // Gives each scanned chunk after the last one with a known prefix its
  // prefix, until a chunk not yet scanned or the chunk that ends the work.
  void hand_on_prefixes() {
    while (folded_ < next_scan_ && folded_ <= end_chunk_) {
      Slot& slot = slot_of(folded_);
      if (slot.stage != Slot::Stage::scanned) return;
      slot.prefix = next_prefix_;
      slot.prefix_known = true;
      if (slot.found.kind == Slot::Kind::cut) {
        next_prefix_.judge.advance(slot.sum, static_cast<std::int64_t>(slot.count));
        next_prefix_.lines += slot.found.lines;
        next_prefix_.offset = std::max(next_prefix_.offset, slot.found.end);
        chunks_.folded(folded_);
      } else {
        end_chunk_ = folded_;
        end_kind_ = slot.found.kind;
        used_ = slot.found.used;
        hand_off_ = slot.prefix;
        chunks_.ended();
      }
      ++folded_;
    }
  }

  void judge(Slot& slot, Lock& lock) {
    lock.unlock();
    RunningJudge running = slot.prefix.judge;
    slot.letter_count =
        running.judge({slot.buffers.values(), slot.count}, slot.buffers.letters()).letters;
    lock_spinning(lock);
    slot.stage = Slot::Stage::judged;
    changed();
  }

  void write(Slot& slot, Lock& lock) {
    lock.unlock();
    ErrorCode error = 0;
    if (slot.found.kind != Slot::Kind::hand_off && slot.letter_count != 0) {
      error = output_.write_all({slot.buffers.letters(), slot.letter_count});
    }
    lock_spinning(lock);
    if (error != 0 && write_error_ == 0) {
      write_error_ = error;
      chunks_.ended();
    }
    ++write_next_;
    slot.stage = Slot::Stage::free;
    free_slots_.push_back(&slot);
    changed();
  }

  Chunks& chunks_;
  ByteSink& output_;
  const Kernels kernels_;  // their judge is that of the run's prefixes
  const std::size_t slot_values_;
  const std::uint64_t chunk_count_;
  const unsigned threads_;

  std::mutex mutex_;
  // Under mutex_, with the slots' chunk, stage and prefix and the sleepers' flags.
  std::vector<Sleeper> sleepers_;  // one per thread
  std::vector<Sleeper*> idle_;     // those asleep and not yet woken
  std::condition_variable gate_;
  std::atomic<bool> gate_open_ = false;  // the helpers may start work; written under mutex_
  std::vector<std::jthread> helpers_;    // thread i + 1 in helpers_[i]
  std::vector<Slot> slots_;
  std::vector<Slot*> free_slots_;
  std::vector<Slot*> in_flight_;
  std::uint64_t next_scan_ = 0;      // the next chunk to scan
  std::uint64_t folded_ = 0;         // chunks whose prefix is known
  std::uint64_t write_next_ = 0;     // the next chunk to write
  std::uint64_t end_chunk_ = kNone;  // the chunk that ends the work, once known
  Slot::Kind end_kind_ = Slot::Kind::cut;
  std::uint64_t used_ = 0;  // with a terminator
  Prefix hand_off_;         // with a hand-off: that chunk's prefix
  Prefix next_prefix_;      // the prefix of chunk folded_
  ErrorCode write_error_ = 0;
};

}  // namespace

std::optional<ParallelEnd> run_parallel(PositionedSource& input, ByteSink& output, unsigned threads,
                                        Kernels kernels, const RunningJudge& start,
                                        ChunkLimits limits) {
  for (; threads >= 2; threads /= 2) {
    try {
      FileChunks chunks(input, limits.bytes, threads);
      return ParallelRun(chunks, output, kernels, start, limits.values, threads).classify();
    } catch (const std::bad_alloc&) {
      // Nothing was written yet: every buffer is had before the work starts.
    }
  }
  return std::nullopt;
}

std::optional<ParallelEnd> run_parallel(StreamRing& ring, ByteSink& output, unsigned threads,
                                        Kernels kernels, const RunningJudge& start) {
  for (; threads >= 2; threads /= 2) {
    try {
      StreamChunks chunks(ring);
      return ParallelRun(chunks, output, kernels, start, slot_values(ring.limits().piece_bytes()),
                         threads)
          .classify();
    } catch (const std::bad_alloc&) {
      // Nothing was written or asked of the ring yet.
    }
  }
  return std::nullopt;
}

}  // namespace runavg
