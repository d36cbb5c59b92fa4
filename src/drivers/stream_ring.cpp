#include "stream_ring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "scanner.h"

namespace runavg {

StreamRing::StreamRing(std::unique_ptr<Input>& input, const StreamLimits& limits)
    : input_(input), limits_(limits) {}

bool StreamRing::start(std::span<const char> carry, std::uint64_t start) {
  try {
    shared_ = std::make_shared<Shared>(input_->stream(), limits_);
    std::memcpy(shared_->buffer(0) + limits_.carry_bytes - carry.size(), carry.data(),
                carry.size());
    reader_ = std::thread(read_ahead, shared_, carry.size(), start);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::optional<StreamRing::Piece> StreamRing::wait(std::uint64_t index) {
  Shared& shared = *shared_;
  std::uint64_t filled = shared.filled.load(std::memory_order_acquire);
  for (;;) {
    if ((filled & kCount) > index) return shared.pieces[shared.place(index)];
    if ((filled & (kStreamEnded | kWaitsEnded)) != 0) return std::nullopt;
    shared.filled.wait(filled, std::memory_order_acquire);
    filled = shared.filled.load(std::memory_order_acquire);
  }
}

void StreamRing::release(std::uint64_t count) {
  Shared& shared = *shared_;
  if (count <= shared.released.load(std::memory_order_relaxed)) return;
  shared.released.store(count, std::memory_order_release);
  shared.released.notify_one();
}

void StreamRing::end_waits() {
  shared_->filled.fetch_or(kWaitsEnded, std::memory_order_release);
  shared_->filled.notify_all();
}

void StreamRing::resume_waits() {
  shared_->filled.fetch_and(~kWaitsEnded, std::memory_order_relaxed);
}

// The reader thread: reads piece after piece, each into a buffer released
// by the run, until the stream ends or fails or the run stops it. A piece is
// cut after its last white space, and the bytes after it, a token that may
// go on, begin the next piece; a piece with no white space reads on until it
// is full.
void StreamRing::read_ahead(const std::shared_ptr<Shared>& shared, std::size_t carry,
                            std::uint64_t start) {
  Shared& ring = *shared;
  const StreamLimits& limits = ring.limits;
  const char* carried = nullptr;  // the bytes that begin the next piece
  for (std::uint64_t index = 0;; ++index) {
    std::uint64_t released = ring.released.load(std::memory_order_acquire);
    while (released + limits.pieces <= index) {
      ring.released.wait(released, std::memory_order_acquire);
      released = ring.released.load(std::memory_order_acquire);
    }
    char* const reads = ring.buffer(index) + limits.carry_bytes;
    char* const begin = reads - carry;
    // The piece before keeps its bytes until the ring comes round to it.
    if (carried != nullptr) std::memcpy(begin, carried, carry);
    Piece piece;
    piece.start = start;
    std::size_t have = 0;  // read into this piece
    for (;;) {
      const std::optional<ReadResult> got = read(ring, {reads + have, limits.read_bytes - have});
      if (!got) return;
      if (got->error != 0 || got->size == 0) {
        piece.bytes = {begin, reads + have};
        piece.error = got->error;
        piece.ended = true;
        publish(ring, index, piece);
        return;
      }
      const char* const searched = reads + have;  // what comes before holds no white space
      have += got->size;
      const char* const end = reads + have;
      const char* cut = end;
      while (cut != searched && !is_space(cut[-1])) --cut;
      if (cut != searched || have == limits.read_bytes) {
        const auto tail = static_cast<std::size_t>(end - cut);
        piece.whole = cut != searched && tail <= limits.carry_bytes;
        // A token too long to carry into the next piece, or one that fills
        // this one, goes as it is.
        piece.bytes = {begin, piece.whole ? cut : end};
        carried = piece.whole ? cut : nullptr;
        carry = piece.whole ? tail : 0;
        break;
      }
    }
    publish(ring, index, piece);
    start += piece.bytes.size();
  }
}

std::optional<ReadResult> StreamRing::read(Shared& shared, std::span<char> buffer) {
  {
    const std::scoped_lock hold(shared.lock);
    if (shared.stopped) return std::nullopt;
    shared.reading = true;
  }
  const ReadResult got = shared.source.read(buffer);
  const std::scoped_lock hold(shared.lock);
  shared.reading = false;
  if (shared.stopped) return std::nullopt;
  return got;
}

void StreamRing::publish(Shared& shared, std::uint64_t index, const Piece& piece) {
  shared.pieces[shared.place(index)] = piece;
  shared.filled.fetch_add(piece.ended ? 1 + kStreamEnded : 1, std::memory_order_release);
  shared.filled.notify_all();
}

StreamRing::~StreamRing() {
  if (!reader_.joinable()) return;
  Shared& shared = *shared_;
  bool reading = false;
  {
    const std::scoped_lock hold(shared.lock);
    shared.stopped = true;
    reading = shared.reading;
    if (reading) shared.input = std::move(input_);
  }
  // Frees every buffer, so that a reader waiting for one wakes and stops.
  shared.released.fetch_add(shared.limits.pieces, std::memory_order_release);
  shared.released.notify_one();
  if (reading) {
    reader_.detach();
  } else {
    reader_.join();
  }
}

}  // namespace runavg
