#!/usr/bin/env bash
# Checks tools/new-gauge the way a developer uses it, in a scratch copy of the
# tree: bad names are refused and leave the tree as it was; a good name makes
# a gauge whose module builds, whose bitmaps are what its art script draws,
# whose test passes, which the manifest lists with its previews and the next
# panel place, and which the bench's validate passes.
#   tools/checks/check-new-gauge.sh BUILD_DIR
# BUILD_DIR is a finished build of this tree (its gaugebench validates).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree"
mkdir "$tree"
(cd "$here" && git ls-files -z --cached --others --exclude-standard \
   | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
   | xargs -0 cp --parents -t "$tree")

status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# Taken names: a gauge with a folder of its own, and one without (a module
# that a shared folder builds), if there is one.
declared="$(python3 "$tree/tools/gauge_manifest.py" places "$tree")"
taken=()
# (No `| head -1` here: under pipefail the writer's SIGPIPE would fail the run
# whenever it writes again after head has gone.)
own="" shared=""
while read -r g _; do
  if [ -d "$tree/$g" ]; then own="${own:-$g}"; else shared="${shared:-$g}"; fi
done <<< "$declared"
[ -n "$own" ] && taken+=("$own")
[ -n "$shared" ] && taken+=("$shared")

before="$(cd "$tree" && find . | sort)"
for name in Bad 9lives a-b "two words" "" tools "${taken[@]}"; do
  if (cd "$tree" && tools/new-gauge "$name") >"$scratch/out" 2>&1; then
    fail "new-gauge accepted '$name'"
  elif ! grep -q . "$scratch/out"; then
    fail "new-gauge refused '$name' without saying why"
  fi
  [ "$(cd "$tree" && find . | sort)" = "$before" ] || fail "refusing '$name' changed the tree"
done
for title in 'a "quoted" one' ' leading blank' 'back\\slash' 'semi;colon' ''; do
  if (cd "$tree" && tools/new-gauge probe "$title") >"$scratch/out" 2>&1; then
    fail "new-gauge accepted the title '$title'"
  fi
  [ "$(cd "$tree" && find . | sort)" = "$before" ] || fail "refusing the title '$title' changed the tree"
done

name=probe
(cd "$tree" && tools/new-gauge "$name" "probe meter, 0 to 100")
after="$(cd "$tree" && find . -path "./$name" -prune -o -print | sort)"
[ "$after" = "$before" ] || fail "new-gauge changed the tree outside $name/"
cmake -S "$tree" -B "$tree/build" -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/mingw-i686.cmake" >/dev/null
# Everything the new gauge links besides its own code (the runtime, the host
# layer, the test kit, googletest, the sound stand-ins) comes from sources
# new-gauge left as they were, and no object holds a source or build folder
# unless its definitions name one (the test kit's module folder): the
# finished build's other objects are byte for byte what this build would
# compile. Seeded with them, and dated after its configuring, this build
# compiles only the new gauge and what names its own folders.
touch "$scratch/configured"
(cd "$build" && find . -path ./wineprefix -prune -o -path '*/CMakeFiles/*.dir' -type d -print) |
while read -r dir; do
  flags="$build/$dir/flags.make"
  [ -f "$flags" ] || continue
  grep '_DEFINES' "$flags" | grep -qF -e "$build" -e "$here" && continue
  mkdir -p "$tree/build/$dir"
  (cd "$build/$dir" && find . \( -name '*.obj' -o -name '*.obj.d' \) -exec cp --parents -t "$tree/build/$dir" {} +)
done
(cd "$build" && find . -path ./wineprefix -prune -o -path ./modules -prune -o \( -name '*.a' -o -name '*.dll' \) -print0) |
  (cd "$build" && xargs -0 cp --parents -t "$tree/build")
find "$tree/build" \( -name '*.obj' -o -name '*.obj.d' -o -name '*.a' -o -name '*.dll' \) -exec touch -r "$scratch/configured" {} +
cmake --build "$tree/build" --target "$name" "${name}_test" -j4 >"${NEW_GAUGE_BUILD_LOG:-/dev/null}"

python3 - "$tree/build/modules/gauges.json" "$name" <<'PY' || status=1
import json, sys
gauges = json.load(open(sys.argv[1]))["gauges"]
probe = [g for g in gauges if g["name"] == sys.argv[2]]
others = [g["panel"]["place"] for g in gauges if g["name"] != sys.argv[2]]
ok = (len(probe) == 1 and probe[0]["folder"] == sys.argv[2] and probe[0]["soundBinding"]
      and probe[0]["title"] == "probe meter, 0 to 100"
      and len(probe[0]["previews"]) == 3 and probe[0]["panel"]["place"] == max(others) + 1)
if not ok:
    print("FAIL: the manifest's entry for the new gauge:", probe, file=sys.stderr)
    sys.exit(1)
PY
(cd "$tree" && tools/checks/check-art.sh "$name") || fail "the new gauge's bitmaps are not what its art script draws"
"$here/tools/build/wine-run.sh" "$tree/build/$name/${name}_test.exe" >"$scratch/test.log" 2>&1 \
  || { cat "$scratch/test.log" >&2; fail "the new gauge's test fails"; }
GAUGEBENCH_EXE="$build/bench/gaugebench.exe" "$here/tools/gaugebench" validate \
  "$tree/build/modules/$name.gau" >"$scratch/validate.log" 2>&1 \
  || { cat "$scratch/validate.log" >&2; fail "validate fails on the new gauge"; }
[ "$status" -eq 0 ] && echo "new-gauge: refusals and a new gauge checked"
exit "$status"
