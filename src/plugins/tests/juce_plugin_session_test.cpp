// Everyday workstation sessions over real plug-ins of each format JUCE hosts. After every step each
// loaded instance is checked for what it holds itself (its values, its sound in the output ports'
// own blocks) against what the user did, so that a mend that breaks its neighbour shows.
#include "juce_host_rig.h"
#include "sine_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movena::plugins {
namespace {

using testing::JuceHostRig;

constexpr std::uint32_t session_block = 256;
// One step of a range of 240000 values, such as a delay of up to 5 s at 48 kHz.
constexpr float one_step_of_a_wide_range = 1.0f / 240000.0f;
// Differences the state-load read-back leaves alone.
constexpr float read_back_tolerance = 0.001f;

struct SessionTarget {
  std::string name;
  juce::PluginDescription description;

  /// The same plug-in named at a path where this machine has none.
  juce::PluginDescription missing() const {
    auto elsewhere = description;
    elsewhere.fileOrIdentifier = "/nowhere/" + name;
    return elsewhere;
  }
};

// The smallest move of a JUCE parameter's normalised value: one of its steps, or one step of a
// wide range for a continuous one.
float one_step_of(const juce::AudioProcessorParameter &parameter) {
  const int steps = parameter.getNumSteps();
  return steps >= 2 && steps < juce::AudioProcessor::getDefaultNumParameterSteps()
             ? 1.0f / static_cast<float>(steps - 1)
             : one_step_of_a_wide_range;
}

// How near the instance's value must come to what the user gave: within rounding, or half a step
// of a stepped parameter, which the plug-in may snap to.
float holding_tolerance(const juce::AudioProcessorParameter &parameter) {
  const float step = one_step_of(parameter);
  return step > one_step_of_a_wide_range ? step / 2.0f : 1e-6f;
}

// The tracks of one session over a target and another plug-in; after each step the check below.
class Session {
public:
  Session(JuceHostRig &rig, SessionTarget target, SessionTarget other)
      : rig_{rig},
        target_{std::move(target)},
        other_{std::move(other)} {}

  struct Track {
    std::unique_ptr<JucePlugin> plugin;
    SessionTarget target;
    // Normalised values the user gave, by JUCE parameter index: those the instance must hold, and
    // those given while unprepared, which reach it in its next block or when it is saved.
    std::map<int, float> expected;
    std::map<int, float> waiting;
    bool prepared = false;
  };

  void load(std::size_t track) {
    auto &slot = track_at(track);
    slot.plugin = rig_.make_plugin(rig_.real_creation());
    ASSERT_EQ(JuceHostRig::load(*slot.plugin, target_.description), true);
    slot.target = target_;
    verify();
  }

  void destroy(std::size_t track) {
    tracks_.at(track) = {};
    verify();
  }

  void prepare(std::size_t track, std::uint32_t rate) {
    auto &slot = tracks_.at(track);
    slot.plugin->prepare_for_processing(nullptr, rate, session_block);
    slot.prepared = true;
    hear_waiting(slot);
    verify();
  }

  void release(std::size_t track) {
    auto &slot = tracks_.at(track);
    slot.plugin->release_resources();
    slot.prepared = false;
    verify();
  }

  // The user moves the track's first continuous parameter by `step`, normalised.
  void change(std::size_t track, float step) {
    auto &slot = tracks_.at(track);
    const auto &binding = user_binding(slot);
    const float base = binding.param->baseValue();
    const float value = base + step <= 1.0f ? base + step : base - step;
    binding.param->setBaseValue(value);
    (slot.prepared ? slot.expected : slot.waiting)[binding.juce_index] = value;
    verify();
  }

  // Automation moves the parameter by one of its steps each block, up, back and down.
  void automate_by_one_step(std::size_t track) {
    auto &slot = tracks_.at(track);
    ASSERT_TRUE(slot.prepared);
    const auto &binding = user_binding(slot);
    const float step = one_step_of(*binding.juce_param);
    const float centre = std::clamp(binding.param->baseValue(), 2.0f * step, 1.0f - 2.0f * step);
    float automated = centre;
    binding.param->set_automation_value_provider(
        [&automated](std::uint64_t) { return std::optional{automated}; });
    for (const float value : {centre, centre + step, centre, centre - step}) {
      SCOPED_TRACE("automated to " + std::to_string(value));
      automated = value;
      testing::process_sine(*slot.plugin, 1, session_block);
      EXPECT_NEAR(binding.juce_param->getValue(), value, step / 4.0f)
          << "the instance follows the automation";
    }
    binding.param->set_automation_value_provider({});
    slot.expected[binding.juce_index] = binding.param->baseValue();
    verify();
  }

