# Warning flags for every target of the project, per compiler, in one place.
option(RUNAVG_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(runavg_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${RUNAVG_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      $<$<BOOL:${RUNAVG_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()
