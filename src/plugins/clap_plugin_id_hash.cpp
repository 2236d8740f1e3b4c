#include "plugins/clap_plugin_id_hash.h"

namespace movena::plugins {

std::int32_t clap_plugin_id_hash(std::string_view id) {
  // Unsigned arithmetic gives the two's-complement wrap-around without overflow.
  std::uint32_t hash = 0;
  for (const char c : id) {
    hash = hash * 31u +
           static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  }
  return static_cast<std::int32_t>(hash);
}

} // namespace movena::plugins
