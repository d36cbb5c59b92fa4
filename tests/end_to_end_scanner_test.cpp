// RUNAVG_SCANNER through the built program: each path it can force gives the
// letters and the message the default one gives; a name it does not know is
// refused before anything is read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "child_process.h"

namespace runavg::testing {
namespace {

// Sets RUNAVG_SCANNER for the children started while it lives.
class ForcedScanner {
 public:
  explicit ForcedScanner(const char* name) { ::setenv("RUNAVG_SCANNER", name, 1); }
  ForcedScanner(const ForcedScanner&) = delete;
  ForcedScanner& operator=(const ForcedScanner&) = delete;
  ~ForcedScanner() { ::unsetenv("RUNAVG_SCANNER"); }
};

// Long enough for the block kernels, with a failure at its end.
std::string long_input(std::string_view ending) {
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += std::to_string(i * 7919 % 2001 - 1000) + (i % 3 ? " " : "\r\n");
  return text + std::string(ending);
}

TEST(EndToEndScanner, EveryForcedPathGivesTheDefaultsOutput) {
  for (const std::string_view ending : {"-1\n", "12 abc 5", "99999999999 -1", "7"}) {
    const std::string input = long_input(ending);
    const Finished expected = run_program(input, true);
    for (const char* path : {"reference", "portable", "sse2", "avx2", "avx512"}) {
      const ForcedScanner forced(path);
      const Finished run = run_program(input, true);
      if (run.err.find("not available") != std::string::npos) continue;
      SCOPED_TRACE(::testing::Message()
                   << path << " with ending " << ::testing::PrintToString(ending));
      EXPECT_EQ(run.out, expected.out);
      EXPECT_EQ(run.err, expected.err);
      EXPECT_EQ(run.exit.status, expected.exit.status);
    }
  }
}

TEST(EndToEndScanner, AnUnknownNameIsRefused) {
  const ForcedScanner forced("fastest");
  const Finished run = run_program("1 2 -1");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "runavg: RUNAVG_SCANNER: unknown scanner \"fastest\" (known: reference, portable, "
            "sse2, avx2, avx512)\n");
  EXPECT_EQ(run.exit.status, 2);
}

TEST(EndToEndScanner, ARefusedNameCannotForgeALine) {
  const ForcedScanner forced("sse2\nrunavg: forged\x1b[2J");
  const Finished run = run_program("1 2 -1");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "runavg: RUNAVG_SCANNER: unknown scanner \"sse2\\x0arunavg: forged\\x1b[2J\" (known: "
            "reference, portable, sse2, avx2, avx512)\n");
  EXPECT_EQ(run.exit.status, 2);
}

}  // namespace
}  // namespace runavg::testing
