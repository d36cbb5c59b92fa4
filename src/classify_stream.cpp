/*
 * Turns a byte source into letters on one thread. Each block read passes in steps through the scan
 * function, which turns text into a batch of values, and then through the judge, which turns that
 * batch into letters in a buffer. The scan state and the judge last for the whole run, so a token
 * or the running average carries over from one block to the next.
 */
#include "classify_stream.h"

#include <cstdint>
#include <memory>

#include "judge.h"

namespace runavg {
namespace {

constexpr std::size_t kReadSize = std::size_t{1} << 20;
constexpr std::size_t kValueBatch = std::size_t{1} << 14;
constexpr std::size_t kLetterFlushSize = std::size_t{1} << 20;

// The system copies into a page-aligned buffer several times faster than
// into one at malloc's usual 16-byte offset.
struct alignas(4096) Page {
  char bytes[4096];
};
// The number of pages is found by a division that truncates, so a read size that is not a multiple
// of 4096 would leave read_pages_ shorter than the span handed to read().
static_assert(kReadSize % sizeof(Page) == 0);

class Run {
 public:
  Run(ByteSource& input, ByteSink& output, ScanFunction scan)
      : input_(input), output_(output), scan_function_(scan) {}

  Outcome classify() {
    for (;;) {
      if (const ErrorCode error = flush()) return write_failure(error);
      const ReadResult read = input_.read({read_buffer(), kReadSize});
      // No letter is lost here: the flush just above has emptied the buffer.
      if (read.error != 0) return io_failure(Ending::read_error, read.error);
      if (read.size == 0) return end_of_input();
      std::span<const char> rest{read_buffer(), read.size};
      while (!rest.empty()) {
        const ScanStep step = scan_function_(scan_, rest, values());
        rest = rest.subspan(step.consumed);
        // The values of a step are judged before its stop is looked at. A terminator among them
        // therefore wins over a failure after them, and the letters of values before a failure
        // still get written.
        if (judge(step)) return finish(Ending::terminator);
        if (step.stop == ScanStop::failed) return finish(Ending::scan_failure);
        if (pending_ >= kLetterFlushSize) {
          if (const ErrorCode error = flush()) return write_failure(error);
        }
      }
    }
  }

 private:
  char* read_buffer() { return read_pages_[0].bytes; }
  std::span<std::int32_t> values() { return {values_.get(), kValueBatch}; }

  // Judges the values a scan step wrote; true once the terminator is judged.
  bool judge(const ScanStep& step) {
    const JudgeStep judged = judge_.judge(values().first(step.count), letters_.get() + pending_);
    pending_ += judged.letters;
    return judged.terminated;
  }

  Outcome end_of_input() {
    // A last number with no white space after it is still held in scan_. It may be the terminator,
    // so it is judged before the ending is chosen.
    const ScanStep step = finish_scan(scan_, values());
    if (judge(step)) return finish(Ending::terminator);
    return finish(step.stop == ScanStop::failed ? Ending::scan_failure : Ending::end_of_input);
  }

  Outcome finish(Ending ending) {
    // A failed write replaces the ending: even a run that has read its terminator reports
    // write_error if its last letters cannot be written.
    if (const ErrorCode error = flush()) return write_failure(error);
    Outcome outcome;
    outcome.ending = ending;
    if (ending == Ending::scan_failure) outcome.scan_error = scan_.token;
    return outcome;
  }

  static Outcome io_failure(Ending ending, ErrorCode error) {
    Outcome outcome;
    outcome.ending = ending;
    outcome.error = error;
    return outcome;
  }

  static Outcome write_failure(ErrorCode error) { return io_failure(Ending::write_error, error); }

  ErrorCode flush() {
    if (pending_ == 0) return 0;
    const ErrorCode error = output_.write_all({letters_.get(), pending_});
    // Cleared after a failed write too; each caller then ends the run, so these letters are not
    // sent again.
    pending_ = 0;
    return error;
  }

  ByteSource& input_;
  ByteSink& output_;
  ScanFunction scan_function_;
  std::unique_ptr<Page[]> read_pages_ =
      std::make_unique_for_overwrite<Page[]>(kReadSize / sizeof(Page));
  std::unique_ptr<std::int32_t[]> values_ =
      std::make_unique_for_overwrite<std::int32_t[]>(kValueBatch);
  // Flushed once it reaches kLetterFlushSize; one batch more must still fit.
  std::unique_ptr<char[]> letters_ =
      std::make_unique_for_overwrite<char[]>(kLetterFlushSize + kValueBatch);
  std::size_t pending_ = 0;
  ScanState scan_;
  RunningJudge judge_;
};

}  // namespace

Outcome classify_stream(ByteSource& input, ByteSink& output, ScanFunction scan) {
  return Run(input, output, scan).classify();
}

}  // namespace runavg
