#include "plugins/clap_module.h"

#include "clap_fixtures.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

using testing::clap_fixture;

TEST(LoadLibrary, LoadsAModuleAndResolvesItsEntry) {
  QLibrary library;
  ASSERT_TRUE(load_library(library, clap_fixture("three_plugins").getFullPathName().toStdString()));
  EXPECT_TRUE(library.isLoaded());
  const auto *entry = resolve_clap_entry(library);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->clap_version.major, CLAP_VERSION_MAJOR);
}

TEST(LoadLibrary, FailsWithTheLoadersReason) {
  testing::TemporaryDirectory directory;
  const auto text_file = directory.file().getChildFile("x.clap");
  ASSERT_TRUE(text_file.replaceWithText("not a library"));
  for (const auto &file : {text_file, directory.file().getChildFile("missing.clap")}) {
    QLibrary library;
    EXPECT_FALSE(load_library(library, file.getFullPathName().toStdString()));
    EXPECT_TRUE(library.errorString().contains(
        QString::fromStdString(file.getFullPathName().toStdString())))
        << library.errorString().toStdString();
  }
}

TEST(ResolveClapEntry, IsNullForAModuleWithoutEntry) {
  QLibrary library;
  ASSERT_TRUE(load_library(library, clap_fixture("no_entry").getFullPathName().toStdString()));
  EXPECT_EQ(resolve_clap_entry(library), nullptr);
}

TEST(InitClapEntry, NeverRunsTwoInitsAtOnce) {
  const auto path = clap_fixture("serial_init").getFullPathName().toStdString();
  QLibrary library;
  ASSERT_TRUE(load_library(library, path));
  const auto *entry = resolve_clap_entry(library);
  ASSERT_NE(entry, nullptr);
  const auto overlapping_inits =
      reinterpret_cast<int (*)()>(library.resolve("fixture_overlapping_inits"));
  ASSERT_NE(overlapping_inits, nullptr);

  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(init_clap_entry(*entry, path.c_str()));
      }
    });
  }
  threads.clear();

  EXPECT_EQ(overlapping_inits(), 0);
}

// The serial_init module with its counters.
struct SerialInitModule {
  SerialInitModule() {
    EXPECT_TRUE(load_library(library, path));
    entry = resolve_clap_entry(library);
    overlapping_calls = reinterpret_cast<int (*)()>(library.resolve("fixture_overlapping_inits"));
    initialised = reinterpret_cast<int (*)()>(library.resolve("fixture_initialised_count"));
    EXPECT_TRUE(entry != nullptr && overlapping_calls != nullptr && initialised != nullptr);
  }
  const std::string path = clap_fixture("serial_init").getFullPathName().toStdString();
  QLibrary library;
  const clap_plugin_entry *entry = nullptr;
  int (*overlapping_calls)() = nullptr;
  int (*initialised)() = nullptr;
};

TEST(AcquireClapEntry, InitialisesForTheFirstUserAndDeinitialisesAfterTheLast) {
  SerialInitModule module;
  ASSERT_NE(module.entry, nullptr);
  const int before = module.initialised();

  ASSERT_TRUE(acquire_clap_entry(*module.entry, module.path.c_str()));
  ASSERT_TRUE(acquire_clap_entry(*module.entry, module.path.c_str()));
  EXPECT_EQ(module.initialised(), before + 1);
  release_clap_entry(*module.entry);
  EXPECT_EQ(module.initialised(), before + 1) << "the other user still needs it";
  release_clap_entry(*module.entry);
  EXPECT_EQ(module.initialised(), before);
  release_clap_entry(*module.entry);
  EXPECT_EQ(module.initialised(), before) << "a release without user does nothing";
}

TEST(AcquireClapEntry, NeverOverlapsInitsAndDeinitsOfInstancesAndScans) {
  SerialInitModule module;
  ASSERT_NE(module.entry, nullptr);
  const int before = module.initialised();
  const int overlaps_before = module.overlapping_calls();
  {
    std::vector<std::jthread> threads;
    for (int instance = 0; instance < 2; ++instance) {
      threads.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
          EXPECT_TRUE(acquire_clap_entry(*module.entry, module.path.c_str()));
          release_clap_entry(*module.entry);
        }
      });
    }
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(init_clap_entry(*module.entry, module.path.c_str()));
        deinit_clap_entry(*module.entry);
      }
    });
  }
  EXPECT_EQ(module.overlapping_calls(), overlaps_before);
  EXPECT_EQ(module.initialised(), before);
}

TEST(InitClapEntry, AMissingInitFails) {
  const clap_plugin_entry entry{CLAP_VERSION_INIT, nullptr, nullptr, nullptr};
  EXPECT_FALSE(init_clap_entry(entry, "/nowhere/x.clap"));
}

} // namespace
} // namespace movena::plugins
