/*
 * Turns a requested scanner name into a scan function or an error message. choose_scanner resolves
 * a given name through path_named and scanner_for; without a name it takes whatever fastest_path
 * finds.
 */
#include "scanner_paths.h"

#include "scanner_fast.h"

namespace runavg {

std::string_view path_name(ScannerPath path) {
  switch (path) {
    case ScannerPath::reference:
      return "reference";
    case ScannerPath::portable:
      return "portable";
    case ScannerPath::sse2:
      return "sse2";
    case ScannerPath::avx2:
      return "avx2";
  }
  return "unknown";
}

std::optional<ScannerPath> path_named(std::string_view name) {
  for (const ScannerPath path : kScannerPaths) {
    if (path_name(path) == name) return path;
  }
  return std::nullopt;
}

ScanFunction scanner_for(ScannerPath path) {
  switch (path) {
    case ScannerPath::reference:
      return scan_reference;
    case ScannerPath::portable:
      return scan_portable;
    default:
      return simd_scanner_for(path);
  }
}

ScannerPath fastest_path() {
  // Tried in order of preference. A null scanner rules a path out, and portable needs no such
  // check because scanner_for returns its function unconditionally.
  for (const ScannerPath path : {ScannerPath::avx2, ScannerPath::sse2}) {
    if (scanner_for(path) != nullptr) return path;
  }
  return ScannerPath::portable;
}

ScannerChoice choose_scanner(const char* forced) {
  if (forced == nullptr || *forced == '\0') return {scanner_for(fastest_path()), {}};
  const std::optional<ScannerPath> path = path_named(forced);
  if (!path) {
    std::string known;
    for (const ScannerPath each : kScannerPaths) {
      known += known.empty() ? "" : ", ";
      known += path_name(each);
    }
    return {nullptr, "unknown scanner \"" + std::string{forced} + "\" (known: " + known + ")"};
  }
  const ScanFunction scan = scanner_for(*path);
  // A known name that cannot run is an error too, not a quiet fall back to another path.
  if (scan == nullptr) {
    return {nullptr, "scanner \"" + std::string{forced} + "\" is not available on this processor"};
  }
  return {scan, {}};
}

}  // namespace runavg
