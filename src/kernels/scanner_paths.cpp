/*
 * Answers every question about paths from one constant table, by index, by name or by a walk from
 * its fast end. Each row carries its own processor check, and kernels_for asks it before giving
 * the row's kernels out, so a caller gets none rather than code that would stop on an illegal
 * instruction. choose_scanner goes from name to path to kernels and reports which of the two steps
 * failed.
 */
#include "scanner_paths.h"

#include "scanner_fast.h"
#include "simd_paths.h"

namespace runavg {
namespace {

bool always() { return true; }

struct PathRow {
  ScannerPath path;
  std::string_view name;
  Kernels kernels;
  bool (*runs_here)();
};

// Every path, slowest first.
constexpr PathRow kPathTable[] = {
    {ScannerPath::reference, "reference",
     {scan_reference, judge_narrow_portable, sum_values_portable}, always},
    {ScannerPath::portable, "portable",
     {scan_portable, judge_narrow_portable, sum_values_portable}, always},
    {ScannerPath::sse2, "sse2", {scan_sse2, judge_narrow_sse2, sum_values_portable}, cpu_has_sse2},
    {ScannerPath::avx2, "avx2", {scan_avx2, judge_narrow_avx2, sum_values_avx2}, cpu_has_avx2},
};
static_assert(std::size(kPathTable) == std::size(kScannerPaths));
// row_of indexes with the enumerator's value, so a row out of order would pair a path with
// another's kernels and check.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kPathTable); ++i) {
    if (static_cast<std::size_t>(kPathTable[i].path) != i) return false;
  }
  return true;
}(), "the table is indexed by path");

const PathRow& row_of(ScannerPath path) {
  return kPathTable[static_cast<std::size_t>(path)];
}

}  // namespace

std::string_view path_name(ScannerPath path) { return row_of(path).name; }

std::optional<ScannerPath> path_named(std::string_view name) {
  for (const PathRow& row : kPathTable) {
    if (row.name == name) return row.path;
  }
  return std::nullopt;
}

std::optional<Kernels> kernels_for(ScannerPath path) {
  const PathRow& row = row_of(path);
  if (!row.runs_here()) return std::nullopt;
  return row.kernels;
}

ScanFunction scanner_for(ScannerPath path) {
  const std::optional<Kernels> kernels = kernels_for(path);
  return kernels ? kernels->scan : nullptr;
}

ScannerPath fastest_path() {
  // With SSE2 but no AVX2, the avx2 row declines and sse2 is the answer; the walk gets no further
  // than portable, whose check always passes.
  for (auto row = std::rbegin(kPathTable); row != std::rend(kPathTable); ++row) {
    if (row->runs_here()) return row->path;
  }
  return ScannerPath::reference;
}

// Needs no check of its own: fastest_path has just made it.
NarrowJudge fastest_narrow_judge() { return row_of(fastest_path()).kernels.judge; }

std::string path_names() {
  std::string names;
  for (const PathRow& row : kPathTable) {
    names += names.empty() ? "" : ", ";
    names += row.name;
  }
  return names;
}

ScannerChoice choose_scanner(const char* forced) {
  if (forced == nullptr || *forced == '\0') return {.kernels = kernels_for(fastest_path())};
  const std::optional<ScannerPath> path = path_named(forced);
  // Names match exactly: "AVX2" is unknown, while "avx2" on a processor without it is unavailable.
  if (!path) return {.kernels = std::nullopt, .refusal = ScannerChoice::Refusal::unknown_name};
  const std::optional<Kernels> kernels = kernels_for(*path);
  if (!kernels) return {.kernels = std::nullopt, .refusal = ScannerChoice::Refusal::unavailable};
  return {.kernels = kernels};
}

}  // namespace runavg
