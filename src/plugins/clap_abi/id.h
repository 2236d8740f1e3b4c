// Identifiers of parameters, ports and timers.
#pragma once

#include "abi_prelude.h"

CLAP_ABI_BEGIN

typedef uint32_t clap_id;

static const clap_id CLAP_INVALID_ID = UINT32_MAX;

CLAP_ABI_END
