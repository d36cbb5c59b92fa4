// The judge's narrow loop and the chunk sum with AVX-512 (F, BW and VL);
// called only where the processor has them and the system saves their
// registers.

#include "judge_avx512.h"

namespace runavg {

JudgeStep judge_narrow_avx512(std::span<const std::int32_t> values, char* letters,
                              std::int64_t& sum, std::int64_t& count) {
  return avx512_judge::judge_narrow_wide(values, letters, sum, count);
}

ValueSum sum_values_avx512(std::span<const std::int32_t> values) {
  return avx512_judge::sum_values_wide(values);
}

}  // namespace runavg
