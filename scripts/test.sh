#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# the formatting check, the full build, then the library tests again under AddressSanitizer + UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/setup.sh
scripts/check-format.sh
scripts/build.sh build
scripts/build.sh build-asan -DMOVENA_SANITIZE=ON

status=0
echo "== Tests"
(cd build && ctest --output-on-failure -j "$(nproc)") || status=1
echo "== Library tests under AddressSanitizer + UBSan"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$(nproc)") || status=1
exit $status
