// The SIMD code of a build for a processor other than x86: none, so the
// portable kernels serve.
#include "judge.h"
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

NarrowJudge fastest_narrow_judge() { return judge_narrow_portable; }

}  // namespace runavg
