#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev lld libgtest-dev libgmock-dev
          libbenchmark-dev zlib1g-dev libicu-dev libsqlite3-dev libcurl4-openssl-dev libspeechd-dev
          pkg-config
          qt6-base-dev qt6-translations-l10n fonts-noto-cjk xvfb xauth dbus x11-utils
          matchbox-window-manager
          xdotool at-spi2-core python3-pyatspi
          libcanberra-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${missing[@]}"
fi
