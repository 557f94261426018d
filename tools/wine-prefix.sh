#!/usr/bin/env bash
# Creates the Wine prefix once, before tests start in parallel: racing first
# starts of Wine in a fresh prefix fail.
set -euo pipefail
prefix="$1"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wine wineboot --init >/dev/null 2>&1 || true
  # Only a prefix just made needs waiting for; waiting on one in use would
  # wait for whatever runs in it, such as an open workbench.
  wineserver -w
fi
