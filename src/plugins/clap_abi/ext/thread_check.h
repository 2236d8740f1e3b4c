// Thread-check extension: lets a plug-in ask which thread it is called on.
#pragma once

#include "../host.h"

CLAP_ABI_BEGIN

static const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

typedef struct clap_host_thread_check {
  bool (*is_main_thread)(const clap_host_t *host);
  bool (*is_audio_thread)(const clap_host_t *host);
} clap_host_thread_check_t;

CLAP_ABI_END
