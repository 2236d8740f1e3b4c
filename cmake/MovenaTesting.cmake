include(GoogleTest)

# Registers the cases of `name` that match `filter` with ctest, labelled `labels`. The labels are
# set by a script of their own, since gtest_discover_tests splits list values. Installed plug-ins
# leak and are unloaded before the process ends, so LeakSanitizer cannot tell their leaks from
# ours: under the sanitizers only the cases that load no installed plug-in check for leaks.
function(_movena_discover_tests name filter labels)
  # Named by a digest of the filter: a long list of patterns would make too long a file name.
  string(SHA1 digest "${filter}")
  string(SUBSTRING "${digest}" 0 12 digest)
  set(list "${name}_${digest}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}" TEST_LIST ${list})
  set(environment "")
  if(MOVENA_SANITIZE AND "real-plugins" IN_LIST labels)
    set(environment "ENVIRONMENT ASAN_OPTIONS=detect_leaks=0")
  endif()
  # A scanner session waits on its child's connection, which a fully loaded machine can stall
  # past JUCE's ping time-out: those cases run alone. The long-lived ones keep running beside others.
  if("end-to-end" IN_LIST labels AND NOT "slow" IN_LIST labels)
    string(APPEND environment " RUN_SERIAL TRUE")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${list}_labels.cmake)
  file(WRITE ${script}
    "if(${list})\n  set_tests_properties(\${${list}} PROPERTIES LABELS \"${labels}\" ${environment})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# movena_add_test(<name> SOURCES ... LIBRARIES ... [LABELS ...] [REAL_PLUGIN_CASES <pattern>...]
#                 [END_TO_END_CASES <pattern>...])
# One GoogleTest executable, its cases registered with ctest under LABELS (default: unit). The
# cases that match a REAL_PLUGIN_CASES pattern (GoogleTest filter syntax, for example
# "ClapAbi.*") need the installed plug-ins: they carry real-plugins instead of unit. The cases
# that match an END_TO_END_CASES pattern start the scanner: they carry end-to-end instead of unit.
function(movena_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS;REAL_PLUGIN_CASES;END_TO_END_CASES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Up to eight test files compile as one, so the heavy headers they share are read once.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  movena_warnings(${name})
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  set(other_labels ${labels})
  list(REMOVE_ITEM other_labels unit)
  set(special_cases "")
  foreach(kind_and_label REAL_PLUGIN:real-plugins END_TO_END:end-to-end)
    string(REPLACE ":" ";" kind_and_label ${kind_and_label})
    list(GET kind_and_label 0 kind)
    list(GET kind_and_label 1 label)
    if(ARG_${kind}_CASES)
      list(JOIN ARG_${kind}_CASES ":" cases)
      _movena_discover_tests(${name} "${cases}" "${label};${other_labels}")
      list(APPEND special_cases ${ARG_${kind}_CASES})
    endif()
  endforeach()
  if(NOT special_cases)
    _movena_discover_tests(${name} "*" "${labels}")
    return()
  endif()
  list(JOIN special_cases ":" special_filter)
  _movena_discover_tests(${name} "-${special_filter}" "${labels}")
endfunction()

# movena_add_benchmark(<name> SOURCES ... LIBRARIES ...)
function(movena_add_benchmark name)
  if(NOT MOVENA_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} benchmark::benchmark benchmark::benchmark_main)
  target_compile_options(${name} PRIVATE -O2)
endfunction()
