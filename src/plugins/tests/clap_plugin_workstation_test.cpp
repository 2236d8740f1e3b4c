// The CLAP host as a workstation uses it on the system's real plug-ins and the fixture modules:
// instances sharing a file, one plug-in after another in one host, and changes of every size.
// Each check reads what the plug-in itself holds.
#include <QCoreApplication>

#include "plugins/clap_param_read_back.h"
#include "plugins/clap_plugin.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_thread_flags.h"

#include "clap_workstation_rig.h"
#include "support/capturing_logger.h"
#include "support/event_pump.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movena::plugins {
namespace {

using testing::ClapTarget;
using testing::pass_through_clap;
using testing::process_sine;
using testing::zam_clap;

constexpr std::uint32_t workstation_block = 256;

class Session;

class ClapWorkstation : public testing::ClapMainThreadTest {
protected:
  friend class Session;

  // Builds an unloaded instance over the fixture's `ports_` and `params_`, using `name` as its
  // name; a target's `load_into` then puts a plug-in into it.
  std::unique_ptr<ClapPlugin> make_plugin(const std::string &name) {
    return std::make_unique<ClapPlugin>(ports_, params_, name);
  }

  // The plug-in's own value of the parameter named `name`, in its own units.
  static std::optional<double> own_value(ClapPlugin &plugin, const char *name) {
    auto &proxy = *plugin.proxy();
    for (std::uint32_t index = 0; index < proxy.params_count(); ++index) {
      clap_param_info info{};
      double value = 0;
      if (proxy.params_get_info(index, info) && std::strcmp(info.name, name) == 0 &&
          proxy.params_get_value(info.id, value)) {
        return value;
      }
    }
    return std::nullopt;
  }

  // The host's parameter labelled `name`.
  static dsp::ProcessorParameter *parameter(ClapPlugin &plugin, const char *name) {
    for (const auto &reference : plugin.params()) {
      auto *found = reference.get_object_as<dsp::ProcessorParameter>();
      if (found->label() == name) {
        return found;
      }
    }
    return nullptr;
  }

