"""Drawing kit for the gauges' bitmaps.

Every picture is drawn with cairo (antialiased) on pure black and saved as
an 8-bit, 256-colour, uncompressed, bottom-up BMP. Two colours are kept
exact and never produced by antialiasing: pure black (0, 0, 0), which is the
background around every shape, and near-black (1, 1, 1), which marks where a
sprite or moving image shows through its mask.
"""

import json
import math
import os

import cairo
from PIL import Image

import gauge_manifest

BLACK = (0, 0, 0)
MASK_SHOW = (1, 1, 1)
_EXACT = (BLACK, MASK_SHOW)
_SUBSTITUTE = (2, 2, 2)  # what an antialiased pixel becomes if it lands on a key colour

FONT_SANS = "DejaVu Sans"
FONT_SANS_CONDENSED = "DejaVu Sans Condensed"
FONT_MONO = "DejaVu Sans Mono"

# A needle's edge pixel whose every channel lies below this is made
# background, so the host draws no near-black halo round the needle.
NEEDLE_FAINT_EDGE = 10


def rgb(r, g, b):
    """A colour given in 0..255 components, as cairo's 0..1 floats."""
    return (r / 255.0, g / 255.0, b / 255.0)


def pixel_centre(p):
    """The centre of pixel (x, y) in cairo's coordinates: pixel (x, y) covers
    the square from (x, y) to (x + 1, y + 1)."""
    return p[0] + 0.5, p[1] + 0.5


def box_rect(box):
    """A pixel box (x0, y0, x1, y1), inclusive, as cairo's (x, y, w, h)."""
    x0, y0, x1, y1 = box
    return x0, y0, x1 - x0 + 1, y1 - y0 + 1


def linear_gradient(x0, y0, x1, y1, colours):
    """A gradient with `colours` spread evenly from (x0, y0) to (x1, y1)."""
    grad = cairo.LinearGradient(x0, y0, x1, y1)
    last = len(colours) - 1
    for i, colour in enumerate(colours):
        grad.add_color_stop_rgb(i / last, *colour)
    return grad


def diagonal_gradient(cx, cy, reach, colours):
    """`colours` spread evenly across the square of half-side `reach` round
    (cx, cy), from its upper left corner to its lower right one."""
    return linear_gradient(cx - reach, cy - reach, cx + reach, cy + reach, colours)


def dome_gradient(cx, cy, r, light, dark, highlight=(2.0, 2.0), highlight_radius=0.5):
    """A round part lit from the upper left: `light` within `highlight_radius`
    of the point `highlight` (dx, dy) up and left of (cx, cy), fading to
    `dark` at radius r."""
    dx, dy = highlight
    grad = cairo.RadialGradient(cx - dx, cy - dy, highlight_radius, cx, cy, r)
    grad.add_color_stop_rgb(0.0, *light)
    grad.add_color_stop_rgb(1.0, *dark)
    return grad


def _set_paint(cr, paint):
    """`paint` is a colour (0..1 floats) or a cairo gradient."""
    if isinstance(paint, cairo.Pattern):
        cr.set_source(paint)
    else:
        cr.set_source_rgb(*paint)


