"""Draws the radio compass's needle and dial face.

Run from anywhere: /usr/bin/python3 beacondial/art/draw.py
Writes needle.bmp and face.bmp next to this script (ids in gauge.json).
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import artkit  # noqa: E402
from artkit import Canvas, rgb  # noqa: E402

# The gauge's geometry, shared with its records: the needle's pivot on the
# face, the pivot inside the needle bitmap and the scale table.
GEOMETRY = artkit.load_geometry(__file__)
# Where each bitmap goes, by the names its gauge.json gives them.
BITMAPS = artkit.load_bitmaps(__file__)
FACE_SIZE = GEOMETRY["face"]["size"]
NEEDLE_SIZE = GEOMETRY["needle"]["size"]
PIVOT = GEOMETRY["needle"]["pivot"]
NEEDLE_OFFSET = GEOMETRY["needle"]["offset"]
SCALE = GEOMETRY["needle"]["scale"]  # (x, y, bearing)

# Face layout, in pixels from the pivot.
BEZEL_HALF = 130.0          # the square case, centred on the dial
BEZEL_CUT = 30.0            # length of each cut corner along an edge
DIAL_RADIUS = 125.0         # the black opening, nearly touching the case sides
TICK_OUTER = GEOMETRY["face"]["tick_outer"]
MAJOR_TICK_INNER = GEOMETRY["face"]["major_tick_inner"]   # the scale points (radius 86 to 91) lie on the long ticks
MINOR_TICK_INNER = GEOMETRY["face"]["minor_tick_inner"]
NUMERAL_RING = GEOMETRY["face"]["numeral_ring"]           # numerals sit between the ticks and the rim
SCREW_INSET = 21.0          # screw centres from the case edges
SCREW_RADIUS = 6.5

WHITE = rgb(240, 240, 236)
LEGEND = rgb(205, 205, 200)
DIAL = rgb(13, 13, 15)
BEZEL_LIGHT = rgb(74, 74, 78)
BEZEL_DARK = rgb(38, 38, 41)


def bearing_angle(bearing):
    """Direction, clockwise from 12 o'clock, in which the needle points for `bearing`."""
    return artkit.scale_angle(PIVOT, SCALE, bearing)


def text_box(cv, s, size, font, bold):
    cv.select_font(font, size, bold)
    _, _, w, h, _, _ = cv.cr.text_extents(s)
    return w, h


def case_outline(cr, cx, cy, half, cut):
    l, r, t, b = cx - half, cx + half, cy - half, cy + half
    cr.new_path()
    cr.move_to(l + cut, t)
    cr.line_to(r - cut, t)
    cr.line_to(r, t + cut)
    cr.line_to(r, b - cut)
    cr.line_to(r - cut, b)
    cr.line_to(l + cut, b)
    cr.line_to(l, b - cut)
    cr.line_to(l, t + cut)
    cr.close_path()


def draw_case(cv):
    cr = cv.cr
    cx, cy = PIVOT
    case_outline(cr, cx, cy, BEZEL_HALF, BEZEL_CUT)
    cr.set_source(artkit.diagonal_gradient(cx, cy, BEZEL_HALF, (BEZEL_LIGHT, BEZEL_DARK)))
    cr.fill()
    # a thin raised edge round the case
    case_outline(cr, cx, cy, BEZEL_HALF - 1.5, BEZEL_CUT - 0.6)
    cr.set_line_width(1.2)
    cr.set_source_rgb(*rgb(92, 92, 96))
    cr.stroke()


def draw_screw(cv, x, y, slot_deg):
    cv.fill_circle(x, y, SCREW_RADIUS + 1.0, rgb(26, 26, 28))
    head = artkit.dome_gradient(x, y, SCREW_RADIUS, rgb(150, 150, 152), rgb(70, 70, 74))
    cv.fill_circle(x, y, SCREW_RADIUS, head)
    cv.line_across(x, y, SCREW_RADIUS - 1.0, slot_deg, 1.6, rgb(30, 30, 32))