  // Prepares at 48 kHz, processes `blocks` sine blocks and expects the last one to be audible,
  // then releases, so the plug-in always ends unprepared.
  static void run(ClapPlugin &plugin, int blocks) {
    plugin.prepare_for_processing(nullptr, 48000, workstation_block);
    EXPECT_TRUE(testing::audible(process_sine(plugin, blocks, workstation_block).back()));
    plugin.release_resources();
  }
};

// Each row starts from a fresh pair of instances of the same file; only `kept` is prepared, while
// `other` is removed in one of three ways.
TEST_F(ClapWorkstation, RemovingOneOfTwoInstancesOfAFileLeavesTheOtherProcessing) {
  enum class Removal { Destroy, Unload, Reload };
  const struct {
    const char *what;
    Removal removal;
  } removals[] = {
      {"destroyed", Removal::Destroy},
      {"unloaded", Removal::Unload},
      {"loaded again", Removal::Reload},
  };
  // Runs the fixture module and one real plug-in, so both a test build and a system file go
  // through all three removals.
  for (const auto &target : {pass_through_clap(), zam_clap("ZamComp")}) {
    for (const auto &row : removals) {
      SCOPED_TRACE(target.name + ", the other " + row.what);
      auto kept = make_plugin("kept");
      auto other = make_plugin("other");
      ASSERT_TRUE(target.load_into(*kept));
      ASSERT_TRUE(target.load_into(*other));
      kept->prepare_for_processing(nullptr, 48000, workstation_block);
      EXPECT_TRUE(testing::audible(process_sine(*kept, 4, workstation_block).back()));

      // Every removal happens while `kept` is still prepared, so its processing must continue
      // across the other instance's removal.
      switch (row.removal) {
      case Removal::Destroy:
        other.reset();
        break;
      case Removal::Unload:
        other->unload_plugin();
        break;
      case Removal::Reload:
        // Reload puts the target into `other` once more, here with the second argument false,
        // while `kept` still holds the same module.
        ASSERT_TRUE(target.load_into(*other, false));
        break;
      }
      // The module must stay mapped while `kept` still uses it, whatever happened to `other`.
      EXPECT_TRUE(testing::module_mapped(target.path));
      EXPECT_TRUE(testing::audible(process_sine(*kept, 8, workstation_block).back()));
      kept->release_resources();
      // A release and a new preparation at another rate shows that `kept` survives more than just
      // continued processing.
      kept->prepare_for_processing(nullptr, 44100, workstation_block);
      EXPECT_TRUE(testing::audible(process_sine(*kept, 4, workstation_block).back()));
      kept->release_resources();

      kept.reset();
      // After `kept` goes, only a loaded `other` may hold the module. In the Destroy row `other`
      // is null, so the module must already be unmapped; in the Reload row it must still be
      // mapped.
      EXPECT_EQ(testing::module_mapped(target.path), other != nullptr && other->plugin_loaded());
      other.reset();
      EXPECT_FALSE(testing::module_mapped(target.path)) << "unmapped when its last user goes";
    }
  }
}

TEST_F(ClapWorkstation, AnotherPluginInTheSameHostGetsParametersOfItsOwn) {
  const struct {
    const char *first;
    const char *second;
    // Whether the second load must reuse the first load's parameter objects, judged by registry id
    // at the same position.
    bool same_objects;
  } cases[] = {
      {"ZamComp", "ZamEQ2", false},
      {"ZamEQ2", "ZamComp", false},
      {"ZamEQ2", "ZamEQ2", true},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(std::string{row.first} + " then " + row.second);
    auto plugin = make_plugin("host");
    ASSERT_TRUE(zam_clap(row.first).load_into(*plugin));
    // Records the ids from the first load so the second load's objects can be compared with them
    // position by position.
    std::vector<dsp::ParameterRegistry::UuidType> first_ids;
    for (const auto &reference : plugin->params()) {
      first_ids.push_back(reference.id());
    }
    ASSERT_TRUE(zam_clap(row.second).load_into(*plugin));

    auto &proxy = *plugin->proxy();
    // The host lists two parameters of its own before the plug-in's, so plug-in index i is host
    // index 2 + i throughout this file.
    ASSERT_EQ(plugin->params().size(), 2 + proxy.params_count());
    std::vector<double> own_values;
    for (std::uint32_t index = 0; index < proxy.params_count(); ++index) {
      clap_param_info info{};
      double value = 0;
      ASSERT_TRUE(proxy.params_get_info(index, info));
      ASSERT_TRUE(proxy.params_get_value(info.id, value));
      own_values.push_back(value);
      const auto &reference = plugin->params()[2 + index];
      const auto &made = *reference.get_object_as<dsp::ProcessorParameter>();
      SCOPED_TRACE(info.name);
      EXPECT_EQ(made.label(), info.name);
      EXPECT_FLOAT_EQ(made.range().min_value_, static_cast<float>(info.min_value));
      EXPECT_FLOAT_EQ(made.range().max_value_, static_cast<float>(info.max_value));
      // `kept` is true only when the first list has an entry at the same position with the same
      // id. For ZamEQ2 loaded twice every id must match; for two different plug-ins none may
      // match, even where the first list is long enough.
      const bool kept = index + 2 < first_ids.size() && first_ids[index + 2] == reference.id();
      EXPECT_EQ(kept, row.same_objects);
    }

    // Nothing touched: the plug-in keeps every value of its own through processing.
    run(*plugin, 8);
    for (std::uint32_t index = 0; index < proxy.params_count(); ++index) {
      clap_param_info info{};
      double value = 0;
      ASSERT_TRUE(proxy.params_get_info(index, info));
      // Read-only parameters are not compared after processing.
      if ((info.flags & CLAP_PARAM_IS_READONLY) == 0) {
        ASSERT_TRUE(proxy.params_get_value(info.id, value));
        EXPECT_EQ(value, own_values[index]) << info.name;
      }
    }
  }
}

TEST_F(ClapWorkstation, EveryChangeOfTheHostReachesZamEq2HoweverSmall) {
  enum class When { Released, Prepared, Untouched };
  const struct {
    const char *what;
    When when;
    double hertz; // Frequency 1 is 500 Hz; 14 Hz is 0.001 of its range
  } cases[] = {
      {"5 Hz while released", When::Released, 505.0},
      {"10 Hz while released", When::Released, 510.0},
      {"13 Hz while released, just under the read-back threshold", When::Released, 513.0},
      {"15 Hz while released, just over it", When::Released, 515.0},
      {"a large change while released", When::Released, 9000.0},
      {"13 Hz while prepared", When::Prepared, 513.0},
      {"a large change while prepared", When::Prepared, 9000.0},
      {"untouched", When::Untouched, 500.0},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    auto plugin = make_plugin("ZamEQ2");
    ASSERT_TRUE(zam_clap("ZamEQ2").load_into(*plugin));
    // The host's parameter for the first band, found by label; its range converts between hertz
    // and the normalised base value.
    auto *frequency = parameter(*plugin, "Frequency 1");
    ASSERT_NE(frequency, nullptr);
    // Every row starts from the plug-in's 500 Hz default, so each `hertz` is an offset from it.
    ASSERT_EQ(own_value(*plugin, "Frequency 1"), 500.0);
    // A first cycle, as after a load, before the change.
    run(*plugin, 2);
    // Converts the row's hertz to a normalised base value; the Untouched row leaves the host's
    // value alone, so 500 Hz must come back.
    const auto set = [&] {
      if (row.when != When::Untouched) {
        frequency->setBaseValue(frequency->range().convertTo0To1(static_cast<float>(row.hertz)));
      }
    };

    // Released rows change the value before the preparation; Prepared rows change it between two
    // pairs of blocks.
    if (row.when == When::Released) {
      set();
    }
    plugin->prepare_for_processing(nullptr, 48000, workstation_block);
    process_sine(*plugin, 2, workstation_block);
    if (row.when == When::Prepared) {
      set();
    }
    process_sine(*plugin, 2, workstation_block);
    plugin->release_resources();
    // After release, the plug-in's own value must be within 0.01 Hz of the target. This holds for
    // 13 Hz, which is below the read-back threshold, as much as for 15 Hz, which is above it.
    EXPECT_NEAR(*own_value(*plugin, "Frequency 1"), row.hertz, 0.01);

    // A new preparation at another rate keeps it; so does the next load's read-back.
    plugin->prepare_for_processing(nullptr, 44100, workstation_block);
    process_sine(*plugin, 2, workstation_block);
    plugin->release_resources();
    EXPECT_NEAR(*own_value(*plugin, "Frequency 1"), row.hertz, 0.01);
    // The host's own value, converted back to hertz, must also still match, so no read-back has
    // pulled it away from the user's change.
    EXPECT_NEAR(frequency->range().convertFrom0To1(frequency->baseValue()), row.hertz, 0.01);
  }
}

// A workstation session over one plug-in: tracks that host it, and after every step a check of
// what each loaded plug-in itself holds (its values, its sound through the output ports' own
// blocks) against what the user did.
class Session {
public:
  // `target_` is the plug-in loaded when `load` is called with only a track.
  Session(ClapWorkstation &test, ClapTarget target) : test_{test}, target_{std::move(target)} {}

