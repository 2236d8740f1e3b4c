// Our declarations of the CLAP plug-in ABI (version 1.2.7), written from the ABI's definition.
// Everything a host needs: entry, factory, plug-in, host, processing, streams and the extensions.
#pragma once

#include "entry.h"
#include "events.h"
#include "host.h"
#include "plugin.h"
#include "plugin_factory.h"
#include "plugin_features.h"
#include "process.h"
#include "stream.h"
#include "version.h"

#include "ext/audio_ports.h"
#include "ext/gui.h"
#include "ext/latency.h"
#include "ext/log.h"
#include "ext/note_ports.h"
#include "ext/other_extension_ids.h"
#include "ext/params.h"
#include "ext/posix_fd_support.h"
#include "ext/state.h"
#include "ext/thread_check.h"
#include "ext/timer_support.h"
