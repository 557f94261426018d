#!/usr/bin/env bash
# Writes the date the release archive's entries carry (SOURCE_DATE_EPOCH, or
# the last commit's) into FILE, and touches FILE only when it changes:
#   tools/build/release-date.sh SOURCE_DIR FILE
set -euo pipefail
date="${SOURCE_DATE_EPOCH:-$(git -C "$1" log -1 --format=%ct 2>/dev/null || true)}"
if [ "$(cat "$2" 2>/dev/null || true)" != "$date" ]; then
  echo "$date" > "$2"
fi
