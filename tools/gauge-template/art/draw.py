"""Draws the gauge's face and needle.

Run from anywhere: /usr/bin/python3 newgauge/art/draw.py
Writes face.bmp and needle.bmp next to this script (ids in gauge.json).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import artkit  # noqa: E402
from artkit import Canvas, rgb  # noqa: E402

# The gauge's geometry, shared with its records and its test: the needle's
# pivot on the face, the pivot inside the needle bitmap, the scale table and
# the face's layout.
GEOMETRY = artkit.load_geometry(__file__)
# Where each bitmap goes, by the names its gauge.json gives them.
BITMAPS = artkit.load_bitmaps(__file__)
FACE = GEOMETRY["face"]
FACE_SIZE = FACE["size"]
NEEDLE_SIZE = GEOMETRY["needle"]["size"]
PIVOT = GEOMETRY["needle"]["pivot"]
NEEDLE_OFFSET = GEOMETRY["needle"]["offset"]
SCALE = GEOMETRY["needle"]["scale"]  # (x, y, value)

# Face layout, in pixels from the pivot.
CASE_RADIUS = FACE["case_radius"]
DIAL_RADIUS = FACE["dial_radius"]
TICK_OUTER = FACE["tick_outer"]
MAJOR_TICK = FACE["major_tick"]  # the scale points lie on the long ticks
MINOR_TICK = FACE["minor_tick"]
LABEL_RADIUS = FACE["label_radius"]
LABEL_SIZE = 13.0

WHITE = rgb(240, 240, 236)
DIAL = rgb(13, 13, 15)
CASE_LIGHT = rgb(74, 74, 78)
CASE_DARK = rgb(38, 38, 41)


def direction(value):
    """Where the needle points for `value`, clockwise from 12 o'clock."""
    return artkit.scale_angle(PIVOT, SCALE, value)


def draw_face():
    cv = Canvas(*FACE_SIZE)
    cv.crisp_text()
    cx, cy = PIVOT
    cv.fill_circle(cx, cy, CASE_RADIUS, artkit.diagonal_gradient(cx, cy, CASE_RADIUS, (CASE_LIGHT, CASE_DARK)))
    cv.fill_circle(cx, cy, DIAL_RADIUS, DIAL)
    for value in range(0, 101, 5):
        major = value % 10 == 0
        cv.radial_tick(cx, cy, direction(value), TICK_OUTER, MAJOR_TICK if major else MINOR_TICK,
                       2.4 if major else 1.4, WHITE)
    for value in range(0, 101, 20):
        cv.dial_label(cx, cy, LABEL_RADIUS, direction(value), str(value), LABEL_SIZE, WHITE, bold=True)
    return cv


def draw_needle():
    """White pointer along +x with its hub on the pivot."""
    cv = Canvas(*NEEDLE_SIZE)
    ox, oy = NEEDLE_OFFSET
    tip = NEEDLE_SIZE[0] - 0.5
    cv.fill_polygon([(ox - 14.0, oy - 2.0), (tip - 12.0, oy - 2.0), (tip, oy),
                     (tip - 12.0, oy + 2.0), (ox - 14.0, oy + 2.0)], WHITE)
    cv.fill_circle(ox, oy, 6.0, WHITE)
    cv.fill_circle(ox, oy, 2.5, rgb(90, 90, 90))
    return cv


def main():
    draw_face().save_picture(BITMAPS["face"])
    draw_needle().save_needle(BITMAPS["needle"])


if __name__ == "__main__":
    main()
