#include "fault_guard_windows.h"

namespace runavg::platform {
namespace {

#if defined(__i386__)
constexpr bool kHasEntryCode = true;
#else
constexpr bool kHasEntryCode = false;
#endif

// The thread's innermost guard, in a TLS slot: the handler may read it on any
// thread, at any moment, and reading a slot neither allocates nor locks.
DWORD frame_slot() {
  static const DWORD slot = ::TlsAlloc();
  return slot;
}

GuardFrame* current_frame() {
  if (frame_slot() == TLS_OUT_OF_INDEXES) return nullptr;
  // TlsGetValue clears the thread's last error, which an exception that the
  // handler passes on must find as it was.
  const DWORD error = ::GetLastError();
  auto* const frame = static_cast<GuardFrame*>(::TlsGetValue(frame_slot()));
  ::SetLastError(error);
  return frame;
}

void set_current_frame(GuardFrame* frame) { ::TlsSetValue(frame_slot(), frame); }

// The head of the thread's SEH chain, at %fs:0 on 32-bit x86. Read through
// asm: the header's NtCurrentTeb draws a false array-bounds warning.
void* exception_list() {
  void* list = nullptr;
#if defined(__i386__)
  asm volatile("movl %%fs:0, %0" : "=r"(list));
#endif
  return list;
}

void set_exception_list([[maybe_unused]] void* list) {
#if defined(__i386__)
  asm volatile("movl %0, %%fs:0" : : "r"(list) : "memory");
#endif
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  return take_fault(*exception->ExceptionRecord, *exception->ContextRecord)
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

// First in line, so that no other handler sees a fault a guard takes.
bool install_handler() {
  static const bool installed = frame_slot() != TLS_OUT_OF_INDEXES &&
                                ::AddVectoredExceptionHandler(1, on_exception) != nullptr;
  return installed;
}

}  // namespace
}  // namespace runavg::platform

// runavg_guarded_call(frame, work, context): keeps in `frame` what a return
// from it restores (the registers a caller keeps, the stack pointer after the
// return and the return address), calls work(context) and returns 0. The
// handler makes a fault return 1 from it, as if the call had returned.
extern "C" int runavg_guarded_call(runavg::platform::GuardFrame* frame, void (*work)(void*),
                                   void* context);

#if defined(__i386__)
asm(R"(
    .text
    .globl _runavg_guarded_call
    .def _runavg_guarded_call; .scl 2; .type 32; .endef
_runavg_guarded_call:
    .cfi_startproc
    movl 4(%esp), %eax
    movl %ebx, 0(%eax)
    movl %esi, 4(%eax)
    movl %edi, 8(%eax)
    movl %ebp, 12(%eax)
    leal 4(%esp), %ecx
    movl %ecx, 16(%eax)
    movl (%esp), %ecx
    movl %ecx, 20(%eax)
    movl 8(%esp), %edx
    movl 12(%esp), %ecx
    subl $8, %esp
    .cfi_adjust_cfa_offset 8
    pushl %ecx
    .cfi_adjust_cfa_offset 4
    call *%edx
    addl $12, %esp
    .cfi_adjust_cfa_offset -12
    xorl %eax, %eax
    ret
    .cfi_endproc
)");
#endif

namespace runavg::platform {

bool fault_guard_available() { return kHasEntryCode && install_handler(); }

DWORD run_guarded(const char* begin, const char* end, void (*work)(void*), void* context) {
  if (!fault_guard_available()) {
    work(context);
    return 0;
  }
  GuardFrame frame{.ebx = 0,
                   .esi = 0,
                   .edi = 0,
                   .ebp = 0,
                   .esp = 0,
                   .eip = 0,
                   .begin = begin,
                   .end = end,
                   .exception_list = exception_list(),
                   .outer = current_frame()};
  // The outer guard is the thread's again however this one ends, also where
  // the work throws.
  struct Restore {
    GuardFrame* outer;
    ~Restore() { set_current_frame(outer); }
  } const restore{frame.outer};
  set_current_frame(&frame);
  const int faulted = runavg_guarded_call(&frame, work, context);
  if (faulted == 0) return 0;
  // Frames the work left registered in the SEH chain lie on the abandoned
  // stack below this one.
  set_exception_list(frame.exception_list);
  return frame.status;
}

bool take_fault(const EXCEPTION_RECORD& record, CONTEXT& context) {
  if (!kHasEntryCode) return false;
  // An in-page error gives whether it was a read, the address and the status.
  // Wine raises a read access violation where its host cut the file short;
  // a read of a readable view can fail for no other reason.
  const bool in_page = record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
  const bool lost_page =
      record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.ExceptionInformation[0] == 0;
  if ((!in_page && !lost_page) || record.NumberParameters < 2) return false;
  const auto* const at = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
  for (GuardFrame* frame = current_frame(); frame != nullptr; frame = frame->outer) {
    if (at < frame->begin || at >= frame->end) continue;
    frame->status = in_page && record.NumberParameters >= 3 && record.ExceptionInformation[2] != 0
                        ? static_cast<DWORD>(record.ExceptionInformation[2])
                        : static_cast<DWORD>(STATUS_IN_PAGE_ERROR);
#if defined(__i386__)
    context.Ebx = frame->ebx;
    context.Esi = frame->esi;
    context.Edi = frame->edi;
    context.Ebp = frame->ebp;
    context.Esp = frame->esp;
    context.Eip = frame->eip;
    context.Eax = 1;
    // A call returns with the direction flag clear.
    context.EFlags &= ~DWORD{0x400};
#else
    static_cast<void>(context);
#endif
    set_current_frame(frame->outer);
    return true;
  }
  return false;
}

}  // namespace runavg::platform
