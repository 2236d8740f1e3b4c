#!/usr/bin/env bash
# The main job: installs what is missing, configures and builds the scanner and its client (quick
# when they are up to date), then scans a real installed plug-in with the Movena Plugin Scanner
# and prints the XML description it answers.
#   scripts/run.sh [FORMAT FILE ...]   (default: CLAP /usr/lib/clap/ZamComp.clap)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh >&2
TARGETS="movena_plugin_scanner movena_scan" scripts/build.sh build >&2

(($#)) || set -- CLAP /usr/lib/clap/ZamComp.clap
exec build/bin/movena-scan "$@"
