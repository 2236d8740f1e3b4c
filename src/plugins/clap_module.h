// Loading a CLAP module and initialising its entry, shared by the CLAP format and the CLAP host.
#pragma once

#include "plugins/clap_abi/entry.h"

#include <QLibrary>

#include <filesystem>

namespace movena::plugins {

/// Loads the module at `path` into `library`, resolving all symbols now and binding the module's
/// references to its own symbols first. On failure `library.errorString()` tells why.
bool load_library(QLibrary &library, const std::filesystem::path &path);

/// The module's exported "clap_entry", or null.
const clap_plugin_entry *resolve_clap_entry(QLibrary &library);

/// Calls the entry's init with the module's path. Entry initialisation is serialised process-wide,
/// since CLAP forbids concurrent calls into an entry's init; a missing init counts as a failure.
bool init_clap_entry(const clap_plugin_entry &entry, const char *plugin_path);

/// Calls the entry's deinit, if it has one, under the same lock as init_clap_entry.
void deinit_clap_entry(const clap_plugin_entry &entry);

/// Why a module could not be opened, with the loader's reason for a module that did not load.
struct ClapModuleError {
  enum class Kind { LoadFailed, NoEntry, InitFailed };
  Kind kind = Kind::LoadFailed;
  QString reason;
};

/// One user's hold on a CLAP module. A file is loaded once for the whole process and its entry
/// initialised for the first user; the last user to let go de-initialises the entry and unloads
/// the file. Every user of one file must hold it through these handles: a second QLibrary on the
/// file unmaps it for all at its first unload.
class ClapModuleHandle {
public:
  ClapModuleHandle() = default;
  ClapModuleHandle(ClapModuleHandle &&other) noexcept;
  ClapModuleHandle &operator=(ClapModuleHandle &&other) noexcept;
  ClapModuleHandle(const ClapModuleHandle &) = delete;
  ClapModuleHandle &operator=(const ClapModuleHandle &) = delete;
  ~ClapModuleHandle();

  /// Loads the module at `path` (or joins its users), resolves "clap_entry" and initialises it
  /// with the path for the first user. An empty handle, with `error` filled, when any step fails.
  static ClapModuleHandle open(const std::filesystem::path &path, ClapModuleError &error);

  /// The module's initialised entry, or null for an empty handle.
  const clap_plugin_entry *entry() const noexcept;
  explicit operator bool() const noexcept { return module_ != nullptr; }
  /// Lets go of the module; the handle is empty afterwards.
  void reset() noexcept;

  struct Module;

private:
  explicit ClapModuleHandle(Module *module) noexcept : module_{module} {}

  Module *module_ = nullptr;
};

} // namespace movena::plugins
