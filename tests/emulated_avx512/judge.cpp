// The AVX-512 judge and chunk sum over the stand-ins.
#include "avx512_emulation.h"
// After the stand-ins, which take over the instructions' names.
#include "emulated_avx512.h"
#include "judge_avx512.h"

namespace runavg {

JudgeStep judge_narrow_avx512_emulated(std::span<const std::int32_t> values, char* letters,
                                       std::int64_t& sum, std::int64_t& count) {
  return avx512_judge::judge_narrow_wide(values, letters, sum, count);
}

ValueSum sum_values_avx512_emulated(std::span<const std::int32_t> values) {
  return avx512_judge::sum_values_wide(values);
}

}  // namespace runavg