  // The track's state is saved, then opened in a new track, as a project is reopened; with
  // `first_at_a_missing_path` the project first names the plug-in where it is not.
  void save_and_reopen(std::size_t from, std::size_t into, bool first_at_a_missing_path = false) {
    auto [reopened, state] = reopening(tracks_.at(from));
    if (first_at_a_missing_path) {
      ASSERT_EQ(JuceHostRig::load(*reopened.plugin, reopened.target.missing()), false);
      EXPECT_EQ(reopened.plugin->save_state(), state) << "the waiting state is kept";
    }
    ASSERT_EQ(JuceHostRig::load(*reopened.plugin, reopened.target.description), true);
    track_at(into) = std::move(reopened);
    verify();
  }

  // The track's state is restored into a new track that is configured for the plug-in, another
  // one and the plug-in again, back to back.
  void reopen_through_a_brief_switch(std::size_t from, std::size_t into) {
    auto &source = tracks_.at(from);
    auto reopened = reopening(source).track;
    int outcomes = 0;
    QObject::connect(
        reopened.plugin.get(), &Plugin::instantiationFinished, [&outcomes] { ++outcomes; });
    for (const auto *description :
         {&reopened.target.description, &other_.description, &reopened.target.description})
      reopened.plugin->set_configuration(JuceHostRig::configuration_for(*description), true);
    ASSERT_TRUE(test::pump_events_until([&] { return outcomes > 0; }));
    ASSERT_EQ(outcomes, 1);
    ASSERT_NE(reopened.plugin->juce_plugin(), nullptr);
    EXPECT_EQ(reopened.plugin->juce_plugin()->getName(), source.plugin->juce_plugin()->getName());
    track_at(into) = std::move(reopened);
    verify();
  }

  // The workstation configures the other plug-in while the track processes: silence until it
  // arrives, then its sound.
  void reconfigure_while_processing(std::size_t track) {
    auto &slot = tracks_.at(track);
    ASSERT_TRUE(slot.prepared);
    slot.plugin->set_configuration(JuceHostRig::configuration_for(other_.description), true);
    ASSERT_EQ(slot.plugin->juce_plugin(), nullptr);
    const auto pending = testing::process_sine(*slot.plugin, 4, session_block);
    EXPECT_TRUE(std::none_of(pending.begin(), pending.end(), testing::audible))
        << "no block repeats while the creation is pending";
    ASSERT_TRUE(test::pump_events_until([&] { return slot.plugin->juce_plugin() != nullptr; }));
    slot.target = other_;
    slot.expected.clear();
    slot.waiting.clear();
    verify();
  }

private:
  Track &track_at(std::size_t track) {
    if (tracks_.size() <= track)
      tracks_.resize(track + 1);
    return tracks_[track];
  }

  struct Reopening {
    Track track;
    std::string state;
  };

  // The source's saved state, given to a new track of the same plug-in that is not loaded yet.
  // Saving hands the values set while stopped to the source's instance.
  Reopening reopening(Track &source) {
    auto state = source.plugin->save_state();
    hear_waiting(source);
    Track track{rig_.make_plugin(rig_.real_creation()), source.target, source.expected};
    track.plugin->restore_state(state);
    return {std::move(track), std::move(state)};
  }

  static void hear_waiting(Track &slot) {
    for (const auto &[index, value] : slot.waiting)
      slot.expected[index] = value;
    slot.waiting.clear();
  }

  static const JucePlugin::JuceParamBinding &user_binding(const Track &slot) {
    const auto &bindings = slot.plugin->juce_param_bindings();
    const auto found = std::find_if(bindings.begin(), bindings.end(), [](const auto &binding) {
      const auto &parameter = *binding.juce_param;
      return parameter.isAutomatable() && !parameter.isBoolean() && !parameter.isDiscrete();
    });
    EXPECT_NE(found, bindings.end()) << "a continuous parameter the user can move";
    return found == bindings.end() ? bindings.front() : *found;
  }

  // Each loaded instance holds the values the user gave, the host shows the instance's values,
  // and a prepared one sounds.
  void verify() {
    for (std::size_t index = 0; index < tracks_.size(); ++index) {
      auto &slot = tracks_[index];
      if (slot.plugin == nullptr || slot.plugin->juce_plugin() == nullptr)
        continue;
      SCOPED_TRACE("track " + std::to_string(index) + ": " + slot.target.name);
      // Blocks first: a change made while prepared reaches the instance in them.
      if (slot.prepared) {
        const auto blocks = testing::process_sine(*slot.plugin, 16, session_block);
        EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), testing::audible))
            << "the output ports' own blocks hold its sound";
      }
      const auto &bindings = slot.plugin->juce_param_bindings();
      const auto shown = [&](const JucePlugin::JuceParamBinding &binding) {
        return slot.waiting.contains(binding.juce_index) || !binding.juce_param->isAutomatable() ||
               std::abs(binding.param->baseValue() - binding.juce_param->getValue()) <
                   read_back_tolerance;
      };
      // Values the instance reported from the audio thread reach the host at its next flush.
      const bool all_shown = test::pump_events_until(
          [&] { return std::all_of(bindings.begin(), bindings.end(), shown); },
          std::chrono::seconds{1});
      for (const auto &binding : bindings) {
        SCOPED_TRACE(binding.juce_param->getName(100).toStdString());
        if (slot.waiting.contains(binding.juce_index))
          continue;
        const float held = binding.juce_param->getValue();
        if (const auto expected = slot.expected.find(binding.juce_index);
            expected != slot.expected.end()) {
          EXPECT_NEAR(held, expected->second, holding_tolerance(*binding.juce_param))
              << "the instance holds the user's value";
        }
        if (!all_shown && !shown(binding)) {
          ADD_FAILURE() << "the host shows " << binding.param->baseValue()
                        << ", the instance holds " << held;
        }
      }
    }
  }

  JuceHostRig &rig_;
  SessionTarget target_;
  SessionTarget other_;
  std::vector<Track> tracks_;
};

