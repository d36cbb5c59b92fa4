// Replays the drivers' fuzzer's seed corpus and every input it ever found a
// fault with, through the fuzzer's own check.
#include <gtest/gtest.h>

#include "driver_fuzz_case.h"
#include "kept_cases.h"

namespace runavg {
namespace {

TEST(DriverFuzzCases, EveryKeptCaseGivesTheSingleThreadRun) {
  const auto cases = testing::kept_cases({"drivers_corpus", "drivers_regressions"});
  ASSERT_FALSE(cases.empty());
  for (const testing::KeptCase& c : cases) {
    EXPECT_EQ(testing::driver_case_difference(c.bytes), "") << c.path;
  }
}

}  // namespace
}  // namespace runavg
