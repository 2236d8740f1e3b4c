// Timer-support extension: periodic main-thread callbacks run by the host.
#pragma once

#include "../host.h"
#include "../id.h"
#include "../plugin.h"

CLAP_ABI_BEGIN

static const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

typedef struct clap_plugin_timer_support {
  void (*on_timer)(const clap_plugin_t *plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support {
  // register_timer returns the new timer's id through timer_id. on_timer receives that id, and
  // unregister_timer takes the same id.
  bool (*register_timer)(const clap_host_t *host, uint32_t period_ms, clap_id *timer_id);
  bool (*unregister_timer)(const clap_host_t *host, clap_id timer_id);
} clap_host_timer_support_t;

CLAP_ABI_END
