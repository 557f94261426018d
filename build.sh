#!/usr/bin/env bash
# Installs what is missing, builds every gauge module into dist/ beside the
# gauge manifest dist/gauges.json, and renders each module's previews into
# dist/preview/ and the panel sheet dist/panel.png.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
build_dir="${BUILD_DIR:-$here/build}"
dist_dir="$here/dist"

tools/install-deps.sh
tools/configure.sh "$build_dir"
cmake --build "$build_dir" -j"$(nproc)"

# dist/ holds exactly the gauges of the manifest: a module of a gauge since
# removed, still lying in the build folder, is not shipped.
manifest="$build_dir/modules/gauges.json"
mkdir -p "$dist_dir"
rm -f "$dist_dir"/*.gau "$dist_dir"/gauges.json "$dist_dir"/panel.png "$dist_dir"/preview/*.png
python3 tools/gauge_manifest.py names "$manifest" | while read -r gauge; do
  cp "$build_dir/modules/$gauge.gau" "$dist_dir"/
done
cp "$manifest" "$dist_dir"/
tools/wine-prefix.sh "$build_dir/wineprefix"
WINEPREFIX="$build_dir/wineprefix" tools/render-previews.sh "$build_dir" "$dist_dir"
echo "modules in $dist_dir, previews in $dist_dir/preview"
