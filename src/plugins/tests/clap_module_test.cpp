/*
 * Tests the layer that loads CLAP modules, using fixture libraries. load_library and
 * resolve_clap_entry wrap QLibrary, and init_clap_entry and deinit_clap_entry call the entry's
 * init and deinit without overlapping them across threads. ClapModuleHandle shares one loaded,
 * initialised module among all handles to the same file: the first open initialises it and the
 * last release deinitialises it. The serial_init fixture exports counters of overlapping inits and
 * of its initialised count, read here through dlopen and dlsym. A failed open reports a
 * ClapModuleError kind, and for load failures a reason naming the path.
 */
#include "plugins/clap_module.h"

#include "clap_fixtures.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <thread>
#include <utility>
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
  // The resolved entry's major version equals the one in the CLAP headers the test is built with.
  EXPECT_EQ(entry->clap_version.major, CLAP_VERSION_MAJOR);
}

TEST(LoadLibrary, FailsWithTheLoadersReason) {
  testing::TemporaryDirectory directory;
  const auto text_file = directory.file().getChildFile("x.clap");
  ASSERT_TRUE(text_file.replaceWithText("not a library"));
  // A file that is not a library and a file that does not exist both fail, and the loader's
  // message names the path.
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
  // The library loads but exports no entry, so null comes back.
  EXPECT_EQ(resolve_clap_entry(library), nullptr);
}

TEST(InitClapEntry, NeverRunsTwoInitsAtOnce) {
  const auto path = clap_fixture("serial_init").getFullPathName().toStdString();
  QLibrary library;
  ASSERT_TRUE(load_library(library, path));
  const auto *entry = resolve_clap_entry(library);
  ASSERT_NE(entry, nullptr);
  // The fixture's own count of init calls that began while another was running.
  const auto overlapping_inits =
      reinterpret_cast<int (*)()>(library.resolve("fixture_overlapping_inits"));
  ASSERT_NE(overlapping_inits, nullptr);

  // Four threads make five inits each at the same time; clearing the vector joins them before the
  // count is read.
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

// The serial_init module's counters, read through a handle of the test's own: a QLibrary of the
// test would be unmapped by the module's last unload.
struct SerialInitModule {
  // dlerror explains a failed dlopen in the failure message.
  SerialInitModule() {
    EXPECT_NE(handle, nullptr) << dlerror();
    overlapping_calls = reinterpret_cast<int (*)()>(dlsym(handle, "fixture_overlapping_inits"));
    initialised = reinterpret_cast<int (*)()>(dlsym(handle, "fixture_initialised_count"));
    EXPECT_TRUE(overlapping_calls != nullptr && initialised != nullptr);
  }
  ~SerialInitModule() {
    if (handle != nullptr) {
      dlclose(handle);
    }
  }
  const std::string path = clap_fixture("serial_init").getFullPathName().toStdString();
  // path is declared before handle, so it is set by the time dlopen runs.
  void *handle = dlopen(path.c_str(), RTLD_NOW);
  int (*overlapping_calls)() = nullptr;
  int (*initialised)() = nullptr;
};

TEST(ClapModuleHandle, InitialisesForTheFirstUserAndDeinitialisesAfterTheLast) {
  SerialInitModule module;
  ASSERT_NE(module.initialised, nullptr);
  // Tests compare against this baseline rather than against zero.
  const int before = module.initialised();
  // The same file reached through .. and ., so the handles must match on the file and not on the
  // string.
  const auto other_spelling = clap_fixture("serial_init").getParentDirectory().getFullPathName() +
                              "/../clap_fixtures/./serial_init.clap";

  ClapModuleError error;
  auto first = ClapModuleHandle::open(module.path, error);
  auto second = ClapModuleHandle::open(other_spelling.toStdString(), error);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.entry(), second.entry()) << "one module for both spellings of the file";
  EXPECT_EQ(module.initialised(), before + 1);

  // Releasing one handle does not deinitialise while another handle is still open.
  first.reset();
  EXPECT_FALSE(first);
  EXPECT_EQ(first.entry(), nullptr);
  EXPECT_EQ(module.initialised(), before + 1) << "the other user still needs it";
  // A move leaves the source empty, and resetting that empty handle changes nothing.
  ClapModuleHandle moved{std::move(second)};
  EXPECT_FALSE(second);
  second.reset();
  EXPECT_EQ(module.initialised(), before + 1) << "an empty handle lets go of nothing";
  // Assigning an empty handle releases the last user, and the module is deinitialised.
  moved = ClapModuleHandle{};
  EXPECT_EQ(module.initialised(), before);

  // The last user gone, the next one initialises it again.
  auto again = ClapModuleHandle::open(module.path, error);
  EXPECT_EQ(module.initialised(), before + 1);
}

