// The processor's hint that a thread is spinning on a shared flag: it lets
// the core's other thread run and saves power, and unlike a yield it costs
// no system call.
#pragma once

namespace runavg {

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace runavg
