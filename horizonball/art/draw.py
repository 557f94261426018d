"""Draws the attitude indicator's face, pitch tape and the tape's mask.

Run from anywhere: /usr/bin/python3 horizonball/art/draw.py
Writes face.bmp, pitch-tape.bmp and mask.bmp next to this script (ids in
gauge.json).

How the three pictures work together: the host draws the face, then the
tape centred on the ball's centre, moved by pitch and turned by bank, only
where the mask is (1, 1, 1), and then the mask's other colours over it. The
tape's pure black pixels are not drawn, so the sky above the horizon is
left black and the face's grey caged ball shows through it as the sky; it
also fills the opening seamlessly wherever the tape runs out.

Pixel (x, y) of a record means the centre of that pixel, (x + 0.5, y + 0.5)
in cairo's coordinates.
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import cairo  # noqa: E402
import artkit  # noqa: E402
from artkit import Canvas, pixel_centre, polar, rgb  # noqa: E402

# The gauge's geometry, shared with its records: bitmap sizes, the sprite's
# centre on the face (its offset), and the tape's pixels per pitch unit
# (y_scale).
GEOMETRY = artkit.load_geometry(__file__)
# Where each bitmap goes, by the names its gauge.json gives them.
BITMAPS = artkit.load_bitmaps(__file__)
FACE = GEOMETRY["face"]
BALL = GEOMETRY["ball"]
FACE_SIZE = FACE["size"]
MASK_SIZE = BALL["mask_size"]
TAPE_SIZE = BALL["tape_size"]
BALL_CENTRE = BALL["centre"]
TAPE_HORIZON_ROW = BALL["tape_horizon_row"]
PIXELS_PER_UNIT = BALL["pixels_per_unit"]
PITCH_LIMIT = 80           # the value callbacks hold pitch within +-80
PITCH_STEP = 10
GROUND_CORNER = 10.0       # rounding of the ground's bottom corners

# Face layout, in pixels from the ball's centre.
OPENING_RADIUS = FACE["opening_radius"]  # inside the tape's 128 at any bank when level
BANK_RING_OUTER = FACE["bank_ring_outer"]
BEZEL_OUTER = 141.0
CASE_HALF = (143.0, 155.0)  # half width and height of the square case
CASE_CORNER = 26.0
SCREW_AT = (124.0, 136.0)   # screw centres from the ball's centre, one per corner
SCREW_RADIUS = 7.5
KNOB_DIRECTION = 135.0      # clockwise from 12 o'clock: the lower right
KNOB_DISTANCE = 150.0
KNOB_RADIUS = 17.0
CAGE_TEXT = "PULL TO CAGE"
CAGE_TEXT_SPAN = (178.0, 147.0)  # directions of its first and last letters
CAGE_TEXT_RADIUS = 132.5
BANK_MARKS = sorted([(bank, "short") for bank in FACE["short_bank_marks"]]
                    + [(bank, "long") for bank in FACE["long_bank_marks"]])
BANK_MARK_INNER = FACE["bank_mark_inner"]
BANK_MARK_LENGTH = {"short": FACE["short_bank_mark_length"], "long": FACE["long_bank_mark_length"]}

# Aircraft symbol, in pixels from the ball's centre.
WING_SPAN = (26.0, 76.0)    # inner and outer end of each wing bar
WING_THICKNESS = 4.0
CENTRE_DOT = 3.6

CASE_LIGHT = rgb(70, 70, 74)
CASE_DARK = rgb(30, 30, 33)
BEZEL_LIGHT = rgb(118, 118, 122)
BEZEL_DARK = rgb(40, 40, 43)
RING = rgb(18, 18, 20)
WHITE = rgb(240, 240, 236)
LETTERING = rgb(226, 226, 220)
BALL_GREY = (124, 127, 131)     # the caged ball, which is also the sky
GROUND = rgb(56, 56, 58)
SKY_INK = rgb(26, 26, 28)       # pitch marks above the horizon
SYMBOL = (255, 168, 36)
SYMBOL_EDGE = (40, 26, 4)
OPENING_SHADOW = (22, 22, 24)   # the bezel's shadow round the opening, in the mask


def case_outline(cv):
    cx, cy = pixel_centre(BALL_CENTRE)
    hw, hh = CASE_HALF
    cv.rounded_rect_path(cx - hw, cy - hh, 2 * hw, 2 * hh, CASE_CORNER)


def draw_case(cv):
    cr = cv.cr
    cx, cy = pixel_centre(BALL_CENTRE)
    hw, hh = CASE_HALF
    case_outline(cv)
    cr.set_source(artkit.linear_gradient(cx - hw, cy - hh, cx + hw, cy + hh, (CASE_LIGHT, CASE_DARK)))
    cr.fill()
    case_outline(cv)
    cr.set_line_width(1.2)
    cr.set_source_rgb(*rgb(88, 88, 92))
    cr.stroke()


def draw_screw(cv, x, y, slot_deg):
    cv.fill_circle(x, y, SCREW_RADIUS + 1.0, rgb(20, 20, 22))
    head = artkit.dome_gradient(x, y, SCREW_RADIUS, rgb(160, 160, 162), rgb(70, 70, 74))
    cv.fill_circle(x, y, SCREW_RADIUS, head)
    cv.line_across(x, y, SCREW_RADIUS - 1.2, slot_deg, 1.8, rgb(28, 28, 30))


def draw_screws(cv):
    cx, cy = pixel_centre(BALL_CENTRE)
    sx, sy = SCREW_AT
    for i, (dx, dy) in enumerate(((-1, -1), (1, -1), (1, 1), (-1, 1))):
        draw_screw(cv, cx + dx * sx, cy + dy * sy, 30 + 55 * i)


def draw_bezel(cv):
    cx, cy = pixel_centre(BALL_CENTRE)
    cv.fill_circle(cx + 1.0, cy + 1.5, BEZEL_OUTER + 1.0, rgb(16, 16, 18))  # shadow on the case
    bezel = artkit.diagonal_gradient(cx, cy, BEZEL_OUTER, (BEZEL_LIGHT, BEZEL_DARK))
    cv.fill_circle(cx, cy, BEZEL_OUTER, bezel)
    # the inner lip, lit from below, so it reads as a step down to the dial
    lip = artkit.diagonal_gradient(cx, cy, BANK_RING_OUTER, (rgb(36, 36, 39), rgb(100, 100, 104)))
    cv.fill_circle(cx, cy, BANK_RING_OUTER + 2.5, lip)
    cv.fill_circle(cx, cy, BANK_RING_OUTER, RING)


def draw_bank_scale(cv):
    """Fixed bank marks round the bottom of the opening either way, with the
    index triangle at 6 o'clock pointing up at the ball."""
    cx, cy = pixel_centre(BALL_CENTRE)
    inner = BANK_MARK_INNER
    for bank, kind in BANK_MARKS:
        length = BANK_MARK_LENGTH[kind]
        width = 2.2 if kind == "long" else 1.6
        for sense in (1, -1):
            cv.radial_tick(cx, cy, 180.0 + sense * bank, inner + length, length, width, WHITE)
    half = FACE["index_half_angle"]
    tip = polar(cx, cy, FACE["index_tip"], 180.0)
    base_l = polar(cx, cy, FACE["index_base"], 180.0 + half)
    base_r = polar(cx, cy, FACE["index_base"], 180.0 - half)
    cv.fill_polygon([tip, base_l, base_r], WHITE)


