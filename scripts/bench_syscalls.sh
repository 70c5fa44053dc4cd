#!/usr/bin/env bash
# Counts every system call of one statement of bench_sql, per query and side, with strace.
# Usage: scripts/bench_syscalls.sh BUILD_DIR [DAYS] [QUERY]
# Runs bench_sql under strace with KIWA_BENCH_MARK set (the benchmark marks the start of each side
# with an access() of "kiwa3-bench-mark:<query>:<side>"), counts the calls of the benchmark's own
# thread between one mark and the next, and divides by the repeats (KIWA_BENCH_REPEATS, 20 here).
set -euo pipefail
build=${1:?usage: bench_syscalls.sh BUILD_DIR [DAYS] [QUERY]}
days=${2:-3650}
query=${3:-}
repeats=${KIWA_BENCH_REPEATS:-20}
command -v strace >/dev/null || { echo "strace is not installed" >&2; exit 1; }
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
KIWA_BENCH_MARK=1 KIWA_BENCH_REPEATS=$repeats KIWA_BENCH_SIDES=${KIWA_BENCH_SIDES:-} \
  strace -f -qq -o "$trace" "$build/bench/bench_sql" "$days" ${query:+"$query"} >/dev/null
awk -v repeats="$repeats" '
  # A line: "<pid> <call>(...". The marks name the side; count the marking thread'"'"'s calls.
  match($0, /kiwa3-bench-mark:[^"]*/) {
    if (label != "") { printf "%-36s %8.1f calls, by kind: %s\n", label, count / repeats, kinds(); }
    label = substr($0, RSTART + 17, RLENGTH - 17); pid = $1; count = 0; delete byName; next
  }
  label != "" && $1 == pid && $2 !~ /^(\+\+\+|---|<\.\.\.)/ {
    name = $2; sub(/\(.*/, "", name); ++count; ++byName[name]
  }
  function kinds(   k, out) { out = ""; for (k in byName) out = out k "=" byName[k] / repeats " "; return out }

' "$trace"
