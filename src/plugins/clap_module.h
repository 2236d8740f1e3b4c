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

/// Initialises the entry for its module's first user; later users share that initialisation.
/// False when init fails, and the entry then has no user.
bool acquire_clap_entry(const clap_plugin_entry &entry, const char *plugin_path);

/// Lets go of one user of an acquired entry; the last one de-initialises it.
void release_clap_entry(const clap_plugin_entry &entry);

} // namespace movena::plugins
