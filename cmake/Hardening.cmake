# Every target after this file is built hardened, as distributions build
# their packages: a position-independent executable, checked string and
# memory calls, stack canaries, probed stack growth, marked branch targets
# and, on ELF, relocations made read-only at start. Each flag is used where
# the compiler and linker take it. Windows has no PIE or RELRO: its
# equivalents are the PE header's DYNAMIC_BASE (address space layout
# randomisation) and NX_COMPAT (data execution prevention).
#
# The sanitizer and fuzzer builds go without it: their runtimes intercept the
# calls that _FORTIFY_SOURCE replaces with checked ones, and they find more
# than these checks do.
option(RUNAVG_HARDENING "Build with the hardening flags that distributions use" ON)

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

# Drops the .comment section, the compiler's version stamps from every object
# linked in, from an ELF program after each link: the program never reads
# it, and Debian's packaging tools drop it too.
function(runavg_drop_comment_section target)
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
                       VERBATIM)
  endif()
endfunction()

# runavg_harden_compile(FLAG VARIABLE): compiles and links with FLAG where
# the compiler takes it. Linking with it too brings in its run-time library
# where the C library lacks one (libssp for the stack protector on mingw-w64).
function(runavg_harden_compile flag variable)
  check_cxx_compiler_flag(${flag} ${variable})
  if(${variable})
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
    add_link_options(${flag})
  endif()
endfunction()

# runavg_harden_link(FLAG VARIABLE): links programs with FLAG where the linker
# takes it.
function(runavg_harden_link flag variable)
  check_linker_flag(CXX ${flag} ${variable})
  if(${variable})
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${flag}>)
  endif()
endfunction()

set(RUNAVG_HARDENED OFF)
if(RUNAVG_HARDENING AND NOT RUNAVG_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize" AND NOT MSVC)
  set(RUNAVG_HARDENED ON)
  runavg_harden_compile(-fstack-protector-strong RUNAVG_HAS_STACK_PROTECTOR)

  # _FORTIFY_SOURCE checks nothing without optimisation, and glibc then warns
  # of it; a compiler that defines it itself (as Ubuntu's does) keeps its own.
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles("
    #ifdef _FORTIFY_SOURCE
    #error the compiler defines _FORTIFY_SOURCE
    #endif
    int main() { return 0; }" RUNAVG_FORTIFY_UNDEFINED)
  unset(CMAKE_REQUIRED_FLAGS)
  if(RUNAVG_FORTIFY_UNDEFINED)
    add_compile_definitions($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:_FORTIFY_SOURCE=2>)
  endif()

  if(WIN32)
    # Windows grows a thread's stack a page at a time through its guard page,
    # and the compiler probes each page of a large frame already; the branch
    # marks of -fcf-protection serve Linux's indirect branch tracking, which
    # Windows does not use.
    runavg_harden_link(LINKER:--dynamicbase RUNAVG_HAS_DYNAMICBASE)
    runavg_harden_link(LINKER:--nxcompat RUNAVG_HAS_NXCOMPAT)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # A 32-bit program gets 4 GiB of addresses on 64-bit Windows, not 2.
      runavg_harden_link(LINKER:--large-address-aware RUNAVG_HAS_LARGE_ADDRESS_AWARE)
    endif()
  else()
    runavg_harden_compile(-fstack-clash-protection RUNAVG_HAS_STACK_CLASH_PROTECTION)
    runavg_harden_compile(-fcf-protection RUNAVG_HAS_CF_PROTECTION)

    # -fPIE rather than CMake's POSITION_INDEPENDENT_CODE, which compiles the
    # static libraries with -fPIC: their functions would then be interposable
    # and not inlined into each other.
    check_cxx_compiler_flag(-fPIE RUNAVG_HAS_FPIE)
    check_linker_flag(CXX -pie RUNAVG_HAS_PIE)
    if(RUNAVG_HAS_FPIE AND RUNAVG_HAS_PIE)
      add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fPIE>)
      add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>)
    endif()
    if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
      runavg_harden_link(LINKER:-z,relro,-z,now RUNAVG_HAS_RELRO_NOW)
    endif()
  endif()
endif()
