// What the drivers are told of the system: hints about the memory they
// allocate, and how dear a wake-up is. The one part of the platform layer
// below the drivers, so that it holds nothing else.
#pragma once

#include <cstddef>

namespace runavg::platform {

// The size of a huge page where the system backs memory with them on request.
// Windows gives large pages only to a process with a privilege it does not
// hold, so there a huge page is a plain one: aligning to 2 MiB would only
// spend a 32-bit process's addresses.
#ifdef _WIN32
inline constexpr std::size_t kHugePageBytes = 4096;
#else
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
#endif

// Asks the system to back `size` bytes from `bytes`, aligned to
// kHugePageBytes, with huge pages: one fault then gives a whole huge page
// rather than one small page. Only a hint: where it is not followed, or the
// system has no such hint, the memory is as it was.
void advise_huge_pages(void* bytes, std::size_t size);

// Whether waking a sleeping thread takes tenths of a millisecond, as under
// wine, whose server carries every wait and wake-up of a Windows program,
// rather than microseconds, as on Linux.
#ifdef _WIN32
inline constexpr bool kWakeUpsAreSlow = true;
#else
inline constexpr bool kWakeUpsAreSlow = false;
#endif

}  // namespace runavg::platform
