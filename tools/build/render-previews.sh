#!/usr/bin/env bash
# Renders every built gauge's previews and one panel sheet of them all, as
# each gauge's gauge.json declares them (previews, panel) and the gauge
# manifest BUILD_DIR/modules/gauges.json lists them:
#   tools/build/render-previews.sh BUILD_DIR DIST_DIR
# writes DIST_DIR/preview/<gauge>-<state>.png and DIST_DIR/panel.png. Uses
# BUILD_DIR/bench/gaugebench.exe (or $GAUGEBENCH_EXE) under Wine and the
# modules in BUILD_DIR/modules, all pictures drawn by one `render --batch`.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR DIST_DIR" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
mkdir -p "$2/preview"
dist="$(cd "$2" && pwd)"
modules="$build/modules"
manifest="$modules/gauges.json"
export GAUGEBENCH_EXE="${GAUGEBENCH_EXE:-$build/bench/gaugebench.exe}"
bench="$here/tools/gaugebench"
read_manifest() { python3 "$here/tools/gauge_manifest.py" "$1" "$manifest"; }

# One list of every picture for one `render --batch`; its words are separated by blanks, so no path may hold one.
case "$modules$dist" in
  *[[:space:]]*)
    echo "error: the build and output folders must not contain blanks: $modules, $dist" >&2
    exit 1
    ;;
esac
batch="$(mktemp /tmp/previews.XXXXXX)"
trap 'rm -f "$batch"' EXIT
shown=()
while IFS=$'\t' read -r -a fields; do
  [ "${#fields[@]}" -gt 0 ] || continue
  gauge="${fields[0]}" state="${fields[1]}"
  echo "gauge $dist/preview/$gauge-$state.png $modules/$gauge.gau ${fields[*]:2}" >> "$batch"
  shown+=("preview/$gauge-$state.png")
done <<< "$(read_manifest previews)"

# All of them at the panel's one cruise state, each gauge in its place.
{
  IFS=$'\t' read -r -a state
  all=()
  while read -r gauge; do all+=("$modules/$gauge.gau"); done
} <<< "$(read_manifest panel)"
echo "panel $dist/panel.png ${all[*]} ${state[*]}" >> "$batch"
shown+=("panel.png")

"$bench" render --batch "$batch" > /dev/null
printf '%s\n' "${shown[@]}"
