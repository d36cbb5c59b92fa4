// Replays the fuzzers' seed corpora and every input they ever found a fault
// with, as the fuzzers do: each fast path against the reference scanner, and
// the judge's advance against the exact model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "advance_case.h"
#include "fuzz_case.h"
#include "scan_lockstep.h"
#include "scanner_paths.h"

namespace runavg {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST(FuzzCases, EveryKeptCaseGivesTheReferenceResults) {
  std::size_t cases = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(RUNAVG_FUZZ_DIR) / folder)) {
      const std::string bytes = read_file(entry.path());
      const testing::FuzzCase fuzz = testing::decode_fuzz_case(bytes);
      for (const ScannerPath path : kScannerPaths) {
        const ScanFunction scan = scanner_for(path);
        if (path == ScannerPath::reference || scan == nullptr) continue;
        EXPECT_EQ(testing::lockstep_difference(scan_reference, scan, fuzz.input, fuzz.cuts,
                                               fuzz.capacity),
                  "")
            << entry.path() << " on " << path_name(path);
      }
      ++cases;
    }
  }
  EXPECT_GT(cases, 0U);
}

TEST(FuzzCases, EveryKeptJudgeCaseMatchesTheExactModel) {
  std::size_t cases = 0;
  for (const char* folder : {"judge_corpus", "judge_regressions"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(RUNAVG_FUZZ_DIR) / folder)) {
      const testing::AdvanceCase c = testing::decode_advance_case(read_file(entry.path()));
      EXPECT_EQ(testing::advance_difference(c), "") << entry.path() << ": " << c;
      ++cases;
    }
  }
  EXPECT_GT(cases, 0U);
}

}  // namespace
}  // namespace runavg
