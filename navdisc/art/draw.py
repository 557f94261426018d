"""Draws the horizontal situation indicator's face, card, pointers and masks.

Run from anywhere: /usr/bin/python3 navdisc/art/draw.py
Writes next to this script (ids in gauge.json):
  face.bmp                 298 x 248
  heading-marker.bmp       99 x 26
  course-pointer.bmp       156 x 156
  course-pointer-mask.bmp  298 x 248
  deviation-bar.bmp        156 x 156
  deviation-bar-mask.bmp   298 x 248, the same pixels as course-pointer-mask.bmp
  glide-slope-pointer.bmp  19 x 16
  compass-card.bmp         156 x 156
  compass-card-mask.bmp    298 x 248
  bearing-pointer.bmp      136 x 9

Coordinates below are pixel indices, as the gauge's records give them: pixel
(x, y) covers cairo's square from (x, y) to (x + 1, y + 1), so a feature that
spans pixels a..b is drawn from a to b + 1 and a pixel centre sits at + 0.5.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import cairo  # noqa: E402
import artkit  # noqa: E402
from artkit import Canvas, box_rect, pixel_centre, polar, rgb  # noqa: E402

# --- The gauge's geometry, shared with its records --------------------------
GEOMETRY = artkit.load_geometry(__file__)
# Where each bitmap goes, by the names its gauge.json gives them.
BITMAPS = artkit.load_bitmaps(__file__)
FACE_SIZE = GEOMETRY["face"]["size"]
CARD_SIZE = GEOMETRY["card"]["size"]  # card, course pointer and deviation bar
HEADING_MARKER_SIZE = GEOMETRY["heading_marker"]["size"]
HEADING_MARKER_PIVOT = GEOMETRY["heading_marker"]["offset"]
BEARING_POINTER_SIZE = GEOMETRY["bearing_pointer"]["size"]
GLIDE_POINTER_SIZE = GEOMETRY["glide_slope_pointer"]["size"]


def union_box(areas):
    """The pixel box x0, y0, x1, y1 that mouse areas (x, y, w, h) cover together."""
    return (min(x for x, _, _, _ in areas), min(y for _, y, _, _ in areas),
            max(x + w - 1 for x, _, w, _ in areas), max(y + h - 1 for _, y, _, h in areas))


COURSE_KNOB_AREA = union_box([GEOMETRY["course_knob"]["right_area"], GEOMETRY["course_knob"]["left_area"]])
HEADING_KNOB_AREA = union_box([GEOMETRY["heading_knob"]["right_area"], GEOMETRY["heading_knob"]["left_area"]])
MILES_WINDOW = GEOMETRY["distance_readout"]["window"]   # pixel box round the distance text
COURSE_WINDOW = GEOMETRY["course_readout"]["window"]    # pixel box round the course text

# --- Where the pictures carry their features, in their own pixels -----------
# Face
GLIDE_DOTS_X = (244, 249)
GLIDE_DOT_CENTRES_Y = (96.5, 113.5, 130.5, 147.5, 164.5)
INDEX_MARK = GEOMETRY["face"]["index_mark"]     # white triangle above the opening
BOTTOM_MARK = GEOMETRY["face"]["bottom_mark"]   # short mark below it
# Mask of the card and the pointers: the window in which they show
MASK_DISC = (65, 44, 235, 208)
RIM_RING_CENTRE = (149.5, 126.0)
RIM_RING_RADII = (80.0, 84.0)
RIM_RING_GAPS = ((120.0, 150.0), (210.0, 240.0))   # lower right, lower left (deg)
# Course pointer, deviation bar
POINTER_LINE_X = (76, 78)
POINTER_HEAD_Y = (9, 46)
POINTER_CROSS_BAR = (65, 29, 88, 31)
POINTER_TAIL_Y = (110, 146)
POINTER_DOT_ROWS = (73, 79)
POINTER_DOT_CENTRES_X = (45, 61, 77, 92, 108)
DEVIATION_BAR_Y = (49, 106)
# Heading marker
HEADING_MARKER_BODY = (86, 3, 95, 22)
# Bearing pointer
BEARING_LINE_ROWS = (5, 7)
BEARING_HUB_X = (63, 72)
# Glide-slope pointer
GLIDE_TIP = (2, 7, 8)                 # x, first and last row of the tip

# --- Colours -------------------------------------------------------------
WHITE = rgb(242, 242, 238)
LEGEND = rgb(206, 206, 200)
YELLOW = rgb(255, 255, 0)
CARD = rgb(8, 8, 8)
RIM_GREY = rgb(192, 192, 192)
HUB_GREY = rgb(140, 140, 144)
BEZEL_LIGHT = rgb(70, 70, 75)
BEZEL_DARK = rgb(38, 38, 42)
OPENING = rgb(13, 13, 15)
WINDOW = rgb(9, 9, 10)

# --- Face layout --------------------------------------------------------
OPENING_CENTRE = (150.0, 127.0)       # cairo coordinates
OPENING_RADIUS = 89.0
KNOB_RADIUS = 24.0
KNOB_LABEL_Y = 238.5

# Card layout, from the picture's centre
CARD_GEOMETRY = GEOMETRY["card"]
CARD_RADIUS = CARD_GEOMETRY["radius"]
TICK_OUTER = CARD_GEOMETRY["tick_outer"]
TICK_30_LENGTH = CARD_GEOMETRY["tick_30_length"]
TICK_10_LENGTH = CARD_GEOMETRY["tick_10_length"]
TICK_5_LENGTH = CARD_GEOMETRY["tick_5_length"]
CARD_LABELS = ("N", "3", "6", "E", "12", "15", "S", "21", "24", "W", "30", "33")
LABEL_RADIUS = CARD_GEOMETRY["label_radius"]
CARDINAL_SIZE = 15.5
NUMBER_SIZE = 13.0


# ---------------------------------------------------------------------------
# Face
# ---------------------------------------------------------------------------

def draw_bezel(cv):
    cr = cv.cr
    w, h = FACE_SIZE
    cv.rounded_rect_path(0, 0, w, h, 12)
    cr.set_source(artkit.linear_gradient(0, 0, w, h, (BEZEL_LIGHT, BEZEL_DARK)))
    cr.fill()
    cv.rounded_rect_path(1.5, 1.5, w - 3, h - 3, 10.5)
    cr.set_line_width(1.0)
    cr.set_source_rgb(*rgb(96, 96, 101))
    cr.stroke()


def draw_opening(cv):
    cx, cy = OPENING_CENTRE
    # a bevelled lip: light below right, shadowed above left, as if lit from above left
    lip = artkit.diagonal_gradient(cx, cy, OPENING_RADIUS, (rgb(22, 22, 24), rgb(104, 104, 110)))
    cv.fill_circle(cx, cy, OPENING_RADIUS + 3.5, lip)
    cv.fill_circle(cx, cy, OPENING_RADIUS, OPENING)


def draw_window(cv, box, label, label_y):
    cr = cv.cr
    x, y, w, h = box_rect(box)
    cv.rounded_rect_path(x - 1.5, y - 1.5, w + 3, h + 3, 3.5)
    cr.set_source_rgb(*rgb(24, 24, 26))
    cr.fill()
    cv.rounded_rect_path(x - 0.5, y - 0.5, w + 1, h + 1, 2.5)
    cr.set_source_rgb(*rgb(92, 92, 98))
    cr.set_line_width(1.0)
    cr.stroke()
    cv.rounded_rect_path(x, y, w, h, 2)
    cr.set_source_rgb(*WINDOW)
    cr.fill()
    cv.text(x + w / 2, label_y, label, 9.0, LEGEND, font=artkit.FONT_SANS_CONDENSED, bold=True)


def draw_glide_dots(cv):
    x0, x1 = GLIDE_DOTS_X
    cx = (x0 + x1 + 1) / 2.0
    radius = (x1 - x0 + 1) / 2.0
    for cy in GLIDE_DOT_CENTRES_Y:
        cv.fill_circle(cx, cy + 0.5, radius, WHITE)


def draw_index_marks(cv):
    x0, y0, x1, y1 = INDEX_MARK
    # the triangle's point is cut flat to the bottom mark's width, so both
    # marks end in the same column of solid pixels
    bx0, _, bx1, _ = BOTTOM_MARK
    cv.fill_polygon([(x0, y0), (x1 + 1, y0), (bx1 + 1, y1 + 1), (bx0, y1 + 1)], WHITE)
    cv.fill_rect(*box_rect(BOTTOM_MARK), WHITE)


def knob_centre(area):
    x0, y0, x1, y1 = area
    return (x0 + x1 + 1) / 2.0, (y0 + y1 + 1) / 2.0


def draw_knob(cv, area, label):
    cr = cv.cr
    cx, cy = knob_centre(area)
    r = KNOB_RADIUS
    cv.fill_circle(cx + 1.5, cy + 2.0, r + 1.5, rgb(20, 20, 22))     # shadow on the bezel
    # knurled rim: alternating ridges round the edge
    ridges = 40
    for i in range(ridges):
        a0 = 360.0 * i / ridges
        a1 = a0 + 360.0 / ridges / 2
        shade = 0.5 + 0.5 * math.cos(math.radians(a0 + 45))       # lit from the upper left
        grey = 50 + 60 * shade
        cr.new_path()
        cr.move_to(cx, cy)
        cr.arc(cx, cy, r, math.radians(a0 - 90), math.radians(a1 - 90))
        cr.close_path()
        cr.set_source_rgb(*rgb(grey, grey, grey + 3))
        cr.fill()
        cr.new_path()
        cr.move_to(cx, cy)
        cr.arc(cx, cy, r, math.radians(a1 - 90), math.radians(a0 + 360.0 / ridges - 90))
        cr.close_path()
        cr.set_source_rgb(*rgb(grey * 0.55, grey * 0.55, grey * 0.55 + 2))
        cr.fill()
    # the cap
    cap = artkit.dome_gradient(cx, cy, r - 4, rgb(120, 120, 125), rgb(44, 44, 48),
                               highlight=(6, 7), highlight_radius=1.0)
    cv.fill_circle(cx, cy, r - 4.0, cap)
    cv.ring(cx, cy, r - 4.0, 1.0, rgb(28, 28, 30))
    # a white index line on the cap
    cv.line(cx, cy - (r - 6.0), cx, cy - (r - 14.0), 2.0, WHITE)
    cv.text(cx, KNOB_LABEL_Y, label, 9.5, LEGEND, font=artkit.FONT_SANS_CONDENSED, bold=True)


def draw_face():
    cv = Canvas(*FACE_SIZE)
    cv.crisp_text()
    draw_bezel(cv)
    draw_opening(cv)
    draw_window(cv, MILES_WINDOW, "MILES", MILES_WINDOW[3] + 7.5)
    draw_window(cv, COURSE_WINDOW, "COURSE", COURSE_WINDOW[3] + 7.0)
    draw_glide_dots(cv)
    draw_index_marks(cv)
    draw_knob(cv, COURSE_KNOB_AREA, "CRS SEL")
    draw_knob(cv, HEADING_KNOB_AREA, "HDG SEL")
    return cv


# ---------------------------------------------------------------------------
# Masks
# ---------------------------------------------------------------------------

def in_mask_disc(x, y):
    """Whether pixel (x, y) lies in the window where card and pointers show:
    the ellipse that exactly spans MASK_DISC."""
    x0, y0, x1, y1 = MASK_DISC
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    rx, ry = (x1 - x0 + 1) / 2.0, (y1 - y0 + 1) / 2.0
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def mask_disc_rows():
    """The pointers' mask: hard-edged, since every colour but the two keys
    would be drawn over the pointer."""
    w, h = FACE_SIZE
    return [[artkit.MASK_SHOW if in_mask_disc(x, y) else artkit.BLACK for x in range(w)]
            for y in range(h)]


def draw_card_mask():
    """The pointers' window, and over it a grey rim ring round the card,
    broken at the lower left and lower right."""
    cv = Canvas(*FACE_SIZE)
    cr = cv.cr
    rows = mask_disc_rows()
    data = cv.surface.get_data()
    stride = cv.surface.get_stride()
    for y, row in enumerate(rows):
        for x, p in enumerate(row):
            if p == artkit.MASK_SHOW:
                i = y * stride + 4 * x
                data[i:i + 4] = bytes((1, 1, 1, 0))
    cv.surface.mark_dirty()
    cx, cy = pixel_centre(RIM_RING_CENTRE)
    r_in, r_out = RIM_RING_RADII
    cr.set_line_cap(cairo.LINE_CAP_BUTT)
    cr.set_line_width(r_out - r_in)
    cr.set_source_rgb(*RIM_GREY)
    gaps = sorted(RIM_RING_GAPS)
    start = gaps[-1][1] - 360.0
    for g0, g1 in gaps:
        cr.new_path()
        cr.arc(cx, cy, (r_in + r_out) / 2, math.radians(start - 90), math.radians(g0 - 90))
        cr.stroke()
        start = g1
    return cv


# ---------------------------------------------------------------------------
# Compass card
# ---------------------------------------------------------------------------

def draw_card():
    cv = Canvas(*CARD_SIZE)
    cv.crisp_text()
    cr = cv.cr
    cx, cy = CARD_SIZE[0] / 2.0, CARD_SIZE[1] / 2.0
    cv.fill_circle(cx, cy, CARD_RADIUS, CARD)
    for deg in range(0, 360, 5):
        if deg % 30 == 0:
            length, width = TICK_30_LENGTH, 2.0
        elif deg % 10 == 0:
            length, width = TICK_10_LENGTH, 1.6
        else:
            length, width = TICK_5_LENGTH, 1.2
        cv.radial_tick(cx, cy, deg, TICK_OUTER, length, width, WHITE)
    for i, label in enumerate(CARD_LABELS):
        deg = 30.0 * i
        cardinal = label.isalpha()
        size = CARDINAL_SIZE if cardinal else NUMBER_SIZE
        font = artkit.FONT_SANS if cardinal else artkit.FONT_SANS_CONDENSED
        x, y = polar(cx, cy, LABEL_RADIUS, deg)
        # the label's top faces the rim, so it turns with the card
        cr.save()
        cr.translate(x, y)
        cr.rotate(math.radians(deg))
        cv.select_font(font, size, bold=True)
        xb, yb, w, h, _, _ = cr.text_extents(label)
        cr.new_path()
        cr.move_to(-(xb + w / 2), -(yb + h / 2))
        cr.set_source_rgb(*WHITE)
        cr.show_text(label)
        cr.new_path()
        cr.restore()
    return cv


# ---------------------------------------------------------------------------
# Course pointer and deviation bar
# ---------------------------------------------------------------------------

def line_x():
    x0, x1 = POINTER_LINE_X
    return x0, x1 - x0 + 1


def draw_course_pointer():
    cv = Canvas(*CARD_SIZE)
    x, w = line_x()
    axis = x + w / 2.0
    head0, head1 = POINTER_HEAD_Y
    # arrow head at the top of the line, then the line itself
    head_len, head_half = 13.0, 6.5
    # the tip is cut flat to the line's width so that its first row is solid
    cv.fill_polygon([(x, head0), (x + w, head0), (axis + head_half, head0 + head_len),
                     (x + w, head0 + head_len - 2.0), (x, head0 + head_len - 2.0),
                     (axis - head_half, head0 + head_len)], YELLOW)
    cv.fill_rect(x, head0 + 4, w, head1 + 1 - (head0 + 4), YELLOW)
    cv.fill_rect(*box_rect(POINTER_CROSS_BAR), YELLOW)
    tail0, tail1 = POINTER_TAIL_Y
    cv.fill_rect(x, tail0, w, tail1 + 1 - tail0, YELLOW)
    r0, r1 = POINTER_DOT_ROWS
    dot_cy = (r0 + r1 + 1) / 2.0
    dot_r = (r1 - r0 + 1) / 2.0
    for dx in POINTER_DOT_CENTRES_X:
        cv.fill_circle(dx + 0.5, dot_cy, dot_r, WHITE)
    return cv


def draw_deviation_bar():
    cv = Canvas(*CARD_SIZE)
    x, w = line_x()
    y0, y1 = DEVIATION_BAR_Y
    cv.fill_rect(x, y0, w, y1 + 1 - y0, YELLOW)
    return cv


# ---------------------------------------------------------------------------
# Needles and the glide-slope pointer
# ---------------------------------------------------------------------------

def draw_heading_marker():
    """A notched bug at the rim: its notch straddles the heading it marks."""
    cv = Canvas(*HEADING_MARKER_SIZE)
    x0, y0, x1, y1 = HEADING_MARKER_BODY
    axis = HEADING_MARKER_PIVOT[1] + 0.5
    right = x1 + 1
    notch_depth, notch_half = 6.0, 4.0
    cv.fill_polygon([(x0, y0), (right, y0), (right, axis - notch_half),
                     (right - notch_depth, axis), (right, axis + notch_half),
                     (right, y1 + 1), (x0, y1 + 1)], WHITE)
    # a faint shade on the inner edge gives the bug some depth
    cv.fill_rect(x0, y0, 1.5, y1 + 1 - y0, rgb(170, 170, 168))
    return cv


def draw_bearing_pointer():
    """A double-ended pointer: a line through the pivot, a grey hub and an
    arrow head at the right-hand end."""
    cv = Canvas(*BEARING_POINTER_SIZE)
    width = BEARING_POINTER_SIZE[0]
    r0, r1 = BEARING_LINE_ROWS
    axis = (r0 + r1 + 1) / 2.0
    head_len, head_half, point_half = 16.0, 2.5, 0.5
    cv.fill_rect(0, r0, width - head_len + 1, r1 + 1 - r0, WHITE)
    cv.fill_polygon([(width - head_len, axis - head_half), (width, axis - point_half),
                     (width, axis + point_half), (width - head_len, axis + head_half)], WHITE)
    hx0, hx1 = BEARING_HUB_X
    cv.rounded_rect_path(hx0, axis - 3.0, hx1 + 1 - hx0, 6.0, 2.5)
    cv.cr.set_source_rgb(*HUB_GREY)
    cv.cr.fill()
    return cv


def draw_glide_pointer():
    cv = Canvas(*GLIDE_POINTER_SIZE)
    tip_x, row0, row1 = GLIDE_TIP
    tip_y = (row0 + row1 + 1) / 2.0
    tip_half = (row1 - row0 + 1) / 2.0
    flat_x = GLIDE_POINTER_SIZE[0] - 2
    half = 6.5
    # the tip is a short upright edge as tall as its two rows, so they read white
    cv.fill_polygon([(tip_x, tip_y - tip_half), (flat_x, tip_y - half),
                     (flat_x, tip_y + half), (tip_x, tip_y + tip_half)], WHITE)
    return cv


def main():
    draw_face().save(BITMAPS["face"])
    draw_heading_marker().save(BITMAPS["heading_marker"])
    draw_course_pointer().save(BITMAPS["course_pointer"])
    pointer_mask = mask_disc_rows()
    artkit.save_bmp8(pointer_mask, BITMAPS["course_pointer_mask"])
    draw_deviation_bar().save(BITMAPS["deviation_bar"])
    artkit.save_bmp8(pointer_mask, BITMAPS["deviation_bar_mask"])
    draw_glide_pointer().save(BITMAPS["glide_slope_pointer"])
    draw_card().save(BITMAPS["compass_card"])
    draw_card_mask().save(BITMAPS["compass_card_mask"])
    draw_bearing_pointer().save(BITMAPS["bearing_pointer"])


if __name__ == "__main__":
    main()
