// Drives ClapPlugin instances as the workstation does: real modules by path and id hash, blocks on
// an audio thread, and what the output ports hold after their own blocks.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QCoreApplication>

#include "plugins/clap_plugin.h"
#include "plugins/clap_plugin_id_hash.h"
#include "plugins/clap_thread_flags.h"
#include "plugins/plugin_configuration.h"
#include "plugins/plugin_descriptor.h"

#include "clap_fixtures.h"
#include "sine_blocks.h"
#include "support/capturing_logger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace movena::plugins::testing {

/// A plug-in to load: its module and the hash of its id.
struct ClapTarget {
  std::string name;
  std::filesystem::path path;
  std::int64_t unique_id;

  bool load_into(ClapPlugin &plugin, bool generate = true) const {
    return plugin.load_plugin(path, unique_id, generate);
  }

  /// A configuration that names this plug-in, as the workstation gives it.
  std::unique_ptr<PluginConfiguration> configuration() const {
    auto descriptor = std::make_unique<PluginDescriptor>();
    descriptor->path_or_id_ = path;
    descriptor->unique_id_ = unique_id;
    auto made = std::make_unique<PluginConfiguration>();
    made->set_descriptor(std::move(descriptor));
    return made;
  }
};

inline ClapTarget zam_clap(const std::string &name) {
  return {
      name,
      system_clap_directory()
          .getChildFile(juce::String{name} + ".clap")
          .getFullPathName()
          .toStdString(),
      clap_plugin_id_hash("com.zamaudio." + name)};
}

inline ClapTarget fixture_clap(const char *module, const char *id) {
  return {module, clap_fixture(module).getFullPathName().toStdString(), clap_plugin_id_hash(id)};
}

inline ClapTarget pass_through_clap() {
  return fixture_clap("pass_through", "org.movena.fixture.pass-through");
}

/// A test on the main thread over real registries: a Qt application for the host's services, a
/// host misbehaviour fails the test, and so does any warning logged.
class ClapMainThreadTest : public ::testing::Test {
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

  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  test::ScopedCapturingLogger logger_{utils::LogLevel::Warn};
  dsp::PortRegistry ports_;
  dsp::ParameterRegistry params_;
  HostMisbehaviourTerminator previous_ = nullptr;
};

/// Whether a module file is mapped into this process.
inline bool module_mapped(const std::filesystem::path &path) {
  std::ifstream maps{"/proc/self/maps"};
  const auto name = std::filesystem::canonical(path).string();
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(name)) {
      return true;
    }
  }
  return false;
}

} // namespace movena::plugins::testing