  struct Track {
    std::unique_ptr<ClapPlugin> plugin;
    ClapTarget target;
    // The values the user gave, in the plug-in's units, by CLAP id: those the plug-in must hold,
    // and those given while released, which it hears in its next block.
    std::map<clap_id, double> expected;
    std::map<clap_id, double> waiting;
    // Set by `prepare` and cleared by `release`; it decides whether `change` writes to `expected`
    // or `waiting`, and whether `verify` processes blocks.
    bool prepared = false;
  };

  // An existing instance is reused, so loading into an occupied track puts a second plug-in into
  // the same host. Both maps are cleared because a fresh load starts from the plug-in's defaults.
  void load(std::size_t track, const ClapTarget &target) {
    auto &slot = track_at(track);
    if (slot.plugin == nullptr) {
      slot.plugin = test_.make_plugin(target.name);
    }
    ASSERT_TRUE(target.load_into(*slot.plugin));
    slot.target = target;
    slot.expected.clear();
    slot.waiting.clear();
    verify();
  }
  void load(std::size_t track) { load(track, target_); }

  // Replaces the slot with an empty Track, destroying its plug-in, but keeps the index so the
  // other tracks keep their numbers.
  void destroy(std::size_t track) {
    tracks_.at(track) = {};
    verify();
  }
  // The instance stays in its slot unloaded, so `verify` skips it. `prepared` is left as it was.
  void unload(std::size_t track) {
    tracks_.at(track).plugin->unload_plugin();
    verify();
  }

