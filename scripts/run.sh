#!/usr/bin/env bash
# The main job: scans a real installed plug-in with the Movena Plugin Scanner.
set -euo pipefail
echo "The Movena Plugin Scanner is not built yet: there is nothing to run."
