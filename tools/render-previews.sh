#!/usr/bin/env bash
# Renders every built gauge's previews and one panel sheet of them all, as
# each gauge's CMakeLists.txt declares them (PREVIEW, PANEL) and the gauge
# manifest BUILD_DIR/modules/gauges.json lists them:
#   tools/render-previews.sh BUILD_DIR DIST_DIR
# writes DIST_DIR/preview/<gauge>-<state>.png and DIST_DIR/panel.png. Uses
# BUILD_DIR/bench/gaugebench.exe (or $GAUGEBENCH_EXE) under Wine and the
# modules in BUILD_DIR/modules.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR DIST_DIR" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
mkdir -p "$2/preview"
dist="$(cd "$2" && pwd)"
modules="$build/modules"
manifest="$modules/gauges.json"
export GAUGEBENCH_EXE="${GAUGEBENCH_EXE:-$build/bench/gaugebench.exe}"
bench="$here/tools/gaugebench"
read_manifest() { python3 "$here/tools/gauge_manifest.py" "$1" "$manifest"; }

# --set for each TOKEN=VALUE in the arguments.
sets_of() {
  sets=()
  for assignment in "$@"; do sets+=(--set "$assignment"); done
}

previews="$(read_manifest previews)"
while IFS=$'\t' read -r -a fields; do
  [ "${#fields[@]}" -gt 0 ] || continue
  gauge="${fields[0]}" state="${fields[1]}"
  sets_of "${fields[@]:2}"
  "$bench" render "$modules/$gauge.gau" --out "$dist/preview/$gauge-$state.png" "${sets[@]}"
  echo "preview/$gauge-$state.png"
done <<< "$previews"

# All of them at the panel's one cruise state, each gauge in its place.
panel="$(read_manifest panel)"
{
  IFS=$'\t' read -r -a state
  all=()
  while read -r gauge; do all+=("$modules/$gauge.gau"); done
} <<< "$panel"
sets_of "${state[@]}"
"$bench" render --panel "$dist/panel.png" "${sets[@]}" "${all[@]}"
echo "panel.png"
