"""Draws the fuel quantity gauge's two needles and its dial face.

Run from anywhere: /usr/bin/python3 tankpair/art/draw.py
Writes left-needle.bmp, right-needle.bmp and face.bmp next to this script
(ids in gauge.json).
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import artkit  # noqa: E402
from artkit import Canvas, rgb  # noqa: E402

# The gauge's geometry, shared with its records: each needle's pivot on the face
# (position), the pivot inside either needle bitmap (offset) and the two
# scale tables as (x, y, gallons), each listed clockwise round its pivot.
GEOMETRY = artkit.load_geometry(__file__)
# Where each bitmap goes, by the names its gauge.json gives them.
BITMAPS = artkit.load_bitmaps(__file__)
FACE_SIZE = GEOMETRY["face"]["size"]
NEEDLE_SIZE = GEOMETRY["needle"]["size"]
NEEDLE_OFFSET = GEOMETRY["needle"]["offset"]
LEFT_PIVOT = GEOMETRY["left_tank"]["pivot"]
LEFT_SCALE = GEOMETRY["left_tank"]["scale"]
RIGHT_PIVOT = GEOMETRY["right_tank"]["pivot"]
RIGHT_SCALE = GEOMETRY["right_tank"]["scale"]

FULL = 152.0                 # the top tick, which the face letters 151
LABELS = ((0, "0"), (40, "40"), (80, "80"), (120, "120"), (FULL, "151"))
MINOR_STEP = GEOMETRY["face"]["minor_step"]           # light ticks between the lettered ones

# Face layout.
DIAL_CENTRE = (152.0, 150.0)  # midway between the pivots
DIAL_RADIUS = 146.5           # outer edge of the rim
RIM_WIDTH = 7.0
TICK_INNER_MAJOR = GEOMETRY["face"]["tick_inner_major"]     # just beyond the needle tips (76 px from the pivot)
TICK_INNER_MINOR = GEOMETRY["face"]["tick_inner_minor"]
TICK_BEYOND_POINT = GEOMETRY["face"]["tick_beyond_point"]   # each tick ends just past its scale point
LABEL_RADIUS = GEOMETRY["face"]["label_radius"]
SHAFT_END = 36.0              # where a needle's dark shaft meets its light head

TICK = rgb(236, 236, 230)
LABEL = rgb(236, 236, 230)
LEGEND = rgb(206, 206, 198)
DIAL = rgb(18, 18, 20)
SHAFT = rgb(84, 84, 88)


class Arc:
    """One needle's arc: direction and radius of its scale for a quantity,
    interpolated linearly between the table's two points."""

    def __init__(self, pivot, table):
        self.pivot = pivot
        (x0, y0, v0), (x1, y1, v1) = table
        a0 = artkit.angle_of(pivot[0], pivot[1], x0, y0)
        a1 = artkit.angle_of(pivot[0], pivot[1], x1, y1)
        while a1 <= a0:
            a1 += 360.0            # the table runs clockwise
        self.ends = ((v0, a0, math.hypot(x0 - pivot[0], y0 - pivot[1])),
                     (v1, a1, math.hypot(x1 - pivot[0], y1 - pivot[1])))

    def _lerp(self, gallons, i):
        (v0, *p0), (v1, *p1) = self.ends
        t = (gallons - v0) / (v1 - v0)
        return p0[i] + (p1[i] - p0[i]) * t

    def angle(self, gallons):
        return self._lerp(gallons, 0)

    def radius(self, gallons):
        return self._lerp(gallons, 1)


LEFT = Arc(LEFT_PIVOT, LEFT_SCALE)
RIGHT = Arc(RIGHT_PIVOT, RIGHT_SCALE)


