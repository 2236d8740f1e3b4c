#pragma once
// The JUCE modules the Faust architecture refers to. juce_audio_devices is used for its
// declarations only (the architecture's MIDI device class, which the plug-ins never create).
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

// As in JUCE's generated JuceHeader.h: parts of the architecture name JUCE classes unqualified.
using namespace juce;
