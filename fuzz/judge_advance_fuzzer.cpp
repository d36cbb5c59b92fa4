// libFuzzer target: RunningJudge::advance on chunks of any size, from any
// start, must leave the judge as the exact model says (see advance_case.h).
#include <cstdint>
#include <cstdio>
#include <string>

#include "advance_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace runavg::testing;
  const AdvanceCase c = decode_advance_case({reinterpret_cast<const char*>(data), size});
  const std::string difference = advance_difference(c);
  if (!difference.empty()) {
    std::fprintf(stderr, "advance differs from the model %s\n", difference.c_str());
    __builtin_trap();
  }
  return 0;
}