def draw_dial(cv):
    cx, cy = DIAL_CENTRE
    cv.fill_circle(cx, cy, DIAL_RADIUS, rgb(52, 52, 55))
    rim = artkit.diagonal_gradient(cx, cy, DIAL_RADIUS, (rgb(150, 150, 152), rgb(78, 78, 82)))
    cv.fill_circle(cx, cy, DIAL_RADIUS - 1.0, rim)
    inner = DIAL_RADIUS - RIM_WIDTH
    cv.fill_circle(cx, cy, inner, rgb(34, 34, 36))   # shadow under the rim
    cv.fill_circle(cx, cy, inner - 1.2, DIAL)


def draw_arc(cv, arc):
    px, py = arc.pivot
    for gallons in list(range(0, int(FULL), MINOR_STEP)) + [FULL]:  # 0, 20 ... 140, full
        major = any(gallons == v for v, _ in LABELS)
        a = arc.angle(gallons)
        r_out = arc.radius(gallons) + TICK_BEYOND_POINT
        r_in = TICK_INNER_MAJOR if major else TICK_INNER_MINOR
        cv.radial_line(px, py, a, r_in, r_out, 3.0 if major else 1.6, TICK)
    for gallons, text in LABELS:
        cv.dial_label(px, py, LABEL_RADIUS, arc.angle(gallons), text, 15.0, LABEL,
                      font=artkit.FONT_SANS_CONDENSED, bold=True)


def draw_hub(cv, pivot):
    x, y = pivot
    cv.fill_circle(x, y, 7.5, rgb(96, 96, 100))
    cv.fill_circle(x, y, 6.2, artkit.dome_gradient(x, y, 6.2, rgb(120, 120, 124), rgb(40, 40, 44)))


def draw_face():
    cv = Canvas(*FACE_SIZE)
    cv.crisp_text()
    draw_dial(cv)
    draw_arc(cv, LEFT)
    draw_arc(cv, RIGHT)
    cx, _ = DIAL_CENTRE
    font = artkit.FONT_SANS_CONDENSED
    cv.text(cx, 36.0, "FUEL", 20.0, LEGEND, font=font, bold=True)
    cv.text(cx, 58.0, "GALS.", 13.0, LEGEND, font=font, bold=True)
    cv.text(cx, 252.0, "REAR TANKS", 14.0, LEGEND, font=font, bold=True)
    # each tank's letter stands in the free quarter behind its needle's pivot
    cv.text(LEFT_PIVOT[0] - 28.0, LEFT_PIVOT[1], "L", 22.0, LEGEND, font=font, bold=True)
    cv.text(RIGHT_PIVOT[0] + 28.0, RIGHT_PIVOT[1], "R", 22.0, LEGEND, font=font, bold=True)
    draw_hub(cv, LEFT_PIVOT)
    draw_hub(cv, RIGHT_PIVOT)
    return cv


def draw_needle(upper, lower):
    """A thin dark shaft from just behind the pivot, then a light lance head
    tapering to the tip at the right end; the head's two halves are shaded
    `upper` and `lower`."""
    cv = Canvas(*NEEDLE_SIZE)
    _, oy = NEEDLE_OFFSET
    tip = NEEDLE_SIZE[0] - 0.3
    shoulder = SHAFT_END + 7.0
    half = 3.0                      # the head fills the rows either side of the axis
    cv.fill_rect(1.0, oy - 1.0, SHAFT_END + 1.0, 2.0, SHAFT)
    cv.fill_polygon([(SHAFT_END, oy), (SHAFT_END, oy - 1.2), (shoulder, oy - half), (tip, oy)], upper)
    cv.fill_polygon([(SHAFT_END, oy), (SHAFT_END, oy + 1.2), (shoulder, oy + half), (tip, oy)], lower)
    return cv


def main():
    left = draw_needle(rgb(250, 250, 246), rgb(206, 206, 200))
    left.save_picture(BITMAPS["left_needle"])
    right = draw_needle(rgb(214, 214, 208), rgb(246, 246, 242))
    right.save_picture(BITMAPS["right_needle"])
    draw_face().save_picture(BITMAPS["face"])


if __name__ == "__main__":
    main()
