// POSIX-fd-support extension: file descriptors that the host watches for the plug-in.
#pragma once

#include "../host.h"
#include "../plugin.h"

CLAP_ABI_BEGIN

static const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

// The flags are single bits that combine with bitwise or, so READ | WRITE is 3, carried as
// clap_posix_fd_flags_t.
enum {
  CLAP_POSIX_FD_READ = 1 << 0,
  CLAP_POSIX_FD_WRITE = 1 << 1,
  CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
  void (*on_fd)(const clap_plugin_t *plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

// The host's table registers a descriptor, changes its flags and unregisters it, each reporting
// success as a bool.
typedef struct clap_host_posix_fd_support {
  bool (*register_fd)(const clap_host_t *host, int fd, clap_posix_fd_flags_t flags);
  bool (*modify_fd)(const clap_host_t *host, int fd, clap_posix_fd_flags_t flags);
  bool (*unregister_fd)(const clap_host_t *host, int fd);
} clap_host_posix_fd_support_t;

CLAP_ABI_END
