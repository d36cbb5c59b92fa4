# Reads a built program's headers back and fails unless it carries what the
# hardened build gives it: on ELF, a position-independent executable whose
# relocations are all made at start and then read-only, with no .comment
# section; on Windows, address space layout randomisation, data execution
# prevention and, for a 32-bit program, 4 GiB of addresses.
# Usage: cmake -DPROGRAM=... -DFORMAT=ELF|PE -DTOOL=readelf|objdump [-DBITS=32] -P CheckHardening.cmake
set(missing "")
if(FORMAT STREQUAL "ELF")
  execute_process(COMMAND ${TOOL} -W --file-header --program-headers --dynamic --section-headers
                          ${PROGRAM}
                  OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} could not read ${PROGRAM}")
  endif()
  if(NOT headers MATCHES "Type: +DYN")
    string(APPEND missing "\n  not a position-independent executable")
  endif()
  if(NOT headers MATCHES "GNU_RELRO")
    string(APPEND missing "\n  no read-only segment after relocation (RELRO)")
  endif()
  if(NOT headers MATCHES "\\(FLAGS\\)[ \t]+[A-Z_ ]*BIND_NOW" AND NOT headers MATCHES "Flags:[A-Z ]* NOW")
    string(APPEND missing "\n  relocations not all made at start (BIND_NOW)")
  endif()
  if(headers MATCHES "] \\.comment ")
    string(APPEND missing "\n  a .comment section")
  endif()
elseif(FORMAT STREQUAL "PE")
  execute_process(COMMAND ${TOOL} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} could not read ${PROGRAM}")
  endif()
  set(marks DYNAMIC_BASE NX_COMPAT)
  if(BITS EQUAL 32)
    list(APPEND marks "large address aware")
  endif()
  foreach(mark IN LISTS marks)
    string(FIND "${headers}" "${mark}" at)
    if(at EQUAL -1)
      string(APPEND missing "\n  not marked ${mark}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "FORMAT is \"${FORMAT}\", not ELF or PE")
endif()

if(NOT missing STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} is not built hardened:${missing}")
endif()
message(STATUS "${PROGRAM}: the ${FORMAT} headers carry every hardening mark")
