// <immintrin.h> for the AVX-512 kernels. GCC 12 warns that the undefined
// vectors its own AVX-512 intrinsics start from are used uninitialized (GCC
// bug 105593, fixed in GCC 13); clang has neither the fault nor the warning.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
