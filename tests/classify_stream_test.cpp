#include "classify_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fake_streams.h"
#include "printers.h"

namespace runavg {
namespace {

using testing::FileAccess;
using testing::MemoryFile;
using testing::PieceSource;
using testing::RecordingSink;

struct RunResult {
  Outcome outcome;
  std::string letters;
};

RunResult classify(std::vector<std::string> pieces) {
  PieceSource source(std::move(pieces));
  RecordingSink sink;
  const Outcome outcome = classify_stream(source, sink);
  return {outcome, sink.text};
}

struct LayoutCase {
  std::string name;
  std::string input;
  std::string letters;
  Ending ending;
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
  *out << c.name << ": " << ::testing::PrintToString(c.input);
}

class ClassifyLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ClassifyLayouts, WritesTheLettersAndEndsAsExpected) {
  const LayoutCase& c = GetParam();
  const RunResult whole = classify({c.input});
  EXPECT_EQ(whole.letters, c.letters);
  EXPECT_EQ(whole.outcome.ending, c.ending);
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    const RunResult split = classify({c.input.substr(0, cut), c.input.substr(cut)});
    EXPECT_EQ(split.letters, whole.letters) << "cut at " << cut;
    EXPECT_EQ(split.outcome, whole.outcome) << "cut at " << cut;
  }
}

const LayoutCase kLayouts[] = {
    LayoutCase{"OnePerLine", "10\n20\n5\n-1\n", "ABB", Ending::terminator},
    LayoutCase{"OneLine", "10 20 5 -1", "ABB", Ending::terminator},
    LayoutCase{"Tabs", "10\t20\t5\t-1", "ABB", Ending::terminator},
    LayoutCase{"CrLfLines", "10\r\n20\r\n5\r\n-1\r\n", "ABB", Ending::terminator},
    LayoutCase{"SignsAndZeros", "+7 007 -01", "BB", Ending::terminator},
    LayoutCase{"NothingAfterTheTerminatorIsJudged", "-1 5 6", "", Ending::terminator},
    LayoutCase{"TextAfterTheTerminatorIsNotRead", "-1 junk", "", Ending::terminator},
    LayoutCase{"OutOfRangeAfterTheTerminatorIsNotRead", "5 -1 99999999999", "B",
               Ending::terminator},
    LayoutCase{"TerminatorEndedByTheEndOfInput", "5 -1", "B", Ending::terminator},
    LayoutCase{"EmptyInput", "", "", Ending::end_of_input},
    LayoutCase{"NoTerminator", "1 2 3", "AA", Ending::end_of_input},
    LayoutCase{"NotAnInteger", "1 2 x 3 -1", "A", Ending::scan_failure},
    LayoutCase{"SignAlone", "1 2 -", "A", Ending::scan_failure},
    LayoutCase{"OutOfRange", "1 2147483648 -1", "", Ending::scan_failure},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ClassifyLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& test) { return test.param.name; });

// A run on a file leaves the file just after the terminator's text, so the
// run must know where that is, wherever the reads cut the input.
TEST(ClassifyStream, SaysWhereTheTerminatorsTextEnds) {
  struct Case {
    std::string input;
    std::uint64_t used;
  };
  const Case cases[] = {
      {"1 2 -1 5 6", 6}, {"-1", 2},      {"-1\n", 2},        {"5 -1\n7\n", 4}, {"1 -1-1", 4},
      {"+0 -001 7", 7},  {"  \n -1", 6}, {"1\r\n-1\r\n", 5}, {"3 -0001", 7},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      const RunResult run = classify({c.input.substr(0, cut), c.input.substr(cut)});
      const std::string where =
          ::testing::PrintToString(c.input) + " cut at " + std::to_string(cut);
      EXPECT_EQ(run.outcome.ending, Ending::terminator) << where;
      EXPECT_EQ(run.outcome.used, c.used) << where;
    }
  }
}

