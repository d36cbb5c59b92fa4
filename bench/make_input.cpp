// Writes a benchmark input to standard output: make_input small|full|mixed COUNT [SEED].
// small: values 0..999, one per line; full: any 32-bit value, one per line;
// mixed: tabs, CRLF, spaces, explicit signs and leading zeros, now and then a
// long run of zeros. Every input ends with the terminator -1.
//
// make_input small|full|mixed --bytes SIZE [SEED] writes an input of exactly
// SIZE bytes (at least 3) instead: as many values as fit before the
// terminator, and empty lines to fill the few bytes left, so that a file's
// size sits where the thread count's thresholds are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: make_input small|full|mixed COUNT|--bytes SIZE [SEED]\n", stderr);
    return 2;
  }
  const std::string_view kind = argv[1];
  const bool by_size = std::string_view{argv[2]} == "--bytes";
  if (by_size && argc < 4) {
    std::fputs("usage: make_input small|full|mixed COUNT|--bytes SIZE [SEED]\n", stderr);
    return 2;
  }
  const auto count = std::strtoull(argv[by_size ? 3 : 2], nullptr, 10);
  const int seed_at = by_size ? 4 : 3;
  std::mt19937_64 rng(argc > seed_at ? std::strtoull(argv[seed_at], nullptr, 10) : 1);
  // With --bytes, what the values may take: all but the terminator's "-1\n".
  const unsigned long long room = by_size ? (count < 3 ? 0 : count - 3) : 0;
  std::uniform_int_distribution<std::int32_t> small(0, 999);
  std::uniform_int_distribution<std::int32_t> full(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int> die(0, 999);
  static const char* const kSeparators[] = {"\n", "\r\n", "\t", " "};
  std::string out;
  std::string piece;
  unsigned long long written = 0;
  out.reserve(std::size_t{1} << 22);
  for (unsigned long long i = 0; by_size || i < count; ++i) {
    piece.clear();
    std::int32_t value = kind == "small" ? small(rng) : full(rng);
    if (value == -1) value = 1;  // the terminator comes last
    if (kind == "mixed") {
      const int roll = die(rng);
      if (roll < 300) value = small(rng);
      if (value < 0) piece += '-';
      if (roll % 5 == 0 && value >= 0) piece += '+';
      if (roll % 7 == 0)
        piece += roll == 7 ? std::string(24, '0')
                           : std::string(static_cast<std::size_t>(1 + roll % 3), '0');
      piece += std::to_string(value < 0 ? -std::int64_t{value} : std::int64_t{value});
      piece += kSeparators[roll % 4];
    } else {
      piece += std::to_string(value);
      piece += '\n';
    }
    if (by_size && written + piece.size() > room) {
      out.append(static_cast<std::size_t>(room - written), '\n');
      break;
    }
    out += piece;
    written += piece.size();
    if (out.size() > (std::size_t{1} << 22) - 64) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  out += "-1\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
