// A plug-in's descriptor and the plug-in instance's function table.
#pragma once

#include "process.h"
#include "version.h"

CLAP_ABI_BEGIN

typedef struct clap_plugin_descriptor {
  clap_version_t clap_version;

  const char *id;
  const char *name;
  const char *vendor;
  const char *url;
  const char *manual_url;
  const char *support_url;
  const char *version;
  const char *description;

  // Null-terminated array of feature texts, for example "instrument" or "audio-effect".
  const char *const *features;
} clap_plugin_descriptor_t;

// Each function takes the plug-in itself as its first argument, because a C function table has no
// implicit object.
typedef struct clap_plugin {
  const clap_plugin_descriptor_t *desc;
  void *plugin_data;

  bool (*init)(const struct clap_plugin *plugin);
  void (*destroy)(const struct clap_plugin *plugin);

  // Besides the sample rate, activation receives the smallest and largest frame counts of the
  // blocks to come.
  bool (*activate)(
      const struct clap_plugin *plugin, double sample_rate, uint32_t min_frames_count,
      uint32_t max_frames_count);
  void (*deactivate)(const struct clap_plugin *plugin);

  bool (*start_processing)(const struct clap_plugin *plugin);
  void (*stop_processing)(const struct clap_plugin *plugin);
  void (*reset)(const struct clap_plugin *plugin);
  // The result is one of the CLAP_PROCESS_ status values from process.h.
  clap_process_status (*process)(const struct clap_plugin *plugin, const clap_process_t *process);

  // Looks up an extension table by its identifier text, such as CLAP_EXT_LATENCY; the caller casts
  // the returned pointer to that extension's type.
  const void *(*get_extension)(const struct clap_plugin *plugin, const char *id);
  void (*on_main_thread)(const struct clap_plugin *plugin);
} clap_plugin_t;

CLAP_ABI_END
