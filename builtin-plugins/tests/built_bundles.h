#pragma once
// The plug-ins of the settings table whose bundles this build made.
#include "builtin_plugin_settings.h"
#include "support/without_display.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace movena::builtin::testing {

inline std::vector<PluginSettings> built_bundles() {
  std::vector<PluginSettings> built;
  for (const auto &settings : builtin_plugin_settings) {
    if (!settings.bundle_file.empty()) {
      built.push_back(settings);
    }
  }
  return built;
}

// The built bundles whose settings satisfy `keep`.
template <typename Predicate>
std::vector<PluginSettings> built_bundles_where(Predicate keep) {
  auto built = built_bundles();
  built.erase(
      std::remove_if(built.begin(), built.end(), [&](const auto &s) { return !keep(s); }),
      built.end());
  return built;
}

// "<Name>.vst3", the folder a host is given: three levels above the module file.
inline std::filesystem::path bundle_directory(const PluginSettings &settings) {
  return std::filesystem::path(std::string(settings.bundle_file))
      .parent_path()
      .parent_path()
      .parent_path();
}

inline std::string test_name(const PluginSettings &settings) {
  return std::string(settings.folder);
}

} // namespace movena::builtin::testing

namespace movena::builtin {
inline void PrintTo(const PluginSettings &settings, std::ostream *out) {
  *out << settings.folder;
}
} // namespace movena::builtin
