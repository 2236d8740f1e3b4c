// A JUCE plug-in instance whose buses, parameters and editor a test chooses.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include "plugins/juce_plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace movena::plugins::testing {

/// One parameter with the traits a test gives it.
class FakeJuceParameter : public juce::AudioPluginInstance::HostedParameter {
public:
  struct Traits {
    juce::String id;
    float default_value = 0.0f;
    bool boolean = false;
    bool discrete = false;
    int steps = 0x7fffffff;
  };

  explicit FakeJuceParameter(Traits traits) : traits_{std::move(traits)} {
    value_ = traits_.default_value;
  }

  juce::String getParameterID() const override { return traits_.id; }
  float getValue() const override { return value_; }
  void setValue(float newValue) override {
    value_ = newValue;
    ++set_value_calls_;
  }
  /// How often the host set the value, the state included.
  int set_value_calls() const noexcept { return set_value_calls_; }
  float getDefaultValue() const override { return traits_.default_value; }
  juce::String getName(int maximumLength) const override {
    return ("Fake " + traits_.id).substring(0, maximumLength);
  }
  juce::String getLabel() const override { return {}; }
  float getValueForText(const juce::String &text) const override { return text.getFloatValue(); }
  bool isBoolean() const override { return traits_.boolean; }
  bool isDiscrete() const override { return traits_.discrete; }
  int getNumSteps() const override { return traits_.steps; }

private:
  Traits traits_;
  float value_ = 0.0f;
  int set_value_calls_ = 0;
};

/// What the instance saw of its host when it was destroyed.
struct FakeInstanceRecord {
  bool destroyed = false;
  bool editor_open_at_destruction = false;
  int prepared = 0;
  int released = 0;
};

/// Buses and parameters as given; an own editor on request; its state is the parameters' values.
class FakeJuceInstance : public juce::AudioPluginInstance {
public:
  using juce::AudioProcessor::BusesProperties;

  struct Setup {
    BusesProperties buses;
    std::vector<FakeJuceParameter::Traits> parameters;
    bool accepts_midi = false;
    bool produces_midi = false;
    bool own_editor = false;
    /// Whether createEditor makes the editor the instance reports.
    bool editor_made = true;
    std::shared_ptr<FakeInstanceRecord> record = std::make_shared<FakeInstanceRecord>();
  };

  explicit FakeJuceInstance(Setup setup)
      : AudioPluginInstance(setup.buses),
        setup_{std::move(setup)} {
    for (const auto &traits : setup_.parameters)
      addHostedParameter(std::make_unique<FakeJuceParameter>(traits));
  }

  /// Records the open editor, then reports a value from every parameter: a listener still
  /// attached would see it.
  ~FakeJuceInstance() override {
    setup_.record->destroyed = true;
    setup_.record->editor_open_at_destruction = getActiveEditor() != nullptr;
    for (auto *parameter : getParameters())
      parameter->sendValueChangedMessageToListeners(0.25f);
  }

  const juce::String getName() const override { return "Fake"; }
  void prepareToPlay(double, int) override { ++setup_.record->prepared; }
  void releaseResources() override { ++setup_.record->released; }
  void processBlock(juce::AudioBuffer<float> &, juce::MidiBuffer &) override {}
  double getTailLengthSeconds() const override { return 0.0; }
  bool acceptsMidi() const override { return setup_.accepts_midi; }
  bool producesMidi() const override { return setup_.produces_midi; }
  juce::AudioProcessorEditor *createEditor() override {
    return setup_.own_editor && setup_.editor_made ? new juce::GenericAudioProcessorEditor(*this)
                                                   : nullptr;
  }
  bool hasEditor() const override { return setup_.own_editor; }
  int getNumPrograms() override { return 1; }
  int getCurrentProgram() override { return 0; }
  void setCurrentProgram(int) override {}
  const juce::String getProgramName(int) override { return {}; }
  void changeProgramName(int, const juce::String &) override {}
  void getStateInformation(juce::MemoryBlock &destData) override {
    for (auto *parameter : getParameters()) {
      const float value = parameter->getValue();
      destData.append(&value, sizeof(value));
    }
  }
  void setStateInformation(const void *data, int sizeInBytes) override {
    const auto &parameters = getParameters();
    const int count = juce::jmin(sizeInBytes / static_cast<int>(sizeof(float)), parameters.size());
    for (int i = 0; i < count; ++i) {
      float value = 0.0f;
      std::memcpy(&value, static_cast<const char *>(data) + i * sizeof(float), sizeof(value));
      parameters[i]->setValue(value);
    }
  }
  void fillInPluginDescription(juce::PluginDescription &description) const override {
    description.name = getName();
  }

private:
  Setup setup_;
};

/// A description for a scripted creation, which does not read it.
inline juce::PluginDescription fake_description() {
  juce::PluginDescription description;
  description.name = "Fake";
  description.pluginFormatName = "VST3";
  description.fileOrIdentifier = "/nowhere/Fake.vst3";
  return description;
}

/// A creation that completes at once with a fake made from `setup`.
inline JucePlugin::CreatePluginInstanceAsyncFunc
immediate_fake_creation(FakeJuceInstance::Setup setup) {
  return [setup = std::move(setup)](
             const juce::PluginDescription &, double, int,
             const JucePlugin::InstanceCallback &callback) {
    callback(std::make_unique<FakeJuceInstance>(setup), {});
  };
}

/// A state that sets the parameters to `values`, in order.
inline juce::MemoryBlock fake_state(std::initializer_list<float> values) {
  juce::MemoryBlock state;
  for (const float value : values)
    state.append(&value, sizeof(value));
  return state;
}

} // namespace movena::plugins::testing
