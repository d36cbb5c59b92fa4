// Every fast scanner path against the reference scanner: the same inputs, cut
// into the same buffers, must give the same steps, values and carried state.
#include "kernel_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_inputs.h"
#include "classify_stream.h"
#include "fake_streams.h"
#include "kernels_under_test.h"
#include "printers.h"
#include "random_inputs.h"
#include "scan_lockstep.h"
#include "simd_paths.h"

namespace runavg {
namespace {

using testing::InputMaker;
using testing::kLayouts;
using testing::layout_name;
using testing::lockstep_difference;

// Each fast path by name, and the AVX-512 kernels over stand-ins for their
// instructions (see kernels_under_test.h).
const char* const kFastPaths[] = {"portable", "sse2", "avx2", "avx512", "avx512_emulated"};
// Value buffers from one value up to the stream driver's batch; a block holds
// at most 32 values.
constexpr std::size_t kCapacities[] = {1, 2, 33, 34, 100, 16384};

class FastPath : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    for (const testing::KernelsUnderTest& set : testing::kernels_under_test()) {
      if (set.name == GetParam()) {
        kernels_ = set.kernels;
        scan_ = set.kernels.scan;
      }
    }
    if (scan_ != nullptr) return;
    if (std::string_view{GetParam()} == "avx512_emulated") {
      GTEST_SKIP() << "the emulated AVX-512 kernels run where the processor has AVX2, in a "
                      "64-bit x86 build";
    }
    GTEST_SKIP() << "this processor lacks " << GetParam();
  }

  std::string difference(std::string_view input, const std::vector<std::size_t>& cuts,
                         std::size_t capacity) const {
    return lockstep_difference(scan_reference, scan_, input, cuts, capacity);
  }

  Kernels kernels_;
  ScanFunction scan_ = nullptr;
};

// Plain numbers around each form, so that it falls inside, across and at the
// edges of the blocks the kernels read. A long blank tail leaves the last
// value a kernel read as the last token the scan saw.
std::string among_plain_numbers(std::string_view form, std::size_t before, bool blank_tail) {
  std::string text;
  for (std::size_t i = 0; text.size() < before; ++i) text += std::to_string(i * 37 % 1000) + "\n";
  text += form;
  text += "\n";
  for (std::size_t i = 0; i < 40; ++i) text += std::to_string(i * 7919 % 100000) + " ";
  if (blank_tail) text += std::string(50, ' ') + std::string(50, '\n');
  return text;
}

const std::vector<std::string> kForms = {
    "12 -34 +56 007",
    "2147483647 -2147483648 +2147483647 -0000000001 0000000000",
    // Sixteen bytes are the most a kernel takes; seventeen go to the reference.
    "0000002147483647 -000002147483648 +000000000000042 0000000000000000",
    "00000000000000001 -0000000000000001 +0000000000000001",
    "0000002147483648 -000002147483649",
    "2147483648",
    "-2147483649",
    "4294967296",
    "9999999999",
    "00000000000000000000000000000000000000000000000000000000000000000000000000000042",
    "-000000000002147483648",
    "12abc",
    "word",
    "1.5",
    "0x10",
    "-",
    "+ 5",
    "+-5",
    "1-1+2",
    "5\r\n6\r\n\v\f7\t\t8",
    std::string(40, 'x'),
    std::string(200, '7'),
    std::string("7 \0 8", 5),
    "3 \x01\xff\"\\ 4",
};

TEST_P(FastPath, MatchesTheReferenceOnEachFormWhereverTheInputIsCut) {
  for (const std::string& form : kForms) {
    for (const std::size_t before : {0U, 60U, 61U, 63U, 64U, 100U, 130U}) {
      const std::string input = among_plain_numbers(form, before, before % 2 == 0);
      for (const std::size_t capacity : kCapacities) {
        EXPECT_EQ(difference(input, {}, capacity), "")
            << "form " << ::testing::PrintToString(form) << " after " << before;
      }
      for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        EXPECT_EQ(difference(input, {cut}, 64), "") << "form " << ::testing::PrintToString(form)
                                                    << " after " << before << ", cut at " << cut;
      }
    }
  }
}

// Every kernel's blocks (block_kernel_test.cpp shows that the kernels take
// them), with the buffer cut at every byte of its first blocks and then every
// seventh, so that each block edge falls on every kind of byte.
TEST_P(FastPath, MatchesTheReferenceOnTheKernelsBlocksWhereverTheInputIsCut) {
  for (const testing::BlockInput& input : testing::block_inputs()) {
    for (const std::size_t capacity : kCapacities) {
      EXPECT_EQ(difference(input.text, {}, capacity), "")
          << input.name << ", capacity " << capacity << ": " << input.text;
    }
    for (std::size_t cut = 0; cut <= input.text.size(); cut += cut < 160 ? 1 : 7) {
      EXPECT_EQ(difference(input.text, {cut}, 64), "")
          << input.name << ", cut at " << cut << ": " << input.text;
    }
  }
}

TEST_P(FastPath, MatchesTheReferenceOnRandomInputsInEveryLayout) {
  for (std::uint64_t seed = 1; seed <= 150; ++seed) {
    InputMaker maker(seed);
    for (const testing::Layout layout : kLayouts) {
      const double unusual = seed % 3 == 0 ? 0.0 : seed % 3 == 1 ? 0.002 : 0.05;
      const std::string input = maker.make(layout, 50 + maker.pick(1500), unusual);
      const std::size_t capacity = kCapacities[maker.pick(std::size(kCapacities))];
      const std::vector<std::size_t> cuts = maker.cuts(input.size(), maker.pick(6));
      EXPECT_EQ(difference(input, cuts, capacity), "")
          << "seed " << seed << " layout " << layout_name(layout) << " capacity " << capacity;
    }
  }
}

