// libFuzzer target: RunningJudge::advance on chunks of any size, from any
// start, must leave the judge as the exact model says (see advance_case.h);
// and every path's narrow judge must judge the values the same bytes make as
// the portable loop does (see judge_lockstep.h).
#include <cstdint>
#include <cstdio>
#include <string>

#include "advance_case.h"
#include "judge_lockstep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace runavg::testing;
  const AdvanceCase c = decode_advance_case({reinterpret_cast<const char*>(data), size});
  const std::string difference = advance_difference(c);
  if (!difference.empty()) {
    std::fprintf(stderr, "advance differs from the model %s\n", difference.c_str());
    __builtin_trap();
  }
  const std::string narrow =
      narrow_lockstep_difference(decode_narrow_run({reinterpret_cast<const char*>(data), size}));
  if (!narrow.empty()) {
    std::fprintf(stderr, "a narrow judge differs from the portable loop: %s\n", narrow.c_str());
    __builtin_trap();
  }
  return 0;
}
