#!/usr/bin/env bash
# The main job: sets up and builds what is missing, then scans a real installed plug-in with the
# Movena Plugin Scanner and prints the XML description it answers.
#   scripts/run.sh [FORMAT FILE ...]   (default: VST3 /usr/lib/vst3/ZamComp.vst3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh >&2
TARGETS="movena_plugin_scanner movena_scan" scripts/build.sh build >&2

(($#)) || set -- VST3 /usr/lib/vst3/ZamComp.vst3
exec build/bin/movena-scan "$@"
