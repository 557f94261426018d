#!/usr/bin/env bash
# The workbench's browser tests: tests/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export BUILD_DIR="$1"
"$here/../../tools/build/workbench-deps.sh"
export WINEPREFIX="${WINEPREFIX:-$BUILD_DIR/wineprefix}"
cd "$here/.."
exec node --test --test-reporter=spec tests/
