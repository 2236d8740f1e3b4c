// Identifiers of further extensions that the host asks plug-ins for; their structures are not
// declared here. Where a draft preceded the final identifier, plug-ins may answer either.
#pragma once

#include "../abi_prelude.h"

CLAP_ABI_BEGIN

static const char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
static const char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";
static const char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
static const char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] = "clap.remote-controls.draft/2";
static const char CLAP_EXT_RENDER[] = "clap.render";
static const char CLAP_EXT_TAIL[] = "clap.tail";
static const char CLAP_EXT_THREAD_POOL[] = "clap.thread-pool";
static const char CLAP_EXT_PROJECT_LOCATION[] = "clap.project-location/2";
static const char CLAP_EXT_GAIN_ADJUSTMENT_METERING[] = "clap.gain-adjustment-metering/0";
static const char CLAP_EXT_MINI_CURVE_DISPLAY[] = "clap.mini-curve-display/3";
static const char CLAP_EXT_WEBVIEW[] = "clap.webview/3";

CLAP_ABI_END
