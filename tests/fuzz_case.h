// How the fuzzer's bytes become a scan: the first byte picks the value
// buffer's size, the second how many cuts follow as two-byte offsets, and the
// rest is the input. Shared by the fuzzer and the test that replays what it found.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

namespace runavg::testing {

struct FuzzCase {
  std::string_view input;
  std::vector<std::size_t> cuts;
  std::size_t capacity = 64;
};

inline FuzzCase decode_fuzz_case(std::string_view bytes) {
  static constexpr std::size_t kCapacities[] = {1, 2, 3, 33, 34, 64, 100, 16384};
  FuzzCase fuzz;
  if (bytes.size() < 2) {
    fuzz.input = bytes;
    return fuzz;
  }
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  fuzz.capacity = kCapacities[byte(0) % std::size(kCapacities)];
  const std::size_t cut_count = std::min<std::size_t>(byte(1) % 4, (bytes.size() - 2) / 2);
  fuzz.input = bytes.substr(2 + 2 * cut_count);
  for (std::size_t i = 0; i < cut_count; ++i) {
    const std::size_t at = byte(2 + 2 * i) | std::size_t{byte(3 + 2 * i)} << 8;
    fuzz.cuts.push_back(at % (fuzz.input.size() + 1));
  }
  std::sort(fuzz.cuts.begin(), fuzz.cuts.end());
  return fuzz;
}

}  // namespace runavg::testing
