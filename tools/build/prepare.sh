#!/usr/bin/env bash
# Makes a build folder ready for build.sh and test.sh: what the project needs
# installed, the cross build configured there (once) and the Wine prefix
# inside it that the tests and the release steps run in.
#   tools/build/prepare.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="$1"
"$here/tools/install-deps.sh"
"$here/tools/build/configure.sh" "$build_dir"
"$here/tools/build/wine-prefix.sh" "$build_dir/wineprefix"
