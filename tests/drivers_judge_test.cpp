// Every driver judges with the judge loop of the kernels it is given: the
// judge's own default is the portable loop, so a driver that left the judge
// to its default would run the wrong path's loop with the right letters.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classify_inputs.h"
#include "classify_parallel.h"
#include "classify_stream.h"
#include "fake_streams.h"

namespace runavg {
namespace {

using testing::MemoryFile;
using testing::PieceSource;
using testing::RecordingSink;

int counted_calls = 0;
JudgeStep counting_judge(std::span<const std::int32_t> values, char* letters, std::int64_t& sum,
                         std::int64_t& count) {
  ++counted_calls;
  return judge_narrow_portable(values, letters, sum, count);
}

// 200 values on their own lines and the terminator: letters for all but the first.
std::string counted_input() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::to_string(i % 7) + "\n";
  return text + "-1\n";
}

// One input, standard input, as a pipe: only its stream is read.
class OneStream final : public InputOpener {
 public:
  explicit OneStream(std::string text) : text_(std::move(text)) {}
  OpenedInput open(std::string_view) override {
    return {.input = std::make_unique<StreamInput>(text_)};
  }

 private:
  class StreamInput final : public Input {
   public:
    explicit StreamInput(const std::string& text) : source_({text}) {}
    ByteSource& stream() override { return source_; }
    PositionedSource* file() override { return nullptr; }
    void leave_after(std::uint64_t) override {}

   private:
    PieceSource source_;
  };
  std::string text_;
};

struct DriverCase {
  std::string name;
  std::function<Outcome(const std::string& text, RecordingSink& sink, Kernels kernels)> run;
};

void PrintTo(const DriverCase& c, std::ostream* out) { *out << c.name; }

class DriverJudge : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverJudge, IsTheOneOfItsKernels) {
  const std::string text = counted_input();
  const Kernels kernels{.scan = scan_reference, .judge = counting_judge};
  RecordingSink sink;
  counted_calls = 0;
  const Outcome outcome = GetParam().run(text, sink, kernels);
  EXPECT_EQ(outcome.ending, Ending::terminator);
  EXPECT_EQ(sink.text.size(), 200U);
  EXPECT_GT(counted_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverJudge,
    ::testing::Values(DriverCase{"Stream",
                                 [](const std::string& text, RecordingSink& sink, Kernels kernels) {
  PieceSource source({text});
  return classify_stream(source, sink, kernels);
                                 }},
                      // Chunks small enough that every thread judges some of them.
                      DriverCase{"Parallel",
                                 [](const std::string& text, RecordingSink& sink, Kernels kernels) {
  MemoryFile file(text);
  return classify_parallel(file, sink, 4, kernels, ChunkLimits{.bytes = 64, .values = 64});
                                 }},
    DriverCase{"Inputs",
               [](const std::string& text, RecordingSink& sink, Kernels kernels) {
  OneStream opener(text);
  const std::vector<std::string> names{"-"};
  return classify_inputs(names, opener, sink, kernels, [](std::uint64_t) { return 1U; });
               }}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace runavg
