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
# The first Wine program in an idle prefix starts Wine's server and its
# helper programs, which inherit that program's streams and hold them open:
# a caller reading them would wait for every later Wine program of the
# prefix. So in an idle prefix the server is started here, detached, and a
# program that does nothing starts the helpers, all with their streams
# closed; they stay a minute after the last program, so the next starts warm.
# When the server runs already, this costs a few milliseconds.
if wineserver -p60 </dev/null >/dev/null 2>&1; then
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
