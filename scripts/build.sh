#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> [cmake options...]
# TARGETS (space-separated) limits the build to those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
# On a miss ccache reads the headers from the compiler's dependency file rather than running the
# preprocessor a second time.
export CCACHE_BASEDIR="$root" CCACHE_SLOPPINESS=time_macros CCACHE_DEPEND=1
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$root/$dir" -j "${JOBS:-$(nproc)}" ${TARGETS:+--target $TARGETS}
