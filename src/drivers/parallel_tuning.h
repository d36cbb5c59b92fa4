// The tuning constants of the run on many threads, in one place. Each was
// set by a measurement on the benchmark machine (AMD EPYC, Zen 3, under KVM,
// 15 CPUs); the commit named holds the figures. The chunk size and a slot's
// values are in chunk_size.h, which the thread count shares.
//
// Starting a thread, waiting for a lock and waking a sleeping thread are slow
// under wine: each goes through its server, one at a time, about 0.5 ms a
// start and 0.3 ms a wake-up and its reply, more while the server is busy.
// Native Windows has not been measured.
#pragma once

#include <chrono>
#include <cstddef>

#include "page_hints.h"

namespace runavg {

// A chunk is read in pieces that stay in the core's cache while they are
// scanned (0bd6907, which records no figure).
inline constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// Chunks in flight per thread: a thread whose chunk waits for the chunks
// before it scans another meanwhile. With one, a third of the time on 15
// threads went to waiting (0b27e2b).
inline constexpr unsigned kSlotsPerThread = 2;

// Values summed at a time while they are in the cache; finding where a
// terminator's text ends scans its batch again (ae87e4a: the whole step
// cost up to 4 M instructions).
inline constexpr std::size_t kSumBatch = std::size_t{1} << 14;

// The helpers wait at a gate until all are started, unless starting them
// takes longer than this: a helper started while the others fault pages in
// waits behind them, 16 ms end to end on 15 threads against 12.8 ms with
// the gate (068ad46). Some tens of thread starts on Linux; two under wine.
inline constexpr std::chrono::milliseconds kStartingTime{1};

// No helper is started after this: under wine the last of 9 or 15 threads
// began 8 to 12 ms into runs of 13 to 20 ms, and the calling thread, which
// starts them, had not begun its share (5c21820).
inline constexpr std::chrono::milliseconds kLastStart{3};

// Tries of the run's lock, yielding between them, before a thread waits for
// it: the lock is held for microseconds at a time, and under wine the waits
// summed to 12-15 ms a run over 6 or 8 threads (effb424).
inline constexpr int kLockTries = 200;

// Pause instructions between two tries of the lock, or two looks at a flag
// while waiting awake: some hundreds of nanoseconds, with no system call (a
// yield there made thousands of them a run).
inline constexpr int kLockPauses = 16;

// How long a thread with nothing to do waits awake before it sleeps. Under
// wine, where a wake-up takes tenths of a millisecond, longer than most
// stalls last, the scan of a few chunks (efdf232). On Linux a wake-up takes
// microseconds, and waiting awake that long kept CPUs busy for nothing: the
// 1 GB file on 13 threads took 98 ms and 765 ms of CPU time with 2 ms, 56 ms
// and 474 ms with 100 us, from a fresh process.
inline constexpr std::chrono::microseconds kAwakeTime{platform::kWakeUpsAreSlow ? 2000 : 100};

}  // namespace runavg
