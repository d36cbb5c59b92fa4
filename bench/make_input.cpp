// Writes a benchmark input to standard output: make_input small|full|mixed COUNT [SEED].
// small: values 0..999, one per line; full: any 32-bit value, one per line;
// mixed: tabs, CRLF, spaces, explicit signs and leading zeros, now and then a
// long run of zeros. Every input ends with the terminator -1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_input small|full|mixed COUNT [SEED]\n", stderr);
    return 2;
  }
  const std::string_view kind = argv[1];
  const auto count = std::strtoull(argv[2], nullptr, 10);
  std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  std::uniform_int_distribution<std::int32_t> small(0, 999);
  std::uniform_int_distribution<std::int32_t> full(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int> die(0, 999);
  static const char* const kSeparators[] = {"\n", "\r\n", "\t", " "};
  std::string out;
  out.reserve(std::size_t{1} << 22);
  for (unsigned long long i = 0; i < count; ++i) {
    std::int32_t value = kind == "small" ? small(rng) : full(rng);
    if (value == -1) value = 1;  // the terminator comes last
    if (kind == "mixed") {
      const int roll = die(rng);
      if (roll < 300) value = small(rng);
      if (value < 0) out += '-';
      if (roll % 5 == 0 && value >= 0) out += '+';
      if (roll % 7 == 0) out += roll == 7 ? std::string(24, '0') : std::string(1 + roll % 3, '0');
      out += std::to_string(value < 0 ? -std::int64_t{value} : std::int64_t{value});
      out += kSeparators[roll % 4];
    } else {
      out += std::to_string(value);
      out += '\n';
    }
    if (out.size() > (std::size_t{1} << 22) - 64) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  out += "-1\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
