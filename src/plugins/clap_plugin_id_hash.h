// The 32-bit unique id that a CLAP plug-in's id text maps to in plug-in descriptions.
#pragma once

#include <cstdint>
#include <string_view>

namespace movena::plugins {

/// h = h * 31 + byte over the id's bytes taken as signed chars, with 32-bit wrap-around.
std::int32_t clap_plugin_id_hash(std::string_view id);

} // namespace movena::plugins
