// The inputs the fuzzers keep: their seed corpora and every input they ever
// found a fault with, for the tests that replay them.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace runavg::testing {

struct KeptCase {
  std::filesystem::path path;
  std::string bytes;
};

// Every file in the given folders under fuzz/, but for hidden ones such as
// the .gitkeep of an empty folder.
inline std::vector<KeptCase> kept_cases(std::initializer_list<const char*> folders) {
  std::vector<KeptCase> cases;
  for (const char* folder : folders) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(RUNAVG_FUZZ_DIR) / folder)) {
      if (entry.path().filename().string().starts_with(".")) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      cases.push_back({entry.path(), bytes.str()});
    }
  }
  return cases;
}

}  // namespace runavg::testing
