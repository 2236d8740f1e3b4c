// Feature texts of plug-in descriptors that the host interprets.
#pragma once

#include "abi_prelude.h"

CLAP_ABI_BEGIN

static const char CLAP_PLUGIN_FEATURE_INSTRUMENT[] = "instrument";

CLAP_ABI_END
