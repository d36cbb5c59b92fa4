// The run over several inputs, with inputs in memory: which are opened,
// which driver reads each, and where the input that held the terminator is
// left.
#include "classify_inputs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "fake_streams.h"

namespace runavg {
namespace {

using testing::FileAccess;
using testing::MemoryFile;
using testing::PieceSource;
using testing::RecordingSink;

struct FakeFile {
  std::string bytes;
  bool regular = false;  // offers positioned reads
  ErrorCode open_error = 0;
  ErrorCode read_error = 0;  // once its bytes are read
  FileAccess access = FileAccess::read;
};

FakeFile text(std::string bytes) { return {std::move(bytes), false, 0, 0}; }
FakeFile regular_file(std::string bytes) { return {std::move(bytes), true, 0, 0}; }
FakeFile unopenable(ErrorCode error) { return {"", false, error, 0}; }
FakeFile unreadable_after(std::string bytes, ErrorCode error) {
  return {std::move(bytes), false, 0, error};
}
FakeFile mapped_file(std::string bytes) {
  return {std::move(bytes), true, 0, 0, FileAccess::mapped};
}

// Opens the files it was given, and keeps what was asked of them.
class FakeInputs final : public InputOpener {
 public:
  explicit FakeInputs(std::map<std::string, FakeFile> files) : files_(std::move(files)) {}

  OpenedInput open(std::string_view name) override {
    opened.emplace_back(name);
    const FakeFile& file = files_.at(std::string{name});
    if (file.open_error != 0) return {.input = nullptr, .error = file.open_error};
    return {.input = std::make_unique<FakeInput>(*this, std::string{name}, file)};
  }

  std::vector<std::string> opened;
  std::map<std::string, int> positioned_reads;
  std::map<std::string, int> stream_reads;
  std::map<std::string, std::uint64_t> left_after;

 private:
  class FakeInput final : public Input {
   public:
    FakeInput(FakeInputs& owner, std::string name, const FakeFile& file)
        : owner_(owner),
          name_(std::move(name)),
          source_({file.bytes}),
          file_(file.bytes, std::numeric_limits<std::uint64_t>::max(), std::nullopt, file.access) {
      source_.error_at_end = file.read_error;
      source_.before_read = [this](std::size_t) { ++owner_.stream_reads[name_]; };
      regular_ = file.regular;
    }
    ByteSource& stream() override { return source_; }
    PositionedSource* file() override { return regular_ ? &counted_ : nullptr; }
    void leave_after(std::uint64_t used) override { owner_.left_after[name_] = used; }

   private:
    // The file, counting the positioned reads that only the run on many
    // threads makes.
    class Counted final : public PositionedSource {
     public:
      explicit Counted(FakeInput& input) : input_(input) {}
      std::uint64_t size() const override { return input_.file_.size(); }
      ReadResult read_at(std::uint64_t offset, std::span<char> buffer) override {
        ++input_.owner_.positioned_reads[input_.name_];
        return input_.file_.read_at(offset, buffer);
      }
      MappedFile* mapped() override { return input_.file_.mapped(); }

     private:
      FakeInput& input_;
    };

    FakeInputs& owner_;
    std::string name_;
    PieceSource source_;
    MemoryFile file_;
    Counted counted_{*this};
    bool regular_ = false;
  };

  std::map<std::string, FakeFile> files_;
};

struct InputsRun {
  Outcome outcome;
  std::string letters;
};

InputsRun run(FakeInputs& inputs, const std::vector<std::string>& names, unsigned threads = 1) {
  RecordingSink sink;
  const Outcome outcome =
      classify_inputs(names, inputs, sink, Kernels{}, [threads](std::uint64_t) { return threads; });
  return {outcome, sink.text};
}

TEST(ClassifyInputs, JudgesTheInputsAsOneAndStopsAtTheTerminator) {
  FakeInputs inputs({{"a", text("1 12")}, {"b", text("3 -1 9")}, {"c", text("8")}});
  const InputsRun result = run(inputs, {"a", "b", "c"});
  EXPECT_EQ(result.letters, "ABB");  // 1, 12, 3, -1: the end of a ends its 12
  EXPECT_EQ(result.outcome.ending, Ending::terminator);
  EXPECT_EQ(inputs.opened, (std::vector<std::string>{"a", "b"}));
  // The input with the terminator is left just after it; an input read to
  // its end, at its end.
  EXPECT_EQ(inputs.left_after, (std::map<std::string, std::uint64_t>{{"a", 4}, {"b", 4}}));
}

TEST(ClassifyInputs, NamesTheInputThatFailedAndCountsItsOwnLines) {
  struct Case {
    const char* name;
    FakeFile second;
    std::string letters;
    std::string message;
  };
  const Case cases[] = {
      {"text that is no number", text("\n4 x"), "AA", "runavg: b: line 2: not an integer: \"x\""},
      {"cannot be opened", unopenable(ENOENT), "A", "runavg: cannot open b: error"},
      {"cannot be read", unreadable_after("4 ", EIO), "AA", "runavg: cannot read b: error"},
      {"ends like the rest", text("4"), "AA", "runavg: input ended before the terminator -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInputs inputs({{"a", text("1\n2\n")}, {"b", c.second}});
    const InputsRun result = run(inputs, {"a", "b"});
    EXPECT_EQ(result.letters, c.letters);
    EXPECT_EQ(failure_message(result.outcome, "error"), c.message);
  }
}

TEST(ClassifyInputs, StandardInputKeepsItsOwnMessages) {
  FakeInputs inputs({{"-", text("1 2\nx")}});
  const InputsRun result = run(inputs, {"-"});
  EXPECT_EQ(failure_message(result.outcome, ""), "runavg: line 2: not an integer: \"x\"");
}

// A regular file goes to the threads its size earns it, and the judge goes
// on from there into the next input.
TEST(ClassifyInputs, ReadsARegularFileOnTheThreadsItIsGiven) {
  for (const unsigned threads : {1U, 3U}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    FakeInputs inputs({{"big", regular_file("5 5 5 7 ")}, {"-", text("5 6 -1")}});
    const InputsRun result = run(inputs, {"big", "-"}, threads);
    EXPECT_EQ(result.letters, "BBABAB");
    EXPECT_EQ(result.outcome.ending, Ending::terminator);
    EXPECT_EQ(inputs.positioned_reads["big"] > 0, threads > 1);
    EXPECT_EQ(inputs.positioned_reads.count("-"), 0U);
  }
}

// A mapped file is scanned in place on many threads; one thread reads its
// stream. Either way it is left just after the terminator.
TEST(ClassifyInputs, ScansAMappedFileInPlaceOnlyOnManyThreads) {
  for (const unsigned threads : {1U, 3U}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    FakeInputs inputs({{"big", mapped_file("5 5 5 7 -1 9")}});
    const InputsRun result = run(inputs, {"big"}, threads);
    EXPECT_EQ(result.letters, "BBAB");
    EXPECT_EQ(result.outcome.ending, Ending::terminator);
    EXPECT_EQ(inputs.left_after, (std::map<std::string, std::uint64_t>{{"big", 10}}));
    EXPECT_EQ(inputs.stream_reads.count("big"), threads == 1 ? 1U : 0U);
    EXPECT_EQ(inputs.positioned_reads.count("big"), 0U);
  }
}

}  // namespace
}  // namespace runavg
