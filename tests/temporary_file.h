// A file of given bytes in the test's temporary directory, for the tests that
// need a real file on disk: one the system maps, cuts short or fails.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

namespace runavg::testing {

// The file of `text`, named after `name` and the process, removed with the
// object.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& name, std::string text)
      : path_(::testing::TempDir() + name + "." + std::to_string(::getpid())),
        text_(std::move(text)) {
    std::ofstream{path_, std::ios::binary} << text_;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  const std::string& text() const { return text_; }

 private:
  std::string path_;
  std::string text_;
};

// Small values, 3 and 12 by turns, one a line, until there are at least
// `size` bytes of them.
inline std::string small_values(std::size_t size) {
  std::string text;
  for (bool twelve = false; text.size() < size; twelve = !twelve) text += twelve ? "12\n" : "3\n";
  return text;
}

}  // namespace runavg::testing
