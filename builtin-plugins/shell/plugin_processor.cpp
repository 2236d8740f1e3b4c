// The plug-in: Faust's JUCE architecture, unmodified, with what it does not do layered around it.
// Three of its classes are replaced by ours (host parameter identifiers, state restoring, MIDI
// output) and its processor is extended: no editor of its own, buses that start as mono or stereo
// rather than discrete channels, any bus layout, host blocks routed onto the DSP's channels in
// chunks the architecture's buffers can hold, a synthesiser's grouped controls copied into its
// voices before every block, and a bypassed synthesiser that still follows the host's MIDI.
#include <JuceHeader.h>

#include "block_router.h"
#include "control_state_ui.h"
#include "host_parameter_ui.h"
#include "input_only_midi_handler.h"
#include "message_thread_hold.h"
#include "voice_control_links.h"

#include <faust/gui/JuceStateUI.h>

#define JuceParameterUI movena::builtin::HostParameterUI
#define JuceStateUI movena::builtin::ControlStateUI
#define juce_midi_handler movena::builtin::InputOnlyMidiHandler
#define createPluginFilter create_architecture_processor
#include "faust_juce_plugin.cpp"
#undef createPluginFilter
#undef juce_midi_handler
#undef JuceStateUI
#undef JuceParameterUI

namespace movena::builtin {

class PluginProcessor final : private MessageThreadHold, public FaustPlugInAudioProcessor {
public:
  PluginProcessor() : voice_links_(*fDSP) {
    fParameterUI.settle();
    use_canonical_layouts();
    release();
  }
  // Held until MessageThreadHold, the last base, is destroyed.
  ~PluginProcessor() override { hold(); }

  bool hasEditor() const override { return false; }
  juce::AudioProcessorEditor *createEditor() override { return nullptr; }

  bool isBusesLayoutSupported(const BusesLayout &) const override { return true; }

  void prepareToPlay(double sample_rate, int samples_per_block) override {
    FaustPlugInAudioProcessor::prepareToPlay(sample_rate, samples_per_block);
    router_.prepare(fDSP->getNumInputs(), fDSP->getNumOutputs());
  }

  void processBlock(juce::AudioBuffer<float> &buffer, juce::MidiBuffer &midi) override {
    juce::ScopedNoDenormals no_denormals;
#if defined(MIDICTRL)
    fMIDIHandler->decode_channel_messages(midi);
#endif
    midi.clear();
    voice_links_.copy_into_voices();
    router_.compute(*fDSP, buffer, getTotalNumInputChannels(), getTotalNumOutputChannels());
  }

  // Bypassed, a synthesiser still plays the block's MIDI on its voices and keeps them running, but
  // silently: a note released during the bypass is not heard again when it ends.
  void processBlockBypassed(juce::AudioBuffer<float> &buffer, juce::MidiBuffer &midi) override {
#if defined(MIDICTRL)
    processBlock(buffer, midi);
    buffer.clear();
#else
    FaustPlugInAudioProcessor::processBlockBypassed(buffer, midi);
#endif
  }

  using FaustPlugInAudioProcessor::processBlock;
  using FaustPlugInAudioProcessor::processBlockBypassed;

private:
  // One channel is mono, two are stereo (JUCE's canonical set for each count); a host reads these
  // as the buses' arrangements until it asks for others.
  void use_canonical_layouts() {
    auto layout = getBusesLayout();
    for (auto *sets : {&layout.inputBuses, &layout.outputBuses}) {
      for (auto &set : *sets) {
        set = juce::AudioChannelSet::canonicalChannelSet(set.size());
      }
    }
    setBusesLayout(layout);
  }

  VoiceControlLinks voice_links_;
  BlockRouter router_;
};

} // namespace movena::builtin

juce::AudioProcessor *JUCE_CALLTYPE createPluginFilter() {
  return new movena::builtin::PluginProcessor();
}
