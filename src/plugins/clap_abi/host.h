// The host's side of the ABI, handed to the factory when a plug-in is created.
#pragma once

#include "version.h"

CLAP_ABI_BEGIN

typedef struct clap_host {
  clap_version_t clap_version;
  void *host_data;

  const char *name;
  const char *vendor;
  const char *url;
  const char *version;

  const void *(*get_extension)(const struct clap_host *host, const char *extension_id);

  void (*request_restart)(const struct clap_host *host);
  void (*request_process)(const struct clap_host *host);
  // Asks the host to call the plug-in's on_main_thread.
  void (*request_callback)(const struct clap_host *host);
} clap_host_t;

CLAP_ABI_END
