#pragma once
// Replaces the architecture's juce_midi_handler: MIDI from the host is decoded as before, but the
// MIDI that the architecture's MIDI layer would send back (from the message thread, into a buffer
// the audio thread swaps without a lock) is dropped, since the plug-ins produce no MIDI.
#include <faust/midi/juce-midi.h>

#include <vector>

namespace movena::builtin {

class InputOnlyMidiHandler : public ::juce_midi_handler {
public:
  MapUI *keyOn(int, int, int) override { return nullptr; }
  void keyOff(int, int, int) override {}
  void ctrlChange(int, int, int) override {}
  void chanPress(int, int) override {}
  void progChange(int, int) override {}
  void keyPress(int, int, int) override {}
  void pitchWheel(int, int) override {}
  void ctrlChange14bits(int, int, int) override {}
  void startSync(double) override {}
  void stopSync(double) override {}
  void clock(double) override {}
  void sysEx(double, std::vector<unsigned char> &) override {}
};

} // namespace movena::builtin
