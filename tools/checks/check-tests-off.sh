#!/usr/bin/env bash
# Builds the tree with the test suite off, as one who wants only the modules
# and the bench does, and fails unless that bench works: the stand-in sound
# libraries lie beside it (the release ships them from there) and its
# validate passes the given modules.
# Usage: check-tests-off.sh <source dir> <module> ...
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
shift
[ $# -gt 0 ] || { echo "usage: check-tests-off.sh <source dir> <module> ..." >&2; exit 2; }
scratch="$(mktemp -d /tmp/tests-off.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
build="$scratch/build"

{ cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
        -DGAUGE_BUILD_TESTS=OFF &&
  cmake --build "$build" --target gaugebench "$@" -j4; } > "$scratch/log" 2>&1 ||
  { cat "$scratch/log"; echo "error: the build with tests off failed" >&2; exit 1; }

status=0
for library in full/GaugeSound.dll noterminate/GaugeSound.dll; do
  [ -f "$build/sound/$library" ] || { echo "error: no sound/$library beside the bench" >&2; status=1; }
done
[ -d "$build/sound/absent" ] || { echo "error: no empty sound/absent/ beside the bench" >&2; status=1; }

modules=()
for module in "$@"; do modules+=("$build/modules/$module.gau"); done
GAUGEBENCH_EXE="$build/bench/gaugebench.exe" "$source_dir/tools/gaugebench" validate "${modules[@]}" \
  --rounds 20 --cycles 2 || { echo "error: the bench built with tests off does not validate" >&2; status=1; }
exit "$status"
