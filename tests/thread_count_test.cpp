#include "thread_count.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace runavg {
namespace {

TEST(ThreadCount, ReadsOnlyAPositiveDecimalNumber) {
  struct Case {
    std::string_view text;
    std::optional<unsigned> count;
  };
  const Case cases[] = {
      {"1", 1},        {"4", 4},          {"015", 15},        {"256", 256},
      {"257", 256},    {"99999999999999999999", kMaxThreads},
      {"", std::nullopt},   {"0", std::nullopt},   {"-2", std::nullopt}, {"+2", std::nullopt},
      {" 2", std::nullopt}, {"2 ", std::nullopt},  {"2x", std::nullopt}, {"all", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_thread_count(c.text), c.count) << "\"" << c.text << "\"";
  }
}

TEST(ThreadCount, UsesThreadsOnlyForRegularFilesThatAreLargeEnough) {
  constexpr std::uint64_t kLarge = kParallelMinimumSize;
  constexpr std::uint64_t kSmall = kParallelMinimumSize - 1;
  struct Case {
    const char* name;
    std::optional<unsigned> requested;
    std::optional<std::uint64_t> file_size;
    unsigned hardware;
    unsigned threads;
  };
  const Case cases[] = {
      {"large file, many hardware threads", std::nullopt, kLarge, 16, 16},
      {"large file, just enough hardware threads", std::nullopt, kLarge, 4, 4},
      {"large file, too few hardware threads", std::nullopt, kLarge, 3, 1},
      {"small file", std::nullopt, kSmall, 16, 1},
      {"not a regular file", std::nullopt, std::nullopt, 16, 1},
      {"request for a small file", 3, 10, 2, 3},
      {"request for one thread", 1, kLarge, 16, 1},
      {"request for a pipe", 8, std::nullopt, 16, 1},
      {"request for a file that claims no bytes", 8, 0, 16, 1},
      {"hardware beyond the cap", std::nullopt, kLarge, 1000, kMaxThreads},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_thread_count(c.requested, c.file_size, c.hardware), c.threads) << c.name;
  }
}

}  // namespace
}  // namespace runavg
