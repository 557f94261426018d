"""Draws the magnetic compass: the card strip that slides behind the window,
the window's mask and the face with its lubber line.

Run from anywhere: /usr/bin/python3 magcard/art/draw.py
Writes strip.bmp, window-mask.bmp and face.bmp next to this script (ids in
gauge.json).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import artkit  # noqa: E402
from artkit import Canvas, polar, rgb  # noqa: E402

# The gauge's geometry, shared with its records: the strip moves behind a
# window whose top-left corner is the moving image's position on the face,
# and the strip's headings fall from left to right at 1.6 px per degree.
GEOMETRY = artkit.load_geometry(__file__)
# Where each bitmap goes, by the names its gauge.json gives them.
BITMAPS = artkit.load_bitmaps(__file__)
STRIP = GEOMETRY["strip"]
STRIP_SIZE = STRIP["size"]
WINDOW_SIZE = GEOMETRY["window"]["size"]
WINDOW_POSITION = GEOMETRY["window"]["position"]
FACE_SIZE = GEOMETRY["face"]["size"]

# The strip's print: a tick every 5 degrees, every second one longer, and a
# label every 30 degrees, centred on these columns.
TICK_PITCH = STRIP["tick_pitch"]             # pixels per 5 degrees
TICK_COUNT = STRIP["tick_count"]
FIRST_TICK_LEFT = STRIP["first_tick_left"]   # the first tick fills column 5 (centre 5.5)
LONG_TICK_TOP = STRIP["long_tick_top"]
SHORT_TICK_TOP = STRIP["short_tick_top"]
TICK_BOTTOM = STRIP_SIZE[1]                  # ticks run down to the last row, 29
LABELS = list(zip(("N", "33", "30", "W", "24", "21", "S", "15", "12", "E", "6", "3", "N"),
                  STRIP["label_columns"]))
LABEL_TOP = 2                  # labels fill rows 2 to 15
LABEL_BASELINE = 15.8
LABEL_SIZE = 18.6
CARDINALS = {"N", "E", "S", "W"}

# The face: the window across the middle and the lubber line down its centre.
_LUBBER = GEOMETRY["face"]["lubber_line"]
LUBBER_X = (_LUBBER[0], _LUBBER[2] + 1)   # columns 98 and 99
LUBBER_Y = (_LUBBER[1], _LUBBER[3] + 1)   # rows 76 to 125
FACE_CENTRE = (99.0, 99.0)     # the lubber line's centre column
BEZEL_RADIUS = 98.0
PLATE_RADIUS = 80.0
SCREW_RADIUS = 89.0
WINDOW_FRAME = 3.0

WHITE = rgb(246, 246, 242)
PALE_GREEN = rgb(178, 232, 180)
AMBER = rgb(255, 170, 20)
WINDOW_DARK = rgb(12, 12, 14)


def label_on_baseline(cv, x_centre, s, colour):
    """A label with its ink centred on x_centre, standing on the baseline."""
    cr = cv.cr
    cv.select_font(artkit.FONT_SANS, LABEL_SIZE, bold=True)
    xb, _, w, _, _, _ = cr.text_extents(s)
    cr.new_path()
    cr.move_to(x_centre - (xb + w / 2.0), LABEL_BASELINE)
    cr.set_source_rgb(*colour)
    cr.show_text(s)
    cr.new_path()


def draw_strip():
    cv = Canvas(*STRIP_SIZE)
    cv.crisp_text()
    for k in range(TICK_COUNT):
        x = FIRST_TICK_LEFT + TICK_PITCH * k
        # the labels stand on the long ticks, so the long ones are those at
        # whole tens of degrees
        top = LONG_TICK_TOP if k % 2 == 0 else SHORT_TICK_TOP
        cv.fill_rect(x, top, 1, TICK_BOTTOM - top, PALE_GREEN)
    for text, x in LABELS:
        label_on_baseline(cv, x, text, WHITE)
    return cv


def window_mask_rows():
    """The strip shows through the whole window."""
    return artkit.blank_rows(*WINDOW_SIZE, colour=artkit.MASK_SHOW)


def draw_screw(cv, x, y, slot_deg):
    cv.fill_circle(x, y, 5.6, rgb(30, 30, 32))
    head = artkit.dome_gradient(x, y, 4.6, rgb(160, 160, 162), rgb(76, 76, 80), highlight=(1.5, 1.5))
    cv.fill_circle(x, y, 4.6, head)
    cv.line_across(x, y, 3.6, slot_deg, 1.3, rgb(34, 34, 36))


def draw_face():
    cv = Canvas(*FACE_SIZE)
    cx, cy = FACE_CENTRE
    # bezel: a dark grey ring lit from the upper left
    bezel = artkit.diagonal_gradient(cx, cy, BEZEL_RADIUS, (rgb(96, 96, 100), rgb(44, 44, 48)))
    cv.fill_circle(cx, cy, BEZEL_RADIUS, bezel)
    cv.ring(cx, cy, BEZEL_RADIUS - 0.8, 1.2, rgb(112, 112, 116))
    for i, deg in enumerate((45, 135, 225, 315)):
        sx, sy = polar(cx, cy, SCREW_RADIUS, deg)
        draw_screw(cv, sx, sy, 20 + 40 * i)
    # the face plate, recessed in the bezel
    cv.fill_circle(cx, cy, PLATE_RADIUS + 1.5, rgb(26, 26, 28))
    cv.fill_circle(cx, cy, PLATE_RADIUS, rgb(36, 36, 39))
    # the window, framed, where the strip shows
    wx, wy = WINDOW_POSITION
    ww, wh = WINDOW_SIZE
    f = WINDOW_FRAME
    cv.fill_rect(wx - f, wy - f, ww + 2 * f, wh + 2 * f, rgb(70, 70, 74))
    cv.fill_rect(wx - f, wy - f, ww + 2 * f, f - 1, rgb(20, 20, 22))     # shadow under the top edge
    cv.fill_rect(wx - f, wy - f, f - 1, wh + 2 * f, rgb(24, 24, 26))     # ... and the left edge
    cv.fill_rect(wx, wy, ww, wh, WINDOW_DARK)
    # the lubber line, down the window and onto the plate below it
    x0, x1 = LUBBER_X
    y0, y1 = LUBBER_Y
    cv.fill_rect(x0, y0, x1 - x0, y1 - y0, AMBER)
    return cv


def main():
    draw_strip().save_picture(BITMAPS["strip"])
    artkit.save_bmp8(window_mask_rows(), BITMAPS["strip_window_mask"])
    draw_face().save_picture(BITMAPS["face"])


if __name__ == "__main__":
    main()
