// The scanners of a build for a processor other than x86.
#include "scanner_fast.h"
#include "scanner_paths.h"

namespace runavg {

ScanFunction scanner_for(ScannerPath path) {
  switch (path) {
    case ScannerPath::reference:
      return scan_reference;
    case ScannerPath::portable:
      return scan_portable;
    case ScannerPath::sse2:
    case ScannerPath::avx2:
      return nullptr;
  }
  return nullptr;
}

}  // namespace runavg
