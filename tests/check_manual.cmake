# Lints the manual page and renders it: the linter must say nothing, and the
# rendered page must name every message the program writes.
# Usage: cmake -DMANDOC=... -DPAGE=... -P check_manual.cmake
execute_process(COMMAND ${MANDOC} -T lint -W style ${PAGE}
                OUTPUT_VARIABLE lint ERROR_VARIABLE lint RESULT_VARIABLE lint_status)
if(NOT lint_status EQUAL 0 OR NOT lint STREQUAL "")
  message(FATAL_ERROR "mandoc -T lint found problems:\n${lint}")
endif()

execute_process(COMMAND ${MANDOC} -T ascii ${PAGE}
                OUTPUT_VARIABLE page RESULT_VARIABLE render_status)
if(NOT render_status EQUAL 0)
  message(FATAL_ERROR "mandoc could not render ${PAGE}")
endif()
# Bold and underline come out as overstrikes; keep the plain letters.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" page "${page}")
string(REGEX REPLACE "[ \n]+" " " page "${page}")
foreach(wanted
    "runavg: input ended before the terminator -1"
    "runavg: line N: not an integer: \"TEXT\""
    "runavg: line N: out of range: \"TEXT\""
    "runavg: FILE: line N: not an integer: \"TEXT\""
    "runavg: FILE: line N: out of range: \"TEXT\""
    "runavg: cannot open FILE: REASON"
    "runavg: cannot read FILE: REASON"
    "runavg: cannot read standard input: REASON"
    "runavg: cannot write standard output: REASON"
    "runavg: out of memory"
    "runavg: unknown argument \"ARG\" (try \"runavg --help\")"
    "Press any key to continue . . ."
    "EXIT STATUS")
  string(FIND "${page}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manual page does not show: ${wanted}")
  endif()
endforeach()
