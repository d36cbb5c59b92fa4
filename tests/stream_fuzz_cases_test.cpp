// Replays the stream fuzzer's seed corpus and every input it ever found a
// fault with, through the fuzzer's own check.
#include <gtest/gtest.h>

#include "kept_cases.h"
#include "stream_fuzz_case.h"

namespace runavg {
namespace {

TEST(StreamFuzzCases, EveryKeptCaseGivesTheSingleThreadRun) {
  if (!kStreamReadAhead) GTEST_SKIP() << "this build reads a stream on one thread";
  const auto cases = testing::kept_cases({"stream_corpus", "stream_regressions"});
  ASSERT_FALSE(cases.empty());
  for (const testing::KeptCase& c : cases) {
    EXPECT_EQ(testing::stream_case_difference(c.bytes), "") << c.path;
  }
}

}  // namespace
}  // namespace runavg
