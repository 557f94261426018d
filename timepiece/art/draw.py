"""Draws the clock's sweep hand and face.

Run from anywhere: /usr/bin/python3 timepiece/art/draw.py
Writes next to this script (ids in gauge.json):
  sweep-hand.bmp  155 x 15
  face.bmp        306 x 302

Coordinates below are pixel indices, as the gauge's records give them: pixel
(x, y) covers cairo's square from (x, y) to (x + 1, y + 1).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import artkit  # noqa: E402
from artkit import Canvas, box_rect, pixel_centre, rgb  # noqa: E402

# --- The gauge's geometry, shared with its records ---------------------------
GEOMETRY = artkit.load_geometry(__file__)
# Where each bitmap goes, by the names its gauge.json gives them.
BITMAPS = artkit.load_bitmaps(__file__)
FACE = GEOMETRY["face"]
HAND = GEOMETRY["sweep_hand"]
FACE_SIZE = FACE["size"]
HAND_SIZE = HAND["size"]
HAND_PIVOT = HAND["offset"]       # the hub inside the hand bitmap
FACE_CENTRE = HAND["pivot"]       # where the hand's pivot sits on the face
SCALE = HAND["scale"]             # (x, y, value) on the 60-unit sweep scale
SCALE_FULL = HAND["scale_full"]
CORNER_AREA = GEOMETRY["corner_area"]   # click area (x, y, w, h) outside the round face
LEFT_WINDOW_FRAME = FACE["left_window_frame"]    # x0, y0, x1, y1, inclusive
RIGHT_WINDOW_FRAME = FACE["right_window_frame"]

# --- Where the pictures carry their features, in their own pixels -----------
HAND_HUB_X = (46, 60)
HAND_TIP_ROWS = (5, 9)
HAND_TIP_FROM_X = 73

# --- Colours -------------------------------------------------------------
WHITE = rgb(244, 244, 240)
DIAL = rgb(16, 16, 18)
FRAME_GREY = rgb(150, 150, 154)
WINDOW = rgb(7, 7, 8)
HAND_DARK = rgb(52, 53, 57)
HAND_EDGE = rgb(112, 113, 118)

# --- Face layout, radii from FACE_CENTRE ---------------------------------
BEZEL_OUTER = 121.0           # keeps the corner click area clear of the face
BEZEL_INNER = 114.5
MINOR_TICK = FACE["minor_tick"]       # every unit; the 59 point (r 103.4) lies on its tick
FIVE_TICK = FACE["five_tick"]         # every five units; the scale points (r 93.3 to 100) lie on them
QUARTER_TICK = FACE["quarter_tick"]   # 0, 15, 30, 45: the bold marks
LABEL_RADIUS = FACE["label_radius"]
LABEL_SIZE = 19.0
HUB_MARK_RADIUS = 3.5


def unit_angle(value):
    """Where the hand points for `value`: linear in angle between neighbouring
    scale points; from 59 to 60 it closes the circle back to the 0 point."""
    table = [(*pixel_centre((x, y)), v) for x, y, v in SCALE]
    points = artkit.scale_directions(*pixel_centre(FACE_CENTRE), table)
    points.append((SCALE_FULL, points[0][1] + 360.0))
    return artkit.interpolate(points, value)


def draw_round_face(cv):
    cx, cy = pixel_centre(FACE_CENTRE)
    ring = artkit.diagonal_gradient(cx, cy, BEZEL_OUTER,
                                    (rgb(96, 96, 102), rgb(58, 58, 62), rgb(30, 30, 33)))
    cv.fill_circle(cx, cy, BEZEL_OUTER, ring)
    # the dial sits a little below the bezel: a dark lip, then the face
    cv.fill_circle(cx, cy, BEZEL_INNER + 1.0, rgb(10, 10, 11))
    cv.fill_circle(cx, cy, BEZEL_INNER, DIAL)


def draw_ticks(cv):
    cx, cy = pixel_centre(FACE_CENTRE)
    for unit in range(int(SCALE_FULL)):
        a = unit_angle(float(unit))
        if unit % 15 == 0:
            (r0, r1), width = QUARTER_TICK, 4.5
        elif unit % 5 == 0:
            (r0, r1), width = FIVE_TICK, 2.4
        else:
            (r0, r1), width = MINOR_TICK, 1.3
        cv.radial_tick(cx, cy, a, r1, r1 - r0, width, WHITE)


def draw_labels(cv):
    cx, cy = pixel_centre(FACE_CENTRE)
    for unit in (0, 15, 30, 45):
        cv.dial_label(cx, cy, LABEL_RADIUS, unit_angle(float(unit)), str(unit), LABEL_SIZE,
                      WHITE, font=artkit.FONT_SANS, bold=True)


def draw_windows(cv):
    """Two windows sharing their middle frame column; the host writes a
    two-digit readout into each."""
    lx0, y0, _, y1 = LEFT_WINDOW_FRAME
    _, _, rx1, _ = RIGHT_WINDOW_FRAME
    # a soft shadow round the pair
    cv.fill_rect(lx0 - 1.5, y0 - 1.5, rx1 - lx0 + 4.0, y1 - y0 + 4.0, rgb(6, 6, 7))
    for frame in (LEFT_WINDOW_FRAME, RIGHT_WINDOW_FRAME):
        cv.fill_rect(*box_rect(frame), FRAME_GREY)
    for frame in (LEFT_WINDOW_FRAME, RIGHT_WINDOW_FRAME):
        x0, fy0, x1, fy1 = frame
        cv.fill_rect(*box_rect((x0 + 2, fy0 + 2, x1 - 2, fy1 - 2)), WINDOW)
    # a lighter top edge on the frame, lit from above
    cv.fill_rect(lx0, y0, rx1 - lx0 + 1, 1, rgb(196, 196, 200))


def draw_hub_mark(cv):
    cx, cy = pixel_centre(FACE_CENTRE)
    cv.ring(cx, cy, HUB_MARK_RADIUS + 3.0, 1.2, rgb(120, 120, 124))
    cv.fill_circle(cx, cy, HUB_MARK_RADIUS, rgb(150, 150, 154))


def draw_corner_button(cv):
    """A small round push-button in the corner click area."""
    x, y, w, h = CORNER_AREA
    bx, by = x + 24.0, y + 24.0
    cv.fill_circle(bx + 1.0, by + 1.5, 11.0, rgb(14, 14, 15))
    cap = artkit.dome_gradient(bx, by, 10.0, rgb(132, 132, 138), rgb(46, 46, 50),
                               highlight=(3.5, 4.0), highlight_radius=1.0)
    cv.fill_circle(bx, by, 10.0, cap)
    cv.ring(bx, by, 10.0, 1.0, rgb(28, 28, 30))


def draw_face():
    cv = Canvas(*FACE_SIZE)
    cv.crisp_text()
    draw_round_face(cv)
    draw_ticks(cv)
    draw_labels(cv)
    draw_windows(cv)
    draw_hub_mark(cv)
    draw_corner_button(cv)
    return cv


def draw_hand():
    """Along +x from the hub: an arrow-shaped counterweight tail at the left,
    a dark hub and shaft, and a white tip section to the right-hand end."""
    cv = Canvas(*HAND_SIZE)
    cr = cv.cr
    width = HAND_SIZE[0]
    t0, t1 = HAND_TIP_ROWS
    axis = (t0 + t1 + 1) / 2.0
    hx0, hx1 = HAND_HUB_X
    hub_x = (hx0 + hx1 + 1) / 2.0
    hub_y = HAND_PIVOT[1]
    hub_r = (hx1 - hx0 + 1) / 2.0

    dark_outline = []
    # tail: an arrow pointing away from the tip, joined to the hub by the shaft
    tail = [(0.5, axis), (13.0, axis - 6.0), (13.0, axis - 2.0), (hub_x, axis - 2.0),
            (hub_x, axis + 2.0), (13.0, axis + 2.0), (13.0, axis + 6.0)]
    dark_outline.append(tail)
    shaft = [(hub_x, axis - 2.0), (HAND_TIP_FROM_X + 0.5, axis - 2.0),
             (HAND_TIP_FROM_X + 0.5, axis + 2.0), (hub_x, axis + 2.0)]
    dark_outline.append(shaft)
    for poly in dark_outline:
        cv.fill_polygon(poly, HAND_DARK)
        cr.new_path()
        cr.move_to(*poly[0])
        for p in poly[1:]:
            cr.line_to(*p)
        cr.close_path()
        cr.set_line_width(0.8)
        cr.set_source_rgb(*HAND_EDGE)
        cr.stroke()
    # white tip section, pointed at the end
    tip_half = (t1 - t0 + 1) / 2.0
    cv.fill_polygon([(HAND_TIP_FROM_X, axis - tip_half), (width - 8.0, axis - tip_half),
                     (width, axis - 0.6), (width, axis + 0.6),
                     (width - 8.0, axis + tip_half), (HAND_TIP_FROM_X, axis + tip_half)], WHITE)
    # hub
    hub = artkit.dome_gradient(hub_x, hub_y, hub_r, rgb(92, 93, 98), rgb(36, 37, 40),
                               highlight=(2.0, 2.5))
    cv.fill_circle(hub_x, hub_y, hub_r - 0.5, hub)
    cv.ring(hub_x, hub_y, hub_r - 0.9, 0.8, HAND_EDGE)
    cv.fill_circle(hub_x, hub_y, 1.6, rgb(24, 24, 26))
    return cv


def main():
    draw_hand().save(BITMAPS["sweep_hand"])
    draw_face().save(BITMAPS["face"])


if __name__ == "__main__":
    main()
