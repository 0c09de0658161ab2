#!/usr/bin/python3
"""Draws every PNG image of the TCP/IP quick-configuration page and of the
suite resource module.

Run from the repository root:

    python3 art/make_art.py

It writes plugin/res/png/<id>.png and suite/resource/png/<id>.png. The output
depends only on this file and on the Noto Sans CJK fonts (Debian package
fonts-noto-cjk), so running it twice gives the same bytes. What it needs
(python3-pil and the fonts) is installed by `scripts/install-deps.sh art`.

Everything is drawn at SS times the final size and reduced with a Lanczos
filter, which gives smooth edges to the rounded shapes and the glyphs.
"""

import math
import os
import sys

try:
    from PIL import Image, ImageDraw, ImageFilter, ImageFont
except ImportError:
    # A python3 of a user environment (pyenv, venv) may come first on PATH and
    # lack the Debian Pillow; use the system interpreter that has it.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3" \
            and not os.environ.get("MAKE_ART_REEXEC"):
        os.environ["MAKE_ART_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit("make_art.py: Pillow is missing (Debian package python3-pil)")

SS = 4  # supersampling factor

# ---------------------------------------------------------------------------
# Palette

ACCENT = "#1E88E5"          # normal look of every accent control
ACCENT_HOVER = "#3C98EA"    # a step lighter, still carries a white caption
ACCENT_PRESSED = "#1565C0"  # a step darker
ACCENT_TINT = "#EAF3FD"     # hover tint of light buttons
ACCENT_TINT_STRONG = "#D6E8FB"  # selected tint of light buttons
ACCENT_TINT_BORDER = "#C4DCF6"
ACCENT_SEL_BORDER = "#A9CCF2"

WHITE = "#FFFFFF"
LINE = "#E1E6ED"            # border of light buttons
CARD_LINE = "#E3E8EF"       # border of the form cards
SEPARATOR = "#E9EDF2"
SIDEBAR = "#F3F6FA"
SIDEBAR_LINE = "#E1E6ED"
TOPBAR = "#FAFBFD"
CARD_FILL = "#FBFCFE"
DISABLED = "#B3BCC8"
AMBER = "#F5A623"

FONT_DIR = "/usr/share/fonts/opentype/noto"


def rgba(colour, alpha=255):
    """'#RRGGBB' -> (r, g, b, a)."""
    c = colour.lstrip("#")
    return (int(c[0:2], 16), int(c[2:4], 16), int(c[4:6], 16), alpha)


def mix(a, b, t):
    """Colour between a and b (t = 0 gives a)."""
    ca, cb = rgba(a), rgba(b)
    return "#%02X%02X%02X" % tuple(round(ca[i] + (cb[i] - ca[i]) * t) for i in range(3))


def cjk_font(size, bold=True):
    """Noto Sans CJK SC at the given pixel size (already supersampled)."""
    path = os.path.join(FONT_DIR, "NotoSansCJK-Bold.ttc" if bold else "NotoSansCJK-Regular.ttc")
    if not os.path.exists(path):
        sys.exit("make_art.py: %s not found (Debian package fonts-noto-cjk)" % path)
    for index in range(10):
        try:
            font = ImageFont.truetype(path, size, index=index)
        except OSError:
            break
        if font.getname()[0] == "Noto Sans CJK SC":
            return font
    sys.exit("make_art.py: no Noto Sans CJK SC face in %s" % path)


# ---------------------------------------------------------------------------
# Supersampled canvas: coordinates are given in final pixels (floats allowed)


class Canvas:
    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.w, self.h = width, height
        self.img = Image.new("RGBA", (width * SS, height * SS), background)

    @staticmethod
    def box(x0, y0, x1, y1):
        # A pixel box [x0, x1) x [y0, y1) in final pixels -> inclusive box at SS.
        return [round(x0 * SS), round(y0 * SS), round(x1 * SS) - 1, round(y1 * SS) - 1]

    def layer(self):
        return Image.new("RGBA", self.img.size, (0, 0, 0, 0))

    def paste(self, layer, mask=None):
        if mask is not None:
            alpha = layer.getchannel("A")
            alpha = Image.composite(alpha, Image.new("L", alpha.size, 0), mask)
            layer = layer.copy()
            layer.putalpha(alpha)
        self.img = Image.alpha_composite(self.img, layer)

    def rrect(self, x0, y0, x1, y1, radius, fill=None, outline=None, width=1.0):
        """Rounded rectangle; the outline lies inside the box."""
        lay = self.layer()
        d = ImageDraw.Draw(lay)
        d.rounded_rectangle(self.box(x0, y0, x1, y1), radius=round(radius * SS),
                            fill=rgba(fill) if isinstance(fill, str) else fill,
                            outline=rgba(outline) if isinstance(outline, str) else outline,
                            width=round(width * SS) if outline else 0)
        self.paste(lay)

    def rrect_mask(self, x0, y0, x1, y1, radius):
        mask = Image.new("L", self.img.size, 0)
        ImageDraw.Draw(mask).rounded_rectangle(self.box(x0, y0, x1, y1),
                                               radius=round(radius * SS), fill=255)
        return mask

    def rect(self, x0, y0, x1, y1, fill, mask=None):
        lay = self.layer()
        ImageDraw.Draw(lay).rectangle(self.box(x0, y0, x1, y1),
                                      fill=rgba(fill) if isinstance(fill, str) else fill)
        self.paste(lay, mask)

    def line(self, points, colour, width=1.0, alpha=255, round_caps=True):
        lay = self.layer()
        d = ImageDraw.Draw(lay)
        pts = [(x * SS, y * SS) for x, y in points]
        col = rgba(colour, alpha) if isinstance(colour, str) else colour
        w = width * SS
        d.line(pts, fill=col, width=round(w), joint="curve")
        if round_caps:
            r = w / 2
            for x, y in (pts[0], pts[-1]):
                d.ellipse([x - r, y - r, x + r, y + r], fill=col)
        self.paste(lay)

    def ellipse(self, cx, cy, r, fill):
        lay = self.layer()
        ImageDraw.Draw(lay).ellipse([(cx - r) * SS, (cy - r) * SS, (cx + r) * SS, (cy + r) * SS],
                                    fill=rgba(fill) if isinstance(fill, str) else fill)
        self.paste(lay)

    def shadow(self, x0, y0, x1, y1, radius, blur, alpha, dy=0.0):
        """Soft shadow of a rounded box, offset dy pixels downward."""
        lay = self.layer()
        ImageDraw.Draw(lay).rounded_rectangle(self.box(x0, y0 + dy, x1, y1 + dy),
                                              radius=round(radius * SS), fill=(30, 50, 80, alpha))
        self.paste(lay.filter(ImageFilter.GaussianBlur(blur * SS)))

    def text(self, x, y, s, size, colour, bold=True):
        """Text whose ink box has its top left corner at (x, y)."""
        font = cjk_font(round(size * SS), bold)
        lay = self.layer()
        d = ImageDraw.Draw(lay)
        bx = d.textbbox((0, 0), s, font=font)
        d.text((x * SS - bx[0], y * SS - bx[1]), s, font=font, fill=rgba(colour))
        self.paste(lay)

    @staticmethod
    def text_size(s, size, bold=True):
        """Ink width and height of a text, in final pixels."""
        font = cjk_font(round(size * SS), bold)
        bx = ImageDraw.Draw(Image.new("L", (1, 1))).textbbox((0, 0), s, font=font)
        return (bx[2] - bx[0]) / SS, (bx[3] - bx[1]) / SS

    def result(self, size=None):
        """Reduce to the final size (or another one) with premultiplied alpha."""
        target = size or (self.w, self.h)
        return self.img.convert("RGBa").resize(target, Image.LANCZOS).convert("RGBA")


# ---------------------------------------------------------------------------
# Shared drawings


def draw_lan_glyph(c, x, y, s, colour):
    """Network glyph (one node above two) in the square (x, y, s x s)."""
    u = s / 32.0
    lw = 1.7 * u

    def node(nx0, ny0, nx1, ny1):
        c.rrect(x + nx0 * u, y + ny0 * u, x + nx1 * u, y + ny1 * u, 1.6 * u, fill=colour)

    node(11, 6, 21, 13)
    node(5, 20, 13, 26)
    node(19, 20, 27, 26)
    mid = x + 16 * u
    c.line([(mid, y + 12 * u), (mid, y + 17 * u)], colour, lw)
    c.line([(x + 9 * u, y + 21 * u), (x + 9 * u, y + 17 * u), (x + 23 * u, y + 17 * u),
            (x + 23 * u, y + 21 * u)], colour, lw)


def draw_mark(c, x, y, s):
    """The product's mark: the network glyph in white on an accent tile."""
    c.rrect(x, y, x + s, y + s, s * 0.24, fill=ACCENT)
    draw_lan_glyph(c, x, y, s, WHITE)


def rounded_rect_path(x0, y0, x1, y1, r, step=0.25):
    """Points along the outline of a rounded box, clockwise from the top left."""
    pts = []

    def arc(cx, cy, a0, a1):
        n = max(4, int(abs(a1 - a0) * r / step))
        for i in range(n + 1):
            a = a0 + (a1 - a0) * i / n
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))

    def seg(ax, ay, bx, by):
        n = max(1, int(math.hypot(bx - ax, by - ay) / step))
        for i in range(n + 1):
            pts.append((ax + (bx - ax) * i / n, ay + (by - ay) * i / n))

    pi = math.pi
    seg(x0 + r, y0, x1 - r, y0)
    arc(x1 - r, y0 + r, -pi / 2, 0)
    seg(x1, y0 + r, x1, y1 - r)
    arc(x1 - r, y1 - r, 0, pi / 2)
    seg(x1 - r, y1, x0 + r, y1)
    arc(x0 + r, y1 - r, pi / 2, pi)
    seg(x0, y1 - r, x0, y0 + r)
    arc(x0 + r, y0 + r, pi, 3 * pi / 2)
    return pts


