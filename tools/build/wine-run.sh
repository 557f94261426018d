#!/usr/bin/env bash
# Runs a Win32 program under Wine in the project's own prefix, quietly.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Made once, with Wine's debugger and crash dialog off (tools/build/wine-prefix.sh).
if [ ! -f "$WINEPREFIX/.no-debugger" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  "$here/tools/build/wine-prefix.sh" "$WINEPREFIX"
fi
exec wine "$@"
