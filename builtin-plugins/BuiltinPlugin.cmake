# movena_builtin_plugin(<folder> NAME ... CODE ... CATEGORY ... INPUTS n OUTPUTS n
#                       [MIDI_INPUT] [VOICES n] OUTERMOST_BOX "<kind> <label>" DESCRIPTION ...)
# One row of the settings table. Records the row for the tests and, once <folder>/mydsp.h
# exists, adds the plug-in: target <folder>_VST3 builds "<NAME>.vst3".

set(MOVENA_FAUST_ARCHITECTURE /usr/share/faust/juce/juce-plugin.cpp)
set(MOVENA_BUILTIN_PLUGIN_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Writes <content> to <path> only when it differs, so a new configure does not rebuild what
# includes the file.
function(_movena_write_if_changed path content)
  file(WRITE "${path}.new" "${content}")
  file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${path}.new")
endfunction()

# Faust's architecture, unmodified, with its placeholders filled; one copy serves every plug-in.
file(READ ${MOVENA_FAUST_ARCHITECTURE} architecture)
string(REPLACE "<<includeIntrinsic>>" "" architecture "${architecture}")
string(REPLACE "<<includeclass>>" "#include \"plugin_dsp.h\"" architecture "${architecture}")
_movena_write_if_changed(${CMAKE_CURRENT_BINARY_DIR}/generated/faust_juce_plugin.cpp "${architecture}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MOVENA_FAUST_ARCHITECTURE})

# JUCE 7.0.5's VST3 client allocates on the host's audio thread, and the plug-ins' client is compiled
# against a copy of that header with the allocations taken out; the installed JUCE stays as it is.
# A JUCE whose header no longer holds the code replaced must be looked at again, not built silently
# without the fix.
set(MOVENA_JUCE_VST3_COMMON ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h)
set(MOVENA_JUCE_OVERRIDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/juce_overrides)

# Replaces <from> by <to> in the variable <text>, or stops the configure if <from> is missing.
function(_movena_replace_in_juce_header text from to allocation)
  string(FIND "${${text}}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR
      "${MOVENA_JUCE_VST3_COMMON} no longer holds the code in which ${allocation}:\n${from}\n"
      "Check whether this JUCE's VST3 client still allocates there, then update or remove the "
      "override in builtin-plugins/BuiltinPlugin.cmake.")
  endif()
  string(REPLACE "${from}" "${to}" replaced "${${text}}")
  set(${text} "${replaced}" PARENT_SCOPE)
endfunction()

file(READ ${MOVENA_JUCE_VST3_COMMON} vst3_common)
_movena_replace_in_juce_header(vst3_common
  "const auto mapping = map[busIndex];"
  "const auto& mapping = map[busIndex];"
  "ClientBufferMapperData::setUpInputChannels copies each input bus's channel mapping (a std::vector) per block")
# SysEx data events become MidiMessage::createSysExMessage, which allocates; up to 510 data bytes
# are framed on the stack instead, longer messages still take JUCE's own path.
_movena_replace_in_juce_header(vst3_common [[
            if (const auto message = toMidiMessage (e))
                result.addEvent (*message, e.sampleOffset);]] [[
            constexpr Steinberg::uint32 maxSysExOnStack = 510;

            if (e.type == Steinberg::Vst::Event::kDataEvent && e.data.size <= maxSysExOnStack)
            {
                uint8 sysEx[maxSysExOnStack + 2];
                sysEx[0] = 0xf0;
                std::copy_n (e.data.bytes, e.data.size, sysEx + 1);
                sysEx[e.data.size + 1] = 0xf7;
                result.addEvent (sysEx, (int) e.data.size + 2, e.sampleOffset);
            }
            else if (const auto message = toMidiMessage (e))
            {
                result.addEvent (*message, e.sampleOffset);
            }]]
  "MidiEventList::toMidiBuffer turns each SysEx data event into a heap-allocated MidiMessage")
_movena_write_if_changed(
  ${MOVENA_JUCE_OVERRIDE_DIR}/juce_audio_processors/format_types/juce_VST3Common.h "${vst3_common}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MOVENA_JUCE_VST3_COMMON})

function(movena_builtin_plugin folder)
  cmake_parse_arguments(ARG "MIDI_INPUT" "NAME;CODE;CATEGORY;INPUTS;OUTPUTS;VOICES;OUTERMOST_BOX;DESCRIPTION" "" ${ARGN})
  if(NOT ARG_VOICES)
    set(ARG_VOICES 0)
  endif()
  if(ARG_MIDI_INPUT)
    set(midi_input true)
  else()
    set(midi_input false)
  endif()
  string(FIND "${ARG_CATEGORY}" "Instrument" instrument_at)
  if(instrument_at EQUAL 0)
    set(vst3_category "Instrument|${ARG_CATEGORY}")
  else()
    set(vst3_category "Fx|${ARG_CATEGORY}")
  endif()

  set(bundle_file "")
  if(EXISTS ${MOVENA_BUILTIN_PLUGIN_SOURCE_DIR}/${folder}/mydsp.h)
    _movena_add_builtin_plugin_target(${folder})
    set(bundle_file "$<TARGET_FILE:${folder}_VST3>")
    set_property(GLOBAL APPEND PROPERTY MOVENA_BUILTIN_PLUGIN_BUNDLES ${folder}_VST3)
  endif()

  string(CONCAT row
    "    {\"${folder}\", \"${ARG_NAME}\", \"${ARG_CODE}\", \"${vst3_category}\", ${ARG_INPUTS}, ${ARG_OUTPUTS}, "
    "${midi_input}, ${ARG_VOICES}, \"${ARG_OUTERMOST_BOX}\", \"${ARG_DESCRIPTION}\", \"${bundle_file}\"},\n")
  set_property(GLOBAL APPEND_STRING PROPERTY MOVENA_BUILTIN_PLUGIN_ROWS "${row}")
endfunction()

function(_movena_add_builtin_plugin_target folder)
  if(ARG_VOICES GREATER 0)
    set(is_synth TRUE)
  else()
    set(is_synth FALSE)
  endif()
  juce_add_plugin(${folder}
    PRODUCT_NAME "${ARG_NAME}"
    COMPANY_NAME "Movena"
    COMPANY_WEBSITE "https://movena.org"
    VERSION 2.0.0
    PLUGIN_MANUFACTURER_CODE Kwel
    PLUGIN_CODE ${ARG_CODE}
    FORMATS VST3
    IS_SYNTH ${is_synth}
    NEEDS_MIDI_INPUT ${ARG_MIDI_INPUT}
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES "${ARG_CATEGORY}"
    COPY_PLUGIN_AFTER_BUILD FALSE)
  target_sources(${folder} PRIVATE ${MOVENA_BUILTIN_PLUGIN_SOURCE_DIR}/shell/plugin_processor.cpp)
  # Ahead of JUCE's modules: the VST3 client target takes over these include directories.
  target_include_directories(${folder} BEFORE PRIVATE ${MOVENA_JUCE_OVERRIDE_DIR})
  target_include_directories(${folder} PRIVATE
    ${MOVENA_BUILTIN_PLUGIN_SOURCE_DIR}/shell
    ${MOVENA_BUILTIN_PLUGIN_SOURCE_DIR}/shell/JuceLibraryCode
    ${CMAKE_CURRENT_BINARY_DIR}/generated)
  target_compile_definitions(${folder}
    PRIVATE
      MOVENA_PLUGIN_DSP_HEADER="${folder}/mydsp.h"
      MOVENA_PLUGIN_NAMESPACE=movena::builtin::${folder}
      FAUST_INPUTS=${ARG_INPUTS}
      FAUST_OUTPUTS=${ARG_OUTPUTS}
      $<$<BOOL:${ARG_MIDI_INPUT}>:MIDICTRL=1>
    PUBLIC
      JUCE_VST3_CAN_REPLACE_VST2=0
      "kVstVersionString=\"VST 3.8.0\"")
  target_link_libraries(${folder} PUBLIC movena_juce_plugin movena_builtin_dsp)
endfunction()

# Writes the table as a C++ header for the tests: builtin_plugin_settings[].
function(movena_write_builtin_plugin_settings output)
  get_property(rows GLOBAL PROPERTY MOVENA_BUILTIN_PLUGIN_ROWS)
  file(GENERATE OUTPUT ${output} CONTENT
"#pragma once
// Generated from builtin-plugins/PluginSettings.cmake.
#include <string_view>

namespace movena::builtin {

struct PluginSettings {
    std::string_view folder;
    std::string_view name;
    std::string_view code;
    std::string_view vst3_category;
    int inputs;
    int outputs;
    bool midi_input;
    int voices;
    std::string_view outermost_box;
    std::string_view description;
    std::string_view bundle_file;  // the built module inside its .vst3 bundle; empty until mydsp exists
};

inline constexpr PluginSettings builtin_plugin_settings[] = {
${rows}};

}  // namespace movena::builtin
")
endfunction()