def dashed_outline(c, x0, y0, x1, y1, r, colour, width, dash, gap, alpha=255):
    """Dashed rounded outline centred on the box edges (final pixels)."""
    pts = rounded_rect_path(x0, y0, x1, y1, r)
    total = sum(math.hypot(pts[i + 1][0] - pts[i][0], pts[i + 1][1] - pts[i][1])
                for i in range(len(pts) - 1))
    # Fit a whole number of dash periods into the perimeter so the pattern closes evenly.
    periods = max(1, round(total / (dash + gap)))
    period = total / periods
    on = period * dash / (dash + gap)
    acc, cur = 0.0, []
    for i in range(len(pts) - 1):
        a, b = pts[i], pts[i + 1]
        if (acc % period) < on:
            cur.append(a)
        elif cur:
            cur.append(a)
            if len(cur) > 1:
                c.line(cur, colour, width, alpha, round_caps=False)
            cur = []
        acc += math.hypot(b[0] - a[0], b[1] - a[1])
    if len(cur) > 1:
        c.line(cur, colour, width, alpha, round_caps=False)


def flat_button(w, h, radius, colour, lip=True):
    """Filled rounded button; an optional 1 px darker lip at the bottom edge."""
    c = Canvas(w, h)
    if lip:
        c.rrect(0, 0, w, h, radius, fill=mix(colour, "#0A2540", 0.18))
        c.rrect(0, 0, w, h - 1, radius, fill=colour)
    else:
        c.rrect(0, 0, w, h, radius, fill=colour)
    return c.result()


