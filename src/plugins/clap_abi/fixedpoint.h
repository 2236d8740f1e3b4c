// Fixed-point musical and clock times used by transport events.
#pragma once

#include "abi_prelude.h"

CLAP_ABI_BEGIN

typedef int64_t clap_beattime;
typedef int64_t clap_sectime;

#define CLAP_BEATTIME_FACTOR (1LL << 31)
#define CLAP_SECTIME_FACTOR (1LL << 31)

CLAP_ABI_END