  // Values given while released count as held once preparing, because the blocks `verify`
  // processes next deliver them.
  void prepare(std::size_t track, std::uint32_t rate) {
    auto &slot = tracks_.at(track);
    slot.plugin->prepare_for_processing(nullptr, rate, workstation_block);
    slot.prepared = true;
    for (const auto &[id, value] : slot.waiting) {
      slot.expected[id] = value;
    }
    slot.waiting.clear();
    verify();
  }
  void release(std::size_t track) {
    auto &slot = tracks_.at(track);
    slot.plugin->release_resources();
    slot.prepared = false;
    verify();
  }

  // The user moves the first parameter the plug-in takes from the host by `step`, normalised.
  void change(std::size_t track, float step) {
    auto &slot = tracks_.at(track);
    const auto param = changeable(slot);
    if (!param) {
      return;
    }
    auto &[info, parameter] = *param;
    const float base = parameter->baseValue();
    // Steps up unless that passes 1, otherwise steps down. For example, base 0.9 with step 0.25
    // gives 0.65.
    const float value = base + step <= 1.0f ? base + step : base - step;
    parameter->setBaseValue(value);
    (slot.prepared ? slot.expected : slot.waiting)[info.id] =
        parameter->range().convertFrom0To1(parameter->baseValue());
    verify();
  }

