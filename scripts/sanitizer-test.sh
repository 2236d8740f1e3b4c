#!/usr/bin/env bash
# Builds build-asan (the libraries, the scanner and their tests with AddressSanitizer + UBSan) and
# runs its tests: sanitizer-test.sh [ctest arguments...], for example -L unit or -R ClapPlugin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/build.sh" build-asan -DMOVENA_SANITIZE=ON
cd "$root/build-asan"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:suppressions=$root/tests/sanitizer/ubsan.supp"
exec ctest --output-on-failure -j "$(nproc)" "$@"
