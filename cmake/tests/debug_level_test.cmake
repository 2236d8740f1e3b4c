# cmake -P: the sanitizer build's rewrite of the debug level, on the flags it meets.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../MovenaDebugLevel.cmake)

# Each case: flags|expected.
set(cases
  "-O2 -g -DNDEBUG|-O2 -g1 -DNDEBUG"
  "-O2 -g1 -DNDEBUG|-O2 -g1 -DNDEBUG"
  "-O2 -g3 -DNDEBUG|-O2 -g1 -DNDEBUG"
  "-g0|-g1"
  "-g -g2|-g1 -g1"
  "-O2  -g  -DNDEBUG|-O2  -g1  -DNDEBUG"
  "-O2 -ggdb -gsplit-dwarf -DNDEBUG|-O2 -ggdb -gsplit-dwarf -DNDEBUG"
  "-O2 -g11 -DNDEBUG|-O2 -g11 -DNDEBUG"
  "-fdebug-prefix-map=/src/-g=/x|-fdebug-prefix-map=/src/-g=/x"
  "|")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 flags)
  list(GET parts 1 expected)
  set(rewritten "${flags}")
  movena_line_tables_only(rewritten)
  if(NOT rewritten STREQUAL expected)
    message(SEND_ERROR "\"${flags}\" became \"${rewritten}\", expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
