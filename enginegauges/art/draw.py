"""Draws the engine gauges' needles and dial faces: oil pressure (lubedial),
RPM (spooldial) and exhaust gas temperature (heatdial). Each pair of modules
(engine 1 and engine 2) shares one face and one needle.

Run from anywhere: /usr/bin/python3 enginegauges/art/draw.py
Writes <gauge>-needle.bmp and <gauge>-face.bmp next to this script for
lubedial, spooldial and heatdial (ids in gauge.json).
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import artkit  # noqa: E402
from artkit import Canvas, polar, rgb  # noqa: E402

# The gauges' geometry, shared with their records: each needle's pivot on
# its face (position), the pivot inside the needle bitmap (offset), and the
# scale tables as (x, y, value). The two heat gauges differ only in their
# table; they share one face, whose marks cover where both tables fall.
GEOMETRY = artkit.load_geometry(__file__)
LUBE = GEOMETRY["lubedial"]
LUBE_FACE_SIZE = LUBE["face_size"]
LUBE_NEEDLE_SIZE = LUBE["needle_size"]
LUBE_PIVOT = LUBE["pivot"]
LUBE_NEEDLE_OFFSET = LUBE["offset"]
LUBE_SCALE = LUBE["scale"]

SPOOL = GEOMETRY["spooldial"]
SPOOL_FACE_SIZE = SPOOL["face_size"]
SPOOL_NEEDLE_SIZE = SPOOL["needle_size"]
SPOOL_PIVOT = SPOOL["pivot"]
SPOOL_NEEDLE_OFFSET = SPOOL["offset"]
SPOOL_SCALE = SPOOL["scale"]

HEAT = GEOMETRY["heatdial"]
HEAT_FACE_SIZE = HEAT["face_size"]
HEAT_NEEDLE_SIZE = HEAT["needle_size"]
HEAT_PIVOT = HEAT["pivot"]
HEAT_NEEDLE_OFFSET = HEAT["offset"]
HEAT_SCALES = HEAT["engine_scales"]   # engine 1, engine 2

WHITE = rgb(244, 244, 240)
LABEL = rgb(236, 236, 232)
LEGEND = rgb(196, 196, 190)
DIAL = rgb(17, 17, 19)
RIM_LIGHT = rgb(178, 178, 174)
RIM_DARK = rgb(70, 70, 72)
NEEDLE_STUB = rgb(72, 72, 74)


def dial_body(cv, centre, radius, rim=1.6):
    """A dark round dial inside a light rim, the rim's outer edge at `radius`."""
    cx, cy = centre
    cv.fill_circle(cx, cy, radius, RIM_DARK)
    bevel = artkit.diagonal_gradient(cx, cy, radius, (rgb(214, 214, 210), RIM_LIGHT))
    cv.fill_circle(cx, cy, radius - 0.7, bevel)
    cv.fill_circle(cx, cy, radius - 0.7 - rim, DIAL)


def hub(cv, centre, radius):
    """The needle's cap on the pivot (the needles themselves carry none)."""
    cx, cy = centre
    cv.fill_circle(cx, cy, radius, rgb(96, 96, 98))
    cv.fill_circle(cx, cy, radius - 1.0, rgb(44, 44, 46))


def tick(cv, centre, deg, r_in, r_out, width):
    cv.radial_line(centre[0], centre[1], deg, r_in, r_out, width, WHITE)


def label(cv, centre, r, deg, s, size, colour=LABEL):
    cv.dial_label(centre[0], centre[1], r, deg, s, size, colour,
                  font=artkit.FONT_SANS_CONDENSED, bold=True)


def bar_needle(size, offset, tip_x, start_x, stub_x=None, half_width=1.0):
    """A white bar along +x on the axis through the pivot, pointed at the tip,
    with an optional dark stub at its left end. The bitmap's corner pixels
    stay background, so the bar keeps clear of the first and last columns."""
    cv = Canvas(*size)
    _, oy = offset
    taper = tip_x - 3.5
    body = [(start_x, oy - half_width), (taper, oy - half_width), (tip_x, oy),
            (taper, oy + half_width), (start_x, oy + half_width)]
    cv.fill_polygon(body, WHITE)
    if stub_x is not None:
        cv.fill_rect(start_x, oy - half_width, stub_x - start_x, 2 * half_width, NEEDLE_STUB)
    return cv


