// libFuzzer target: every fast scanner path must give exactly what the
// reference scanner gives on the bytes it is handed (see fuzz_case.h).
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_case.h"
#include "kernels_under_test.h"
#include "scan_lockstep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace runavg;
  const testing::FuzzCase fuzz =
      testing::decode_fuzz_case({reinterpret_cast<const char*>(data), size});
  static const std::vector<testing::KernelsUnderTest> sets = testing::kernels_under_test();
  for (const testing::KernelsUnderTest& set : sets) {
    if (set.kernels.scan == &scan_reference) continue;
    const std::string difference = testing::lockstep_difference(
        scan_reference, set.kernels.scan, fuzz.input, fuzz.cuts, fuzz.capacity);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s differs from the reference: %s\n", set.name.c_str(),
                   difference.c_str());
      __builtin_trap();
    }
  }
  return 0;
}
