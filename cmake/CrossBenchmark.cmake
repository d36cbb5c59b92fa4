# Debian packages Google Benchmark built for the build machine only. A cross
# build compiles it from its sources (Debian's source package, as
# `apt-get source benchmark` unpacks it), and find_package(benchmark) then
# finds that build, so the benchmark's CMake code is the same for both.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

set(RUNAVG_BENCHMARK_SOURCE_DIR "" CACHE PATH
    "Google Benchmark sources to build for the target (apt-get source benchmark)")
if(NOT EXISTS ${RUNAVG_BENCHMARK_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No Google Benchmark sources in '${RUNAVG_BENCHMARK_SOURCE_DIR}'; "
                      "unpack them with apt-get source benchmark and set RUNAVG_BENCHMARK_SOURCE_DIR")
endif()

include(FetchContent)
FetchContent_Declare(benchmark
  SOURCE_DIR ${RUNAVG_BENCHMARK_SOURCE_DIR}
  SYSTEM
  OVERRIDE_FIND_PACKAGE)
set(BENCHMARK_ENABLE_TESTING OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_GTEST_TESTS OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
set(BENCHMARK_ENABLE_WERROR OFF CACHE BOOL "" FORCE)
set(BENCHMARK_INSTALL_DOCS OFF CACHE BOOL "" FORCE)
FetchContent_MakeAvailable(benchmark)
