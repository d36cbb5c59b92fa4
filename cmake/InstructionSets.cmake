# Which SIMD kernels the build has, and the flags each is built with: for
# src/kernels, and for the tests that build the AVX-512 kernels again over
# stand-ins for their instructions.
set(RUNAVG_X86 OFF)
set(RUNAVG_AVX512_KERNELS OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86|x86)$")
  set(RUNAVG_X86 ON)
  # AVX-512 in 64-bit builds alone: a 32-bit one has eight vector registers,
  # 32-byte blocks, and mask registers that its general ones hold in pairs.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(RUNAVG_AVX512_KERNELS ON)
  endif()
endif()
set(RUNAVG_AVX2_FLAGS -mavx2 -mbmi -mbmi2 -mlzcnt -mpopcnt)
set(RUNAVG_AVX512_FLAGS -mavx512f -mavx512bw -mavx512vl -mavx512vbmi -mavx512vbmi2)
