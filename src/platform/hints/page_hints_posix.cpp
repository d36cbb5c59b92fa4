#include <sys/mman.h>

#include "page_hints.h"

namespace runavg::platform {

void advise_huge_pages(void* bytes, std::size_t size) {
#ifdef MADV_HUGEPAGE
  // Where transparent huge pages are off, or on for every mapping, the call
  // changes nothing; its failure leaves the memory as it was.
  static_cast<void>(madvise(bytes, size, MADV_HUGEPAGE));
#else
  static_cast<void>(bytes);
  static_cast<void>(size);
#endif
}

}  // namespace runavg::platform