class Canvas:
    """A cairo context over a black RGB picture of the given size. The fill
    methods take a colour or a gradient."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
        self.cr = cairo.Context(self.surface)
        self.cr.set_source_rgb(0, 0, 0)
        self.cr.paint()

    # -- shapes --------------------------------------------------------
    def fill_circle(self, cx, cy, r, paint):
        self.cr.new_path()
        self.cr.arc(cx, cy, r, 0, 2 * math.pi)
        _set_paint(self.cr, paint)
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

    def fill_rect(self, x, y, w, h, paint):
        self.cr.new_path()
        self.cr.rectangle(x, y, w, h)
        _set_paint(self.cr, paint)
        self.cr.fill()

    def fill_polygon(self, points, paint):
        self.cr.new_path()
        self.cr.move_to(*points[0])
        for p in points[1:]:
            self.cr.line_to(*p)
        self.cr.close_path()
        _set_paint(self.cr, paint)
        self.cr.fill()

    def rounded_rect_path(self, x, y, w, h, r):
        """Starts a new path: the rectangle with its corners rounded to radius r."""
        cr = self.cr
        cr.new_path()
        cr.arc(x + w - r, y + r, r, -math.pi / 2, 0)
        cr.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
        cr.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
        cr.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
        cr.close_path()

    def line(self, x0, y0, x1, y1, width, colour, cap=cairo.LINE_CAP_BUTT):
        self.cr.new_path()
        self.cr.move_to(x0, y0)
        self.cr.line_to(x1, y1)
        self.cr.set_line_width(width)
        self.cr.set_line_cap(cap)
        self.cr.set_source_rgb(*colour)
        self.cr.stroke()

    def radial_line(self, cx, cy, deg, r_from, r_to, width, colour):
        """A line along the ray `deg` clockwise from 12 o'clock, from radius
        r_from to radius r_to."""
        x0, y0 = polar(cx, cy, r_from, deg)
        x1, y1 = polar(cx, cy, r_to, deg)
        self.line(x0, y0, x1, y1, width, colour)

    def radial_tick(self, cx, cy, deg, r_outer, length, width, colour):
        """A tick pointing at the centre, at `deg` clockwise from 12 o'clock."""
        self.radial_line(cx, cy, deg, r_outer, r_outer - length, width, colour)

    def line_across(self, cx, cy, r, deg, width, colour, cap=cairo.LINE_CAP_BUTT):
        """A line through (cx, cy) from radius r at `deg` to radius r on the
        opposite side, such as a screw's slot."""
        x0, y0 = polar(cx, cy, r, deg)
        x1, y1 = polar(cx, cy, r, deg + 180)
        self.line(x0, y0, x1, y1, width, colour, cap)

    # -- text ----------------------------------------------------------
    def crisp_text(self):
        """Greyscale antialiased text with slight hinting and unhinted
        metrics, so that labels are sharp yet stand where they are placed."""
        opts = cairo.FontOptions()
        opts.set_antialias(cairo.ANTIALIAS_GRAY)
        opts.set_hint_style(cairo.HINT_STYLE_SLIGHT)
        opts.set_hint_metrics(cairo.HINT_METRICS_OFF)
        self.cr.set_font_options(opts)

    def select_font(self, font, size, bold=False):
        """Sets the face and size of the text drawn next."""
        self.cr.select_font_face(font, cairo.FONT_SLANT_NORMAL,
                                 cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
        self.cr.set_font_size(size)

    def text(self, x, y, s, size, colour, font=FONT_SANS, bold=False, anchor="center"):
        """Draws `s` with its box centred (or left/right aligned) on x and
        its ink vertically centred on y."""
        cr = self.cr
        self.select_font(font, size, bold)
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
        """Saves every pixel as drawn, the mask colour (1, 1, 1) included."""
        save_bmp8(self.pixels(), path)

    def save_picture(self, path):
        """Saves a picture that is not a mask: a faint antialiased fringe that
        lands exactly on the mask colour (1, 1, 1) becomes background."""
        rows = [[BLACK if p == MASK_SHOW else p for p in row] for row in self.pixels()]
        save_bmp8(rows, path)

    def save_needle(self, path):
        """Saves a needle with its faintest antialiased edge pixels made
        background, so the host draws no near-black halo round it."""
        rows = [[BLACK if max(p) < NEEDLE_FAINT_EDGE else p for p in row] for row in self.pixels()]
        save_bmp8(rows, path)


def load_geometry(script):
    """The geometry of the gauge whose art script is `script` (pass
    __file__): its folder's geometry.json, the same file the records and the
    tests are built from. Points and areas come back as tuples."""
    path = os.path.join(os.path.dirname(os.path.abspath(script)), "..", "geometry.json")
    with open(path, encoding="utf-8") as f:
        return _tuples(json.load(f))


def load_bitmaps(script, module=None):
    """The bitmaps of the gauge whose art script is `script` (pass
    __file__), by the names its gauge.json gives them: name -> the path the
    script writes, in its art folder. A folder of several modules names the
    module whose bitmaps are meant."""
    folder = os.path.join(os.path.dirname(os.path.abspath(script)), "..")
    modules = gauge_manifest.load_folder(folder, check_files=False)
    chosen = [m for m in modules if module is None or m["name"] == module]
    if len(chosen) != 1:
        raise gauge_manifest.ManifestError(f"{script}: name one module of {[m['name'] for m in modules]}")
    art = os.path.dirname(os.path.abspath(script))
    return {b["name"]: os.path.join(art, b["file"]) for b in chosen[0]["bitmaps"]}


def _tuples(value):
    if isinstance(value, dict):
        return {k: _tuples(v) for k, v in value.items() if not k.startswith("_")}
    if isinstance(value, list):
        return tuple(_tuples(v) for v in value)
    return value


def polar(cx, cy, r, deg):
    """The point at radius r, `deg` degrees clockwise from 12 o'clock."""
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def angle_of(cx, cy, x, y):
    """Degrees clockwise from 12 o'clock of (x, y) seen from (cx, cy)."""
    return math.degrees(math.atan2(x - cx, -(y - cy))) % 360.0


def scale_directions(cx, cy, table):
    """(value, direction) for each (x, y, value) point of a needle's scale
    table, the direction seen from the pivot (cx, cy) in degrees clockwise
    from 12 o'clock. The points run clockwise, so each direction is raised
    by whole turns until it lies beyond the one before: the directions rise
    along the table, past 360 where the scale winds on."""
    out = []
    for x, y, value in table:
        a = angle_of(cx, cy, x, y)
        while out and a <= out[-1][1]:
            a += 360.0
        out.append((value, a))
    return out


def scale_angle(pivot, table, value):
    """Direction, clockwise from 12 o'clock, in which a needle on `pivot`
    points for `value`: linear in angle between neighbouring points of its
    (x, y, value) scale table, which run clockwise round the pivot, so every
    mark lies where the needle will stand."""
    return interpolate(scale_directions(*pivot, table), value)


def interpolate(table, x):
    """Piecewise linear: the value at x on a table of (x, y) pairs, between
    the first two neighbours that take x in, whichever way they run."""
    for (x0, y0), (x1, y1) in zip(table, table[1:]):
        if min(x0, x1) <= x <= max(x0, x1):
            return y0 + (y1 - y0) * (x - x0) / (x1 - x0)
    raise ValueError(x)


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
    """A picture of one colour throughout, as rows of (r, g, b)."""
    return [[colour] * width for _ in range(height)]
