# Lists the tests of a build tree, as ctest -N does, and fails on any name a
# reader cannot follow: a value GoogleTest printed for a parameter (raw bytes,
# an address), white space, or a bare index into a table of cases.
# Usage: cmake -DCTEST=... -DBUILD_DIR=... -P check_test_names.cmake
execute_process(COMMAND ${CTEST} --show-only=json-v1
                WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest could not list the tests of ${BUILD_DIR}:\n${errors}")
endif()

string(JSON count LENGTH "${listing}" tests)
set(bad "")
set(parameterized 0)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${listing}" tests ${i} name)
    if(name MATCHES "/")
      math(EXPR parameterized "${parameterized} + 1")
    endif()
    if(name MATCHES "GetParam\\(\\)|object <|0x[0-9A-Fa-f]|[ \t#]|/(Case)?[0-9]+(/|$)")
      string(APPEND bad "\n  ${name}")
    endif()
  endforeach()
endif()

# Without the tests of the tables the check would pass on any tree.
if(parameterized EQUAL 0)
  message(FATAL_ERROR "no test of a table of cases among the ${count} tests of ${BUILD_DIR}")
endif()
if(NOT bad STREQUAL "")
  message(FATAL_ERROR "test names that do not say what they show:${bad}")
endif()
message(STATUS "${count} test names read, ${parameterized} of them from tables of cases")
