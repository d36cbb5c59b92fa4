// RunningJudge::advance on chunks of any size against the exact model, and
// how the judge fuzzer's bytes become such chunks. Shared by the fuzzer, the
// test that replays what it found and the table of edge cases.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "exact_model.h"
#include "judge.h"
#include "kernel_paths.h"

namespace runavg::testing {

// `count` values: all `value` but the last, which is `odd`; so its sum is
// known exactly however large the count.
struct Chunk {
  std::int64_t count = 0;
  std::int32_t value = 0;
  std::int32_t odd = 0;
};

struct AdvanceCase {
  bool portable = false;      // the judge uses judge_narrow_portable
  bool resume_first = false;  // the first chunk starts the judge by resume()
  std::vector<Chunk> chunks;
};

inline std::ostream& operator<<(std::ostream& out, const AdvanceCase& c) {
  out << (c.portable ? "portable" : "fastest") << (c.resume_first ? ", resumed" : "") << ':';
  for (const Chunk& chunk : c.chunks) {
    out << " {" << chunk.count << " x " << chunk.value << ", last " << chunk.odd << '}';
  }
  return out;
}

inline ExactSum sum_of(const Chunk& chunk) {
  if (chunk.count == 0) return 0;
  return ExactSum::repeated(chunk.value, static_cast<std::uint64_t>(chunk.count - 1)) + chunk.odd;
}

inline void add_to(ExactModel& model, const Chunk& chunk) {
  if (chunk.count == 0) return;
  model.add(chunk.value, static_cast<std::uint64_t>(chunk.count - 1));
  model.add(chunk.odd);
}

// The first difference between the judge and the model after any chunk, or
// "". After each chunk: the count, the letter of values around the model's
// truncated average and at the extremes, and the letters of a few values
// judged on from there (which show a wrong remainder as well).
inline std::string advance_difference(const AdvanceCase& c) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const NarrowJudge narrow = c.portable ? &judge_narrow_portable : fastest_narrow_judge();
  RunningJudge judge(narrow);
  ExactModel model;
  for (std::size_t i = 0; i < c.chunks.size(); ++i) {
    const Chunk& chunk = c.chunks[i];
    if (i == 0 && c.resume_first) {
      judge = RunningJudge::resume(sum_of(chunk), chunk.count, narrow);
    } else {
      judge.advance(sum_of(chunk), chunk.count);
    }
    add_to(model, chunk);
    std::ostringstream where;
    where << "after chunk " << i << " (count " << model.count() << "): ";
    if (judge.count() != model.count()) {
      return where.str() + "count " + std::to_string(judge.count());
    }
    if (model.count() == 0) continue;
    const std::int64_t average = model.truncated_average();
    const auto near = [&](std::int64_t d) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(average + d, kMin, kMax));
    };
    for (const std::int32_t probe :
         {kMin, kMin + 1, -1, 0, kMax - 1, kMax, near(-1), near(0), near(1)}) {
      RunningJudge copy = judge;
      char letter = 0;
      copy.judge(std::span<const std::int32_t>(&probe, 1), &letter);
      if (letter != (probe > average ? kAbove : kNotAbove)) {
        return where.str() + "letter " + letter + " for " + std::to_string(probe) +
               " against average " + std::to_string(average);
      }
    }
    // Eight values, so that a vector loop takes them too.
    const std::vector<std::int32_t> tail{kMax, kMin, near(-1), kMax, kMin, kMin, near(1), near(0)};
    RunningJudge copy = judge;
    std::string letters(tail.size(), '?');
    letters.resize(copy.judge(tail, letters.data()).letters);
    const std::string expected = model_letters(model, tail);
    if (letters != expected) return where.str() + "letters " + letters + ", not " + expected;
  }
  return "";
}

// How the judge fuzzer's bytes become a case: the first byte holds the flags,
// then every 17 bytes make a chunk: a byte that picks the kind of count and
// of values, 8 bytes for the count and 4 each for the value and the odd one.
// Counts cluster at the edges of the judge's forms, and the total stays
// within RunningJudge::kMaxCount.
inline AdvanceCase decode_advance_case(std::string_view bytes) {
  constexpr std::size_t kChunkBytes = 17;
  constexpr std::size_t kMostChunks = 64;
  constexpr std::int32_t kEdges[] = {std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::min() + 1,
                                     std::numeric_limits<std::int32_t>::max(),
                                     std::numeric_limits<std::int32_t>::max() - 1,
                                     0,
                                     1,
                                     -1,
                                     -2};
  AdvanceCase c;
  if (bytes.empty()) return c;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const auto word = [&](std::size_t at, std::size_t size) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < size; ++i) w |= std::uint64_t{byte(at + i)} << (8 * i);
    return w;
  };
  c.portable = (byte(0) & 1) != 0;
  c.resume_first = (byte(0) & 2) != 0;
  std::int64_t total = 0;
  for (std::size_t at = 1; at + kChunkBytes <= bytes.size() && c.chunks.size() < kMostChunks;
       at += kChunkBytes) {
    const std::uint8_t kind = byte(at);
    const std::uint64_t raw = word(at + 1, 8);
    // A signed byte on purpose: counts on both sides of each power of two below.
    const auto offset = static_cast<std::int64_t>(
        static_cast<std::int8_t>(raw & 0xFF));  // NOLINT(bugprone-signed-char-misuse)
    const std::int64_t room = RunningJudge::kMaxCount - total;
    std::int64_t count = 0;
    switch (kind & 7) {
      case 0:
        count = static_cast<std::int64_t>(raw % 4096);
        break;
      case 1:
        count = (std::int64_t{1} << 19) + offset;
        break;
      case 2:
        count = (std::int64_t{1} << 31) + offset;
        break;
      case 3:
        count = (std::int64_t{1} << 32) + offset;
        break;
      case 4:
        count = (std::int64_t{1} << 61) + offset;
        break;
      case 5:
        count = room - (offset & 3);
        break;
      default:
        count = static_cast<std::int64_t>(raw % (std::uint64_t{1} << 62));
    }
    count = std::clamp<std::int64_t>(count, 0, room);
    const auto pick = [&](bool edge, std::size_t from) {
      const auto raw_value = static_cast<std::uint32_t>(word(from, 4));
      return edge ? kEdges[raw_value % std::size(kEdges)] : static_cast<std::int32_t>(raw_value);
    };
    const std::int32_t value = pick((kind & 8) != 0, at + 9);
    const std::int32_t odd = pick((kind & 16) != 0, at + 13);
    c.chunks.push_back({count, value, odd});
    total += count;
  }
  return c;
}

}  // namespace runavg::testing
