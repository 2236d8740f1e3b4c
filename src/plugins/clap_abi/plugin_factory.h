// The factory that lists a module's plug-ins and creates them.
#pragma once

#include "host.h"
#include "plugin.h"

CLAP_ABI_BEGIN

static const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

typedef struct clap_plugin_factory {
  uint32_t (*get_plugin_count)(const struct clap_plugin_factory *factory);

  // Null when the index is out of range.
  const clap_plugin_descriptor_t *(*get_plugin_descriptor)(
      const struct clap_plugin_factory *factory, uint32_t index);

  // Null when the id is unknown or creation fails.
  const clap_plugin_t *(*create_plugin)(
      const struct clap_plugin_factory *factory, const clap_host_t *host, const char *plugin_id);
} clap_plugin_factory_t;

CLAP_ABI_END
