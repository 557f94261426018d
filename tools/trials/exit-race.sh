#!/usr/bin/env bash
# Starts and ends the built bench many times over under CPU load, with the
# invocations that end within milliseconds (wrong arguments, --help,
# --version, a missing module), and counts the runs that did not end with
# their exit code: killed by a signal (a crash of the process under Wine as
# it ends, after the bench had done its work) or any other code.
#   tools/trials/exit-race.sh [--runs N] [--loops N] [--load N]
# --runs: runs per loop (300); --loops: loops running side by side (6);
# --load: busy processes beside them (one per processor). GAUGEBENCH_EXE
# names another bench (tools/gaugebench). Prints one line per invocation
# and ends with 1 if any run went wrong. Loads the machine: run it on demand,
# not in the suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
runs=300 loops=6 load="$(nproc)"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --loops) loops="$2"; shift 2 ;;
    --load) load="$2"; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--loops N] [--load N]" >&2; exit 2 ;;
  esac
done
bench="$here/tools/gaugebench"
module="$(ls "$here"/build/modules/*.gau 2>/dev/null | head -1)"
[ -n "$module" ] || { echo "error: no built module in $here/build/modules (./build.sh first)" >&2; exit 2; }
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
scratch="$(mktemp -d /tmp/exit-race.XXXXXX)"
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# expected exit code | arguments
cases=(
  "2|frob"
  "2|validate $module --rounds -1"
  "0|--version"
  "0|inspect --help"
  "1|inspect $scratch/missing.gau"
)

# loop K: every case in turn, `runs` runs in all; one "expected|got|case" line per run.
loop() {
  local k="$1" i c
  for ((i = 0; i < runs; i++)); do
    c="${cases[i % ${#cases[@]}]}"
    set +e
    # Streams into files: Wine's server, if this run starts it, holds them open.
    "$bench" ${c#*|} >"$scratch/out.$k" 2>"$scratch/err.$k" </dev/null
    echo "${c%%|*}|$?|${c#*|}" >>"$scratch/runs.$k"
    set -e
  done
}

for ((i = 0; i < load; i++)); do
  sh -c 'while :; do :; done' &
  children+=("$!")
done
loopers=()
for ((k = 0; k < loops; k++)); do
  loop "$k" &
  loopers+=("$!")
  children+=("$!")
done
for pid in "${loopers[@]}"; do wait "$pid"; done

bad=0
for c in "${cases[@]}"; do
  args="${c#*|}"
  total=0 signalled=0 other=0
  while IFS='|' read -r expected got line; do
    [ "$line" = "$args" ] || continue
    total=$((total + 1))
    if [ "$got" -ge 128 ]; then
      signalled=$((signalled + 1))
    elif [ "$got" != "$expected" ]; then
      other=$((other + 1))
    fi
  done < <(cat "$scratch"/runs.*)
  printf '%-60s %5d runs, %3d killed by a signal, %3d other exit codes\n' \
    "gaugebench ${args//$scratch/DIR}" "$total" "$signalled" "$other"
  [ $((signalled + other)) -eq 0 ] || bad=1
done
exit "$bad"
