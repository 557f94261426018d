#!/usr/bin/env bash
# Builds the tree with the test suite off, as one who wants only the modules
# and the bench does, and fails unless that bench works: the stand-in sound
# libraries lie in its folder's sound/ (the release ships them from there) and its
# validate passes the given modules.
# Usage: check-tests-off.sh <source dir> <finished build> <module> ...
# The finished build is one of the same sources with the tests on.
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
finished="$(cd "$2" && pwd)"
shift 2
[ $# -gt 0 ] || { echo "usage: check-tests-off.sh <source dir> <finished build> <module> ..." >&2; exit 2; }
scratch="$(mktemp -d /tmp/tests-off.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
build="$scratch/build"

# A target's rules, compiler flags and include folders, with the build
# folder's own name (quoted or not, as its characters make CMake write it)
# taken out.
rules_of() {  # rules_of BUILD TARGET_DIR
  cat "$1/$2/build.make" "$1/$2/flags.make" "$1/$2"/includes_*.rsp 2>/dev/null |
    sed -e "s|$1|BUILD|g" -e 's|"BUILD\([^"]*\)"|BUILD\1|g'
}
# A target compiled here exactly as in the finished build (the same sources,
# rules, flags and include folders) gives the same objects: those are taken
# from there, dated after the configuring, and the rest is compiled. Every
# library and program is archived and linked here.
seed_objects() {
  (cd "$build" && find . -path '*/CMakeFiles/*.dir' -type d) | while read -r dir; do
    [ -f "$finished/$dir/build.make" ] || continue
    [ "$(rules_of "$build" "$dir")" = "$(rules_of "$finished" "$dir")" ] || continue
    (cd "$finished/$dir" && find . \( -name '*.obj' -o -name '*.obj.d' \) -exec cp --parents -t "$build/$dir" {} +)
  done
  find "$build" \( -name '*.obj' -o -name '*.obj.d' \) -exec touch -r "$scratch/configured" {} +
}

{ cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
        -DGAUGE_BUILD_TESTS=OFF &&
  touch "$scratch/configured" && seed_objects &&
  cmake --build "$build" --target gaugebench "$@" -j8; } > "$scratch/log" 2>&1 ||
  { cat "$scratch/log"; echo "error: the build with tests off failed" >&2; exit 1; }

status=0
for library in full/GaugeSound.dll noterminate/GaugeSound.dll; do
  [ -f "$build/bench/sound/$library" ] || { echo "error: no sound/$library in the bench's folder" >&2; status=1; }
done
[ -d "$build/bench/sound/absent" ] || { echo "error: no empty sound/absent/ in the bench's folder" >&2; status=1; }

modules=()
for module in "$@"; do modules+=("$build/modules/$module.gau"); done
GAUGEBENCH_EXE="$build/bench/gaugebench.exe" "$source_dir/tools/gaugebench" validate "${modules[@]}" \
  --rounds 20 --cycles 2 || { echo "error: the bench built with tests off does not validate" >&2; status=1; }
exit "$status"
