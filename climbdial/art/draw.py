"""Draws the vertical speed indicator's pointer, rate marker and dial face.

Run from anywhere: /usr/bin/python3 climbdial/art/draw.py
Writes pointer.bmp, marker.bmp, face.bmp and the two copies of the face that
the icon shows, face-icon-0.bmp and face-icon-1.bmp, next to this script
(ids in gauge.json).

Pixel (x, y) of a record means the centre of that pixel, (x + 0.5, y + 0.5)
in cairo's coordinates, for pivots and scale points alike.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import artkit  # noqa: E402
from artkit import Canvas, pixel_centre, rgb  # noqa: E402

# The gauge's geometry, shared with its records: bitmap sizes, the needles'
# pivot on the face (position), the pivots inside the needle bitmaps (offset)
# and the marker's scale table, which is in the face's own feet per minute.
GEOMETRY = artkit.load_geometry(__file__)
# Where each bitmap goes, by the names its gauge.json gives them.
BITMAPS = artkit.load_bitmaps(__file__)
POINTER = GEOMETRY["pointer"]
MARKER = GEOMETRY["marker"]
FACE_SIZE = GEOMETRY["face"]["size"]
POINTER_SIZE = POINTER["size"]
MARKER_SIZE = MARKER["size"]
PIVOT = GEOMETRY["face"]["pivot"]
POINTER_OFFSET = POINTER["offset"]
MARKER_OFFSET = MARKER["offset"]
RATE_POINTS = [(rate, (x, y)) for x, y, rate in MARKER["scale"]]  # (feet per minute, (x, y))
# The climb side ends at the pointer's last point, just above 3 o'clock;
# the marker's table has no point of its own for +6000.
_x, _y, _value = POINTER["scale"][-1]
CLIMB_END = (_value - POINTER["value_offset"], (_x, _y))

# Face layout, in pixels from the pivot.
RIM_OUTER = 70.0
RIM_INNER = 62.5
FACE = GEOMETRY["face"]
MARK_OUTER = FACE["mark_outer"]      # every scale point (49 to 58 from the pivot) lies on the long marks
MAJOR_INNER = FACE["major_inner"]
MEDIUM_INNER = FACE["medium_inner"]
MINOR_INNER = FACE["minor_inner"]
NUMERAL_RADIUS = FACE["numeral_radius"]
NUMERAL_SIZE = 12.0
LEGEND_SIZE = 7.4

# Pointer and marker shapes, in needle-bitmap pixels.
POINTER_BAR = (28, 74)      # first and last column of the white bar
POINTER_HALF_WIDTH = 2.5    # a five-pixel bar centred on the pivot row
HUB_RADIUS = 4.5            # as large as the thirteen rows allow round the pivot row
COUNTERWEIGHT = (2, 15)     # first and last column
MARKER_MARK = (78, 81)      # first and last column of the magenta mark
MARKER_HALF_HEIGHT = 3.5    # seven rows centred on the pivot row

WHITE = rgb(242, 242, 238)
LEGEND = rgb(214, 214, 208)
DIAL = rgb(16, 16, 18)
RIM_LIGHT = rgb(96, 96, 100)
RIM_DARK = rgb(34, 34, 37)
GREY_LIGHT = rgb(168, 168, 170)
GREY_DARK = rgb(88, 88, 92)
MAGENTA = rgb(215, 1, 117)


def scale_angles():
    """(rate, direction from the pivot) for every table point, rates rising;
    directions are unwrapped so they rise with the rate, from the -6000 end
    below 3 o'clock round through 9 o'clock to the +6000 end above it."""
    table = [(*pixel_centre(p), rate) for rate, p in sorted(RATE_POINTS + [CLIMB_END])]
    return artkit.scale_directions(*pixel_centre(PIVOT), table)


def rate_angle(rate):
    """The direction for a rate, linear in angle between neighbouring table
    points, so each mark stands where the needle will."""
    return artkit.interpolate(scale_angles(), rate)


def marks():
    """(rate, kind) of every mark: every 100 feet per minute up to 1000,
    every 500 beyond, either way."""
    rates = list(range(100, 1000, 100)) + list(range(1000, 6001, 500))
    out = [(0, "major")]
    for r in rates:
        if r in (500, 1000, 2000, 3000, 4000, 5000, 6000):
            kind = "major"
        elif r % 500 == 0:
            kind = "medium"
        else:
            kind = "minor"
        out += [(r, kind), (-r, kind)]
    return out


def draw_rim(cv):
    cx, cy = pixel_centre(PIVOT)
    rim = artkit.diagonal_gradient(cx, cy, RIM_OUTER, (RIM_LIGHT, RIM_DARK))
    cv.fill_circle(cx, cy, RIM_OUTER, rim)
    cv.fill_circle(cx, cy, RIM_INNER + 0.8, rgb(22, 22, 24))
    cv.fill_circle(cx, cy, RIM_INNER, DIAL)


def draw_scale(cv):
    cx, cy = pixel_centre(PIVOT)
    inner = {"major": MAJOR_INNER, "medium": MEDIUM_INNER, "minor": MINOR_INNER}
    width = {"major": 2.2, "medium": 1.6, "minor": 1.2}
    for rate, kind in marks():
        a = rate_angle(rate)
        cv.radial_tick(cx, cy, a, MARK_OUTER, MARK_OUTER - inner[kind], width[kind], WHITE)


def draw_numerals(cv):
    cx, cy = pixel_centre(PIVOT)
    numerals = [(0, "0"), (500, ".5"), (1000, "1"), (2000, "2"), (3000, "3"), (4000, "4")]
    for rate, s in numerals:
        for sense in ((1,) if rate == 0 else (1, -1)):
            cv.dial_label(cx, cy, NUMERAL_RADIUS, rate_angle(sense * rate), s, NUMERAL_SIZE,
                          WHITE, font=artkit.FONT_SANS_CONDENSED, bold=True)
    # one 6 between the two ends of the scale
    six = (rate_angle(6000) - 360.0 + rate_angle(-6000)) / 2
    cv.dial_label(cx, cy, NUMERAL_RADIUS + 1.5, six, "6", NUMERAL_SIZE, WHITE,
                  font=artkit.FONT_SANS_CONDENSED, bold=True)


def draw_legend(cv):
    cx, cy = pixel_centre(PIVOT)
    font = artkit.FONT_SANS_CONDENSED
    cv.text(cx, cy - 21.0, "VERTICAL", LEGEND_SIZE, LEGEND, font=font, bold=True)
    cv.text(cx, cy - 12.5, "SPEED", LEGEND_SIZE, LEGEND, font=font, bold=True)
    cv.text(cx, cy + 15.5, "FPM x 1000", LEGEND_SIZE - 0.6, LEGEND, font=font, bold=True)


def draw_face():
    cv = Canvas(*FACE_SIZE)
    cv.crisp_text()
    draw_rim(cv)
    draw_scale(cv)
    draw_numerals(cv)
    draw_legend(cv)
    return cv


def draw_pointer():
    """A white bar out to the tip on the right, a grey hub on the pivot with
    a white dot at its centre, and a grey counterweight at the left end."""
    cv = Canvas(*POINTER_SIZE)
    ox, oy = pixel_centre(POINTER_OFFSET)
    hw = POINTER_HALF_WIDTH
    c0, c1 = COUNTERWEIGHT
    # neck from the counterweight to the hub
    cv.fill_rect(c1, oy - 1.5, ox - c1, 3.0, GREY_DARK)
    # counterweight: a rounded block, seven rows tall
    cr = cv.cr
    cr.new_path()
    r = 3.5
    cr.arc(c0 + r, oy, r, math.pi / 2, 3 * math.pi / 2)
    cr.arc(c1 + 1 - r, oy, r, -math.pi / 2, math.pi / 2)
    cr.close_path()
    cr.set_source(artkit.linear_gradient(0, oy - r, 0, oy + r, (GREY_LIGHT, GREY_DARK)))
    cr.fill()
    # the bar, square along its length and bevelled to a blunt point at the tip
    b0, b1 = POINTER_BAR
    tip = b1 + 1.0
    bevel = tip - 4.0
    cv.fill_polygon([(b0, oy - hw), (bevel, oy - hw), (tip, oy - 0.8), (tip, oy + 0.8),
                     (bevel, oy + hw), (b0, oy + hw)], WHITE)
    # hub
    hub = artkit.dome_gradient(ox, oy, HUB_RADIUS, GREY_LIGHT, GREY_DARK, highlight=(1.5, 1.5))
    cv.fill_circle(ox, oy, HUB_RADIUS, hub)
    cv.fill_rect(ox - 0.5, oy - 0.5, 1.0, 1.0, rgb(255, 255, 255))
    return cv


def draw_marker():
    """Black but for a notched magenta mark near the right end, riding just
    inside the dial's rim, and one white pixel on the pivot."""
    cv = Canvas(*MARKER_SIZE)
    ox, oy = pixel_centre(MARKER_OFFSET)
    m0, m1 = MARKER_MARK
    left, right = m0, m1 + 1.0
    h = MARKER_HALF_HEIGHT
    notch = 2.0  # depth of the V cut into the mark's outer end
    cv.fill_polygon([(left, oy - h), (right, oy - h), (right - notch, oy),
                     (right, oy + h), (left, oy + h)], MAGENTA)
    cv.fill_rect(ox - 0.5, oy - 0.5, 1.0, 1.0, rgb(255, 255, 255))
    return cv


def main():
    draw_pointer().save_needle(BITMAPS["pointer"])
    draw_marker().save_needle(BITMAPS["marker"])
    face = draw_face().pixels()
    for name in ("face", "face_icon", "face_icon_state_1"):
        artkit.save_bmp8(face, BITMAPS[name])


if __name__ == "__main__":
    main()
