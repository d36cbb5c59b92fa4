// The run on a stream that cannot be positioned, read ahead on a second
// thread: it must give what the run on one thread gives, however the stream
// hands out its bytes and however the run ends, and end without waiting for
// a read that is still in progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classify_stream.h"
#include "fake_streams.h"
#include "kernel_paths.h"
#include "printers.h"

namespace runavg {
namespace {

using testing::PieceSource;
using testing::StreamInput;
using testing::RecordingSink;

constexpr std::size_t kKiB = 1024;

// Values of one to ten characters, on lines and between spaces: about 4 MB,
// enough for the reader to start and go round its ring several times.
std::string long_input() {
  std::string text;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 700'000; ++i) {
    seed = seed * 1664525U + 1013904223U;
    const std::int64_t value = i % 97 == 0 ? -static_cast<std::int64_t>(seed % 1'000'000'000)
                                           : static_cast<std::int64_t>(seed >> (1 + seed % 24));
    text += std::to_string(value == -1 ? 0 : value);
    text += i % 5 == 0 ? ' ' : '\n';
  }
  return text;
}

// `text` cut into pieces whose sizes cycle through `sizes`.
std::vector<std::string> cut(const std::string& text, const std::vector<std::size_t>& sizes) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    pieces.push_back(text.substr(at, sizes[i % sizes.size()]));
    at += pieces.back().size();
  }
  return pieces;
}

// Gives its pieces, then, with `block_at_end`, blocks in the next read until
// released, as a pipe whose writer has stopped writing but keeps it open.
class BlockingSource final : public ByteSource {
 public:
  BlockingSource(std::vector<std::string> pieces, bool block_at_end)
      : pieces_(std::move(pieces)), block_at_end_(block_at_end) {}

  ReadResult read(std::span<char> buffer) override {
    ++reads_;
    const ReadResult read = pieces_.read(buffer);
    if (read.size != 0 || read.error != 0 || !block_at_end_) return read;
    std::unique_lock hold(lock_);
    blocked_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
    return read;
  }

  void release() {
    const std::scoped_lock hold(lock_);
    released_ = true;
    changed_.notify_all();
  }

  bool blocked() {
    const std::scoped_lock hold(lock_);
    return blocked_;
  }

  void wait_blocked() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [this] { return blocked_ || released_; });
  }

  PieceSource& pieces() { return pieces_; }
  // Counted apart from the pieces' own count, for other threads to read.
  std::size_t reads() const { return reads_.load(); }

 private:
  PieceSource pieces_;
  bool block_at_end_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool blocked_ = false;
  bool released_ = false;
  std::atomic<std::size_t> reads_{0};
};

Kernels fastest() { return *choose_kernels(nullptr).kernels; }

struct RunResult {
  Outcome outcome;
  std::string letters;
};

// Where two runs' letters first differ, if anywhere: millions of them are
// too many to print.
constexpr std::size_t kSame = SIZE_MAX;
std::size_t first_difference(const std::string& got, const std::string& expected) {
  const auto [at, _] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  return got == expected ? kSame : static_cast<std::size_t>(at - got.begin());
}

RunResult on_one_thread(const std::vector<std::string>& pieces, ErrorCode error_at_end,
                        std::size_t letter_room) {
  PieceSource source(pieces);
  source.error_at_end = error_at_end;
  RecordingSink sink(letter_room);
  RunningJudge judge(fastest().judge);
  const Outcome outcome = classify_stream(source, sink, fastest().scan, judge);
  return {outcome, sink.text};
}

// Runs classify_stream_ahead on another thread, so that a run that hangs
// fails the test instead of stopping it: gives its result, and checks that
// the input is destroyed, by the run or, once released, by its reader.
struct AheadRun {
  RunResult result;
  bool input_kept = false;  // still held by the caller after the run
  bool returned = false;
};

AheadRun run_ahead(BlockingSource& source, std::size_t letter_room, unsigned threads) {
  std::promise<void> destroyed;
  std::future<void> destroyed_future = destroyed.get_future();
  std::unique_ptr<Input> input = std::make_unique<StreamInput>(source, destroyed);
  RecordingSink sink(letter_room);
  RunningJudge judge(fastest().judge);
  std::future<Outcome> run = std::async(std::launch::async, [&] {
    return classify_stream_ahead(input, sink, fastest(), judge, [threads] { return threads; });
  });
  AheadRun ahead;
  ahead.returned = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!ahead.returned) source.release();
  ahead.result = {run.get(), sink.text};
  ahead.input_kept = input != nullptr;
  input.reset();
  // A reader left in its read destroys the input once the read returns.
  source.release();
  destroyed_future.wait();
  return ahead;
}

struct PieceCase {
  std::string name;
  std::vector<std::size_t> sizes;  // of the pieces the stream hands out, cycled
};

void PrintTo(const PieceCase& c, std::ostream* out) { *out << c.name; }

class ReadAhead : public ::testing::TestWithParam<PieceCase> {};

// How the input ends: with the terminator in the middle of a piece, with a
// bad token, with the end of the stream, or with a read error.
struct EndingCase {
  const char* name;
  bool terminated;
  bool bad_token;
  ErrorCode error_at_end;
  Ending ending;
};

