// The parameters a CLAP plug-in declares, read and checked before parameters are made for them.
#pragma once

#include "plugins/clap_plugin_proxy.h"

#include <vector>

namespace movena::plugins {

/// Every parameter description the plug-in gives, in its order. A refused description, one with
/// the invalid id, and one whose id an earlier parameter has already taken are left out, each with
/// a warning. Empty without a complete parameters extension.
std::vector<clap_param_info> read_clap_param_infos(ClapPluginProxy &proxy);

} // namespace movena::plugins