// A run that takes up the input after earlier values starts from their
// judge and line: its letters and line numbers go on from them.
TEST(ClassifyStream, GoesOnFromTheJudgeAndLineItStartsFrom) {
  PieceSource source({"3 x"});
  RecordingSink sink;
  RunningJudge judge;
  judge.advance(2 + 4, 2);  // the values 2 and 4: average 3
  const Outcome outcome = classify_stream(source, sink, scan_reference, judge, 41);
  EXPECT_EQ(sink.text, "B");
  EXPECT_EQ(judge.count(), 3U);  // left holding the 3 too
  EXPECT_EQ(outcome.ending, Ending::scan_failure);
  EXPECT_EQ(outcome.scan_error.line, 41U);
}

TEST(ClassifyStream, WritesEachDecidedLetterBeforeReadingAgain) {
  PieceSource source({"10 2", "0 ", "5", " -1 "});
  RecordingSink sink;
  std::vector<std::string> seen_before_read;
  source.before_read = [&](std::size_t) { seen_before_read.push_back(sink.text); };
  EXPECT_EQ(classify_stream(source, sink).ending, Ending::terminator);
  // "20" is decided only by the space after it, "5" by the space in the last piece.
  EXPECT_EQ(seen_before_read, (std::vector<std::string>{"", "", "A", "A"}));
  EXPECT_EQ(sink.text, "ABB");
}

TEST(ClassifyStream, ReadsNothingAfterTheTerminator) {
  PieceSource source({"4 -1 ", "5 6 "});
  RecordingSink sink;
  EXPECT_EQ(classify_stream(source, sink).ending, Ending::terminator);
  EXPECT_EQ(source.reads(), 1U);
  EXPECT_EQ(sink.text, "B");
}

TEST(ClassifyStream, ReportsAReadErrorAfterTheLettersSoFar) {
  PieceSource source({"1 2 3 "});
  source.error_at_end = EIO;
  RecordingSink sink;
  const Outcome outcome = classify_stream(source, sink);
  EXPECT_EQ(outcome.ending, Ending::read_error);
  EXPECT_EQ(outcome.error, EIO);
  EXPECT_EQ(sink.text, "AA");
}

TEST(ClassifyStream, StopsAtTheFirstWriteError) {
  PieceSource source({"1 2 ", "3 4 ", "-1 "});
  RecordingSink sink;
  sink.fail_with = ENOSPC;
  const Outcome outcome = classify_stream(source, sink);
  EXPECT_EQ(outcome.ending, Ending::write_error);
  EXPECT_EQ(outcome.error, ENOSPC);
  EXPECT_EQ(sink.writes, 1);
  EXPECT_EQ(source.reads(), 1U);
}

TEST(ClassifyStream, AWriteErrorOutranksTheTerminator) {
  PieceSource source({"1 -1"});
  RecordingSink sink;
  sink.fail_with = EPIPE;
  EXPECT_EQ(classify_stream(source, sink).ending, Ending::write_error);
}

TEST(ClassifyStream, ReportsWhereAndWhatTheFailedTextIs) {
  const RunResult run = classify({"1\n2\n", "  3 4x5y\n"});
  EXPECT_EQ(run.letters, "AAA");
  EXPECT_EQ(run.outcome.ending, Ending::scan_failure);
  EXPECT_EQ(run.outcome.scan_error.kind, ScanFailure::not_an_integer);
  EXPECT_EQ(run.outcome.scan_error.line, 3U);
  EXPECT_EQ(run.outcome.scan_error.text(), "x5y");
}

TEST(ClassifyStream, JudgesAcrossManyReadsAndValueBatches) {
  // More than one read buffer and many value batches; the average stays 1.
  std::string input;
  std::string expected;
  for (int i = 0; i < 300000; ++i) {
    input += "1 2 ";
    expected += "AB";
  }
  input += "-1 ";
  PieceSource source({input});
  RecordingSink sink;
  EXPECT_EQ(classify_stream(source, sink).ending, Ending::terminator);
  EXPECT_EQ(sink.text, expected);
  EXPECT_GE(source.reads(), 2U);
}