constexpr EndingCase kEndings[] = {
    {"Terminator", true, false, 0, Ending::terminator},
    {"BadToken", false, true, 0, Ending::scan_failure},
    {"EndOfInput", false, false, 0, Ending::end_of_input},
    {"ReadError", false, false, EIO, Ending::read_error},
};

// The reader alone, and the ring's pieces scanned on two and three threads.
constexpr unsigned kThreadCounts[] = {1, 2, 3};

TEST_P(ReadAhead, GivesTheRunOnOneThreadForEveryEnding) {
  const std::string text = long_input();
  for (const unsigned threads : kThreadCounts) {
    for (const EndingCase& ending : kEndings) {
      SCOPED_TRACE(::testing::Message() << ending.name << " on " << threads << " threads");
      std::string input = text;
      // Well past where the reader starts, in the middle of a piece.
      const std::size_t middle = input.find('\n', input.size() * 3 / 4 + 1000);
      if (ending.terminated) input.insert(middle, "\n-1\n");
      if (ending.bad_token) input.insert(middle, "\n12x\n");
      const std::vector<std::string> pieces = cut(input, GetParam().sizes);
      const RunResult expected = on_one_thread(pieces, ending.error_at_end, SIZE_MAX);
      ASSERT_EQ(expected.outcome.ending, ending.ending) << ending.name;
      // A terminator or a bad token leaves the stream open, a writer that goes
      // on writing nothing.
      BlockingSource source(pieces, ending.terminated || ending.bad_token);
      source.pieces().error_at_end = ending.error_at_end;
      const AheadRun ahead = run_ahead(source, SIZE_MAX, threads);
      ASSERT_TRUE(ahead.returned);
      EXPECT_EQ(ahead.result.outcome, expected.outcome);
      EXPECT_EQ(first_difference(ahead.result.letters, expected.letters), kSame);
      // The input is given up only to a reader still in a read.
      if (!ending.terminated && !ending.bad_token) {
        EXPECT_TRUE(ahead.input_kept);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ReadAhead,
    ::testing::Values(PieceCase{"WholeBuffers", {256 * kKiB}},
                      PieceCase{"LargerThanTheRing", {3 * kKiB * kKiB}},
                      PieceCase{"ABufferAndAByte", {256 * kKiB + 1}},
                      PieceCase{"ManySizes",
                                {256 * kKiB, 256 * kKiB, 256 * kKiB, 256 * kKiB, 1, 100'000,
                                 700'000, 3, 256 * kKiB - 1, 512 * kKiB, 17, 512 * kKiB + 1, 4096}},
                      // Never a full read: the scan thread reads every piece itself.
                      PieceCase{"ShortPiecesOnly", {64 * kKiB}}),
    [](const ::testing::TestParamInfo<PieceCase>& param) { return param.param.name; });

// Inputs whose pieces cannot all be cut at white space or scanned on their
// own: each must still give what the run on one thread gives, whichever
// thread scans which piece and wherever the reads end.
struct ContentCase {
  const char* name;
  std::string (*make)();
};

// `stretch` put into the middle of the long input, between two values.
std::string with_stretch(const std::string& stretch, std::size_t percent = 50) {
  const std::string text = long_input();
  const std::size_t at = text.find('\n', text.size() * percent / 100) + 1;
  return text.substr(0, at) + stretch + text.substr(at);
}

// A token of more than a page across `offset`, which whole reads of 256 KiB
// end at: it cannot begin the piece after the read it ends.
std::string with_token_across(std::size_t offset) {
  const std::string text = long_input();
  const std::size_t at = text.find('\n', offset - 5000) + 1;
  return text.substr(0, at) + std::string(7000, '0') + "13\n" + text.substr(at);
}

const ContentCase kContents[] =
    {
        // Where the scan thread hands the stream to the reader, between reads,
        // and where the ring comes round to its first buffer.
        {"ALongTokenWhereTheReaderStarts", [] { return with_token_across(1024 * kKiB); }},
        {"ALongTokenBetweenReads", [] { return with_token_across(2048 * kKiB); }},
        {"ALongTokenWhereTheRingComesRound", [] { return with_token_across(3072 * kKiB); }},
        // Longer than the room for a token carried from one piece to the next.
        {"ALongToken", [] { return with_stretch(std::string(5000, '0') + "42\n"); }},
        // Longer than a piece: one with no white space at all.
        {"ATokenLongerThanAPiece", [] { return with_stretch(std::string(700'000, '0') + "7 "); }},
        {"WhiteSpaceOnly", [] { return with_stretch(std::string(600'000, ' ') + "\r\n\t\n"); }},
        {"CrLfLines",
         [] {
  std::string text;
  for (const char c : long_input()) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text + "12y\r\n";
         }},
        // Values glued by their signs, two bytes each.
        {"GluedValues",
         [] {
  std::string glued;
  for (int i = 0; i < 400'000; ++i) glued += i % 3 == 0 ? "-3" : "+9";
  return with_stretch(glued + "\n");
         }},
                  // The terminator in the bytes the reader starts with.
    {"TerminatorWhereTheReaderStarts",
     [] {
  std::string text = long_input();
  const std::size_t at = text.find('\n', 1024 * kKiB - 3);
  return text.insert(at, "\n-1");
     }},
    {"BadTokenLate", [] { return with_stretch("3 4 5\n 6 7-x 8\n", 90); }},
    };

TEST(ReadAheadContent, GivesTheRunOnOneThreadWhateverThePiecesHold) {
  const std::vector<std::vector<std::size_t>> cuts = {
      {256 * kKiB},
      {256 * kKiB, 256 * kKiB, 256 * kKiB, 256 * kKiB, 7, 1, 13, 4096, 100'000, 600'000}};
  for (const ContentCase& content : kContents) {
    const std::string text = content.make();
    for (const std::vector<std::size_t>& sizes : cuts) {
      const std::vector<std::string> pieces = cut(text, sizes);
      const RunResult expected = on_one_thread(pieces, 0, SIZE_MAX);
      for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE(::testing::Message() << content.name << ", reads cut " << sizes.size()
                                          << " ways, on " << threads << " threads");
        BlockingSource source(pieces, expected.outcome.ending != Ending::end_of_input);
        const AheadRun ahead = run_ahead(source, SIZE_MAX, threads);
        ASSERT_TRUE(ahead.returned);
        EXPECT_EQ(ahead.result.outcome, expected.outcome);
        EXPECT_EQ(first_difference(ahead.result.letters, expected.letters), kSame);
      }
    }
  }
}

// Writes nothing until the source has blocked, once the run has read
// kReadsBeforeTheReader pieces itself: the run's letters go out before each
// piece it takes, so it takes the next only after the reader has read to the
// end of the stream and is waiting in a read.
class SinkAfterBlock final : public ByteSink {
 public:
  // The run reads 1 MiB itself before it starts the reader.
  static constexpr std::size_t kReadsBeforeTheReader = 4;

  explicit SinkAfterBlock(BlockingSource& source) : source_(source) {}

  ErrorCode write_all(std::span<const char> bytes) override {
    if (source_.reads() >= kReadsBeforeTheReader) source_.wait_blocked();
    text.append(bytes.data(), bytes.size());
    return 0;
  }

  std::string text;

 private:
  BlockingSource& source_;
};

TEST(ReadAheadEnd, EndsAtTheTerminatorWhileTheReaderWaitsInARead) {
  if (!kStreamReadAhead) GTEST_SKIP() << "this build reads a stream on one thread";
  std::vector<std::string> pieces = cut(long_input().substr(0, 1024 * kKiB), {256 * kKiB});
  ASSERT_EQ(pieces.size(), SinkAfterBlock::kReadsBeforeTheReader);
  pieces.emplace_back("\n7\n-1\n5\n");
  const RunResult expected = on_one_thread(pieces, 0, SIZE_MAX);
  ASSERT_EQ(expected.outcome.ending, Ending::terminator);

  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    BlockingSource source(pieces, true);
    std::promise<void> destroyed;
    std::future<void> destroyed_future = destroyed.get_future();
    std::unique_ptr<Input> input = std::make_unique<StreamInput>(source, destroyed);
    SinkAfterBlock sink(source);
    RunningJudge judge(fastest().judge);
    std::future<Outcome> run = std::async(std::launch::async, [&] {
      return classify_stream_ahead(input, sink, fastest(), judge, [threads] { return threads; });
    });
    const bool returned = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) source.release();
    const Outcome outcome = run.get();
    ASSERT_TRUE(returned);
    EXPECT_EQ(outcome, expected.outcome);
    EXPECT_EQ(sink.text, expected.letters);
    // The run ended with the reader still in its read, which was given the
    // input and destroys it once the read returns.
    EXPECT_TRUE(source.blocked());
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(destroyed_future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    source.release();
    destroyed_future.wait();
  }
}

TEST(ReadAheadEnd, StopsReadingAtAWriteError) {
  // Four times the input, so that a reader that went on would read far more.
  const std::string text = long_input();
  const std::vector<std::string> pieces = cut(text + text + text + text, {256 * kKiB});
  const RunResult all = on_one_thread(pieces, 0, SIZE_MAX);
  // Room for the letters of about the first eighth: the reader is well
  // ahead by then.
  const std::size_t room = all.letters.size() / 8;
  const RunResult expected = on_one_thread(pieces, 0, room);
  ASSERT_EQ(expected.outcome.ending, Ending::write_error);
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    BlockingSource source(pieces, true);
    const AheadRun ahead = run_ahead(source, room, threads);
    ASSERT_TRUE(ahead.returned);
    EXPECT_EQ(ahead.result.outcome, expected.outcome);
    EXPECT_EQ(first_difference(ahead.result.letters, expected.letters), kSame);
    // The reader stops within its ring of the failure, not at the input's end.
    EXPECT_LT(source.reads(), pieces.size() / 2);
    EXPECT_FALSE(source.blocked());
  }
}

}  // namespace
}  // namespace runavg
