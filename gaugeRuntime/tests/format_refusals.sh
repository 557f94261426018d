#!/usr/bin/env bash
# The formatter accepts only what the gauges' formats use; every other format
# must stop the build at its textFormat. Compiles one line per format and
# checks that the accepted ones build and the refused ones fail there.
set -uo pipefail
compiler="$1"; include="$2"
scratch="$(mktemp -d)"; trap 'rm -rf "$scratch"' EXIT
status=0

try() {  # try <format> : compiles a constant of that format, prints the compiler's words
  printf '#include "text.h"\nconstexpr TextFormat f = textFormat("%s");\n' "$1" > "$scratch/f.cpp"
  "$compiler" -std=c++20 -fsyntax-only -I"$include" "$scratch/f.cpp" 2>&1
}

for format in '%0.0f' '%0.1f' '-------%200.0f' '%300.0f' '%02.0f' '%05.2f' '%3.9f' 'sixteen chars ab%.0f'; do
  if ! out="$(try "$format")"; then echo "FAIL: '$format' is refused: $out"; status=1; fi
done
for format in '%-5.1f' '%+0.1f' '% 0.1f' '%#0.1f' '%f' '%5f' '%5.f' '%0.10f' '%0.1e' '%0.1g' \
              '%0.1' '%0.1fx' 'no conversion' 'seventeen chars a%0.1f' '%0.1f%%'; do
  if out="$(try "$format")"; then echo "FAIL: '$format' is accepted"; status=1
  elif ! grep -q unsupportedFormat <<<"$out"; then echo "FAIL: '$format' fails for another reason: $out"; status=1
  fi
done
[ $status -eq 0 ] && echo "every format accepted or refused as it should be"
exit $status
