#include "page_hints.h"

namespace runavg::platform {

// Large pages on Windows need a privilege that a user rarely holds, and must
// be had when the memory is: there is nothing to ask for afterwards.
void advise_huge_pages(void* bytes, std::size_t size) {
  static_cast<void>(bytes);
  static_cast<void>(size);
}

}  // namespace runavg::platform
