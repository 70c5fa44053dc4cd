#!/usr/bin/env bash
# Installs what is needed, runs each fuzz target briefly (a clang tree with libFuzzer), then builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test; the test
# summary closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${KIWA_FUZZ_SECONDS:-15}

# Fuzz targets (AddressSanitizer and UndefinedBehaviorSanitizer): each runs from its seeds,
# writing what it finds into a scratch folder so that the seeds in the repository stay as they are.
# Unoptimised and without debug information, this second build of the engine stays short (a few
# seconds of fuzzing need coverage and the sanitizers, not speed); only what the targets link.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="-O0 -g0" -DKIWA_FUZZ=ON -DKIWA_TESTS=OFF -DKIWA_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_targets
# The targets run side by side, as many at a time as there are processors, each for the full time.
fuzz_run() {  # target, scratch folder: the log goes to folder.log, the exit status to folder.status
  local name seeds=()
  name=$(basename "$1")
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  if UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$1" -max_total_time="$fuzz_seconds" \
      -max_len=4096 -print_final_stats=1 "$2" "${seeds[@]}" >"$2.log" 2>&1; then
    echo 0 >"$2.status"
  else
    echo $? >"$2.status"
  fi
}
names=()
scratches=()
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  names+=("$(basename "$target")")
  scratches+=("$(mktemp -d)")
  echo "Fuzzing ${names[-1]} for $fuzz_seconds seconds"
  fuzz_run "$target" "${scratches[-1]}" &
done
wait
for i in "${!names[@]}"; do
  scratch=${scratches[$i]}
  if [ "$(cat "$scratch.status" 2>/dev/null)" = 0 ]; then
    echo "${names[$i]}:"
    tail -n 4 "$scratch.log"
    rm -rf "$scratch" "$scratch.log" "$scratch.status"
  else
    tail -n 60 "$scratch.log"
    echo "Fuzz target ${names[$i]} failed"
    exit 1
  fi
done

# Line tables only (-g1): sanitizer reports keep file and line, and compiling and linking stay quick.
# GCC collects its garbage only past 1 GB of heap: the sanitized test files spent about 6% of
# their compile time collecting, and a run of one compile per processor has the memory for it.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DCMAKE_CXX_FLAGS="--param=ggc-min-heapsize=1048576" -DKIWA_SANITIZE=ON -DKIWA_BENCH=ON
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-test
ctest -j "$jobs" --output-on-failure --timeout 600
