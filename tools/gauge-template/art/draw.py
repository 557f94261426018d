"""Draws the gauge's face and needle.

Run from anywhere: /usr/bin/python3 newgauge/art/draw.py
Writes face.bmp (100) and needle.bmp (101) next to this script.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import artkit  # noqa: E402
from artkit import Canvas, rgb  # noqa: E402

# These mirror the gauge's records: the needle's pivot on the face
# (position), the pivot inside the needle bitmap (offset) and the scale table.
FACE_SIZE = (200, 200)
NEEDLE_SIZE = (90, 14)
PIVOT = (100, 100)
NEEDLE_OFFSET = (20, 7)
SCALE = [  # (x, y, value)
    (50, 150, 0.0),
    (100, 29, 50.0),
    (150, 150, 100.0),
]

# Face layout, in pixels from the pivot.
CASE_RADIUS = 97.0
DIAL_RADIUS = 88.0
TICK_OUTER = 76.0
MAJOR_TICK = 12.0  # the scale points (radius 71) lie on the long ticks
MINOR_TICK = 6.0
LABEL_RADIUS = 52.0
LABEL_SIZE = 13.0

WHITE = rgb(240, 240, 236)
DIAL = rgb(13, 13, 15)
CASE_LIGHT = rgb(74, 74, 78)
CASE_DARK = rgb(38, 38, 41)


def direction(value):
    """Where the needle points for `value`, clockwise from 12 o'clock:
    linear between neighbouring scale points, so every mark lies where the
    needle will stand."""
    return artkit.interpolate(artkit.scale_directions(*PIVOT, SCALE), value)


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
    draw_face().save_picture(os.path.join(HERE, "face.bmp"))
    draw_needle().save_needle(os.path.join(HERE, "needle.bmp"))


if __name__ == "__main__":
    main()
