#!/usr/bin/env bash
# Installs what is needed and builds the release tree given as the argument (default build), for
# the run scripts; with KIWA3_NO_BUILD=1 it does nothing (the tree is used as it stands).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ "${KIWA3_NO_BUILD:-0}" = 1 ] && exit 0
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIWA_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
