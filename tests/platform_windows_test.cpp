// The Windows platform layer's text for system errors.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <bit>

#include "platform.h"

namespace runavg::platform {
namespace {

TEST(DescribeError, NamesAVanishedReaderAsOnPosix) {
  for (const ErrorCode error : {ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED}) {
    EXPECT_EQ(describe_error(error), "Broken pipe") << error;
  }
}

TEST(DescribeError, GivesTheSystemTextAsTheEndOfALine) {
  for (const ErrorCode error : {ERROR_INVALID_FUNCTION, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                            ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL}) {
    const std::string text = describe_error(error);
    EXPECT_FALSE(text.empty()) << error;
    SCOPED_TRACE(::testing::Message() << error << ": " << ::testing::PrintToString(text));
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(text.back(), '.');
    EXPECT_NE(text.back(), ' ');
  }
}

TEST(DescribeError, NamesACodeTheSystemHasNoTextFor) {
  EXPECT_EQ(describe_error(0x2000BEEF), "system error 536919791");
}

TEST(UsableCpus, CountsOnlyTheCpusOfTheAffinityMask) {
  const HANDLE process = ::GetCurrentProcess();
  DWORD_PTR saved = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(process, &saved, &system));
  EXPECT_EQ(usable_cpus(), static_cast<unsigned>(std::popcount(saved)));
  const DWORD_PTR lowest = saved & (~saved + 1);
  ASSERT_TRUE(::SetProcessAffinityMask(process, lowest));
  const unsigned pinned = usable_cpus();
  ::SetProcessAffinityMask(process, saved);
  EXPECT_EQ(pinned, 1U);
}

}  // namespace
}  // namespace runavg::platform
