// libFuzzer target: a stream read ahead into a ring of tiny pieces and
// scanned on up to three threads must give the outcome and letters of the
// run on one (see stream_fuzz_case.h).
#include <cstdint>
#include <cstdio>
#include <string>

#include "stream_fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string difference =
      runavg::testing::stream_case_difference({reinterpret_cast<const char*>(data), size});
  if (!difference.empty()) {
    std::fprintf(stderr, "the stream read ahead differs: %s\n", difference.c_str());
    __builtin_trap();
  }
  return 0;
}