# ---------------------------------------------------------------------------
# Plug-in images

PAGE_W, PAGE_H = 870, 433     # the page's client area, where 13302 is shown
PAGE_STORE = (840, 510)       # the stored size of 13302; the kit stretches it
CARD_BOTTOM = 375


def page_background():
    c = Canvas(PAGE_W, PAGE_H, rgba(WHITE))

    # Left column: tinted panel with a right border and the product mark.
    c.rect(0, 0, 222, PAGE_H, SIDEBAR)
    c.rect(221, 0, 222, PAGE_H, SIDEBAR_LINE)
    draw_mark(c, 14, 7, 26)
    c.rect(10, 40, 212, 41, SIDEBAR_LINE)  # in line with the top bar's bottom border

    # Top bar of the adapter selector.
    c.rect(222, 0, PAGE_W, 40, TOPBAR)
    c.rect(222, 40, PAGE_W, 41, CARD_LINE)

    # Two cards behind the form; they end a few pixels below the last row of
    # address boxes (bottom edge at y 369) and above the action buttons (y 382).
    for x0, x1 in ((232, 528), (556, 852)):
        c.shadow(x0, 44, x1, CARD_BOTTOM, 6, 2.0, 14, dy=1.0)
        c.rrect(x0, 44, x1, CARD_BOTTOM, 6, fill=CARD_FILL, outline=CARD_LINE)
        # Accent marker in front of the card's heading.
        c.rrect(x0 + 4, 56, x0 + 7, 68, 1.5, fill=ACCENT)

    # Left card: TCP/IP above, DNS below; accent marker at the DNS heading.
    c.rect(240, 226, 520, 227, SEPARATOR)
    c.rrect(236, 239, 239, 251, 1.5, fill=ACCENT)
    # Right card: proxy above, additional addresses below.
    c.rect(564, 240, 844, 241, SEPARATOR)

    return c


