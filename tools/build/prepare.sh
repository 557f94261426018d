#!/usr/bin/env bash
# Makes a build folder ready for build.sh and test.sh: what the project needs
# installed, the cross build configured there (once) and the Wine prefix
# inside it that the tests and the release steps run in.
#   tools/build/prepare.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$(mkdir -p "$1" && cd "$1" && pwd)"  # the Wine prefix must be named absolutely
"$here/tools/install-deps.sh"
"$here/tools/build/configure.sh" "$build_dir"
"$here/tools/build/wine-prefix.sh" "$build_dir/wineprefix"