def draw_dial(cv):
    cx, cy = PIVOT
    cv.fill_circle(cx, cy, DIAL_RADIUS + 2.0, rgb(24, 24, 26))   # shadow of the case lip
    cv.fill_circle(cx, cy, DIAL_RADIUS, DIAL)
    cv.ring(cx, cy, DIAL_RADIUS - 0.8, 1.2, rgb(58, 58, 62))


def draw_scale(cv):
    cx, cy = PIVOT
    for bearing in range(0, 360, 5):
        a = bearing_angle(bearing)
        major = bearing % 10 == 0
        inner = MAJOR_TICK_INNER if major else MINOR_TICK_INNER
        cv.radial_tick(cx, cy, a, TICK_OUTER, TICK_OUTER - inner, 2.4 if major else 1.4, WHITE)
    lo, hi = NUMERAL_RING
    for bearing in range(0, 360, 30):
        a = bearing_angle(bearing)
        s = str(bearing)
        w, h = text_box(cv, s, NUMERAL_SIZE, artkit.FONT_SANS_CONDENSED, True)
        # the label's reach along the ray decides how far out its centre goes
        reach = abs(math.sin(math.radians(a))) * w / 2 + abs(math.cos(math.radians(a))) * h / 2
        r = max(lo + reach, (lo + hi) / 2 - 1.0)
        r = min(r, hi - reach)
        cv.dial_label(cx, cy, r, a, s, NUMERAL_SIZE, WHITE, font=artkit.FONT_SANS_CONDENSED, bold=True)


NUMERAL_SIZE = 13.0


def draw_legend(cv):
    cx, cy = PIVOT
    cv.text(cx, cy - 44, "RELATIVE BEARING", 12.5, LEGEND, font=artkit.FONT_SANS_CONDENSED, bold=True)


def draw_face():
    cv = Canvas(*FACE_SIZE)
    cv.crisp_text()
    draw_case(cv)
    cx, cy = PIVOT
    inset = BEZEL_HALF - SCREW_INSET
    for i, (sx, sy) in enumerate(((-1, -1), (1, -1), (1, 1), (-1, 1))):
        draw_screw(cv, cx + sx * inset, cy + sy * inset, 35 + 50 * i)
    draw_dial(cv)
    draw_scale(cv)
    draw_legend(cv)
    return cv


def draw_needle():
    """White pointer along +x, its axis through the pivot: a slim shaft with
    an arrow head to the right, a hub on the pivot, and a short tail ending
    in a small disc on the left."""
    cv = Canvas(*NEEDLE_SIZE)
    ox, oy = NEEDLE_OFFSET
    tip = NEEDLE_SIZE[0] - 0.5
    head_base = tip - 26.0
    shaft = [(ox, oy - 1.6), (head_base, oy - 1.6), (head_base, oy - 4.2), (tip, oy),
             (head_base, oy + 4.2), (head_base, oy + 1.6), (ox, oy + 1.6)]
    cv.fill_polygon(shaft, WHITE)
    # a light ridge down the head gives it some relief
    cv.fill_polygon([(head_base, oy), (head_base, oy - 4.2), (tip, oy)], rgb(255, 255, 252))
    cv.fill_polygon([(head_base, oy), (head_base, oy + 4.2), (tip, oy)], rgb(200, 200, 196))
    tail_disc = (7.0, oy)
    cv.line(tail_disc[0], oy, ox, oy, 2.4, WHITE)
    cv.fill_circle(tail_disc[0], tail_disc[1], 4.6, WHITE)
    cv.fill_circle(tail_disc[0], tail_disc[1], 1.6, rgb(120, 120, 118))
    cv.fill_circle(ox, oy, 6.6, WHITE)
    cv.fill_circle(ox, oy, 4.4, rgb(150, 150, 148))
    cv.fill_circle(ox, oy, 2.0, rgb(60, 60, 60))
    return cv


def main():
    draw_needle().save_picture(BITMAPS["needle"])
    draw_face().save_picture(BITMAPS["face"])


if __name__ == "__main__":
    main()