class JucePluginSession : public ::testing::Test {
protected:
  static void SetUpTestSuite() { rig_ = std::make_unique<JuceHostRig>(); }
  static void TearDownTestSuite() { rig_.reset(); }

  static inline std::unique_ptr<JuceHostRig> rig_;
};

TEST_F(JucePluginSession, EverydaySessionsLoseNothingOnEveryFormat) {
  const struct {
    const char *what;
    std::function<void(Session &)> steps;
  } sequences[] = {
      {"a value set while stopped, saved and reopened",
       [](Session &session) {
         session.load(0);
         session.change(0, 0.25f);
         session.save_and_reopen(0, 1);
         session.prepare(1, 48000);
         session.release(1);
         // Processed once, then moved while stopped, just under the read-back's tolerance.
         session.change(1, 0.0005f);
         session.save_and_reopen(1, 2);
         session.prepare(2, 44100);
         session.release(2);
       }},
      {"a state restored for the plug-in found at another path",
       [](Session &session) {
         session.load(0);
         session.change(0, 0.25f);
         session.prepare(0, 48000);
         session.release(0);
         session.change(0, 0.25f);
         session.save_and_reopen(0, 1, true);
         session.prepare(1, 96000);
         session.release(1);
       }},
      {"a state restored through a brief switch to another plug-in",
       [](Session &session) {
         session.load(0);
         session.change(0, 0.25f);
         session.reopen_through_a_brief_switch(0, 1);
         session.prepare(1, 48000);
         session.release(1);
       }},
      {"automation by one step, then a new preparation",
       [](Session &session) {
         session.load(0);
         session.prepare(0, 48000);
         session.automate_by_one_step(0);
         session.release(0);
         session.prepare(0, 96000);
         session.automate_by_one_step(0);
         session.release(0);
       }},
      {"reconfigured while processing, then prepared again",
       [](Session &session) {
         session.load(0);
         session.change(0, 0.25f);
         session.prepare(0, 48000);
         session.reconfigure_while_processing(0);
         // The new ports and parameters are processed once the graph prepares again.
         session.release(0);
         session.change(0, 0.25f);
         session.prepare(0, 44100);
         session.change(0, 0.25f);
         session.release(0);
       }},
      {"two instances of one file: prepared, released and destroyed",
       [](Session &session) {
         session.load(0);
         session.load(1);
         session.change(1, 0.25f);
         session.prepare(0, 48000);
         session.prepare(1, 48000);
         session.destroy(0);
         session.change(1, 0.0005f);
         session.release(1);
         session.prepare(1, 44100);
         session.change(1, 0.25f);
         session.release(1);
         session.destroy(1);
       }},
  };
  struct Named {
    const char *name;
    const char *format;
    std::string file_or_id;
    int index;
  };
  const std::vector<Named> named{
      {"ZamComp.vst3", "VST3", "/usr/lib/vst3/ZamComp.vst3", 0},
      {"ZamEQ2.vst3", "VST3", "/usr/lib/vst3/ZamEQ2.vst3", 0},
      {"ZamComp.lv2", "LV2", "urn:zamaudio:ZamComp", 0},
      {"amp_stereo", "LADSPA", "/usr/lib/ladspa/amp.so", 1},
      {"delay_5s", "LADSPA", "/usr/lib/ladspa/delay.so", 0},
#ifdef MOVENA_TREBLE_CUT_MODULE
      {"TrebleCut.vst3", "VST3", testing::bundle_of(MOVENA_TREBLE_CUT_MODULE), 0},
#endif
  };
  std::vector<SessionTarget> targets;
  for (const auto &entry : named)
    targets.push_back({entry.name, rig_->find(entry.format, entry.file_or_id, entry.index)});
  const auto &zam_comp = targets.front();
  const auto &amp = targets.at(3);
  for (const auto &target : targets) {
    for (const auto &sequence : sequences) {
      SCOPED_TRACE(target.name + ": " + sequence.what);
      Session session{*rig_, target, &target == &amp ? zam_comp : amp};
      sequence.steps(session);
    }
  }
}

} // namespace
} // namespace movena::plugins
