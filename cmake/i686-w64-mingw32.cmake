# Cross-build for 32-bit Windows on x86 with Debian's mingw-w64 (posix
# threading flavour); the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(RUNAVG_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${RUNAVG_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RUNAVG_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RUNAVG_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${RUNAVG_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Code outside the SIMD kernels may use SSE2, which every processor that
# Windows 8 and later run on has: 64-bit arithmetic then goes to one SSE2
# register where it would take a pair of 32-bit ones, and floating-point
# arithmetic is the 64-bit build's, not the x87's. The architecture stays the
# compiler's i686 and the tuning its generic one, for current processors (an
# -march alone would tune for that processor).
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# A bare .exe: libstdc++, libgcc and winpthread are linked in, so it needs
# only the DLLs that come with Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# The static runtime brings its symbols and debug sections along.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT -s)
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT -s)

# WINEDEBUG=-all keeps wine's own notes out of what the tests read.
find_program(RUNAVG_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${RUNAVG_WINE})
