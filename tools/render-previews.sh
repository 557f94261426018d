#!/usr/bin/env bash
# Renders previews of the built gauges at a few typical values, and one panel
# sheet of all fifteen at a cruise state:
#   tools/render-previews.sh BUILD_DIR DIST_DIR
# writes DIST_DIR/preview/<gauge>-<state>.png and DIST_DIR/panel.png. Uses
# BUILD_DIR/bench/gaugebench.exe (or $GAUGEBENCH_EXE) under Wine and the
# modules in BUILD_DIR/modules.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR DIST_DIR" >&2
  exit 2
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
mkdir -p "$2/preview"
dist="$(cd "$2" && pwd)"
modules="$build/modules"
export GAUGEBENCH_EXE="${GAUGEBENCH_EXE:-$build/bench/gaugebench.exe}"
bench="$here/tools/gaugebench"

# preview GAUGE STATE [TOKEN=VALUE ...]
preview() {
  local gauge="$1" state="$2"
  shift 2
  local sets=()
  for assignment in "$@"; do sets+=(--set "$assignment"); done
  "$bench" render "$modules/$gauge.gau" --out "$dist/preview/$gauge-$state.png" "${sets[@]}"
  echo "preview/$gauge-$state.png"
}

# Radio compass: bearing on the dial's marks and between them.
preview beacondial bearing-0 39=0
preview beacondial bearing-90 39=90
preview beacondial bearing-225 39=225

# Horizontal situation indicator.
preview navdisc north 81=0 854=0 107=0 39=0 31=0
preview navdisc heading-90-course-45-dev-60 81=90 854=45 40=60 107=120 39=200 41=-40 31=12.35
preview navdisc distance-dashes 81=0 854=0 31=-1

# Approach logic unit: shows nothing.
preview landcue idle

# Clock: 10:42:30, lower readout 3.5.
preview timepiece 10-42-30 3=10 4=42 5=30 336=3.5

# Vertical speed: the pointer (token 556 per second) and the marker (token
# 120 in feet per minute) on the same mark.
preview climbdial climb-1000 556=16.6667 120=1000
preview climbdial descent-2000 556=-33.3333 120=-2000

# Airspeed: the outer and the inner ring.
preview speeddial 120 61=120 116=120
preview speeddial 425 61=425 116=250

# Attitude.
preview horizonball level 78=0 80=0
preview horizonball pitch-10-bank-20 78=10 80=20

# Engine gauges at mid-scale: oil 300 (the mark labelled 3), RPM 50 percent,
# EGT 400 degrees Celsius (1211.4 Rankine).
preview lubedial1 300 562=300
preview lubedial2 300 572=300
preview spooldial1 50 626=50
preview spooldial2 50 645=50
preview heatdial1 400c 567=1211.4
preview heatdial2 400c 577=1211.4

# Magnetic compass.
preview magcard heading-0 81=0
preview magcard heading-90 81=90
preview magcard heading-275 81=275

# Fuel: left 40, right 120 gallons.
preview tankpair 40-120 293=40 299=120

# All fifteen at a cruise state.
cruise=(
  61=250 116=250 556=0 120=0
  81=275 854=270 107=280 39=30 40=0 41=0 31=42.5
  78=2 80=0
  562=350 572=350 626=92 645=92 567=1301.4 577=1301.4
  293=90 299=95
  3=14 4=25 5=12 336=1.25
)
sets=()
for assignment in "${cruise[@]}"; do sets+=(--set "$assignment"); done
all=()
for gauge in navdisc horizonball speeddial climbdial beacondial magcard timepiece tankpair \
             lubedial1 lubedial2 spooldial1 spooldial2 heatdial1 heatdial2 landcue; do
  all+=("$modules/$gauge.gau")
done
"$bench" render --panel "$dist/panel.png" "${sets[@]}" "${all[@]}"
echo "panel.png"
