// The CLAP version triple carried by entries, descriptors and hosts.
#pragma once

#include "abi_prelude.h"

CLAP_ABI_BEGIN

typedef struct clap_version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
} clap_version_t;

// The ABI revision these declarations describe.
#define CLAP_VERSION_MAJOR 1u
#define CLAP_VERSION_MINOR 2u
#define CLAP_VERSION_REVISION 7u

#ifdef __cplusplus
#define CLAP_VERSION_INIT                                                                          \
  { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION }
#else
#define CLAP_VERSION_INIT                                                                          \
  ((clap_version_t){CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION})
#endif

// Every 1.x release is binary compatible with every other; 0.x releases were drafts.
static inline bool clap_version_is_compatible(const clap_version_t v) {
  return v.major >= 1;
}

CLAP_ABI_END
