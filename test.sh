#!/usr/bin/env bash
# Runs the whole test suite: builds what is missing, then every test under
# Wine through ctest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
build_dir="${BUILD_DIR:-$here/build}"

tools/build/prepare.sh "$build_dir"
cmake --build "$build_dir" -j"$(nproc)"
WINEPREFIX="$build_dir/wineprefix" ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" "$@"
