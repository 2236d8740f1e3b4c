// Capacities of the fixed text buffers inside CLAP structures, terminator included.
#pragma once
#include "abi_prelude.h"

CLAP_ABI_BEGIN

enum {
  CLAP_NAME_SIZE = 256,
  CLAP_PATH_SIZE = 1024,
};

CLAP_ABI_END
