#!/usr/bin/env bash
# Redraws every gauge's bitmaps (or those of the gauges named) in a scratch
# copy and compares them with the checked-in files: the artwork must be
# exactly what its script draws.
#   tools/checks/check-art.sh [GAUGE ...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
status=0
scripts=("$here"/*/art/draw.py)
if [ $# -gt 0 ]; then
  scripts=()
  for gauge in "$@"; do
    [ -f "$here/$gauge/art/draw.py" ] || { echo "check-art: $gauge/art/draw.py does not exist" >&2; exit 2; }
    scripts+=("$here/$gauge/art/draw.py")
  done
fi
for script in "${scripts[@]}"; do
  art="$(dirname "$script")"
  gauge="$(basename "$(dirname "$art")")"
  mkdir -p "$scratch/$gauge/art"
  cp "$script" "$scratch/$gauge/art/"
  # the script draws from its gauge's geometry and names its bitmaps' files
  # from its declarations, both beside the art folder
  for beside in geometry.json gauge.json; do
    [ ! -f "$art/../$beside" ] || cp "$art/../$beside" "$scratch/$gauge/"
  done
  PYTHONPATH="$here/tools" /usr/bin/python3 "$scratch/$gauge/art/draw.py" >/dev/null
  for drawn in "$scratch/$gauge/art"/*.bmp; do
    name="$(basename "$drawn")"
    if ! cmp -s "$drawn" "$art/$name"; then
      echo "$gauge/art/$name differs from what $gauge/art/draw.py draws" >&2
      status=1
    fi
  done
  for kept in "$art"/*.bmp; do
    [ -f "$scratch/$gauge/art/$(basename "$kept")" ] || { echo "$gauge/art/$(basename "$kept") is drawn by no script" >&2; status=1; }
  done
done
exit $status
