#!/usr/bin/env bash
# Installs what the build, the tests and the artwork need on Debian 12.
# Safe to run again: packages already present are skipped by apt.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  cmake make
  g++ libcli11-dev
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools
  googletest
  python3 python3-pil python3-cairo
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2
  libz-mingw-w64-dev
  libunicorn-dev libfreetype-dev pkg-config
  nlohmann-json3-dev libcli11-dev
  chromium
)
# Node and npm for the workbench: Debian's, unless a Node with its npm is
# already installed another way (its nodejs package conflicts with Debian's npm).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

need_install=0
for p in "${packages[@]}" wine wine32:i386; do
  dpkg -s "$p" >/dev/null 2>&1 || need_install=1
done

if [ "$need_install" -eq 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${packages[@]}"
  $SUDO apt-get install -y --no-install-recommends wine wine32:i386
fi

# The workbench's npm packages (ws, playwright-core), pinned by its lockfile,
# and Node.js for 32-bit Windows for the test of the release on Windows.
"$(dirname "${BASH_SOURCE[0]}")/build/workbench-deps.sh"
"$(dirname "${BASH_SOURCE[0]}")/build/windows-node-deps.sh"