def draw_knob(cv):
    cx, cy = pixel_centre(BALL_CENTRE)
    kx, ky = polar(cx, cy, KNOB_DISTANCE, KNOB_DIRECTION)
    cv.fill_circle(kx + 1.0, ky + 1.5, KNOB_RADIUS + 1.0, rgb(14, 14, 16))
    knob = artkit.diagonal_gradient(kx, ky, KNOB_RADIUS, (rgb(160, 160, 160), rgb(58, 58, 60)))
    cv.fill_circle(kx, ky, KNOB_RADIUS, knob)
    for i in range(40):  # knurling
        cv.radial_tick(kx, ky, i * 9.0, KNOB_RADIUS - 0.3, 3.0, 1.1, rgb(48, 48, 50))
    cap = artkit.dome_gradient(kx, ky, KNOB_RADIUS - 4.0, rgb(190, 190, 190), rgb(96, 96, 98),
                               highlight=(4.0, 4.0), highlight_radius=1.0)
    cv.fill_circle(kx, ky, KNOB_RADIUS - 4.0, cap)
    cv.ring(kx, ky, KNOB_RADIUS - 4.0, 0.8, rgb(64, 64, 66))


def draw_arc_text(cv, s, radius, start_deg, end_deg, size, colour):
    """Letters along the bottom of a circle round the ball's centre, reading
    left to right with their tops towards the centre, spread evenly by
    advance from `start_deg` to `end_deg` (clockwise from 12 o'clock)."""
    cr = cv.cr
    cx, cy = pixel_centre(BALL_CENTRE)
    cv.select_font(artkit.FONT_SANS_CONDENSED, size, bold=True)
    advances = [cr.text_extents(ch)[4] for ch in s]
    total = sum(advances) - advances[-1] / 2 - advances[0] / 2
    pos = 0.0
    for ch, adv in zip(s, advances):
        f = (pos + adv / 2 - advances[0] / 2) / total
        deg = start_deg + (end_deg - start_deg) * f
        x, y = polar(cx, cy, radius, deg)
        xb, yb, w, h, _, _ = cr.text_extents(ch)
        cr.save()
        cr.translate(x, y)
        cr.rotate(math.radians(deg - 180.0))
        cr.new_path()
        # centre the letter on the arc, its ink box level with the others
        cr.move_to(-(xb + w / 2), size * 0.36)
        cr.set_source_rgb(*colour)
        cr.show_text(ch)
        cr.new_path()
        cr.restore()
        pos += adv


