#!/usr/bin/env bash
# Installs what is needed, builds the release tree and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIWA_TESTS=OFF
cmake --build build -j "$(nproc)"
echo "Built:"
find build -maxdepth 3 -type f \( -name '*.a' -o -perm -u+x \) -newer CMakeLists.txt \
  \( -path 'build/platform/*' -o -path 'build/engine/*' -o -path 'build/server/*' -o -path 'build/bench/*' \) | sort