# -- oil pressure -------------------------------------------------------

def lube_angle(value):
    return artkit.scale_angle(LUBE_PIVOT, LUBE_SCALE, value)


def draw_lube_face():
    cv = Canvas(*LUBE_FACE_SIZE)
    cv.crisp_text()
    c = LUBE_PIVOT
    dial_body(cv, c, LUBE["dial_radius"])
    outer = LUBE["tick_outer"]
    for value in range(0, 1001, 50):
        a = lube_angle(value)
        if value % 200 == 0:
            tick(cv, c, a, LUBE["major_inner"], outer, 1.7)
        elif value % 100 == 0:
            tick(cv, c, a, LUBE["medium_inner"], outer, 1.2)
        else:
            tick(cv, c, a, LUBE["minor_inner"], outer, 0.9)
    for value in range(0, 1001, 200):
        label(cv, c, LUBE["label_radius"], lube_angle(value), str(value // 100), 9.0)
    cv.text(c[0], c[1] - 9.5, "OIL", 7.0, LEGEND, font=artkit.FONT_SANS_CONDENSED, bold=True)
    cv.text(c[0], c[1] + 10.5, "PSI", 7.0, LEGEND, font=artkit.FONT_SANS_CONDENSED, bold=True)
    hub(cv, c, 3.5)
    return cv


def draw_lube_needle():
    # The pivot lies three pixels left of the bitmap, so the bar starts
    # near x 0 with its dark stub just clear of the face's hub.
    tip = LUBE_NEEDLE_SIZE[0] - 1.0
    return bar_needle(LUBE_NEEDLE_SIZE, LUBE_NEEDLE_OFFSET, tip, 1.0, stub_x=5.0)


# -- RPM ------------------------------------------------------------------

def spool_angle(value):
    return artkit.scale_angle(SPOOL_PIVOT, SPOOL_SCALE, value)


def toothed_disc(cv, centre, r_outer, r_root, teeth, colour):
    """A small gear: `teeth` square teeth between radii r_root and r_outer."""
    cx, cy = centre
    cr = cv.cr
    cr.new_path()
    step = 360.0 / teeth
    for i in range(teeth):
        a = i * step
        for deg, r in ((a, r_root), (a + step * 0.18, r_outer), (a + step * 0.5, r_outer),
                       (a + step * 0.68, r_root)):
            x, y = polar(cx, cy, r, deg)
            if i == 0 and r == r_root and deg == a:
                cr.move_to(x, y)
            else:
                cr.line_to(x, y)
    cr.close_path()
    cr.set_source_rgb(*colour)
    cr.fill()
    cv.fill_circle(cx, cy, r_root * 0.45, DIAL)


def draw_spool_face():
    cv = Canvas(*SPOOL_FACE_SIZE)
    cv.crisp_text()
    c = SPOOL_PIVOT
    dial_body(cv, c, SPOOL["dial_radius"], rim=1.4)
    outer = SPOOL["tick_outer"]
    for value in range(0, 101, 5):
        a = spool_angle(value)
        if value % 10 == 0:
            tick(cv, c, a, SPOOL["major_inner"], outer, 1.3)
        else:
            tick(cv, c, a, SPOOL["minor_inner"], outer, 0.9)
    # eleven labels on a small dial: the plain condensed face keeps them apart
    for value in range(0, 101, 10):
        x, y = polar(c[0], c[1], SPOOL["label_radius"], spool_angle(value))
        cv.text(x, y, str(value), 5.2, LABEL, font=artkit.FONT_SANS_CONDENSED)
    # the toothed disc sits in the unmarked quadrant between 100 and 0
    gap_mid = (spool_angle(100.0) + spool_angle(0.0) + 360.0) / 2.0
    toothed_disc(cv, polar(c[0], c[1], 16.0, gap_mid), 5.2, 4.0, 9, rgb(128, 128, 126))
    cv.text(c[0] + 3.5, c[1] - 7.5, "RPM", 5.0, LEGEND, font=artkit.FONT_SANS_CONDENSED, bold=True)
    cv.text(c[0], c[1] + 7.0, "PERCENT", 4.6, LEGEND, font=artkit.FONT_SANS_CONDENSED, bold=True)
    hub(cv, c, 2.8)
    return cv


def draw_spool_needle():
    tip = SPOOL_NEEDLE_SIZE[0] - 1.0
    return bar_needle(SPOOL_NEEDLE_SIZE, SPOOL_NEEDLE_OFFSET, tip, 2.0)


# -- exhaust gas temperature --------------------------------------------

HEAT_MAJOR = (0.0, 400.0, 800.0)


def heat_angles(value):
    return [artkit.scale_angle(HEAT_PIVOT, table, value) for table in HEAT_SCALES]


def heat_angle(value):
    """The mark's direction: midway between where the two engines' tables
    put `value`."""
    angles = heat_angles(value)
    return sum(angles) / len(angles)


def heat_mark(cv, value, r_in, r_out, width):
    """A mark wide enough to take in the needle's direction for `value` of
    both engines."""
    c = HEAT_PIVOT
    angles = heat_angles(value)
    lo, hi = min(angles), max(angles)
    pad = math.degrees(width / 2.0 / r_in)
    a0, a1 = lo - pad, hi + pad
    pts = [polar(c[0], c[1], r_in, a0), polar(c[0], c[1], r_out, a0),
           polar(c[0], c[1], r_out, a1), polar(c[0], c[1], r_in, a1)]
    cv.fill_polygon(pts, WHITE)


def draw_heat_face():
    cv = Canvas(*HEAT_FACE_SIZE)
    cv.crisp_text()
    c = HEAT_PIVOT
    dial_body(cv, c, HEAT["dial_radius"])
    outer = HEAT["tick_outer"]
    for value in range(0, 801, 50):
        if value % 200 == 0:
            heat_mark(cv, value, HEAT["major_inner"], outer, 1.6)
        elif value % 100 == 0:
            tick(cv, c, heat_angle(value), HEAT["medium_inner"], outer, 1.2)
        else:
            tick(cv, c, heat_angle(value), HEAT["minor_inner"], outer, 0.9)
    for value in range(0, 801, 200):
        label(cv, c, HEAT["label_radius"], heat_angle(value), str(value // 100), 9.0)
    cv.text(c[0] - 1.0, c[1] + 14.0, "\u00b0C", 7.5, LEGEND, font=artkit.FONT_SANS_CONDENSED, bold=True)
    cv.text(c[0] - 1.0, c[1] + 22.0, "EGT", 7.5, LEGEND, font=artkit.FONT_SANS_CONDENSED, bold=True)
    hub(cv, c, 3.0)
    return cv


def draw_heat_needle():
    """The pivot lies on the bitmap's bottom edge, so the bar lies just above
    the axis and its tip comes down onto it."""
    cv = Canvas(*HEAT_NEEDLE_SIZE)
    _, oy = HEAT_NEEDLE_OFFSET
    tip = HEAT_NEEDLE_SIZE[0] - 1.0
    cv.fill_polygon([(1.0, oy - 2.0), (tip - 4.0, oy - 2.0), (tip, oy), (1.0, oy)], WHITE)
    return cv


def main():
    for name, needle, face in (("lubedial", draw_lube_needle, draw_lube_face),
                               ("spooldial", draw_spool_needle, draw_spool_face),
                               ("heatdial", draw_heat_needle, draw_heat_face)):
        # engine 1's bitmaps, which engine 2's module shares
        bitmaps = artkit.load_bitmaps(__file__, name + "1")
        needle().save_picture(bitmaps["needle"])
        face().save_picture(bitmaps["face"])


if __name__ == "__main__":
    main()
