# JUCE's modules compile into every target that links them, so each kind of binary gets one
# static JUCE library: movena_juce_host for the scanner, the libraries and the tests.
# (The built-in plug-ins have their own, see builtin-plugins/.)

find_package(PkgConfig REQUIRED)
# Debian's JUCE links the system codec libraries, its CMake files do not.
pkg_check_modules(MOVENA_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
  flac vorbis vorbisenc vorbisfile ogg libpng libjpeg freetype2 fontconfig)

# movena_juce_static_library(<name> MODULES ... DEFINITIONS ...)
# Compiles the modules once; re-exports their definitions and include folders to dependants.
function(movena_juce_static_library name)
  cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
  # Built only when a target links it.
  add_library(${name} STATIC EXCLUDE_FROM_ALL)
  target_link_libraries(${name}
    PRIVATE ${ARG_MODULES}
    PUBLIC PkgConfig::MOVENA_JUCE_SYSTEM_LIBS Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PUBLIC ${ARG_DEFINITIONS})
  foreach(module IN LISTS ARG_MODULES)
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

movena_juce_static_library(movena_juce_host
  MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_audio_basics
    juce::juce_audio_processors juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
  DEFINITIONS
    JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1 JUCE_PLUGINHOST_LADSPA=1
    JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_REPORT_APP_USAGE=0 JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
