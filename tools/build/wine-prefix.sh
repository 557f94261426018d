#!/usr/bin/env bash
# Creates the Wine prefix once, before tests start in parallel: racing first
# starts of Wine in a fresh prefix fail. A program that crashes in the prefix
# must end, not start Wine's debugger or show its crash dialog, so both are
# switched off (once per prefix).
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
if [ ! -f "$prefix/.no-debugger" ]; then
  aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  wine reg delete "$aedebug" /v Debugger /f >/dev/null 2>&1 || true
  wine reg add "$aedebug" /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  touch "$prefix/.no-debugger"
  # The registry is written by the server: let it settle (only this once).
  wineserver -w
fi
