# Debian packages GoogleTest built for the build machine only. A cross build
# compiles it from Debian's source package instead, and find_package(GTest)
# then finds that build, so the tests' CMake code is the same for both.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

set(RUNAVG_GOOGLETEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources to build for the target (Debian's googletest package)")
if(NOT EXISTS ${RUNAVG_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${RUNAVG_GOOGLETEST_SOURCE_DIR}; "
                      "install Debian's googletest package")
endif()

include(FetchContent)
FetchContent_Declare(GTest
  SOURCE_DIR ${RUNAVG_GOOGLETEST_SOURCE_DIR}
  SYSTEM
  OVERRIDE_FIND_PACKAGE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
FetchContent_MakeAvailable(GTest)

# The names that FindGTest gives the package's libraries.
foreach(library IN ITEMS gtest gtest_main gmock gmock_main)
  if(TARGET ${library} AND NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
