// Common ground of our CLAP ABI declarations: C linkage and the fixed-width types.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CLAP_ABI_BEGIN extern "C" {
#define CLAP_ABI_END }
#else
#define CLAP_ABI_BEGIN
#define CLAP_ABI_END
#endif

// Exports a symbol from a plug-in module, whatever the module's default visibility.
#define CLAP_ABI_EXPORT __attribute__((visibility("default")))
