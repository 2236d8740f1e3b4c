#pragma once
// The architecture's class section: the plug-in's own mydsp, chosen by the build.
#include MOVENA_PLUGIN_DSP_HEADER

using MOVENA_PLUGIN_NAMESPACE::mydsp;
