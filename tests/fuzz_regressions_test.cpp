// Replays the fuzzers' seed corpora and every input they ever found a fault
// with, as the fuzzers do: each fast path against the reference scanner, the
// judge's advance against the exact model and every narrow judge against the
// portable loop.
#include <gtest/gtest.h>

#include <string>

#include "advance_case.h"
#include "fuzz_case.h"
#include "judge_lockstep.h"
#include "kept_cases.h"
#include "kernel_paths.h"
#include "kernels_under_test.h"
#include "scan_lockstep.h"

namespace runavg {
namespace {

TEST(FuzzCases, EveryKeptCaseGivesTheReferenceResults) {
  const auto cases = testing::kept_cases({"corpus", "regressions"});
  ASSERT_FALSE(cases.empty());
  for (const testing::KeptCase& c : cases) {
    const testing::FuzzCase fuzz = testing::decode_fuzz_case(c.bytes);
    for (const testing::KernelsUnderTest& set : testing::kernels_under_test()) {
      if (set.kernels.scan == &scan_reference) continue;
      EXPECT_EQ(testing::lockstep_difference(scan_reference, set.kernels.scan, fuzz.input,
                                             fuzz.cuts, fuzz.capacity),
                "")
          << c.path << " on " << set.name;
    }
  }
}

TEST(FuzzCases, EveryKeptJudgeCaseMatchesTheExactModelAndThePortableLoop) {
  const auto cases = testing::kept_cases({"judge_corpus", "judge_regressions"});
  ASSERT_FALSE(cases.empty());
  for (const testing::KeptCase& kept : cases) {
    const testing::AdvanceCase c = testing::decode_advance_case(kept.bytes);
    EXPECT_EQ(testing::advance_difference(c), "") << kept.path << ": " << c;
    const testing::NarrowRun run = testing::decode_narrow_run(kept.bytes);
    EXPECT_EQ(testing::narrow_lockstep_difference(run), "") << kept.path << ": " << run;
  }
}

}  // namespace
}  // namespace runavg
