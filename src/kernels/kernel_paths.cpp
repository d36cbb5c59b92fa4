/*
 * Keeps one constant table with a row for each path, slowest first, holding its name, its kernels
 * and a check that they can run. Lookups by path index the table; lookups by name walk it
 * forwards, and the search for the fastest walks it backwards. Kernels leave the table only once
 * their row's check has passed, and choose_kernels reports whether the name or that check failed.
 */
#include "kernel_paths.h"

#include "scanner_fast.h"
#include "simd_paths.h"

namespace runavg {
namespace {

bool always() { return true; }

struct PathRow {
  KernelPath path;
  std::string_view name;
  Kernels kernels;
  bool (*runs_here)();
};

// Every path, slowest first.
constexpr PathRow kPathTable[] = {
    {KernelPath::reference,
     "reference",
     {scan_reference, judge_narrow_portable, sum_values_portable},
     always},
    {KernelPath::portable,
     "portable",
     {scan_portable, judge_narrow_portable, sum_values_portable},
     always},
    {KernelPath::sse2, "sse2", {scan_sse2, judge_narrow_sse2, sum_values_portable}, cpu_has_sse2},
    {KernelPath::avx2, "avx2", {scan_avx2, judge_narrow_avx2, sum_values_avx2}, cpu_has_avx2},
    {KernelPath::avx512,
     "avx512",
     {scan_avx512, judge_narrow_avx512, sum_values_avx512},
     cpu_has_avx512},
};
static_assert(std::size(kPathTable) == std::size(kKernelPaths));
// Rows out of enum order fail the build here; otherwise row_of would return another path's
// kernels.
static_assert(
    [] {
  for (std::size_t i = 0; i < std::size(kPathTable); ++i) {
    if (static_cast<std::size_t>(kPathTable[i].path) != i) return false;
  }
  return true;
    }(),
    "the table is indexed by path");

// Unchecked index, so `path` must be one of the enumerators: avx2 has value 3 and gives the fourth
// row.
const PathRow& row_of(KernelPath path) { return kPathTable[static_cast<std::size_t>(path)]; }

}  // namespace

std::string_view path_name(KernelPath path) { return row_of(path).name; }

// The whole name must match, case included: "avx2" finds its row, "AVX2" and "avx" find none.
std::optional<KernelPath> path_named(std::string_view name) {
  for (const PathRow& row : kPathTable) {
    if (row.name == name) return row.path;
  }
  return std::nullopt;
}

std::optional<Kernels> kernels_for(KernelPath path) {
  const PathRow& row = row_of(path);
  if (!row.runs_here()) return std::nullopt;
  return row.kernels;
}

ScanFunction scanner_for(KernelPath path) {
  const std::optional<Kernels> kernels = kernels_for(path);
  return kernels ? kernels->scan : nullptr;
}

KernelPath fastest_path() {
  for (auto row = std::rbegin(kPathTable); row != std::rend(kPathTable); ++row) {
    if (row->runs_here()) return row->path;
  }
  return KernelPath::reference;
}

// Reads the row without kernels_for, as fastest_path has just run its check.
NarrowJudge fastest_narrow_judge() { return row_of(fastest_path()).kernels.judge; }

std::string path_names() {
  std::string names;
  for (const PathRow& row : kPathTable) {
    names += names.empty() ? "" : ", ";
    names += row.name;
  }
  return names;
}

KernelChoice choose_kernels(const char* forced) {
  // The null test must come before the dereference.
  if (forced == nullptr || *forced == '\0') return {.kernels = kernels_for(fastest_path())};
  const std::optional<KernelPath> path = path_named(forced);
  if (!path) return {.kernels = std::nullopt, .refusal = KernelChoice::Refusal::unknown_name};
  const std::optional<Kernels> kernels = kernels_for(*path);
  if (!kernels) return {.kernels = std::nullopt, .refusal = KernelChoice::Refusal::unavailable};
  return {.kernels = kernels};
}

}  // namespace runavg
