#pragma once
// Replaces the architecture's juce_midi_handler: MIDI from the host is decoded as before, but the
// MIDI that the architecture's MIDI layer would send back (from the message thread, into a buffer
// the audio thread swaps without a lock) is dropped, since the plug-ins produce no MIDI.
// The host's MIDI reaches the decoder through decode_channel_messages: the architecture's own loop
// copies every message (allocating for a SysEx message) and prints a line to standard error for
// each kind it ignores, on the audio thread.
#include <faust/midi/juce-midi.h>

#include <vector>

namespace movena::builtin {

class InputOnlyMidiHandler : public ::juce_midi_handler {
public:
  // Decodes the note, pressure, controller, program and pitch-bend messages, the only ones the
  // plug-ins act on; the others (SysEx, system messages) and cut-short messages are skipped.
  void decode_channel_messages(const juce::MidiBuffer &buffer) {
    for (const auto event : buffer) {
      const int status = event.numBytes > 0 ? event.data[0] : 0;
      if (status >= 0x80 && status < 0xF0 &&
          event.numBytes == juce::MidiMessage::getMessageLengthFromFirstByte(juce::uint8(status))) {
        decodeMessage(juce::MidiMessage(event.data, event.numBytes, event.samplePosition));
      }
    }
  }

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
