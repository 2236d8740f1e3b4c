// Latency extension: the plug-in's processing latency in samples.
#pragma once

#include "../host.h"
#include "../plugin.h"

CLAP_ABI_BEGIN

static const char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency {
  uint32_t (*get)(const clap_plugin_t *plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency {
  void (*changed)(const clap_host_t *host);
} clap_host_latency_t;

CLAP_ABI_END
