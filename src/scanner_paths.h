// The scanners this build has, which of them the processor can run, and the
// choice among them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scanner.h"

namespace runavg {

enum class ScannerPath : unsigned char { reference, portable, sse2, avx2 };

inline constexpr ScannerPath kScannerPaths[] = {ScannerPath::reference, ScannerPath::portable,
                                                ScannerPath::sse2, ScannerPath::avx2};

std::string_view path_name(ScannerPath path);
std::optional<ScannerPath> path_named(std::string_view name);

// The path's scanner, or nullptr when this build or this processor lacks it.
ScanFunction scanner_for(ScannerPath path);
// The same for the SIMD paths alone; each build's SIMD file answers it.
ScanFunction simd_scanner_for(ScannerPath path);

// The fastest path this processor runs.
ScannerPath fastest_path();

struct ScannerChoice {
  ScanFunction scan = nullptr;
  std::string error;  // why `scan` is null
};

// The scanner named by `forced` (the value of RUNAVG_SCANNER), or the fastest
// when it is null or empty.
ScannerChoice choose_scanner(const char* forced);

}  // namespace runavg
