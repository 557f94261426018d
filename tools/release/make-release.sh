#!/usr/bin/env bash
# Makes the release from a finished build, in a folder that already holds the
# modules, gauges.json and the previews (build.sh puts them in dist/):
#   tools/release/make-release.sh BUILD_DIR DIST_DIR
# writes DIST_DIR/panel.json (where each gauge lies in panel.png),
# DIST_DIR/<gauge>.md and index.md (the datasheets), flight.webp (the
# scripted flight, animated), the bench and workbench beside the modules, the
# README, CHANGES.md, LICENSE and THIRD-PARTY-NOTICES, SHA256SUMS, and
# panelgauges-<version>.zip with its checksum panelgauges-<version>.zip.sha256. The token table is
# bench/tokens.json, or the file GAUGE_TOKENS names. Uses
# BUILD_DIR/bench/gaugebench.exe under Wine (WINEPREFIX as the caller set it).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR DIST_DIR" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
dist="$(cd "$2" && pwd)"
tokens="${GAUGE_TOKENS:-$here/bench/tokens.json}"
# Checked before anything in DIST_DIR is removed: a wrong GAUGE_TOKENS must
# leave the last release as it was.
[ -f "$tokens" ] || { echo "make-release: no token table at $tokens (GAUGE_TOKENS=FILE names one)" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "make-release: $build/CMakeCache.txt names no project version" >&2; exit 1; }
export GAUGEBENCH_EXE="${GAUGEBENCH_EXE:-$build/bench/gaugebench.exe}"
python=/usr/bin/python3  # the system Python, which has the imaging library

rm -f "$dist"/*.md "$dist/flight.webp" "$dist/SHA256SUMS" "$dist"/panelgauges-*.zip* "$dist/panel.json" \
  "$dist/LICENSE" "$dist/THIRD-PARTY-NOTICES"

panel="$(python3 "$here/tools/gauge_manifest.py" panel "$dist/gauges.json")"
{
  IFS=$'\t' read -r -a state
  modules=()
  while read -r gauge; do modules+=("$dist/$gauge.gau"); done
} <<< "$panel"
sets=()
for assignment in "${state[@]}"; do sets+=(--set "$assignment"); done
frames="$(mktemp -d)"
trap 'rm -rf "$frames"' EXIT

# Where each gauge lies in panel.png, from the bench that drew it: the sheet
# drawn again at the same state must be panel.png itself.
"$here/tools/gaugebench" render --panel "$frames/panel.png" --places "$dist/panel.json" "${sets[@]}" "${modules[@]}"
if ! cmp -s "$frames/panel.png" "$dist/panel.png"; then
  echo "make-release: $dist/panel.png is not the panel these modules draw at the manifest's state" >&2
  rm -f "$dist/panel.json"
  exit 1
fi
"$python" "$here/tools/release/datasheets.py" "$dist" --release "$version" --tokens "$tokens"

# The scripted flight on the panel, in panel order from its cruise state,
# one frame every four seconds of flight.
"$here/tools/gaugebench" render --frames "$here/bench/flights/short-flight.txt" --out-dir "$frames" --fps 0.25 \
  "${sets[@]}" "${modules[@]}"
"$python" "$here/tools/release/release.py" flight "$frames" "$dist/flight.webp"

# The workbench ships with its one npm package; install it if it is missing.
[ -d "$here/workbench" ] && "$here/tools/build/workbench-deps.sh"
"$python" "$here/tools/release/release.py" stage "$dist" "$build" "$tokens" "$version"
"$python" "$here/tools/release/release.py" checksums "$dist"
"$python" "$here/tools/release/release.py" archive "$dist" "$version"