def new_config_button():
    w, h = 200, 38
    c = Canvas(w, h)
    c.rrect(0, 0, w, h, 5, fill=mix(ACCENT_TINT, WHITE, 0.45))
    dashed_outline(c, 0.5, 0.5, w - 0.5, h - 0.5, 4.5, ACCENT, 1.0, 4.0, 3.0, alpha=200)
    label = "新建配置"
    size = 16
    tw, th = Canvas.text_size(label, size)
    plus, gap = 11.0, 7.0
    x = (w - (plus + gap + tw)) / 2
    cy = h / 2
    c.line([(x + 0.8, cy), (x + plus - 0.8, cy)], ACCENT, 2.0)
    c.line([(x + plus / 2, cy - plus / 2 + 0.8), (x + plus / 2, cy + plus / 2 - 0.8)], ACCENT, 2.0)
    c.text(x + plus + gap, cy - th / 2, label, size, ACCENT)
    return c.result()


def config_button(kind):
    w, h = 200, 38
    c = Canvas(w, h)
    if kind == "normal":
        c.rrect(0, 0, w, h, 5, fill=WHITE, outline=LINE)
    elif kind == "hover":
        c.rrect(0, 0, w, h, 5, fill=ACCENT_TINT, outline=ACCENT_TINT_BORDER)
    else:
        c.rrect(0, 0, w, h, 5, fill=ACCENT_TINT_STRONG, outline=ACCENT_SEL_BORDER)
        # Accent bar on the left edge, inside the rounded shape.
        c.rect(0, 0, 4, h, ACCENT, mask=c.rrect_mask(0, 0, w, h, 5))
    return c.result()


def adapter_icon():
    c = Canvas(32, 32)
    draw_mark(c, 0, 0, 32)
    return c.result()


# ---------------------------------------------------------------------------
# Suite resource module images


def close_button(kind):
    w, h = 27, 21
    c = Canvas(w, h)
    if kind == "hover":
        c.rrect(1, 1, w - 1, h - 1, 3, fill=(255, 255, 255, 56))
    elif kind == "pressed":
        c.rrect(1, 1, w - 1, h - 1, 3, fill=(8, 30, 66, 64))
    cx, cy, a = w / 2, h / 2, 4.0
    alpha = 235 if kind == "normal" else 255
    c.line([(cx - a, cy - a), (cx + a, cy + a)], WHITE, 1.4, alpha)
    c.line([(cx - a, cy + a), (cx + a, cy - a)], WHITE, 1.4, alpha)
    return c.result()


TITLE_W, TITLE_H, BAND_H = 348, 173, 38


def title_dialog():
    c = Canvas(TITLE_W, TITLE_H, rgba(WHITE))
    c.rect(0, 0, TITLE_W, BAND_H, ACCENT)
    c.rect(0, BAND_H - 1, TITLE_W, BAND_H, mix(ACCENT, ACCENT_PRESSED, 0.5))
    # Thin frame: accent along the band, grey around the body.
    edge = mix(ACCENT, ACCENT_PRESSED, 0.6)
    c.rect(0, 0, TITLE_W, 1, edge)
    c.rect(0, 0, 1, BAND_H, edge)
    c.rect(TITLE_W - 1, 0, TITLE_W, BAND_H, edge)
    body = "#CBD3DD"
    c.rect(0, BAND_H, 1, TITLE_H, body)
    c.rect(TITLE_W - 1, BAND_H, TITLE_W, TITLE_H, body)
    c.rect(0, TITLE_H - 1, TITLE_W, TITLE_H, body)
    return c.result()


