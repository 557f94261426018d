#!/usr/bin/env bash
# Builds the formatter's proof natively (g++, not the cross compiler) and
# runs it on every format the gauges' sources use.
# Usage: text-proof.sh [--build-dir DIR] PROOF OPTIONS...
#   text-proof.sh --stride 4099 --halves        # sampled, seconds
#   nice -n 19 text-proof.sh --all --threads 6  # every float, about half an hour on 12 cores
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$here/build}"
if [ "${1:-}" = "--build-dir" ]; then build_dir="$2"; shift 2; fi
out="$build_dir/native/text-proof"
sources=("$here"/tools/checks/text-proof/*.cpp "$here"/tools/checks/text-proof/*.h "$here"/gaugeRuntime/text*.cpp "$here"/gaugeRuntime/text*.h)

stale=0
[ -x "$out/text-proof" ] || stale=1
for f in "${sources[@]}"; do if [ "$f" -nt "$out/text-proof" ]; then stale=1; fi; done
if [ $stale -eq 1 ]; then
  mkdir -p "$out"
  flags=(-std=c++20 -O2 -Wall -Wextra -I"$here/gaugeRuntime")
  # The option parser's library throws; only its own file has exceptions.
  g++ "${flags[@]}" -fexceptions -c "$here/tools/checks/text-proof/options.cpp" -o "$out/options.o"
  g++ "${flags[@]}" -fno-exceptions -pthread "$here/tools/checks/text-proof/main.cpp" \
      "$here/gaugeRuntime/text.cpp" "$here/gaugeRuntime/text_large.cpp" "$out/options.o" -o "$out/text-proof"
fi

# The formats the gauges use, as their sources spell them. grep searches "."
# from the checkout: --exclude-dir would also skip a checkout named on the
# command line whose folder is called bench, tools or build.
mapfile -t formats < <(cd "$here" && grep -rhoE 'textFormat\("[^"]*"\)' . --include='*.cpp' --include='*.h' \
                         --exclude-dir=build --exclude-dir=tests --exclude-dir=gaugeRuntime --exclude-dir=tools \
                         --exclude-dir=bench | sed -E 's/textFormat\("(.*)"\)/\1/' | sort -u)
[ ${#formats[@]} -gt 0 ] || { echo "error: found no textFormat in the gauges' sources" >&2; exit 2; }
args=()
for f in "${formats[@]}"; do args+=(--format "$f"); done
exec "$out/text-proof" "${args[@]}" "$@"
