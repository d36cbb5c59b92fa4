// The SIMD code of a build for a processor other than x86: none, so the
// portable kernels serve.
#include "judge.h"
#include "scanner_paths.h"

namespace runavg {

ScanFunction simd_scanner_for(ScannerPath) { return nullptr; }

NarrowJudge fastest_narrow_judge() { return judge_narrow_portable; }

}  // namespace runavg
