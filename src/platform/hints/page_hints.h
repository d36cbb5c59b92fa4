// Hints to the system about memory the drivers allocate: the one part of the
// platform layer below the drivers, so that it holds nothing else.
#pragma once

#include <cstddef>

namespace runavg::platform {

// The size of a huge page where the system backs memory with them on request.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Asks the system to back `size` bytes from `bytes`, aligned to
// kHugePageBytes, with huge pages: one fault then gives a whole huge page
// rather than one small page. Only a hint: where it is not followed, or the
// system has no such hint, the memory is as it was.
void advise_huge_pages(void* bytes, std::size_t size);

}  // namespace runavg::platform
