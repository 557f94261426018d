#!/usr/bin/env bash
# Redraws every gauge's bitmaps from its art script; the results are checked in.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for script in "$here"/*/art/draw.py; do
  echo "drawing $(basename "$(dirname "$(dirname "$script")")")"
  /usr/bin/python3 "$script"
done