def draw_surround(size):
    """Everything round the opening: case, screws, bezel, bank scale, knob
    and its lettering. The opening itself is left to the caller."""
    cv = Canvas(*size)
    cv.crisp_text()
    draw_case(cv)
    draw_screws(cv)
    draw_bezel(cv)
    draw_bank_scale(cv)
    draw_arc_text(cv, CAGE_TEXT, CAGE_TEXT_RADIUS, *CAGE_TEXT_SPAN, 8.4, LETTERING)
    draw_knob(cv)
    return cv


def draw_face():
    cv = draw_surround(FACE_SIZE)
    cr = cv.cr
    cx, cy = pixel_centre(BALL_CENTRE)
    cv.fill_circle(cx, cy, OPENING_RADIUS + 1.2, rgb(10, 10, 11))
    # the caged ball: an even grey, lightly shaded as a sphere, so the sky
    # showing through the tape keeps one colour wherever the tape stands
    grad = cairo.RadialGradient(cx - 20, cy - 26, 10, cx, cy, OPENING_RADIUS)
    grad.add_color_stop_rgb(0.0, *rgb(*(c + 8 for c in BALL_GREY)))
    grad.add_color_stop_rgb(0.75, *rgb(*BALL_GREY))
    grad.add_color_stop_rgb(1.0, *rgb(*(c - 22 for c in BALL_GREY)))
    cr.new_path()
    cr.arc(cx, cy, OPENING_RADIUS, 0, 2 * math.pi)
    cr.set_source(grad)
    cr.fill()
    return cv.pixels()


def coverage(size, paint):
    """Per-pixel coverage (0..1) of the shape that `paint(cr)` fills."""
    cv = Canvas(*size)
    cv.cr.set_source_rgb(1, 1, 1)
    paint(cv.cr)
    return [[p[0] / 255.0 for p in row] for row in cv.pixels()]


def symbol_path(cr, grow):
    """The fixed aircraft: a wing bar each side bending down to the centre
    dot, `grow` pixels fatter all round (for its dark edge)."""
    cx, cy = pixel_centre(BALL_CENTRE)
    inner, outer = WING_SPAN
    t = WING_THICKNESS / 2 + grow
    cr.new_path()
    for side in (-1, 1):
        cr.move_to(cx + side * outer, cy)
        cr.line_to(cx + side * inner, cy)
        cr.line_to(cx + side * (inner - 9.0), cy + 8.0)
        cr.line_to(cx + side * (CENTRE_DOT + 4.0), cy + 8.0)
    cr.set_line_width(2 * t)
    cr.set_line_join(cairo.LINE_JOIN_MITER)
    cr.set_line_cap(cairo.LINE_CAP_SQUARE if grow > 0 else cairo.LINE_CAP_BUTT)
    cr.stroke()
    cr.arc(cx, cy, CENTRE_DOT + grow, 0, 2 * math.pi)
    cr.fill()


