#!/usr/bin/env bash
# Installs what is missing, builds every gauge module and makes the release
# in dist/: the modules beside the gauge manifest dist/gauges.json, each
# module's previews in dist/preview/, the panel sheet dist/panel.png with
# dist/panel.json (where each gauge lies on it), the datasheets
# (dist/<gauge>.md, dist/index.md), the animated flight dist/flight.webp, the
# bench and the workbench beside the modules, the panel builder's README,
# CHANGES.md, LICENSE and THIRD-PARTY-NOTICES, dist/SHA256SUMS and
# dist/panelgauges-<version>.zip with its checksum beside it. Each of those is a build step with its
# inputs declared (cmake/Release.cmake): run again, it redoes only what
# changed. dist/ holds exactly the gauges of the manifest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
build_dir="${BUILD_DIR:-$here/build}"

tools/build/prepare.sh "$build_dir"
# The datasheets name the variables from the one token table, tracked with
# the bench (GAUGE_TOKENS=FILE names another).
tokens="${GAUGE_TOKENS:-$here/bench/tokens.json}"
[ -f "$tokens" ] || { echo "build.sh: no token table at $tokens (GAUGE_TOKENS=FILE names one)" >&2; exit 1; }
if [ "$(sed -n 's/^GAUGE_TOKENS:FILEPATH=//p' "$build_dir/CMakeCache.txt")" != "$tokens" ]; then
  cmake "$build_dir" -DGAUGE_TOKENS="$tokens" > /dev/null
fi
cmake --build "$build_dir" -j"$(nproc)" --target all dist
echo "modules, previews, datasheets (dist/index.md) and the release archive in $here/dist"
