#!/usr/bin/env bash
# Installs what is missing, builds every gauge module into dist/ beside the
# gauge manifest dist/gauges.json, renders each module's previews into
# dist/preview/ and the panel sheet dist/panel.png, and makes the release:
# the datasheets (dist/<gauge>.md, dist/index.md), the animated flight
# dist/flight.webp, the bench beside the modules, dist/SHA256SUMS and
# dist/panelgauges-<version>.zip (tools/release/make-release.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
build_dir="${BUILD_DIR:-$here/build}"
dist_dir="$here/dist"

tools/install-deps.sh
tools/build/configure.sh "$build_dir"
cmake --build "$build_dir" -j"$(nproc)"

# dist/ holds exactly the gauges of the manifest: a module of a gauge since
# removed, still lying in the build folder, is not shipped.
manifest="$build_dir/modules/gauges.json"
mkdir -p "$dist_dir"
rm -f "$dist_dir"/*.gau "$dist_dir"/gauges.json "$dist_dir"/panel.png "$dist_dir"/preview/*.png \
  "$dist_dir"/*.md "$dist_dir"/flight.webp "$dist_dir"/SHA256SUMS "$dist_dir"/panelgauges-*.zip
rm -rf "$dist_dir"/bench "$dist_dir"/sound "$dist_dir"/workbench
python3 tools/gauge_manifest.py names "$manifest" | while read -r gauge; do
  cp "$build_dir/modules/$gauge.gau" "$dist_dir"/
done
cp "$manifest" "$dist_dir"/
tools/build/wine-prefix.sh "$build_dir/wineprefix"
WINEPREFIX="$build_dir/wineprefix" tools/build/render-previews.sh "$build_dir" "$dist_dir"
echo "modules in $dist_dir, previews in $dist_dir/preview"
WINEPREFIX="$build_dir/wineprefix" tools/release/make-release.sh "$build_dir" "$dist_dir"
echo "datasheets in $dist_dir/index.md, release in $dist_dir/panelgauges-*.zip"
