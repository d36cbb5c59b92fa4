// Survives an I/O error on the bytes of a mapped file view. Reading a view
// whose file cannot be read raises an in-page error. While a thread runs work
// under a guard, a vectored exception handler takes such an error on a byte of
// the guarded range back to where the guard was entered, on that thread, by
// rewriting the thread's context, and the guard returns the error's status.
// The work's own frames are abandoned, not unwound: it must own nothing that
// needs destroying.
#pragma once

#include <windows.h>

#include <cstdint>

namespace runavg::platform {

// Where a guard was entered: the registers its caller keeps across a call,
// the stack pointer and the address a return from the guard goes to. The
// offsets of the first six members are those the guard's entry code writes.
struct GuardFrame {
  std::uint32_t ebx;
  std::uint32_t esi;
  std::uint32_t edi;
  std::uint32_t ebp;
  std::uint32_t esp;  // as it is after the guard returns
  std::uint32_t eip;  // the guard's return address
  const char* begin;  // of the guarded bytes
  const char* end;
  void* exception_list;  // the thread's SEH chain when the guard was entered
  GuardFrame* outer;     // the guard this one runs inside, if any
  DWORD status = 0;      // of the error that stopped the work
};

// True where the guard can be had: only the 32-bit x86 build has its entry code.
bool fault_guard_available();

// Runs work(context) on the calling thread; an in-page error on a byte in
// [begin, end) stops it. Gives the error's status (never 0), else 0.
DWORD run_guarded(const char* begin, const char* end, void (*work)(void*), void* context);

// The handler's decision on an exception of the calling thread: an in-page
// error, or a read access violation (wine's, where its host cut the file
// short), whose address lies in the range of one of the thread's guards is
// taken, and `context` rewritten to return from that guard with the error.
bool take_fault(const EXCEPTION_RECORD& record, CONTEXT& context);

}  // namespace runavg::platform
