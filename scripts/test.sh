#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIWA_SANITIZE=ON -DKIWA_BENCH=OFF
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-test
ctest -j "$jobs" --output-on-failure --timeout 600

# The fuzz targets: a second tree built with clang and libFuzzer, each target run briefly.
cd ..
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIWA_FUZZ=ON -DKIWA_TESTS=OFF -DKIWA_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_server_messages
mkdir -p build-fuzz/corpus/server_messages
build-fuzz/tests/fuzz/fuzz_server_messages -max_total_time=20 -max_len=4096 \
  build-fuzz/corpus/server_messages