// A regular file on one thread, from any offset: read, or lent from a
// mapping a piece at a time, it gives what the stream of its bytes gives.
class ClassifyFile : public ::testing::TestWithParam<FileAccess> {
 protected:
  MemoryFile file_of(std::string bytes,
                     std::uint64_t fail_from = std::numeric_limits<std::uint64_t>::max(),
                     std::optional<std::uint64_t> stated_size = std::nullopt) const {
    return MemoryFile(std::move(bytes), fail_from, stated_size, GetParam());
  }

  static RunResult classify(MemoryFile& file, std::uint64_t offset = 0) {
    RecordingSink sink;
    RunningJudge judge;
    const Outcome outcome = classify_file(file, offset, sink, scan_reference, judge);
    EXPECT_EQ(file.unguarded_lends(), 0) << "mapped bytes touched outside a guard";
    return {outcome, sink.text};
  }
};

TEST_P(ClassifyFile, GivesWhatTheStreamGivesFromAnyOffset) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const RunResult stream = runavg::classify({c.input});
    for (const std::string& before : {std::string{}, std::string{"zz 9"}}) {
      MemoryFile file = file_of(before + c.input);
      const RunResult run = classify(file, before.size());
      Outcome expected = stream.outcome;
      if (expected.ending == Ending::terminator || expected.ending == Ending::end_of_input) {
        expected.used += before.size();  // counted from the file's start
      }
      EXPECT_EQ(run.outcome, expected) << before.size() << " bytes before";
      EXPECT_EQ(run.letters, stream.letters) << before.size() << " bytes before";
    }
  }
}

// Tokens straddle the pieces a mapping lends, and the file grew past the
// size it was mapped at: the bytes after are read on.
TEST_P(ClassifyFile, JudgesAcrossPiecesAndReadsOnWhereTheFileGrew) {
  std::string input;
  for (int i = 0; i < 300000; ++i) input += "12 3 ";
  const std::string text = input + "99 -1 junk";
  const RunResult stream = runavg::classify({text});
  ASSERT_EQ(stream.outcome.ending, Ending::terminator);
  // Mapped up to the middle of the 99.
  MemoryFile file = file_of(text, std::numeric_limits<std::uint64_t>::max(), input.size() + 1);
  const RunResult run = classify(file);
  EXPECT_EQ(run.outcome, stream.outcome);
  EXPECT_TRUE(run.letters == stream.letters)
      << run.letters.size() << " letters, expected " << stream.letters.size();
}

// A read error ends the run after the letters of every value wholly in the
// bytes read before it (the 4 that the failure cuts off gets none). A file
// that shrank is read to its end when it is read; mapped, its bytes past the
// new end cannot be had, and the last value, which may go on past it, gets
// no letter.
TEST_P(ClassifyFile, EndsAtAReadErrorOrWhereTheFileShrank) {
  MemoryFile failing = file_of("1 2 3 4 5 6", 6);
  const RunResult failed = classify(failing);
  EXPECT_EQ(failed.outcome.ending, Ending::read_error);
  EXPECT_EQ(failed.outcome.error, EIO);
  EXPECT_EQ(failed.letters, "AA");

  MemoryFile shrunk = file_of("1 2 3", std::numeric_limits<std::uint64_t>::max(), 100);
  const RunResult run = classify(shrunk);
  if (GetParam() == FileAccess::mapped) {
    EXPECT_EQ(run.outcome.ending, Ending::read_error);
    EXPECT_EQ(run.outcome.error, kFileShrank);
    EXPECT_EQ(run.letters, "A");
  } else {
    EXPECT_EQ(run.outcome.ending, Ending::end_of_input);
    EXPECT_EQ(run.letters, "AA");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ClassifyFile,
                         ::testing::Values(FileAccess::read, FileAccess::mapped),
                         [](const auto& test) {
  return test.param == FileAccess::mapped ? "Mapped" : "Read";
});

}  // namespace
}  // namespace runavg
