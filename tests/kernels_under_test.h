// Every set of kernels the lockstep tests and fuzzers hold to the reference:
// each path this processor runs and, in a build with the AVX-512 kernels,
// those kernels over scalar stand-ins for their instructions, so that their
// logic is tested on any processor with AVX2. Where the processor has AVX-512
// too, both run, which also holds the stand-ins to the instructions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kernel_paths.h"
#include "simd_paths.h"
#if RUNAVG_AVX512_KERNELS
#include "emulated_avx512.h"
#endif

namespace runavg::testing {

struct KernelsUnderTest {
  std::string name;
  Kernels kernels;
};

// The paths' kernels, the reference's among them, in the table's order.
inline std::vector<KernelsUnderTest> kernels_under_test() {
  std::vector<KernelsUnderTest> sets;
  for (const KernelPath path : kKernelPaths) {
    if (const std::optional<Kernels> kernels = kernels_for(path)) {
      sets.push_back({std::string{path_name(path)}, *kernels});
    }
  }
#if RUNAVG_AVX512_KERNELS
  if (cpu_has_avx2()) sets.push_back({"avx512_emulated", kEmulatedAvx512});
#endif
  return sets;
}

}  // namespace runavg::testing
