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

enum class ScannerPath : unsigned char { reference, portable, sse2, avx2 };

inline constexpr ScannerPath kScannerPaths[] = {ScannerPath::reference, ScannerPath::portable,
                                                ScannerPath::sse2, ScannerPath::avx2};

std::string_view path_name(ScannerPath path);
std::optional<ScannerPath> path_named(std::string_view name);

// The path's kernels, or none when this build or this processor lacks it.
std::optional<Kernels> kernels_for(ScannerPath path);
// Its scanner alone, or nullptr.
ScanFunction scanner_for(ScannerPath path);

// The fastest path this processor runs.
ScannerPath fastest_path();
// Its narrow judge loop.
NarrowJudge fastest_narrow_judge();

struct ScannerChoice {
  enum class Refusal { none, unknown_name, unavailable };
  std::optional<Kernels> kernels;
  Refusal refusal = Refusal::none;  // why there are none
};

// The name of every path in the table, in its order, parted by ", ".
std::string path_names();

// The path named by `forced` (the value of RUNAVG_SCANNER), or the fastest
// when it is null or empty.
ScannerChoice choose_scanner(const char* forced);

}  // namespace runavg
