/*
 * Counts the plug-in formats a new JUCE format manager registers by default.
 */
#include <juce_audio_processors/juce_audio_processors.h>
int movena_juce_probe() { juce::AudioPluginFormatManager m; m.addDefaultFormats(); return m.getNumFormats(); }
