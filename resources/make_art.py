#!/usr/bin/env python3
"""Draws Fontmend's mark and writes the program's pictures.

  fontmend.ico  seven 32-bit RGBA images, 16, 24, 32, 48, 64, 128 and 256 px
                square, each stored as PNG, on a transparent background
  logo.bmp      280 x 180, 24 bits per pixel, bottom-up: the mark at left and
                a few bars suggesting a report, on white

The mark: a rounded square in teal shading to blue, carrying a white report
sheet with a folded corner, a heading line and text lines, and a green badge
with a white check mark over the sheet's lower right corner. Up to 64 px the
edges fall on whole pixels; 16 px has two lines and a green check on the
sheet instead of the badge.

Usage: make_art.py [OUTDIR]   (default: the folder of this script)

Python 3 standard library only. The pictures depend on nothing but this file:
every run draws the same pixels.
"""

import math
import os
import struct
import sys
import zlib

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
LOGO_WIDTH, LOGO_HEIGHT = 280, 180

# Colours, sRGB 0-255.
TEAL = (24, 150, 160)
BLUE = (22, 84, 140)
PAPER = (255, 255, 255)
FOLD = (200, 222, 232)
HEADING = (22, 120, 146)
TEXT = (150, 172, 190)
GREEN = (30, 170, 120)
SHADOW = (8, 40, 70)
LOGO_TITLE = (22, 104, 140)
LOGO_BAR = (196, 210, 222)
LOGO_RULE = (222, 232, 240)


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# ---------------------------------------------------------------------------
# Shapes as signed distances (negative inside), in pixels.