TEST_P(FastPath, MatchesTheReferenceWithEveryCutOfARandomInput) {
  InputMaker maker(2024);
  for (const testing::Layout layout : kLayouts) {
    const std::string input = maker.make(layout, 120, 0.01);
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      EXPECT_EQ(difference(input, {cut}, 64), "")
          << "layout " << layout_name(layout) << ", cut at " << cut;
      EXPECT_EQ(difference(input, {cut / 2, cut}, 40), "")
          << "layout " << layout_name(layout) << ", cuts at " << cut / 2 << ", " << cut;
    }
  }
}

struct RunResult {
  Outcome outcome;
  std::string letters;
};

RunResult classify(std::vector<std::string> pieces, Kernels kernels) {
  testing::PieceSource source(std::move(pieces));
  testing::RecordingSink sink;
  const Outcome outcome = classify_stream(source, sink, kernels);
  return {outcome, sink.text};
}

TEST_P(FastPath, GivesTheReferenceLettersAndOutcomeInAWholeRun) {
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    InputMaker maker(seed * 7919);
    const std::string input =
        maker.make(kLayouts[seed % std::size(kLayouts)], 30000, seed % 2 == 0 ? 0.0 : 0.0002);
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (const std::size_t cut : maker.cuts(input.size(), 3)) {
      pieces.push_back(input.substr(begin, cut - begin));
      begin = cut;
    }
    pieces.push_back(input.substr(begin));
    const RunResult expected = classify(pieces, Kernels{});
    const RunResult actual = classify(pieces, kernels_);
    EXPECT_EQ(actual.outcome, expected.outcome) << "seed " << seed;
    EXPECT_EQ(actual.letters, expected.letters) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FastPath, ::testing::ValuesIn(kFastPaths),
                         [](const auto& test) { return std::string{test.param}; });

TEST(KernelChoice, NamesEachPathAndReadsTheNameBack) {
  for (const KernelPath path : kKernelPaths) EXPECT_EQ(path_named(path_name(path)), path);
  EXPECT_EQ(path_named("AVX2"), std::nullopt);
}

// By default the last path of the table that runs here, the reference aside:
// avx512 where the processor has it, else avx2, sse2 or portable.
TEST(KernelChoice, TakesTheNewestPathThatRunsHere) {
  KernelPath expected = KernelPath::portable;
  for (const KernelPath path : {KernelPath::sse2, KernelPath::avx2, KernelPath::avx512}) {
    if (kernels_for(path)) expected = path;
  }
  EXPECT_EQ(fastest_path(), expected);
}

TEST(KernelChoice, TakesTheFastestPathUnlessOneIsForced) {
  ASSERT_NE(scanner_for(fastest_path()), nullptr);
  for (const char* const unset : {static_cast<const char*>(nullptr), ""}) {
    const KernelChoice choice = choose_kernels(unset);
    ASSERT_TRUE(choice.kernels);
    EXPECT_EQ(choice.kernels->scan, scanner_for(fastest_path()));
    EXPECT_EQ(choice.kernels->judge, fastest_narrow_judge());
  }
  // A forced path brings its own judge: the plain paths judge one value at a time.
  for (const char* const plain : {"reference", "portable"}) {
    const KernelChoice choice = choose_kernels(plain);
    ASSERT_TRUE(choice.kernels) << plain;
    EXPECT_EQ(choice.kernels->scan, scanner_for(*path_named(plain))) << plain;
    EXPECT_EQ(choice.kernels->judge, &judge_narrow_portable) << plain;
  }
  EXPECT_EQ(choose_kernels("reference").kernels->scan, &scan_reference);
}

// Each SIMD path brings its own judge and chunk sum, forced or not; one the
// processor lacks is refused as unavailable, not as unknown.
TEST(KernelChoice, GivesEachSimdPathItsOwnKernelsOrRefusesItAsUnavailable) {
  struct Row {
    const char* name;
    NarrowJudge judge;
    SumFunction sum;
  };
  const Row rows[] = {
      {"sse2", judge_narrow_sse2, sum_values_portable},
      {"avx2", judge_narrow_avx2, sum_values_avx2},
      {"avx512", judge_narrow_avx512, sum_values_avx512},
  };
  for (const Row& row : rows) {
    const std::optional<Kernels> kernels = kernels_for(*path_named(row.name));
    const KernelChoice choice = choose_kernels(row.name);
    if (!kernels) {
      EXPECT_FALSE(choice.kernels) << row.name;
      EXPECT_EQ(choice.refusal, KernelChoice::Refusal::unavailable) << row.name;
      continue;
    }
    EXPECT_EQ(kernels->judge, row.judge) << row.name;
    EXPECT_EQ(kernels->sum, row.sum) << row.name;
    ASSERT_TRUE(choice.kernels) << row.name;
    EXPECT_EQ(choice.kernels->judge, row.judge) << row.name;
    EXPECT_EQ(choice.kernels->sum, row.sum) << row.name;
  }
}

TEST(KernelChoice, RefusesAnUnknownName) {
  for (const char* const forced : {"fastest", "AVX2", "sse2\nrunavg: forged"}) {
    const KernelChoice choice = choose_kernels(forced);
    EXPECT_FALSE(choice.kernels) << forced;
    EXPECT_EQ(choice.refusal, KernelChoice::Refusal::unknown_name) << forced;
  }
  EXPECT_EQ(path_names(), "reference, portable, sse2, avx2, avx512");
}

}  // namespace
}  // namespace runavg
