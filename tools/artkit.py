"""Drawing kit for the gauges' bitmaps.

Every picture is drawn with cairo (antialiased) on pure black and saved as
an 8-bit, 256-colour, uncompressed, bottom-up BMP. Two colours are kept
exact and never produced by antialiasing: pure black (0, 0, 0), which is the
background around every shape, and near-black (1, 1, 1), which marks where a
sprite or moving image shows through its mask.
"""

import math
import os

import cairo
from PIL import Image

BLACK = (0, 0, 0)
MASK_SHOW = (1, 1, 1)
_EXACT = (BLACK, MASK_SHOW)
_SUBSTITUTE = (2, 2, 2)  # what an antialiased pixel becomes if it lands on a key colour

FONT_SANS = "DejaVu Sans"
FONT_SANS_CONDENSED = "DejaVu Sans Condensed"
FONT_MONO = "DejaVu Sans Mono"


def rgb(r, g, b):
    """A colour given in 0..255 components, as cairo's 0..1 floats."""
    return (r / 255.0, g / 255.0, b / 255.0)


class Canvas:
    """A cairo context over a black RGB picture of the given size."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
        self.cr = cairo.Context(self.surface)
        self.cr.set_source_rgb(0, 0, 0)
        self.cr.paint()

    # -- shapes --------------------------------------------------------
    def fill_circle(self, cx, cy, r, colour):
        self.cr.new_path()
        self.cr.arc(cx, cy, r, 0, 2 * math.pi)
        self.cr.set_source_rgb(*colour)
        self.cr.fill()

    def ring(self, cx, cy, r, width, colour):
        self.cr.new_path()
        self.cr.arc(cx, cy, r, 0, 2 * math.pi)
        self.cr.set_line_width(width)
        self.cr.set_source_rgb(*colour)
        self.cr.stroke()

    def arc(self, cx, cy, r, start_deg, end_deg, width, colour):
        """An arc from start to end, degrees clockwise from 12 o'clock."""
        self.cr.new_path()
        self.cr.arc(cx, cy, r, math.radians(start_deg - 90), math.radians(end_deg - 90))
        self.cr.set_line_width(width)
        self.cr.set_source_rgb(*colour)
        self.cr.stroke()

    def fill_rect(self, x, y, w, h, colour):
        self.cr.new_path()
        self.cr.rectangle(x, y, w, h)
        self.cr.set_source_rgb(*colour)
        self.cr.fill()

    def fill_polygon(self, points, colour):
        self.cr.new_path()
        self.cr.move_to(*points[0])
        for p in points[1:]:
            self.cr.line_to(*p)
        self.cr.close_path()
        self.cr.set_source_rgb(*colour)
        self.cr.fill()

    def line(self, x0, y0, x1, y1, width, colour, cap=cairo.LINE_CAP_BUTT):
        self.cr.new_path()
        self.cr.move_to(x0, y0)
        self.cr.line_to(x1, y1)
        self.cr.set_line_width(width)
        self.cr.set_line_cap(cap)
        self.cr.set_source_rgb(*colour)
        self.cr.stroke()

    def radial_tick(self, cx, cy, deg, r_outer, length, width, colour):
        """A tick pointing at the centre, at `deg` clockwise from 12 o'clock."""
        x0, y0 = polar(cx, cy, r_outer, deg)
        x1, y1 = polar(cx, cy, r_outer - length, deg)
        self.line(x0, y0, x1, y1, width, colour)

    # -- text ----------------------------------------------------------
    def text(self, x, y, s, size, colour, font=FONT_SANS, bold=False, anchor="center"):
        """Draws `s` with its box centred (or left/right aligned) on x and
        its ink vertically centred on y."""
        cr = self.cr
        cr.select_font_face(font, cairo.FONT_SLANT_NORMAL,
                            cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
        cr.set_font_size(size)
        xb, yb, w, h, xa, _ = cr.text_extents(s)
        if anchor == "center":
            tx = x - (xb + w / 2)
        elif anchor == "left":
            tx = x - xb
        else:
            tx = x - (xb + w)
        ty = y - (yb + h / 2)
        cr.new_path()
        cr.move_to(tx, ty)
        cr.set_source_rgb(*colour)
        cr.show_text(s)
        cr.new_path()

    def dial_label(self, cx, cy, r, deg, s, size, colour, font=FONT_SANS, bold=False):
        """A label standing upright at radius r, `deg` clockwise from 12 o'clock."""
        x, y = polar(cx, cy, r, deg)
        self.text(x, y, s, size, colour, font=font, bold=bold)

    # -- output --------------------------------------------------------
    def pixels(self):
        """Rows of (r, g, b) tuples, top row first."""
        self.surface.flush()
        data = bytes(self.surface.get_data())
        stride = self.surface.get_stride()
        rows = []
        for y in range(self.height):
            row = data[y * stride:y * stride + self.width * 4]
            rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, len(row), 4)])
        return rows

    def save(self, path):
        save_bmp8(self.pixels(), path)


def polar(cx, cy, r, deg):
    """The point at radius r, `deg` degrees clockwise from 12 o'clock."""
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def angle_of(cx, cy, x, y):
    """Degrees clockwise from 12 o'clock of (x, y) seen from (cx, cy)."""
    return math.degrees(math.atan2(x - cx, -(y - cy))) % 360.0


def save_bmp8(rows, path):
    """Writes rows of (r, g, b) as an 8-bit palettised bottom-up BMP.

    Pure black and (1, 1, 1) keep palette entries of their own; every other
    colour is quantised (no dithering) into the remaining entries and kept
    off those two."""
    height = len(rows)
    width = len(rows[0])
    flat = [p for row in rows for p in row]
    others = [p if p not in _EXACT else (128, 128, 128) for p in flat]
    src = Image.new("RGB", (width, height))
    src.putdata(others)
    quant = src.quantize(colors=254, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    qpal = quant.getpalette()[: 254 * 3]
    qidx = list(quant.getdata())

    palette = list(BLACK) + list(MASK_SHOW)
    for i in range(0, len(qpal), 3):
        entry = tuple(qpal[i:i + 3])
        palette += list(_SUBSTITUTE if entry in _EXACT else entry)
    palette += [0] * (768 - len(palette))

    out = []
    for p, q in zip(flat, qidx):
        if p == BLACK:
            out.append(0)
        elif p == MASK_SHOW:
            out.append(1)
        else:
            out.append(q + 2)
    img = Image.new("P", (width, height))
    img.putpalette(palette)
    img.putdata(out)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    img.save(path, format="BMP")


def blank_rows(width, height, colour=BLACK):
    return [[colour] * width for _ in range(height)]
