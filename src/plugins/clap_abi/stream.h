// Byte streams through which plug-ins save and load their state.
#pragma once

#include "abi_prelude.h"

CLAP_ABI_BEGIN

typedef struct clap_istream {
  void *ctx;
  // Returns the number of bytes read, 0 at the end, or a negative value on error.
  int64_t (*read)(const struct clap_istream *stream, void *buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
  void *ctx;
  // Returns the number of bytes written, or a negative value on error.
  int64_t (*write)(const struct clap_ostream *stream, const void *buffer, uint64_t size);
} clap_ostream_t;

CLAP_ABI_END