TEST(ClapModuleHandle, TellsWhyAModuleCouldNotBeOpened) {
  using Kind = ClapModuleError::Kind;
  const struct {
    const char *fixture;
    Kind kind;
  } cases[] = {
      {"missing", Kind::LoadFailed},
      {"no_entry", Kind::NoEntry},
      {"init_fails", Kind::InitFailed},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.fixture);
    const auto path = clap_fixture(row.fixture).getFullPathName().toStdString();
    // Each fixture is opened twice to show that a failed open leaves nothing behind that would
    // change the next attempt's error.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The error starts as LoadFailed with "unset", so the NoEntry and InitFailed rows show that
      // open overwrites it.
      ClapModuleError error{Kind::LoadFailed, "unset"};
      const auto handle = ClapModuleHandle::open(path, error);
      EXPECT_FALSE(handle);
      EXPECT_EQ(error.kind, row.kind) << "attempt " << attempt;
      EXPECT_EQ(error.reason.contains(QString::fromStdString(path)), row.kind == Kind::LoadFailed)
          << error.reason.toStdString();
    }
  }
}

TEST(ClapModuleHandle, NeverOverlapsInitsAndDeinitsOfInstancesAndScans) {
  SerialInitModule module;
  ASSERT_NE(module.initialised, nullptr);
  const int before = module.initialised();
  const int overlaps_before = module.overlapping_calls();
  // A scan's init and deinit go to the entry that the handles share.
  ClapModuleError error;
  // This handle keeps a user, so the threads' handles come and go without the module being
  // deinitialised, and its entry is the one the scan thread calls directly.
  ClapModuleHandle keeping_it_loaded = ClapModuleHandle::open(module.path, error);
  const auto *scan_entry = keeping_it_loaded.entry();
  ASSERT_NE(scan_entry, nullptr);
  {
    // The vector is destroyed at the end of the block, which joins all three threads before the
    // checks.
    std::vector<std::jthread> threads;
    for (int instance = 0; instance < 2; ++instance) {
      threads.emplace_back([&] {
        for (int i = 0; i < 5; ++i) {
          ClapModuleError thread_error;
          // The temporary handle opens and releases the module within a single statement.
          EXPECT_TRUE(ClapModuleHandle::open(module.path, thread_error));
        }
      });
    }
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(init_clap_entry(*scan_entry, module.path.c_str()));
        deinit_clap_entry(*scan_entry);
      }
    });
  }
  // Releasing the last handle brings the initialised count back to the baseline.
  keeping_it_loaded.reset();
  EXPECT_EQ(module.overlapping_calls(), overlaps_before);
  EXPECT_EQ(module.initialised(), before);
}

TEST(InitClapEntry, AMissingInitFails) {
  // The entry's init pointer is null, and the call fails instead of calling through it.
  const clap_plugin_entry entry{CLAP_VERSION_INIT, nullptr, nullptr, nullptr};
  EXPECT_FALSE(init_clap_entry(entry, "/nowhere/x.clap"));
}

} // namespace
} // namespace movena::plugins