def sd_round_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sd(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r

    return sd


def sd_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_polygon(points):
    """Exact distance to a simple polygon given by its corners."""
    n = len(points)

    def sd(x, y):
        best = float("inf")
        sign = 1.0
        j = n - 1
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[j]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = min(1.0, max(0.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            dx, dy = wx - ex * t, wy - ey * t
            best = min(best, dx * dx + dy * dy)
            # Crossing test along a horizontal ray.
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                sign = -sign
            j = i
        return sign * math.sqrt(best)

    return sd


def sd_stroke(points, half_width):
    """A polyline drawn with round caps and joins."""
    segments = list(zip(points, points[1:]))

    def sd(x, y):
        best = float("inf")
        for (ax, ay), (bx, by) in segments:
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = min(1.0, max(0.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - ex * t, wy - ey * t))
        return best - half_width

    return sd


class Layer:
    """One shape filled with a colour. `colour` is a fixed (r, g, b) or a
    function of (x, y) giving one. A soft layer has no hard edge: its alpha
    falls off with the distance, given by `alpha(distance)`."""

    def __init__(self, sd, bbox, colour, opacity=1.0, alpha=None):
        self.sd = sd
        self.bbox = bbox
        self.colour = colour if callable(colour) else (lambda x, y, c=colour: c)
        self.opacity = opacity
        self.alpha = alpha

    def coverage(self, x, y):
        d = self.sd(x, y)
        if self.alpha is not None:
            return self.alpha(d)
        return self.opacity if d < 0 else 0.0


def render(width, height, layers, samples, background=None):
    """Paints the layers in order onto a width x height picture, with
    samples x samples points per pixel where a hard edge passes near the
    pixel and one point elsewhere. Returns rows of straight (not
    premultiplied) RGBA bytes, top row first."""
    offsets = [(i + 0.5) / samples for i in range(samples)]
    grid = [(ox, oy) for oy in offsets for ox in offsets]
    count = len(grid)
    bg = (background + (1.0,)) if background else (0.0, 0.0, 0.0, 0.0)
    bg_pm = (bg[0] * bg[3], bg[1] * bg[3], bg[2] * bg[3], bg[3])
    rows = []
    for py in range(height):
        row_layers = [l for l in layers if l.bbox[1] <= py + 1 and l.bbox[3] >= py]
        row = bytearray()
        for px in range(width):
            here = [l for l in row_layers if l.bbox[0] <= px + 1 and l.bbox[2] >= px]
            cx, cy = px + 0.5, py + 0.5
            edge = any(l.alpha is None and abs(l.sd(cx, cy)) < 0.75 for l in here)
            points = grid if edge else [(0.5, 0.5)]
            r = g = b = a = 0.0
            for ox, oy in points:
                x, y = px + ox, py + oy
                sr, sg, sb, sa = bg_pm
                for layer in here:
                    cover = layer.coverage(x, y)
                    if cover <= 0.0:
                        continue
                    lr, lg, lb = layer.colour(x, y)
                    keep = 1.0 - cover
                    sr = lr * cover + sr * keep
                    sg = lg * cover + sg * keep
                    sb = lb * cover + sb * keep
                    sa = cover + sa * keep
                r += sr
                g += sg
                b += sb
                a += sa
            n = len(points)
            alpha = a / n
            if alpha <= 0.0:
                row += b"\0\0\0\0"
                continue
            row += bytes(
                min(255, max(0, int(v / n / alpha + 0.5))) for v in (r, g, b)
            ) + bytes((min(255, int(alpha * 255 + 0.5)),))
        rows.append(bytes(row))
    return rows


# ---------------------------------------------------------------------------
# The mark.


def mark_geometry(size):
    """Where the parts of the mark go in a size x size square, in pixels.
    From 24 px up they are fractions of the size, on whole pixels up to
    64 px so that the edges stay sharp. 16 px has a design of its own: two
    lines, and the check in green on the sheet instead of on a badge.
    Lines are (left, top, right, thickness, colour, round ends)."""
    s = float(size)
    if size <= 16:
        return {
            "margin": 0,
            "radius": 3.0,
            "sheet": (3, 2, 13, 14),
            "fold": 3,
            "corner": 0.0,
            "shadow": False,
            "lines": [(5, 4, 9, 1, HEADING, False), (5, 6, 11, 1, TEXT, False)],
            "check": [(5.5, 10.5), (7.5, 12.5), (11.5, 8.5)],
            "check_half": 0.85,
        }
    snap = size <= 64

    def px(v):
        return float(round(v * s)) if snap else v * s

    thick = max(1.0, px(0.045))
    lx0 = px(0.32)
    round_ends = not snap
    lines = [
        (lx0, px(y), px(x_end), thick, colour, round_ends)
        for y, x_end, colour in ((0.30, 0.50, HEADING), (0.41, 0.56, TEXT), (0.50, 0.56, TEXT), (0.59, 0.44, TEXT))
    ]
    cx, cy, r = s * 0.685, s * 0.715, s * 0.155
    if snap:
        # A whole number of pixels across, centred on the pixel grid.
        d = round(2 * r)
        cx = round(cx - d / 2) + d / 2
        cy = round(cy - d / 2) + d / 2
        r = d / 2
    return {
        "margin": max(1, round(s / 32)),
        "radius": (s - 2 * max(1, round(s / 32))) * 0.2,
        "sheet": (px(0.25), px(0.16), px(0.67), px(0.82)),
        "fold": px(0.13),
        "corner": max(0.5, s * 0.018) if not snap or size >= 48 else 0.0,
        "shadow": size >= 32,
        "lines": lines,
        "badge": (cx, cy, r, max(1.0, px(0.03))),
        "check_half": max(1.05, s * 0.022),
    }


def mark_layers(size, left=0.0, top=0.0):
    """The layers of the mark in a size x size square at (left, top)."""
    g = mark_geometry(size)
    s = float(size)
    margin = g["margin"]
    bx0, by0 = left + margin, top + margin
    bx1, by1 = left + s - margin, top + s - margin

    def badge_colour(x, y):
        # Teal at the top left, blue at the bottom right.
        t = ((x - bx0) + (y - by0)) / ((bx1 - bx0) + (by1 - by0))
        return mix(TEAL, BLUE, t * 1.15 - 0.05)

    layers = [Layer(sd_round_rect(bx0, by0, bx1, by1, g["radius"]), (bx0, by0, bx1, by1), badge_colour)]

    # The sheet, with its top right corner folded over.
    x0, y0, x1, y1 = g["sheet"]
    sx0, sy0, sx1, sy1 = left + x0, top + y0, left + x1, top + y1
    fold, corner = g["fold"], g["corner"]
    sheet = [(sx0, sy0), (sx1 - fold, sy0), (sx1, sy0 + fold), (sx1, sy1), (sx0, sy1)]
    fold_poly = [(sx1 - fold, sy0), (sx1 - fold, sy0 + fold), (sx1, sy0 + fold)]
    if g["shadow"]:
        # A soft shadow a little below the sheet.
        blur = max(1.0, s * 0.035)
        drop = max(0.5, s * 0.02)
        layers.append(
            Layer(
                sd_round_rect(sx0, sy0 + drop, sx1, sy1 + drop, corner),
                (sx0 - blur, sy0 + drop - blur, sx1 + blur, sy1 + drop + blur),
                SHADOW,
                alpha=lambda d, blur=blur: 0.28 * _smooth_fall(d / blur),
            )
        )
    layers.append(Layer(_rounded(sd_polygon(_inset(sheet, corner)), corner), (sx0, sy0, sx1, sy1), PAPER))
    fold_corner = corner * 0.6
    layers.append(
        Layer(
            _rounded(sd_polygon(_inset(fold_poly, fold_corner)), fold_corner),
            (sx1 - fold, sy0, sx1, sy0 + fold),
            FOLD,
        )
    )

    # Heading and text lines.
    for lx0, ly0, lx1, thick, colour, round_ends in g["lines"]:
        box = (left + lx0, top + ly0, left + lx1, top + ly0 + thick)
        layers.append(Layer(sd_round_rect(*box, thick / 2 if round_ends else 0.0), box, colour))

    half = g["check_half"]
    if "check" in g:
        # Too small for the check badge: a green check on the sheet.
        pts = [(left + x, top + y) for x, y in g["check"]]
        layers.append(Layer(sd_stroke(pts, half), _stroke_box(pts, half), GREEN))
        return layers
    # The check badge over the sheet's lower right corner, cut out of the
    # sheet by a ring in the badge's own colour.
    cx, cy, r, ring = g["badge"]
    cx, cy = left + cx, top + cy
    layers.append(Layer(sd_circle(cx, cy, r + ring), _circle_box(cx, cy, r + ring), badge_colour))
    layers.append(Layer(sd_circle(cx, cy, r), _circle_box(cx, cy, r), GREEN))
    pts = [(cx - 0.50 * r, cy + 0.02 * r), (cx - 0.14 * r, cy + 0.38 * r), (cx + 0.50 * r, cy - 0.30 * r)]
    layers.append(Layer(sd_stroke(pts, half), _stroke_box(pts, half), PAPER))
    return layers


def _smooth_fall(t):
    """1 well inside, 0 at t >= 1, smooth in between (t = distance / blur)."""
    t = min(1.0, max(0.0, (t + 1.0) / 2.0))
    return 1.0 - t * t * (3.0 - 2.0 * t)


def _inset(points, amount):
    """A convex polygon (corners clockwise on screen) moved inward by amount."""
    n = len(points)
    lines = []
    for i in range(n):
        (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        nx, ny = -ey / length, ex / length  # inward for clockwise on screen
        lines.append((ax + nx * amount, ay + ny * amount, ex, ey))
    out = []
    for i in range(n):
        ax, ay, aex, aey = lines[i - 1]
        bx, by, bex, bey = lines[i]
        den = aex * bey - aey * bex
        t = ((bx - ax) * bey - (by - ay) * bex) / den
        out.append((ax + aex * t, ay + aey * t))
    return out


def _rounded(sd, r):
    return lambda x, y: sd(x, y) - r


def _circle_box(cx, cy, r):
    return (cx - r, cy - r, cx + r, cy + r)


def _stroke_box(points, half):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half)


def logo_layers():
    """The logo: the mark at left, a report's heading and lines at right."""
    mark = 136
    layers = mark_layers(mark, left=18, top=(LOGO_HEIGHT - mark) // 2)
    x0 = 176
    bars = [
        (50, 262, 12, LOGO_TITLE),
        (72, 230, 6, LOGO_BAR),
        (86, 254, 6, LOGO_BAR),
        (100, 218, 6, LOGO_BAR),
        (114, 244, 6, LOGO_BAR),
        (128, 204, 6, LOGO_BAR),
    ]
    for y, x1, height, colour in bars:
        layers.append(
            Layer(sd_round_rect(x0, y, x1, y + height, height / 2), (x0, y, x1, y + height), colour)
        )
    # A rule under the heading.
    layers.append(Layer(sd_round_rect(x0, 66, 262, 67, 0.0), (x0, 66, 262, 67), LOGO_RULE))
    return layers


# ---------------------------------------------------------------------------
# File formats.


def png_bytes(width, height, rows):
    """A PNG of 8-bit RGBA rows (top row first), each row filtered with the
    filter that gives the smallest sum of absolute values."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    prev = bytes(width * 4)
    for row in rows:
        raw += _best_filter(row, prev)
        prev = row
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", ihdr)
        + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + chunk(b"IEND", b"")
    )


def _best_filter(row, prev, bpp=4):
    candidates = []
    n = len(row)
    left = bytes(bpp) + row[:-bpp]
    upleft = bytes(bpp) + prev[:-bpp]
    candidates.append(b"\0" + row)
    candidates.append(b"\1" + bytes((row[i] - left[i]) & 0xFF for i in range(n)))
    candidates.append(b"\2" + bytes((row[i] - prev[i]) & 0xFF for i in range(n)))
    candidates.append(b"\3" + bytes((row[i] - ((left[i] + prev[i]) >> 1)) & 0xFF for i in range(n)))
    paeth = bytearray(n)
    for i in range(n):
        a, b, c = left[i], prev[i], upleft[i]
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        paeth[i] = (row[i] - pred) & 0xFF
    candidates.append(b"\4" + bytes(paeth))

    def cost(data):
        return sum(v if v < 128 else 256 - v for v in data[1:])

    return min(candidates, key=cost)


def ico_bytes(images):
    """An ICO file of (size, png) pairs: 32-bit images stored as PNG."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = bytearray()
    data = bytearray()
    for size, png in images:
        side = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + bytes(entries) + bytes(data)


def bmp_bytes(width, height, rows):
    """A 24-bit BI_RGB bottom-up BMP of opaque RGBA rows (top row first)."""
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for i in range(0, len(row), 4):
            line += bytes((row[i + 2], row[i + 1], row[i]))
        line += bytes(stride - len(line))
        pixels += line
    file_header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    return file_header + info_header + bytes(pixels)


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__, file=sys.stderr)
        return 2
    out_dir = argv[1] if len(argv) == 2 else os.path.dirname(os.path.abspath(__file__))
    if not os.path.isdir(out_dir):
        print(f"make_art.py: no such folder: {out_dir}", file=sys.stderr)
        return 2
    images = []
    for size in ICON_SIZES:
        samples = 4 if size >= 128 else 8
        rows = render(size, size, mark_layers(size), samples)
        images.append((size, png_bytes(size, size, rows)))
    rows = render(LOGO_WIDTH, LOGO_HEIGHT, logo_layers(), 6, background=PAPER)
    for name, data in (("fontmend.ico", ico_bytes(images)), ("logo.bmp", bmp_bytes(LOGO_WIDTH, LOGO_HEIGHT, rows))):
        path = os.path.join(out_dir, name)
        with open(path, "wb") as f:
            f.write(data)
        print(f"wrote {path} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
