#!/usr/bin/env bash
# Builds one module twice, from two copies of the sources in folders of
# different names, at different times, and fails unless both builds give the
# same bytes: a download can then be checked against a build of its commit.
# Usage: check-reproducible.sh <source dir> <module>
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
module="${2:?usage: $0 <source dir> <module>}"
scratch="$(mktemp -d /tmp/reproducible.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT

copy="$scratch/a/copy/of/the/sources"
mkdir -p "$copy"
tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$copy" -xf -

build() {  # build <source> <build dir>
  { cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-i686.cmake" -DGAUGE_BUILD_TESTS=OFF &&
    cmake --build "$2" --target "$module" -j2; } > "$scratch/log" 2>&1 ||
    { cat "$scratch/log"; echo "error: the build in $2 failed" >&2; exit 1; }
}
build "$source_dir" "$scratch/first"
sleep 1  # a second later, so that any time stamp would differ
build "$copy" "$scratch/second-build-elsewhere"

first="$scratch/first/modules/$module.gau"
second="$scratch/second-build-elsewhere/modules/$module.gau"
if ! cmp -s "$first" "$second"; then
  echo "error: two builds of $module differ at (offset, first, second):" >&2
  cmp -l "$first" "$second" | head -20 >&2
  exit 1
fi
echo "$module.gau: $(wc -c < "$first") bytes, the same from both builds ($(sha256sum < "$first" | cut -c1-16))"
