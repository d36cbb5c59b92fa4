// The slot a chunk's values go to holds every chunk of ordinary text: the
// densest text of values and white space never hands the run on many threads
// to one. A hand-off reads the chunk again from its start, so the bytes read
// twice show it.
#include "chunk_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "classify_parallel.h"
#include "fake_streams.h"
#include "kernel_paths.h"

namespace runavg {
namespace {

using testing::RecordingSink;

// A file that notes the bytes of every positioned read.
class ReadLog final : public PositionedSource {
 public:
  explicit ReadLog(std::string bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t size() const override { return bytes_.size(); }

  ReadResult read_at(std::uint64_t offset, std::span<char> buffer) override {
    const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
    const std::size_t got = std::min(buffer.size(), bytes_.size() - at);
    std::memcpy(buffer.data(), bytes_.data() + at, got);
    const std::lock_guard lock(mutex_);
    reads_.emplace_back(at, at + got);
    return {.size = got};
  }

  // The bytes read more than once, as often as they were read again.
  std::uint64_t read_again() {
    std::sort(reads_.begin(), reads_.end());
    std::uint64_t again = 0;
    std::size_t covered = 0;  // the end of the bytes read so far
    for (const auto& [begin, end] : reads_) {
      again += std::min(end, std::max(begin, covered)) - begin;
      covered = std::max(covered, end);
    }
    return again;
  }

 private:
  std::string bytes_;
  std::mutex mutex_;
  std::vector<std::pair<std::size_t, std::size_t>> reads_;
};

struct DenseCase {
  std::string name;
  std::string value;  // with its white space
};

void PrintTo(const DenseCase& c, std::ostream* out) { *out << c.name; }

class DenseText : public ::testing::TestWithParam<DenseCase> {};

TEST_P(DenseText, FitsTheSlotsOfTheDefaultLimits) {
  const std::string& value = GetParam().value;
  ASSERT_EQ(kChunkBytes % value.size(), 0U);
  // Four chunks of single digits, each chunk cut just after white space,
  // the terminator last.
  std::string text;
  const std::size_t count = 4 * kChunkBytes / value.size();
  text.reserve(count * value.size() + 3);
  for (std::size_t i = 0; i < count; ++i) text += value;
  text += "-1\n";
  ReadLog file(text);
  RecordingSink sink;
  const Outcome outcome = classify_parallel(file, sink, 4, *kernels_for(fastest_path()));
  EXPECT_EQ(outcome.ending, Ending::terminator);
  EXPECT_EQ(sink.text.size(), count);
  // The pieces at the cuts are read twice, a few KiB each; a chunk handed
  // to one thread would be read again whole.
  EXPECT_LT(file.read_again(), kChunkBytes / 4);
}

INSTANTIATE_TEST_SUITE_P(Chunks, DenseText,
                         ::testing::Values(DenseCase{"SpaceAfterEach", "0 "},
                                           DenseCase{"LineEndAfterEach", "7\n"},
                                           DenseCase{"TabAfterEach", "5\t"}),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace runavg
