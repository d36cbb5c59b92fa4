// Replays the drivers' fuzzer's seed corpus and every input it ever found a
// fault with, through the fuzzer's own check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "driver_fuzz_case.h"

namespace runavg {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(DriverFuzzCases, EveryKeptCaseGivesTheSingleThreadRun) {
  std::size_t cases = 0;
  for (const char* folder : {"drivers_corpus", "drivers_regressions"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(RUNAVG_FUZZ_DIR) / folder)) {
      if (entry.path().filename().string().starts_with(".")) continue;
      EXPECT_EQ(testing::driver_case_difference(read_file(entry.path())), "") << entry.path();
      ++cases;
    }
  }
  EXPECT_GT(cases, 0U);
}

}  // namespace
}  // namespace runavg
