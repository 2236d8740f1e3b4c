/*
 * Loads CLAP modules and shares one loaded module among all handles opened on the same file. A
 * table keyed by resolved path holds each module with a count of its users. open() loads the
 * library, resolves clap_entry and calls init for the first user; reset() calls deinit and unloads
 * when the last user goes. One mutex guards the table and every init and deinit call, so no two of
 * these calls run at once.
 */
#include "plugins/clap_module.h"

#include "utils/sanitizer_build.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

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

// The loaded modules by file; guarded by entry_init_mutex.
std::map<std::string, std::unique_ptr<ClapModuleHandle::Module>> &loaded_modules() {
  static std::map<std::string, std::unique_ptr<ClapModuleHandle::Module>> modules;
  return modules;
}

// Two paths of one file name one module.
std::string module_key(const std::filesystem::path &path) {
  std::error_code error;
  // weakly_canonical resolves links and ".." in the part of the path that exists; on error the
  // lexically normal form is used, so a/b/../x.clap and a/x.clap still match.
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return (error ? path.lexically_normal() : canonical).string();
}

} // namespace

bool load_library(QLibrary &library, const std::filesystem::path &path) {
  library.setFileName(QString::fromStdString(path.string()));
  library.setLoadHints(module_load_hints());
  return library.load();
}

const clap_plugin_entry *resolve_clap_entry(QLibrary &library) {
  // Null when the library exports no clap_entry symbol.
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

struct ClapModuleHandle::Module {
  std::string key;
  QLibrary library;
  const clap_plugin_entry *entry = nullptr;
  int users = 0;
};

ClapModuleHandle::ClapModuleHandle(ClapModuleHandle &&other) noexcept
    : module_{std::exchange(other.module_, nullptr)} {}

ClapModuleHandle &ClapModuleHandle::operator=(ClapModuleHandle &&other) noexcept {
  // The handle's own module is released first; the source is left empty so that its destructor
  // releases nothing.
  if (this != &other) {
    reset();
    module_ = std::exchange(other.module_, nullptr);
  }
  return *this;
}

ClapModuleHandle::~ClapModuleHandle() {
  reset();
}

ClapModuleHandle ClapModuleHandle::open(const std::filesystem::path &path, ClapModuleError &error) {
  // The lock covers the lookup, the load and init, so two threads opening one file make one
  // module. init is called directly, not through init_clap_entry, which would lock this same
  // non-recursive mutex again.
  const std::scoped_lock lock{entry_init_mutex()};
  auto &modules = loaded_modules();
  auto key = module_key(path);
  if (const auto found = modules.find(key); found != modules.end()) {
    ++found->second->users;
    return ClapModuleHandle{found->second.get()};
  }
  auto module = std::make_unique<Module>();
  module->key = std::move(key);
  if (!load_library(module->library, path)) {
    // On any failure the module never enters the table and is destroyed when this function
    // returns.
    error = {ClapModuleError::Kind::LoadFailed, module->library.errorString()};
    return {};
  }
  module->entry = resolve_clap_entry(module->library);
  if (module->entry == nullptr) {
    error = {ClapModuleError::Kind::NoEntry, {}};
    module->library.unload();
    return {};
  }
  if (module->entry->init == nullptr || !module->entry->init(path.c_str())) {
    error = {ClapModuleError::Kind::InitFailed, {}};
    module->library.unload();
    return {};
  }
  module->users = 1;
  auto *opened = module.get();
  // The table owns the module; handles keep a raw pointer, which stays valid while users is above
  // zero.
  modules.emplace(opened->key, std::move(module));
  return ClapModuleHandle{opened};
}

const clap_plugin_entry *ClapModuleHandle::entry() const noexcept {
  return module_ != nullptr ? module_->entry : nullptr;
}

void ClapModuleHandle::reset() noexcept {
  if (module_ == nullptr) {
    return;
  }
  const std::scoped_lock lock{entry_init_mutex()};
  auto *module = std::exchange(module_, nullptr);
  // Other handles still use the module.
  if (--module->users > 0) {
    return;
  }
  if (module->entry->deinit != nullptr) {
    module->entry->deinit();
  }
  module->library.unload();
  // Erasing destroys the Module that module points to, so this step comes last.
  loaded_modules().erase(module->key);
}

} // namespace movena::plugins
