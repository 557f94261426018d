#!/usr/bin/env bash
# What the pictures, the build and the suite cost, for one or more source
# trees side by side in one run:
#   tools/trials/speed-figures.sh [--no-suite] TREE ...
# Each TREE is a checkout that ./build.sh has built once (build/ and dist/).
# Prints one column per tree: the flight at 4 frames per second with one job
# and with all, peak memory of the flight render, the panel frame of the fast
# renderer, a bench --no-draw run, a second ./build.sh with nothing changed
# and after touching one gauge's source, ./test.sh (skipped with
# --no-suite) and the sizes of the PNG files. Builds in every tree, so run
# it on a quiet machine and compare only figures of one run.
set -euo pipefail
suite=1
if [ "${1:-}" = "--no-suite" ]; then suite=0; shift; fi
[ $# -ge 1 ] || { echo "usage: $0 [--no-suite] TREE ..." >&2; exit 2; }
trees=()
for t in "$@"; do
  [ -x "$t/build.sh" ] && [ -f "$t/build/bench/gaugebench.exe" ] ||
    { echo "error: $t is not a built tree (./build.sh there first)" >&2; exit 2; }
  trees+=("$(cd "$t" && pwd)")
done
scratch="$(mktemp -d /tmp/speed-figures.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
declare -A fig
names=()
# The tree's own Wine runner, wherever its tools keep it.
runner_of() { if [ -x "$1/tools/build/wine-run.sh" ]; then echo "$1/tools/build/wine-run.sh"; else echo "$1/tools/wine-run.sh"; fi; }

# seconds TREE LABEL COMMAND...: wall time of the command run in TREE.
seconds() {
  local tree="$1" label="$2"; shift 2
  local t0 t1
  t0=$(date +%s.%N)
  local failed=""
  (cd "$tree" && "$@") > "$scratch/log" 2>&1 || { tail -20 "$scratch/log" >&2; failed=" (failed)"; }
  t1=$(date +%s.%N)
  put "$tree" "$label" "$(printf '%.1f s%s' "$(echo "$t1 - $t0" | bc)" "$failed")"
}
row() { names+=("$1"); }
put() { fig["$1|$2"]="$3"; }

# The flight of the release, on the panel's modules in panel order.
flight() {  # flight TREE JOBS LABEL [MEMORY LABEL]
  local tree="$1" jobs="$2" label="$3" mem="${4:-}"
  local panel state modules=() sets=()
  panel="$(python3 "$tree/tools/gauge_manifest.py" panel "$tree/dist/gauges.json" 2>/dev/null ||
           python3 "$tree"/tools/*/gauge_manifest.py panel "$tree/dist/gauges.json")"
  {
    IFS=$'\t' read -r -a state
    while read -r gauge; do modules+=("$tree/dist/$gauge.gau"); done
  } <<< "$panel"
  for a in "${state[@]}"; do sets+=(--set "$a"); done
  rm -rf "$scratch/frames"; mkdir "$scratch/frames"
  local script="$tree/bench/flights/short-flight.txt"
  [ -f "$script" ] || script="$(ls "$tree"/bench/*/short-flight.txt | head -1)"
  local jobs_option=()
  [ "$jobs" = all ] || jobs_option=(--jobs "$jobs")
  local t0 t1
  t0=$(date +%s.%N)
  GAUGEBENCH_EXE="$tree/build/bench/gaugebench.exe" WINEPREFIX="$tree/build/wineprefix" \
    /usr/bin/time -f %M -o "$scratch/rss" "$(runner_of "$tree")" "$tree/build/bench/gaugebench.exe" \
    render --frames "$script" --out-dir "$scratch/frames" --fps 4 "${jobs_option[@]}" "${sets[@]}" "${modules[@]}" \
    > "$scratch/log" 2>&1 || { cat "$scratch/log" >&2; exit 1; }
  t1=$(date +%s.%N)
  put "$tree" "$label" "$(printf '%.1f s' "$(echo "$t1 - $t0" | bc)")"
  [ -z "$mem" ] || put "$tree" "$mem" "$(( $(cat "$scratch/rss") / 1024 )) MB"
  local frames=("$scratch/frames"/*.png)
  put "$tree" "flight frames, total" "${#frames[@]} files, $(( $(cat "${frames[@]}" | wc -c) / 1024 )) KiB"
}

# The panel frame and the --no-draw run, from the bench command's CSV.
bench_figures() {  # bench_figures TREE
  local tree="$1" modules=()
  while read -r gauge; do modules+=("$tree/dist/$gauge.gau"); done \
    <<< "$(python3 -c 'import json,sys; [print(g["name"]) for g in json.load(open(sys.argv[1]))["gauges"]]' "$tree/dist/gauges.json")"
  local run=(env GAUGEBENCH_EXE="$tree/build/bench/gaugebench.exe" WINEPREFIX="$tree/build/wineprefix"
             "$(runner_of "$tree")" "$tree/build/bench/gaugebench.exe" bench)
  "${run[@]}" --frames 200 --csv "$scratch/bench.csv" "${modules[@]}" > "$scratch/log" 2>&1 ||
    { cat "$scratch/log" >&2; exit 1; }
  put "$tree" "panel frame, fast renderer" "$(awk -F, '$1=="panel" && $2=="draw fast" {printf "%.2f ms", $3/1e6}' "$scratch/bench.csv")"
  put "$tree" "panel frame, reference renderer" "$(awk -F, '$1=="panel" && $2=="draw reference" {printf "%.1f ms", $3/1e6}' "$scratch/bench.csv")"
  local t0 t1
  t0=$(date +%s.%N)
  "${run[@]}" --frames 2000 --no-draw "${modules[@]}" > "$scratch/log" 2>&1 || { cat "$scratch/log" >&2; exit 1; }
  t1=$(date +%s.%N)
  put "$tree" "bench --no-draw, 2000 frames" "$(printf '%.1f s' "$(echo "$t1 - $t0" | bc)")"
}

for tree in "${trees[@]}"; do
  echo "measuring $tree" >&2
  flight "$tree" 1 "flight at 4/s, one job"
  flight "$tree" all "flight at 4/s, all jobs" "flight peak memory, all jobs"
  bench_figures "$tree"
  seconds "$tree" "./build.sh, nothing changed" ./build.sh
  seconds "$tree" "./build.sh, nothing changed" ./build.sh
  sheets="$tree/tools/release/datasheets.py"
  [ -f "$sheets" ] || sheets="$tree/tools/datasheets.py"
  rm -rf "$scratch/sheets"; cp -r "$tree/dist" "$scratch/sheets"
  seconds "$tree" "datasheets of every gauge" env WINEPREFIX="$tree/build/wineprefix" \
    GAUGEBENCH_EXE="$tree/build/bench/gaugebench.exe" /usr/bin/python3 "$sheets" "$scratch/sheets"
  touch "$tree/speeddial/speeddial.cpp"
  seconds "$tree" "./build.sh, speeddial touched" ./build.sh
  [ "$suite" = 0 ] || seconds "$tree" "./test.sh" ./test.sh
  pictures=("$tree"/dist/preview/*.png "$tree/dist/panel.png")
  put "$tree" "previews and panel.png" "${#pictures[@]} files, $(( $(cat "${pictures[@]}" | wc -c) / 1024 )) KiB"
  put "$tree" "panel.png" "$(( $(wc -c < "$tree/dist/panel.png") / 1024 )) KiB"
done
row "flight at 4/s, one job"; row "flight at 4/s, all jobs"; row "flight peak memory, all jobs"
row "flight frames, total"; row "panel frame, fast renderer"; row "panel frame, reference renderer"
row "bench --no-draw, 2000 frames"; row "datasheets of every gauge"; row "./build.sh, nothing changed"; row "./build.sh, speeddial touched"
[ "$suite" = 0 ] || row "./test.sh"
row "previews and panel.png"; row "panel.png"

printf '%-34s' ""; for tree in "${trees[@]}"; do printf ' %24s' "$(basename "$tree")"; done; echo
for name in "${names[@]}"; do
  printf '%-34s' "$name"
  for tree in "${trees[@]}"; do printf ' %24s' "${fig["$tree|$name"]:-}"; done
  echo
done
