// libFuzzer target: the run on many threads, with tiny chunks and slots,
// must give the outcome and letters of the run on one (see driver_fuzz_case.h).
#include <cstdint>
#include <cstdio>
#include <string>

#include "driver_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string difference =
      runavg::testing::driver_case_difference({reinterpret_cast<const char*>(data), size});
  if (!difference.empty()) {
    std::fprintf(stderr, "the drivers differ: %s\n", difference.c_str());
    __builtin_trap();
  }
  return 0;
}
