// The CLAP host as a workstation uses it on the system's real plug-ins and the fixture modules:
// instances sharing a file, one plug-in after another in one host, and changes of every size.
// Each check reads what the plug-in itself holds.
#include <QCoreApplication>

#include "plugins/clap_plugin.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_thread_flags.h"

#include "clap_workstation_rig.h"
#include "support/capturing_logger.h"

#include <gtest/gtest.h>

#include <cstring>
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

class ClapWorkstation : public ::testing::Test {
protected:
  void SetUp() override {
    previous_ = set_host_misbehaviour_terminator([] { ADD_FAILURE() << "host misbehaviour"; });
    set_main_thread_flag(true);
  }
  void TearDown() override {
    set_main_thread_flag(false);
    set_host_misbehaviour_terminator(previous_);
    EXPECT_TRUE(logger_->messages().empty()) << logger_->messages().front();
  }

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

  static void run(ClapPlugin &plugin, int blocks) {
    plugin.prepare_for_processing(nullptr, 48000, workstation_block);
    EXPECT_TRUE(testing::audible(process_sine(plugin, blocks, workstation_block).back()));
    plugin.release_resources();
  }

  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  test::ScopedCapturingLogger logger_{utils::LogLevel::Warn};
  dsp::PortRegistry ports_;
  dsp::ParameterRegistry params_;
  HostMisbehaviourTerminator previous_ = nullptr;
};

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
  for (const auto &target : {pass_through_clap(), zam_clap("ZamComp")}) {
    for (const auto &row : removals) {
      SCOPED_TRACE(target.name + ", the other " + row.what);
      auto kept = make_plugin("kept");
      auto other = make_plugin("other");
      ASSERT_TRUE(target.load_into(*kept));
      ASSERT_TRUE(target.load_into(*other));
      kept->prepare_for_processing(nullptr, 48000, workstation_block);
      EXPECT_TRUE(testing::audible(process_sine(*kept, 4, workstation_block).back()));

      switch (row.removal) {
      case Removal::Destroy:
        other.reset();
        break;
      case Removal::Unload:
        other->unload_plugin();
        break;
      case Removal::Reload:
        ASSERT_TRUE(target.load_into(*other, false));
        break;
      }
      EXPECT_TRUE(testing::module_mapped(target.path));
      EXPECT_TRUE(testing::audible(process_sine(*kept, 8, workstation_block).back()));
      kept->release_resources();
      kept->prepare_for_processing(nullptr, 44100, workstation_block);
      EXPECT_TRUE(testing::audible(process_sine(*kept, 4, workstation_block).back()));
      kept->release_resources();

      kept.reset();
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
    std::vector<dsp::ParameterRegistry::UuidType> first_ids;
    for (const auto &reference : plugin->params()) {
      first_ids.push_back(reference.id());
    }
    ASSERT_TRUE(zam_clap(row.second).load_into(*plugin));

    auto &proxy = *plugin->proxy();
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
      const bool kept = index + 2 < first_ids.size() && first_ids[index + 2] == reference.id();
      EXPECT_EQ(kept, row.same_objects);
    }

    // Nothing touched: the plug-in keeps every value of its own through processing.
    run(*plugin, 8);
    for (std::uint32_t index = 0; index < proxy.params_count(); ++index) {
      clap_param_info info{};
      double value = 0;
      ASSERT_TRUE(proxy.params_get_info(index, info));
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
    auto *frequency = parameter(*plugin, "Frequency 1");
    ASSERT_NE(frequency, nullptr);
    ASSERT_EQ(own_value(*plugin, "Frequency 1"), 500.0);
    // A first cycle, as after a load, before the change.
    run(*plugin, 2);
    const auto set = [&] {
      if (row.when != When::Untouched) {
        frequency->setBaseValue(frequency->range().convertTo0To1(static_cast<float>(row.hertz)));
      }
    };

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
    EXPECT_NEAR(*own_value(*plugin, "Frequency 1"), row.hertz, 0.01);

    // A new preparation at another rate keeps it; so does the next load's read-back.
    plugin->prepare_for_processing(nullptr, 44100, workstation_block);
    process_sine(*plugin, 2, workstation_block);
    plugin->release_resources();
    EXPECT_NEAR(*own_value(*plugin, "Frequency 1"), row.hertz, 0.01);
    EXPECT_NEAR(frequency->range().convertFrom0To1(frequency->baseValue()), row.hertz, 0.01);
  }
}

} // namespace
} // namespace movena::plugins
