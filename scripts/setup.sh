#!/usr/bin/env bash
# Installs every Debian package the build, the tests and their fixtures need (skipping what is there).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang-format git
  juce-modules-source faust ladspa-sdk
  qt6-base-dev qt6-declarative-dev qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev libabsl-dev
  zam-plugins xvfb
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
