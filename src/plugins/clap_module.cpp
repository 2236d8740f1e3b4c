#include "plugins/clap_module.h"

#include "utils/sanitizer_build.h"

#include <map>
#include <mutex>

namespace movena::plugins {

namespace {

// AddressSanitizer and ThreadSanitizer refuse modules loaded with RTLD_DEEPBIND.
QLibrary::LoadHints module_load_hints() {
  QLibrary::LoadHints hints = QLibrary::ResolveAllSymbolsHint;
  if constexpr (!utils::sanitizer_build) {
    hints |= QLibrary::DeepBindHint;
  }
  return hints;
}

std::mutex &entry_init_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Users of each acquired entry; guarded by entry_init_mutex.
std::map<const clap_plugin_entry *, int> &entry_users() {
  static std::map<const clap_plugin_entry *, int> users;
  return users;
}

} // namespace

bool load_library(QLibrary &library, const std::filesystem::path &path) {
  library.setFileName(QString::fromStdString(path.string()));
  library.setLoadHints(module_load_hints());
  return library.load();
}

const clap_plugin_entry *resolve_clap_entry(QLibrary &library) {
  return reinterpret_cast<const clap_plugin_entry *>(library.resolve("clap_entry"));
}

bool init_clap_entry(const clap_plugin_entry &entry, const char *plugin_path) {
  if (entry.init == nullptr) {
    return false;
  }
  const std::scoped_lock lock{entry_init_mutex()};
  return entry.init(plugin_path);
}

void deinit_clap_entry(const clap_plugin_entry &entry) {
  if (entry.deinit == nullptr) {
    return;
  }
  const std::scoped_lock lock{entry_init_mutex()};
  entry.deinit();
}

bool acquire_clap_entry(const clap_plugin_entry &entry, const char *plugin_path) {
  if (entry.init == nullptr) {
    return false;
  }
  const std::scoped_lock lock{entry_init_mutex()};
  auto &users = entry_users();
  if (const auto found = users.find(&entry); found != users.end()) {
    ++found->second;
    return true;
  }
  if (!entry.init(plugin_path)) {
    return false;
  }
  users.emplace(&entry, 1);
  return true;
}

void release_clap_entry(const clap_plugin_entry &entry) {
  const std::scoped_lock lock{entry_init_mutex()};
  auto &users = entry_users();
  const auto found = users.find(&entry);
  if (found == users.end() || --found->second > 0) {
    return;
  }
  users.erase(found);
  if (entry.deinit != nullptr) {
    entry.deinit();
  }
}

} // namespace movena::plugins
