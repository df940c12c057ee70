"""Shared drawing helpers for the picture generators: surfaces, a fixed PNG writer, seeded
noise and blur, text, and the product's palette.

Everything here is deterministic: noise comes from seeded generators and PNGs are written by
PIL with fixed settings and no metadata, so a run reproduces every file byte for byte.
"""

import math

import cairo
import numpy as np
from PIL import Image, ImageFilter

# Palette: dark anodised metal, warm cream print, amber light.
INK = (0.93, 0.90, 0.82)          # cream print on dark panels
INK_DIM = (0.62, 0.60, 0.55)
AMBER = (1.0, 0.66, 0.22)
PANEL_DARK = (0.085, 0.088, 0.095)
PANEL_MID = (0.15, 0.155, 0.165)

SANS = "DejaVu Sans"
SANS_CONDENSED = "DejaVu Sans Condensed"
SERIF = "DejaVu Serif"


def hex_rgb(value):
    return ((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def shade(c, f):
    """Darker for f < 1, lighter towards white for f > 1."""
    if f <= 1:
        return tuple(x * f for x in c)
    return mix(c, (1, 1, 1), min(f - 1, 1))


def surface(w, h):
    return cairo.ImageSurface(cairo.FORMAT_ARGB32, int(w), int(h))


def context(surf):
    ctx = cairo.Context(surf)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    fo = cairo.FontOptions()
    fo.set_antialias(cairo.ANTIALIAS_GRAY)
    fo.set_hint_style(cairo.HINT_STYLE_NONE)
    fo.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(fo)
    return ctx


# --- conversions between cairo (premultiplied BGRA) and straight RGBA arrays -------------

def to_rgba(surf):
    surf.flush()
    h, w, stride = surf.get_height(), surf.get_width(), surf.get_stride()
    buf = np.frombuffer(surf.get_data(), dtype=np.uint8).reshape(h, stride)[:, : w * 4]
    bgra = buf.reshape(h, w, 4).astype(np.float32)
    a = bgra[..., 3:4]
    rgb = np.where(a > 0, bgra[..., 2::-1] * 255.0 / np.maximum(a, 1), 0)
    out = np.concatenate([rgb, a], axis=2)
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)


def from_rgba(rgba):
    rgba = np.asarray(rgba, dtype=np.float32)
    h, w = rgba.shape[:2]
    a = rgba[..., 3:4] / 255.0
    bgra = np.concatenate([rgba[..., 2::-1] * a, rgba[..., 3:4]], axis=2)
    surf = surface(w, h)
    stride = surf.get_stride()
    data = np.zeros((h, stride), dtype=np.uint8)
    data[:, : w * 4] = np.clip(np.rint(bgra), 0, 255).astype(np.uint8).reshape(h, w * 4)
    surf.get_data()[:] = data.tobytes()
    surf.mark_dirty()
    return surf


def save_png(surf_or_rgba, path):
    rgba = to_rgba(surf_or_rgba) if isinstance(surf_or_rgba, cairo.ImageSurface) else surf_or_rgba
    # Fixed encoder settings and no text chunks: the same pixels always give the same bytes.
    Image.fromarray(rgba, "RGBA").save(path, format="PNG", compress_level=9, optimize=False)


# --- noise, textures and blur ------------------------------------------------------------

def rng(seed):
    return np.random.RandomState(seed)


def blur_alpha(alpha, radius):
    """Gaussian blur of a single 0..255 float array."""
    img = Image.fromarray(np.clip(alpha, 0, 255).astype(np.uint8), "L")
    return np.asarray(img.filter(ImageFilter.GaussianBlur(radius)), dtype=np.float32)


def brushed(w, h, seed, base, strength=0.05, streak=60, vertical=False):
    """Brushed metal: fine streaks along one direction around a base colour (RGBA array)."""
    r = rng(seed)
    if vertical:
        w, h = h, w
    cols = max(2, w // streak + 2)
    n = r.standard_normal((h, cols)).astype(np.float32)
    img = Image.fromarray(((n * 40) + 128).clip(0, 255).astype(np.uint8), "L")
    streaks = (np.asarray(img.resize((w, h), Image.BILINEAR), dtype=np.float32) - 128.0) / 40.0
    grain = r.standard_normal((h, w)).astype(np.float32) * 0.08
    t = (streaks + grain) * strength
    if vertical:
        t = t.T
        w, h = h, w
    out = np.empty((h, w, 4), dtype=np.float32)
    for i in range(3):
        out[..., i] = np.clip((base[i] + t) * 255.0, 0, 255)
    out[..., 3] = 255
    return out.astype(np.uint8)


def leather(w, h, seed, base, strength=0.06):
    """Tolex: blotchy grain of two blurred noise layers."""
    r = rng(seed)
    fine = blur_alpha(r.standard_normal((h, w)) * 50 + 128, 1.2) - 128
    coarse = blur_alpha(r.standard_normal((h, w)) * 60 + 128, 3.5) - 128
    pores = (r.random_sample((h, w)) > 0.985) * -60.0
    t = (fine * 0.9 + coarse * 1.4 + blur_alpha(pores + 128, 0.8) - 128) / 128.0 * strength
    out = np.empty((h, w, 4), dtype=np.float32)
    for i in range(3):
        out[..., i] = np.clip((base[i] + t) * 255.0, 0, 255)
    out[..., 3] = 255
    return out.astype(np.uint8)


def paint_array(ctx, rgba, x=0, y=0, clip_path=None, alpha=1.0):
    """Draws an RGBA array at (x, y), optionally inside the current path."""
    src = from_rgba(rgba)
    ctx.save()
    if clip_path is not None:
        clip_path(ctx)
        ctx.clip()
    ctx.set_source_surface(src, x, y)
    ctx.paint_with_alpha(alpha)
    ctx.restore()


def shadow(ctx, w, h, shape, radius, dx=0, dy=0, alpha=0.6, colour=(0, 0, 0)):
    """Soft shadow of the shape drawn by shape(ctx) into a w x h area at the current origin."""
    mask = surface(w, h)
    mctx = context(mask)
    mctx.translate(dx, dy)
    shape(mctx)
    mctx.set_source_rgba(0, 0, 0, 1)
    mctx.fill()
    a = to_rgba(mask)[..., 3].astype(np.float32)
    a = blur_alpha(a, radius) * alpha
    rgba = np.zeros((h, w, 4), dtype=np.float32)
    rgba[..., 0] = colour[0] * 255
    rgba[..., 1] = colour[1] * 255
    rgba[..., 2] = colour[2] * 255
    rgba[..., 3] = a
    ctx.save()
    ctx.set_source_surface(from_rgba(rgba.astype(np.uint8)), 0, 0)
    ctx.paint()
    ctx.restore()


def glow(ctx, w, h, shape, radius, colour, alpha=0.8):
    shadow(ctx, w, h, shape, radius, 0, 0, alpha, colour)


# --- shapes ------------------------------------------------------------------------------

def rounded_rect(ctx, x, y, w, h, r):
    r = max(0.0, min(r, w / 2.0, h / 2.0))
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def circle(ctx, cx, cy, r):
    ctx.new_sub_path()
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.close_path()


def linear(x0, y0, x1, y1, stops):
    g = cairo.LinearGradient(x0, y0, x1, y1)
    for s in stops:
        if len(s[1]) == 3:
            g.add_color_stop_rgb(s[0], *s[1])
        else:
            g.add_color_stop_rgba(s[0], *s[1])
    return g


def radial(cx0, cy0, r0, cx1, cy1, r1, stops):
    g = cairo.RadialGradient(cx0, cy0, r0, cx1, cy1, r1)
    for s in stops:
        if len(s[1]) == 3:
            g.add_color_stop_rgb(s[0], *s[1])
        else:
            g.add_color_stop_rgba(s[0], *s[1])
    return g


def screw(ctx, cx, cy, r, angle=0.6):
    """A countersunk cross-head screw."""
    ctx.save()
    circle(ctx, cx, cy + r * 0.12, r * 1.08)
    ctx.set_source_rgba(0, 0, 0, 0.55)
    ctx.fill()
    circle(ctx, cx, cy, r)
    ctx.set_source(radial(cx - r * 0.4, cy - r * 0.4, r * 0.1, cx, cy, r,
                          [(0, (0.92, 0.92, 0.93)), (0.6, (0.55, 0.56, 0.58)), (1, (0.25, 0.25, 0.27))]))
    ctx.fill()
    ctx.set_line_width(r * 0.22)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_source_rgba(0.12, 0.12, 0.13, 0.9)
    for a in (angle, angle + math.pi / 2):
        ctx.move_to(cx + math.cos(a) * r * 0.6, cy + math.sin(a) * r * 0.6)
        ctx.line_to(cx - math.cos(a) * r * 0.6, cy - math.sin(a) * r * 0.6)
    ctx.stroke()
    ctx.restore()


# --- text --------------------------------------------------------------------------------

def set_font(ctx, size, bold=True, family=SANS, italic=False):
    ctx.select_font_face(family, cairo.FONT_SLANT_ITALIC if italic else cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)


def text_width(ctx, s, spacing=0.0):
    if spacing == 0:
        return ctx.text_extents(s).x_advance
    return sum(ctx.text_extents(ch).x_advance for ch in s) + spacing * (len(s) - 1)


def text_path(ctx, s, x, y, align="center", spacing=0.0, baseline=False):
    """Adds the text to the path; y is the vertical centre of capitals unless baseline."""
    w = text_width(ctx, s, spacing)
    if align == "center":
        x -= w / 2
    elif align == "right":
        x -= w
    if not baseline:
        cap = ctx.text_extents("H").height
        y += cap / 2
    if spacing == 0:
        ctx.move_to(x, y)
        ctx.text_path(s)
    else:
        for ch in s:
            ctx.move_to(x, y)
            ctx.text_path(ch)
            x += ctx.text_extents(ch).x_advance + spacing


def text(ctx, s, x, y, size, colour=INK, align="center", bold=True, family=SANS, spacing=0.0,
         alpha=1.0, italic=False, engraved=False):
    ctx.save()
    set_font(ctx, size, bold, family, italic)
    if engraved:
        ctx.new_path()
        text_path(ctx, s, x, y + max(1.0, size * 0.06), align, spacing)
        ctx.set_source_rgba(0, 0, 0, 0.55 * alpha)
        ctx.fill()
    ctx.new_path()
    text_path(ctx, s, x, y, align, spacing)
    ctx.set_source_rgba(colour[0], colour[1], colour[2], alpha)
    ctx.fill()
    ctx.restore()


# --- film strips -------------------------------------------------------------------------

def film_strip(frame_w, frame_h, frames, draw_frame):
    """Stacks frames vertically; draw_frame(ctx, index) draws one frame at the origin."""
    surf = surface(frame_w, frame_h * frames)
    ctx = context(surf)
    for k in range(frames):
        ctx.save()
        ctx.rectangle(0, k * frame_h, frame_w, frame_h)
        ctx.clip()
        ctx.translate(0, k * frame_h)
        draw_frame(ctx, k)
        ctx.restore()
    return surf


def knob_angle(k, frames, sweep=270.0):
    """Pointer angle in radians, 0 pointing up, clockwise positive, over the knob's sweep."""
    t = k / float(frames - 1) if frames > 1 else 0.0
    return math.radians(-sweep / 2 + sweep * t)
