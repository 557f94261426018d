#!/usr/bin/env bash
# Installs what is missing, builds every gauge module into dist/ and renders
# each module's previews into dist/preview/ and the panel sheet dist/panel.png.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
build_dir="${BUILD_DIR:-$here/build}"
dist_dir="$here/dist"

tools/install-deps.sh
tools/configure.sh "$build_dir"
cmake --build "$build_dir" -j"$(nproc)"

mkdir -p "$dist_dir"
cp "$build_dir"/modules/*.gau "$dist_dir"/
tools/wine-prefix.sh "$build_dir/wineprefix"
WINEPREFIX="$build_dir/wineprefix" tools/render-previews.sh "$build_dir" "$dist_dir"
echo "modules in $dist_dir, previews in $dist_dir/preview"