def draw_mask():
    """The face again round the opening; inside it (1, 1, 1) where the tape
    shows and the aircraft symbol drawn over it. No antialiased pixel inside
    the opening becomes (1, 1, 1) or black: the opening's edge pixels get the
    bezel's shadow, the symbol's edge pixels its dark outline."""
    size = MASK_SIZE
    surround = keep_keys_off(draw_surround(size).pixels())
    cx, cy = pixel_centre(BALL_CENTRE)
    opening = coverage(size, lambda cr: (cr.arc(cx, cy, OPENING_RADIUS, 0, 2 * math.pi), cr.fill()))
    body = coverage(size, lambda cr: symbol_path(cr, 0.0))
    edge = coverage(size, lambda cr: symbol_path(cr, 1.0))
    rows = []
    for y in range(size[1]):
        row = []
        for x in range(size[0]):
            o, b, e = opening[y][x], body[y][x], edge[y][x]
            if e >= 0.5:
                row.append(mix(SYMBOL, SYMBOL_EDGE, b))
            elif o >= 1.0:
                row.append(artkit.MASK_SHOW)
            elif o > 0.0:
                row.append(mix(OPENING_SHADOW, surround[y][x], o))
            else:
                row.append(surround[y][x])
        rows.append(row)
    return rows


def mix(a, b, f):
    """a weighted by f, b by 1 - f."""
    return tuple(int(round(av * f + bv * (1.0 - f))) for av, bv in zip(a, b))


def keep_keys_off(rows):
    """Moves stray (1, 1, 1) pixels that antialiasing made off the mask
    colour."""
    return [[(2, 2, 2) if p == artkit.MASK_SHOW else p for p in row] for row in rows]


def draw_tape():
    """The ball's pitch tape: a white horizon across the middle row, sky
    left black above it, dark grey ground below, and a mark every ten units
    either way, labelled at both ends. Marks above the horizon are drawn in
    dark ink over the ball's grey: they are antialiased against that grey,
    which is then taken out again so that the face's ball shows through."""
    w, h = TAPE_SIZE
    cv = Canvas(w, h)
    cv.crisp_text()
    cr = cv.cr
    hy = TAPE_HORIZON_ROW + 0.5
    mid = w / 2.0
    sky = rgb(*BALL_GREY)
    cv.fill_rect(0, 0, w, hy, sky)
    # the ground fills the lower half but for its rounded bottom corners,
    # which stay background like every bitmap's corners
    r = GROUND_CORNER
    cr.new_path()
    cr.move_to(w, hy)
    cr.arc(w - r, h - r, r, 0, math.pi / 2)
    cr.arc(r, h - r, r, math.pi / 2, math.pi)
    cr.line_to(0, hy)
    cr.close_path()
    cr.set_source_rgb(*GROUND)
    cr.fill()
    for units in range(PITCH_STEP, PITCH_LIMIT + 1, PITCH_STEP):
        half = 24.0 if units % 20 == 0 else 14.0
        for sense, ink in ((-1, SKY_INK), (1, WHITE)):
            y = hy + sense * units * PIXELS_PER_UNIT
            cv.line(mid - half, y, mid + half, y, 1.6, ink)
            for side in (-1, 1):
                cv.text(mid + side * (half + 11.0), y, str(units), 10.0, ink,
                        font=artkit.FONT_SANS_CONDENSED, bold=True)
    cv.fill_rect(0, hy - 1.5, w, 3.0, WHITE)
    sky_exact = tuple(int(round(c * 255)) for c in sky)
    rows = cv.pixels()
    rows = [[artkit.BLACK if p == sky_exact else p for p in row] for row in rows]
    return keep_keys_off(rows)


def main():
    artkit.save_bmp8(keep_keys_off(draw_face()), BITMAPS["face"])
    artkit.save_bmp8(draw_tape(), BITMAPS["pitch_tape"])
    artkit.save_bmp8(draw_mask(), BITMAPS["pitch_tape_mask"])


if __name__ == "__main__":
    main()