def rounded_triangle(c, pts, r, colour):
    """Filled triangle with round corners of radius r (final pixels)."""
    # Sweep a disc of radius r over a smaller triangle. For a triangle close to
    # equilateral the disc's centre sits 2r from each vertex toward the centroid.
    gx = sum(p[0] for p in pts) / 3
    gy = sum(p[1] for p in pts) / 3
    inner = []
    for (x, y) in pts:
        dx, dy = gx - x, gy - y
        d = math.hypot(dx, dy)
        inner.append((x + dx / d * r * 2.0, y + dy / d * r * 2.0))
    lay = c.layer()
    d = ImageDraw.Draw(lay)
    col = rgba(colour)
    s = [(x * SS, y * SS) for x, y in inner]
    d.polygon(s, fill=col)
    for i in range(3):
        d.line([s[i], s[(i + 1) % 3]], fill=col, width=round(2 * r * SS))
    for x, y in s:
        d.ellipse([x - r * SS, y - r * SS, x + r * SS, y + r * SS], fill=col)
    c.paste(lay)


def warning_icon():
    c = Canvas(32, 32)
    rounded_triangle(c, [(16, 1.2), (31.4, 29.6), (0.6, 29.6)], 2.6, AMBER)
    c.line([(16, 11.2), (16, 19.6)], WHITE, 3.0)
    c.ellipse(16, 24.2, 1.8, WHITE)
    return c.result()


def info_icon():
    c = Canvas(32, 32)
    c.ellipse(16, 16, 15.2, ACCENT)
    c.ellipse(16, 9.6, 2.0, WHITE)
    c.line([(16, 14.6), (16, 23.4)], WHITE, 3.2)
    return c.result()


# ---------------------------------------------------------------------------


def images():
    """(folder, id, image) of every image, in a fixed order."""
    bg = page_background().result(PAGE_STORE)
    return [
        ("plugin/res/png", 13302, bg),
        ("plugin/res/png", 13387, new_config_button()),
        ("plugin/res/png", 13389, flat_button(100, 36, 6, ACCENT_PRESSED, lip=False)),
        ("plugin/res/png", 13390, flat_button(100, 36, 6, ACCENT_HOVER)),
        ("plugin/res/png", 13391, flat_button(100, 36, 6, ACCENT)),
        ("plugin/res/png", 13392, flat_button(100, 36, 6, DISABLED, lip=False)),
        ("plugin/res/png", 13393, adapter_icon()),
        ("plugin/res/png", 13394, config_button("selected")),
        ("plugin/res/png", 13397, config_button("hover")),
        ("plugin/res/png", 13398, config_button("normal")),
        ("suite/resource/png", 631, flat_button(75, 21, 4, ACCENT_PRESSED, lip=False)),
        ("suite/resource/png", 632, flat_button(75, 21, 4, ACCENT)),
        ("suite/resource/png", 633, flat_button(75, 21, 4, ACCENT_HOVER)),
        ("suite/resource/png", 644, close_button("normal")),
        ("suite/resource/png", 648, close_button("pressed")),
        ("suite/resource/png", 650, close_button("hover")),
        ("suite/resource/png", 660, title_dialog()),
        ("suite/resource/png", 661, warning_icon()),
        ("suite/resource/png", 662, info_icon()),
    ]


def main():
    root = os.getcwd()
    if not os.path.isdir(os.path.join(root, "art")):
        sys.exit("make_art.py: run it from the repository root (no art/ folder here)")
    for folder, rid, img in images():
        out_dir = os.path.join(root, folder)
        os.makedirs(out_dir, exist_ok=True)
        path = os.path.join(out_dir, "%d.png" % rid)
        if img.getchannel("A").getextrema() == (255, 255):
            img = img.convert("RGB")  # opaque pictures need no alpha channel
        # No text chunks and a fixed compression keep the bytes reproducible.
        img.save(path, "PNG", optimize=True)
        print("%s  %dx%d" % (os.path.join(folder, "%d.png" % rid), img.width, img.height))


if __name__ == "__main__":
    main()
