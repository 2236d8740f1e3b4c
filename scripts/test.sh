#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test: the formatting check,
# a configure of each build option, the full build and its tests, then the libraries, the scanner
# and their tests again under AddressSanitizer + UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh
scripts/check-format.sh
echo "== Build options (configure only)"
for option in MOVENA_BUILD_PLUGINS MOVENA_BUILD_BENCHMARKS; do
  cmake -S "$root" -B "$root/build-options/$option" -G Ninja -D$option=OFF >/dev/null
done
# Line tables only (-g1): backtraces keep their files and lines, and the build takes a quarter
# less time than with full debug information.
line_tables=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
scripts/build.sh build "${line_tables[@]}"

status=0
echo "== Tests"
(cd build && ctest --output-on-failure -j "$(nproc)") || status=1
echo "== Libraries, scanner and their tests under AddressSanitizer + UBSan"
scripts/sanitizer-test.sh || status=1
exit $status
