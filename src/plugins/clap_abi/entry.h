// The entry structure a module exports under the symbol "clap_entry".
#pragma once

#include "version.h"

CLAP_ABI_BEGIN

typedef struct clap_plugin_entry {
  clap_version_t clap_version;

  // Called once after the module is loaded, with the module's path; must not run concurrently
  // with itself or with deinit.
  bool (*init)(const char *plugin_path);
  void (*deinit)(void);

  // Returns the factory with the given identifier, or null.
  const void *(*get_factory)(const char *factory_id);
} clap_plugin_entry_t;

CLAP_ABI_END