  // The plug-in's editor moves its second parameter; the host takes the value.
  void edit_in_plugin(std::size_t track, double value) {
    auto &slot = tracks_.at(track);
    void *module = dlopen(slot.target.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    const auto edit =
        reinterpret_cast<void (*)(clap_id, double)>(dlsym(module, "fixture_edit_parameter"));
    ASSERT_NE(edit, nullptr);
    edit(1, value);
    dlclose(module);
    // CLAP id 1 sits at plug-in index 1 here, which is host index 3.
    auto *parameter = slot.plugin->params()[3].get_object_as<dsp::ProcessorParameter>();
    const float normalised = parameter->range().convertTo0To1(static_cast<float>(value));
    // Pumps events until the host's base value equals the normalised value exactly; while
    // prepared, each try also processes one block.
    EXPECT_TRUE(test::pump_events_until([&] {
      if (slot.prepared) {
        process_sine(*slot.plugin, 1, workstation_block);
      }
      return parameter->baseValue() == normalised;
    }));
    // Recorded in the plug-in's units straight away, whether prepared or not, since the plug-in
    // made the change itself.
    slot.expected[1] = value;
    verify();
  }

  // The track's state saved, then restored into a new instance that loads the same plug-in.
  void save_and_restore_into(std::size_t from, std::size_t into) {
    // `track_at` comes first, because its resize could otherwise leave the `source` reference
    // dangling.
    auto &slot = track_at(into);
    const auto &source = tracks_.at(from);
    const auto state = source.plugin->save_state();
    Track restored{test_.make_plugin(source.target.name), source.target, {}, {}, false};
    // The state is given to the new instance before its plug-in is loaded.
    restored.plugin->restore_state(state);
    ASSERT_TRUE(source.target.load_into(*restored.plugin));
    // Only a plug-in with state takes the values back.
    if (!state.empty()) {
      restored.expected = source.expected;
    }
    // Any instance already on the target track is destroyed by this assignment.
    slot = std::move(restored);
    verify();
  }

  // The track is given another plug-in's configuration while prepared: the loaded plug-in goes
  // on sounding until the next preparation loads the new one.
  void reconfigure_while_prepared(std::size_t track, const ClapTarget &target) {
    // The configuration is set while prepared, with `true` as the second argument. Status must be
    // Pending, and the `verify` that follows still processes the old plug-in against its old
    // expected values.
    auto &slot = tracks_.at(track);
    ASSERT_TRUE(slot.prepared);
    slot.plugin->set_configuration(target.configuration(), true);
    EXPECT_EQ(slot.plugin->instantiationStatus(), Plugin::InstantiationStatus::Pending);
    verify();
    // Only the next preparation instantiates the new plug-in. The values are cleared afterwards
    // because it starts from its defaults, and `prepared` stays true.
    slot.plugin->prepare_for_processing(nullptr, 44100, workstation_block);
    EXPECT_EQ(slot.plugin->instantiationStatus(), Plugin::InstantiationStatus::Successful);
    slot.target = target;
    slot.expected.clear();
    slot.waiting.clear();
    verify();
  }

  const ClapTarget &target() const { return target_; }

private:
  // Grows the vector with empty tracks as needed; for example, `track_at(2)` on an empty vector
  // makes three slots.
  Track &track_at(std::size_t track) {
    if (tracks_.size() <= track) {
      tracks_.resize(track + 1);
    }
    return tracks_[track];
  }

  // Finds the first plug-in parameter that is neither read-only nor stepped and has a non-empty
  // range, paired with its host parameter at 2 + index.
  static std::optional<std::pair<clap_param_info, dsp::ProcessorParameter *>>
  changeable(Track &slot) {
    auto &proxy = *slot.plugin->proxy();
    for (std::uint32_t index = 0; index < proxy.params_count(); ++index) {
      clap_param_info info{};
      if (proxy.params_get_info(index, info) &&
          (info.flags & (CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_STEPPED)) == 0 &&
          info.max_value > info.min_value) {
        return std::pair{
            info, slot.plugin->params()[2 + index].get_object_as<dsp::ProcessorParameter>()};
      }
    }
    return std::nullopt;
  }

  // Each loaded plug-in holds the values the user gave, the host shows the plug-in's own values,
  // and a prepared one sounds.
  void verify() {
    // Null and unloaded slots are skipped, so destroyed and unloaded tracks take part only through
    // their effect on the others.
    for (std::size_t index = 0; index < tracks_.size(); ++index) {
      auto &slot = tracks_[index];
      if (slot.plugin == nullptr || !slot.plugin->plugin_loaded()) {
        continue;
      }
      SCOPED_TRACE("track " + std::to_string(index) + ": " + slot.target.name);
      // Blocks first: a change made while prepared reaches the plug-in in them.
      if (slot.prepared) {
        // Sixteen blocks, of which at least one must be audible; a change made just before may
        // need some blocks to arrive.
        const auto blocks = process_sine(*slot.plugin, 16, workstation_block);
        EXPECT_TRUE(std::any_of(blocks.begin(), blocks.end(), testing::audible))
            << "the output ports' own blocks hold its sound";
      }
      auto &proxy = *slot.plugin->proxy();
      for (std::uint32_t at = 0; at < proxy.params_count(); ++at) {
        clap_param_info info{};
        double value = 0;
        ASSERT_TRUE(proxy.params_get_info(at, info));
        ASSERT_TRUE(proxy.params_get_value(info.id, value));
        // The value is read even for read-only parameters, so a failed read still fails the check
        // before they are skipped.
        if ((info.flags & CLAP_PARAM_IS_READONLY) != 0) {
          continue;
        }
        SCOPED_TRACE(info.name);
        const double span = info.max_value - info.min_value;
        // A value still waiting has not reached the plug-in yet, so neither the plug-in nor the
        // host display is checked for it.
        if (slot.waiting.contains(info.id)) {
          continue;
        }
        if (const auto expected = slot.expected.find(info.id); expected != slot.expected.end()) {
          // The tolerance scales with the range; for example, a span of 20000 allows 0.2.
          EXPECT_NEAR(value, expected->second, 1e-5 * span) << "the plug-in holds the user's value";
        }
        const auto &parameter =
            *slot.plugin->params()[2 + at].get_object_as<dsp::ProcessorParameter>();
        EXPECT_EQ(parameter.label(), info.name);
        // The host's base value must stay within `read_back_threshold` of the plug-in's value once
        // normalised through the host's range.
        EXPECT_NEAR(
            parameter.baseValue(), parameter.range().convertTo0To1(static_cast<float>(value)),
            read_back_threshold)
            << "the host shows the plug-in's value";
      }
    }
  }

  ClapWorkstation &test_;
  ClapTarget target_;
  // Indexed by track number; slots may be empty after `destroy`, or never filled when `track_at`
  // grew past them.
  std::vector<Track> tracks_;
};

TEST_F(ClapWorkstation, EverydaySessionsLoseNothingOnEveryPlugin) {
  // Returns ZamComp for ZamEQ2 sessions and ZamEQ2 for every other session, so the second plug-in
  // always differs from the session's own.
  const auto other = [](const Session &session) {
    return zam_clap(session.target().name == "ZamEQ2" ? "ZamComp" : "ZamEQ2");
  };
  const struct {
    const char *what;
    std::function<void(Session &)> steps;
  } sequences[] = {
      {"two instances of one file, one removed",
       [](Session &session) {
         session.load(0);
         session.load(1);
         // A large change on the second instance only, so the two instances of one file must hold
         // different values.
         session.change(1, 0.25f);
         session.prepare(0, 48000);
         session.prepare(1, 48000);
         session.destroy(0);
         // A tiny step while prepared, after the other instance is gone.
         session.change(1, 0.0005f);
         session.release(1);
         // Track 2 is created next to the emptied track 0 and then unloaded, while track 1 stays
         // loaded.
         session.load(2);
         session.unload(2);
         session.prepare(1, 44100);
         session.release(1);
       }},
      {"one plug-in, then another into the same host, and back",
       [&](Session &session) {
         session.load(0);
         session.change(0, 0.25f);
         // Another plug-in goes into the same instance, dropping the user's change; `load(0)`
         // later brings back the session's own plug-in.
         session.load(0, other(session));
         session.prepare(0, 48000);
         session.release(0);
         session.load(0);
         session.prepare(0, 48000);
         session.release(0);
       }},
      {"small and large changes while released and while prepared",
       [](Session &session) {
         session.load(0);
         // A tiny change while released waits until the preparation on the next line.
         session.change(0, 0.0005f);
         session.prepare(0, 48000);
         session.change(0, 0.0009f);
         session.change(0, 0.25f);
         session.release(0);
         session.change(0, 0.25f);
         session.change(0, 0.0009f);
         // A third rate, so the values must survive a rate the plug-in has not yet seen.
         session.prepare(0, 96000);
         session.release(0);
       }},
      {"saved, then restored into a new instance",
       [](Session &session) {
         session.load(0);
         session.change(0, 0.25f);
         session.change(0, 0.0005f);
         session.prepare(0, 48000);
         session.release(0);
         // Track 1 receives the restored state; it is then prepared at another rate.
         session.save_and_restore_into(0, 1);
         session.prepare(1, 44100);
         session.release(1);
       }},
      {"reconfigured while prepared, then released and prepared at another rate",
       [&](Session &session) {
         session.load(0);
         session.change(0, 0.25f);
         session.prepare(0, 48000);
         // The other plug-in's configuration is applied while track 0 is prepared at 48 kHz.
         session.reconfigure_while_prepared(0, other(session));
         session.release(0);
         // The change after reconfiguring applies to the new plug-in.
         session.change(0, 0.0005f);
         session.prepare(0, 96000);
         session.release(0);
       }},
  };
  std::vector<ClapTarget> targets{pass_through_clap()};
  for (const char *name :
       {"ZaMaximX2", "ZaMultiComp", "ZaMultiCompX2", "ZamAutoSat", "ZamComp", "ZamCompX2",
        "ZamDelay", "ZamDynamicEQ", "ZamEQ2", "ZamGEQ31", "ZamGate", "ZamGateX2", "ZamGrains",
        "ZamHeadX2", "ZamPhono", "ZamTube", "ZamVerb"}) {
    targets.push_back(zam_clap(name));
  }
  // Every target runs every sequence in a fresh Session, so no sequence inherits tracks from
  // another.
  for (const auto &target : targets) {
    for (const auto &sequence : sequences) {
      SCOPED_TRACE(target.name + ": " + sequence.what);
      Session session{*this, target};
      sequence.steps(session);
    }
  }

  // The fixture's own editor, while prepared and while released, and its state.
  Session session{*this, pass_through_clap()};
  session.load(0);
  session.prepare(0, 48000);
  // The editor hook is used once while prepared and once while released, and then again on the
  // restored instance.
  session.edit_in_plugin(0, 0.875);
  session.release(0);
  session.edit_in_plugin(0, 0.125);
  session.change(0, 0.0005f);
  // The restored instance must hold both the editor's value and the host's small change.
  session.save_and_restore_into(0, 1);
  session.prepare(1, 44100);
  session.edit_in_plugin(1, 0.625);
  session.release(1);
}

} // namespace
} // namespace movena::plugins
