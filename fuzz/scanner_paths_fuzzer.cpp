// libFuzzer target: every fast scanner path must give exactly what the
// reference scanner gives on the bytes it is handed (see fuzz_case.h).
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_case.h"
#include "kernel_paths.h"
#include "scan_lockstep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace runavg;
  const testing::FuzzCase fuzz =
      testing::decode_fuzz_case({reinterpret_cast<const char*>(data), size});
  for (const KernelPath path : kKernelPaths) {
    const ScanFunction scan = scanner_for(path);
    if (path == KernelPath::reference || scan == nullptr) continue;
    const std::string difference =
        testing::lockstep_difference(scan_reference, scan, fuzz.input, fuzz.cuts, fuzz.capacity);
    if (!difference.empty()) {
      std::fprintf(stderr, "%s differs from the reference: %s\n", path_name(path).data(),
                   difference.c_str());
      __builtin_trap();
    }
  }
  return 0;
}
