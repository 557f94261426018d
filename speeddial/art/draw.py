"""Draws the airspeed indicator's pointer, dial face and speed marker.

Run from anywhere: /usr/bin/python3 speeddial/art/draw.py
Writes pointer.bmp, face.bmp and marker.bmp next to this script (ids in
gauge.json).

The scale winds about one and a half turns: an outer ring from 100 to 400
knots and an inner ring from 400 to 750, each mark on the ray from the
pointer's pivot through the pointer's own scale point for that speed.
Pixel (x, y) of a record means the centre of that pixel, (x + 0.5, y + 0.5)
in cairo's coordinates, for pivots and scale points alike.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import cairo  # noqa: E402
import artkit  # noqa: E402
from artkit import Canvas, pixel_centre, rgb  # noqa: E402

# The gauge's geometry, shared with its records: bitmap sizes, the needles'
# pivots on the face, the pivots inside the needle bitmaps, the pointer's
# scale table and the knob's two click areas.
GEOMETRY = artkit.load_geometry(__file__)
# Where each bitmap goes, by the names its gauge.json gives them.
BITMAPS = artkit.load_bitmaps(__file__)
FACE_SIZE = GEOMETRY["face"]["size"]
POINTER_SIZE = GEOMETRY["pointer"]["size"]
MARKER_SIZE = GEOMETRY["marker"]["size"]
POINTER_PIVOT = GEOMETRY["pointer"]["pivot"]
MARKER_PIVOT = GEOMETRY["marker"]["pivot"]
POINTER_OFFSET = GEOMETRY["pointer"]["offset"]
MARKER_OFFSET = GEOMETRY["marker"]["offset"]
SPEED_POINTS = [(knots, (x, y)) for x, y, knots in GEOMETRY["pointer"]["scale"]]
KNOB_AREAS = [GEOMETRY["knob"]["right_area"], GEOMETRY["knob"]["left_area"]]  # (x, y, w, h): outer and inner half

# The outer ring ends at 400 with its last numeral just before the knob;
# the inner ring carries the speeds above 350.
FACE = GEOMETRY["face"]
OUTER_LAST = FACE["outer_last"]
INNER_FIRST = FACE["inner_first"]

# Face layout, in pixels from the pointer's pivot.
RIM_OUTER = 63.5
RIM_INNER = 60.5
OUTER_MARK_OUTER = FACE["outer_mark_outer"]     # outer scale points lie 51 to 57 from the pivot
OUTER_MAJOR_INNER = FACE["outer_major_inner"]
OUTER_MINOR_INNER = FACE["outer_minor_inner"]
ZERO_MARK_INNER = FACE["zero_mark_inner"]
INNER_MARK_OUTER = FACE["inner_mark_outer"]     # inner scale points lie 27 to 34.5 from the pivot
INNER_MAJOR_INNER = FACE["inner_major_inner"]
INNER_MINOR_INNER = FACE["inner_minor_inner"]
OUTER_NUMERAL_RADIUS = FACE["outer_numeral_radius"]
INNER_NUMERAL_RADIUS = FACE["inner_numeral_radius"]
OUTER_NUMERAL_SIZE = 10.0
INNER_NUMERAL_SIZE = 8.6
KNOB_RADIUS = FACE["knob_radius"]  # fills the click areas' height, clear of the bitmap's corner

# Needle shapes, in needle-bitmap pixels.
POINTER_BAR = (31, 79)          # first and last column of the cream bar
POINTER_HALF_WIDTH = 2.5        # five rows centred on the pivot row
DISC_RADIUS = 4.5               # as large as the thirteen rows allow round the pivot row
COUNTERWEIGHT_CENTRE = 6.0      # the left disc, columns 1 to 11
MARKER_LINE = (17, 65)          # first and last column of the dashed line
MARKER_MARK = (66, 69)          # first and last column of the magenta mark
MARKER_HALF_HEIGHT = 2.5        # five rows centred on the pivot row (row 6 of 9)
DASH = (4.0, 2.0)               # on, off

WHITE = rgb(240, 240, 232)
DIAL = rgb(40, 50, 45)
DIAL_EDGE = rgb(27, 34, 31)
RIM_LIGHT = rgb(104, 106, 104)
RIM_DARK = rgb(36, 38, 37)
CREAM = rgb(236, 226, 188)
GREY_LIGHT = rgb(170, 170, 168)
GREY_DARK = rgb(86, 86, 88)
KNOB_LIGHT = rgb(150, 150, 150)
KNOB_DARK = rgb(62, 62, 64)
MAGENTA = rgb(255, 0, 255)


def scale_angles():
    """(knots, direction from the pointer's pivot) of every table point, the
    directions unwrapped so that they rise with the speed (some 568 degrees
    from 0 to 750 knots)."""
    table = [(*pixel_centre(p), knots) for knots, p in SPEED_POINTS]
    return artkit.scale_directions(*pixel_centre(POINTER_PIVOT), table)


def speed_angle(knots):
    """The pointer's direction for a speed, linear in angle between
    neighbouring table points."""
    return artkit.interpolate(scale_angles(), knots) % 360.0


def draw_rim(cv):
    cx, cy = pixel_centre(POINTER_PIVOT)
    rim = artkit.diagonal_gradient(cx, cy, RIM_OUTER, (RIM_LIGHT, RIM_DARK))
    cv.fill_circle(cx, cy, RIM_OUTER, rim)
    cv.fill_circle(cx, cy, RIM_INNER + 0.8, DIAL_EDGE)
    # the dial is a shade lighter above the pivot
    dial = artkit.dome_gradient(cx, cy, RIM_INNER, rgb(46, 57, 51), DIAL,
                                highlight=(0, 10), highlight_radius=5)
    cv.fill_circle(cx, cy, RIM_INNER, dial)


def tick(cv, knots, r_outer, r_inner, width):
    cx, cy = pixel_centre(POINTER_PIVOT)
    cv.radial_tick(cx, cy, speed_angle(knots), r_outer, r_outer - r_inner, width, WHITE)


def draw_scale(cv):
    # the pointer's stop at zero
    tick(cv, 0, OUTER_MARK_OUTER, ZERO_MARK_INNER, 2.0)
    for knots in range(100, OUTER_LAST + 1, 10):
        if knots > 350 and knots != OUTER_LAST:
            continue  # under the knob: these speeds are marked on the inner ring
        major = knots % 50 == 0
        tick(cv, knots, OUTER_MARK_OUTER, OUTER_MAJOR_INNER if major else OUTER_MINOR_INNER,
             2.2 if major else 1.2)
    for knots in range(INNER_FIRST, 751, 10):
        major = knots % 50 == 0
        tick(cv, knots, INNER_MARK_OUTER, INNER_MAJOR_INNER if major else INNER_MINOR_INNER,
             2.0 if major else 1.1)


def draw_numerals(cv):
    cx, cy = pixel_centre(POINTER_PIVOT)
    font = artkit.FONT_SANS_CONDENSED
    for knots in (100, 150, 200, 300, 400):
        cv.dial_label(cx, cy, OUTER_NUMERAL_RADIUS, speed_angle(knots), str(knots // 10),
                      OUTER_NUMERAL_SIZE, WHITE, font=font, bold=True)
    for knots in (450, 550, 650, 750):
        cv.dial_label(cx, cy, INNER_NUMERAL_RADIUS, speed_angle(knots), str(knots // 10),
                      INNER_NUMERAL_SIZE, WHITE, font=font, bold=True)


def draw_legend(cv):
    cx, cy = pixel_centre(POINTER_PIVOT)
    cv.text(cx, cy + 47.0, "KNOTS", 7.6, WHITE, font=artkit.FONT_SANS_CONDENSED, bold=True)


def knob_centre():
    """The middle of the box that the two click areas cover together."""
    left = min(x for x, _, _, _ in KNOB_AREAS)
    right = max(x + w for x, _, w, _ in KNOB_AREAS)
    top = min(y for _, y, _, _ in KNOB_AREAS)
    bottom = max(y + h for _, y, _, h in KNOB_AREAS)
    return (left + right) / 2.0, (top + bottom) / 2.0


def draw_knob(cv):
    """A knurled grey knob straddling the rim at the lower right, inside
    the union of its two click areas."""
    kx, ky = knob_centre()
    cv.fill_circle(kx + 0.8, ky + 0.8, KNOB_RADIUS + 0.6, rgb(14, 16, 15))  # shadow on the rim
    knob = artkit.diagonal_gradient(kx, ky, KNOB_RADIUS, (KNOB_LIGHT, KNOB_DARK))
    cv.fill_circle(kx, ky, KNOB_RADIUS, knob)
    for i in range(36):  # knurling round the edge
        cv.radial_tick(kx, ky, i * 10.0, KNOB_RADIUS - 0.3, 2.6, 1.0, rgb(52, 52, 54))
    cap = artkit.diagonal_gradient(kx, ky, 10, (rgb(176, 176, 176), rgb(92, 92, 94)))
    cv.fill_circle(kx, ky, KNOB_RADIUS - 3.6, cap)
    cv.ring(kx, ky, KNOB_RADIUS - 3.6, 0.8, rgb(70, 70, 72))
    # a slot across the cap shows which way the knob turns
    cv.line_across(kx, ky, KNOB_RADIUS - 6.0, -45.0, 2.0, rgb(60, 60, 62), cairo.LINE_CAP_ROUND)


def draw_face():
    cv = Canvas(*FACE_SIZE)
    cv.crisp_text()
    draw_rim(cv)
    draw_scale(cv)
    draw_numerals(cv)
    draw_legend(cv)
    draw_knob(cv)
    return cv


def draw_pointer():
    """A cream bar out to the tip on the right; two grey discs at the left,
    the hub on the pivot and a counterweight at the end, joined by a rod."""
    cv = Canvas(*POINTER_SIZE)
    ox, oy = pixel_centre(POINTER_OFFSET)
    tail = COUNTERWEIGHT_CENTRE + 0.5
    cv.fill_rect(tail, oy - 1.2, ox - tail, 2.4, GREY_DARK)
    for x in (tail, ox):
        disc = artkit.dome_gradient(x, oy, DISC_RADIUS, GREY_LIGHT, GREY_DARK, highlight=(1.5, 1.5))
        cv.fill_circle(x, oy, DISC_RADIUS, disc)
    b0, b1 = POINTER_BAR
    tip = b1 + 1.0
    taper = tip - 12.0
    hw = POINTER_HALF_WIDTH
    cv.fill_polygon([(b0, oy - hw), (taper, oy - hw), (tip, oy - 0.7), (tip, oy + 0.7),
                     (taper, oy + hw), (b0, oy + hw)], CREAM)
    cv.fill_circle(ox, oy, 1.4, rgb(40, 40, 40))
    return cv


def draw_marker():
    """A dashed white line out from the pivot ending in a notched magenta
    mark."""
    cv = Canvas(*MARKER_SIZE)
    ox, oy = pixel_centre(MARKER_OFFSET)
    l0, l1 = MARKER_LINE
    on, off = DASH
    x = float(l0)
    while x < l1 + 1:
        cv.fill_rect(x, oy - 0.5, min(on, l1 + 1 - x), 1.0, WHITE)
        x += on + off
    # The mark is a block of whole pixels; its outer column keeps only the
    # two pixels either side of the notch on the pivot row, which also
    # leaves the bitmap's corner pixel background.
    m0, m1 = MARKER_MARK
    h = MARKER_HALF_HEIGHT
    cv.fill_rect(m0, oy - h, m1 - m0, 2 * h, MAGENTA)
    cv.fill_rect(m1, oy - 1.5, 1.0, 1.0, MAGENTA)
    cv.fill_rect(m1, oy + 0.5, 1.0, 1.0, MAGENTA)
    return cv


def main():
    draw_pointer().save_needle(BITMAPS["pointer"])
    draw_face().save(BITMAPS["face"])
    draw_marker().save_needle(BITMAPS["marker"])


if __name__ == "__main__":
    main()
