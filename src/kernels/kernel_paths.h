// The paths: each is the kernels of one instruction set, a scanner, the
// judge's narrow loop and the chunk sum. Which of them the processor can run,
// and the choice (RUNAVG_SCANNER names one).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "judge.h"
#include "scanner.h"

namespace runavg {

// What a run computes with; every choice gives the same letters.
struct Kernels {
  ScanFunction scan = scan_reference;
  NarrowJudge judge = judge_narrow_portable;
  SumFunction sum = sum_values_portable;  // of each chunk, in the run on many threads
};

enum class KernelPath : unsigned char { reference, portable, sse2, avx2, avx512 };

inline constexpr KernelPath kKernelPaths[] = {KernelPath::reference, KernelPath::portable,
                                              KernelPath::sse2, KernelPath::avx2,
                                              KernelPath::avx512};

std::string_view path_name(KernelPath path);
std::optional<KernelPath> path_named(std::string_view name);

// The path's kernels, or none when this build or this processor lacks it.
std::optional<Kernels> kernels_for(KernelPath path);
// Its scanner alone, or nullptr.
ScanFunction scanner_for(KernelPath path);

// The fastest path this processor runs, taken without RUNAVG_SCANNER.
KernelPath fastest_path();
// Its narrow judge loop.
NarrowJudge fastest_narrow_judge();

struct KernelChoice {
  enum class Refusal { none, unknown_name, unavailable };
  std::optional<Kernels> kernels;
  Refusal refusal = Refusal::none;  // why there are none
};

// The name of every path in the table, in its order, parted by ", ".
std::string path_names();

// The path named by `forced` (the value of RUNAVG_SCANNER), or the fastest
// when it is null or empty.
KernelChoice choose_kernels(const char* forced);

}  // namespace runavg
