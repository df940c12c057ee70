"""Page pictures: the shared top bar and preset bar, the amplifier faceplate (AMP page), the
pedal board (PEDAL and FX pages), the lead-channel overlay and the four cabinet strips.

Positions come from the layout description, so printed scales, labels and windows sit under
the controls the editor places there.
"""

import math
import os

import cairo
import numpy as np

from common import (AMBER, INK, INK_DIM, SANS_CONDENSED, SERIF, blur_alpha, brushed, circle, context,
                    glow, knob_angle, leather, linear, paint_array, radial, rounded_rect, save_png,
                    screw, shade, shadow, surface, text)
from layout import CANVAS_H, CANVAS_W, element

W, H = CANVAS_W, CANVAS_H
TOP_BAR_H = 196
PRESET_BAR_BOTTOM = 282


def _centre_of_knob(name, group, frame_w=160, frame_h=180, cy_in_frame=88):
    e = element(name, group)
    return (e["x"] + e["width"] / 2.0, e["y"] + cy_in_frame * e["height"] / float(frame_h),
            56 * e["width"] / float(frame_w))


def tick_ring(ctx, cx, cy, r0, r1, count, colour, sweep=270.0, major=None, width=2.0, alpha=1.0):
    ctx.save()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for i in range(count):
        a = knob_angle(i, count, sweep)
        big = major is None or i in major
        ra = r1 + (3 if big else 0)
        ctx.set_line_width(width * (1.25 if big else 0.8))
        ctx.move_to(cx + r0 * math.sin(a), cy - r0 * math.cos(a))
        ctx.line_to(cx + ra * math.sin(a), cy - ra * math.cos(a))
        ctx.set_source_rgba(colour[0], colour[1], colour[2], alpha)
        ctx.stroke()
    ctx.restore()


def recess(ctx, x, y, w, h, r, depth=1.0, fill=(0.03, 0.03, 0.035)):
    """A window cut into the panel: dark fill, inner shadow on top, light lip below."""
    rounded_rect(ctx, x, y, w, h, r)
    ctx.set_source_rgb(*fill)
    ctx.fill()
    ctx.save()
    rounded_rect(ctx, x, y, w, h, r)
    ctx.clip()
    ctx.set_source(linear(0, y, 0, y + min(h, 24), [(0, (0, 0, 0, 0.8 * depth)), (1, (0, 0, 0, 0))]))
    ctx.paint()
    ctx.restore()
    rounded_rect(ctx, x - 0.5, y - 0.5, w + 1, h + 1, r)
    ctx.set_line_width(1.2)
    ctx.set_source(linear(0, y, 0, y + h, [(0, (0, 0, 0, 0.7)), (1, (1, 1, 1, 0.16))]))
    ctx.stroke()


def groove(ctx, x0, y0, x1, y1):
    ctx.save()
    ctx.set_line_width(2)
    ctx.move_to(x0, y0)
    ctx.line_to(x1, y1)
    ctx.set_source_rgba(0, 0, 0, 0.7)
    ctx.stroke()
    ctx.move_to(x0 + 1.5, y0 + 1.5)
    ctx.line_to(x1 + 1.5, y1 + 1.5)
    ctx.set_source_rgba(1, 1, 1, 0.08)
    ctx.stroke()
    ctx.restore()


# --- top bar and preset bar -------------------------------------------------------------

def draw_top_bar(ctx):
    paint_array(ctx, brushed(W, TOP_BAR_H, 11, (0.16, 0.162, 0.172), 0.045, 90))
    ctx.rectangle(0, 0, W, TOP_BAR_H)
    ctx.set_source(linear(0, 0, 0, TOP_BAR_H, [(0, (1, 1, 1, 0.07)), (0.5, (1, 1, 1, 0)), (1, (0, 0, 0, 0.35))]))
    ctx.fill()
    ctx.rectangle(0, TOP_BAR_H - 3, W, 3)
    ctx.set_source_rgba(1, 1, 1, 0.12)
    ctx.fill()
    for x in (26, W - 26):
        for y in (26, TOP_BAR_H - 28):
            screw(ctx, x, y, 9, 0.4 + x * 0.001 + y * 0.01)

    # Meter windows: each pair of strips overlaps by 14 design pixels, so their columns sit side
    # by side inside one window.
    for left, right, label, lx in (("meter in left", "meter in right", "IN", 106),
                                   ("meter out left", "meter out right", "OUT", 1896)):
        a, b = element(left), element(right)
        x0 = a["x"] + a["width"] / 2.0 - 16
        x1 = b["x"] + b["width"] / 2.0 + 16
        recess(ctx, x0, 3, x1 - x0, 186, 8)
        ctx.save()
        ctx.translate(lx, 96)
        ctx.rotate(-math.pi / 2)
        text(ctx, label, 0, 0, 15, INK_DIM, family=SANS_CONDENSED, spacing=3)
        ctx.restore()

    # Top-bar knobs with their scales and names.
    for name, group, label, ends in (("in", "pedal knobs", "INPUT", ("-", "+")),
                                     ("gate", "pedal knobs", "GATE", ("", "")),
                                     ("transpose", "", "TRANSPOSE", ("-12", "+12")),
                                     ("out", "pedal knobs", "OUTPUT", ("-", "+"))):
        cx, cy, r = _centre_of_knob(name, group)
        circle(ctx, cx, cy, r + 3)
        ctx.set_source_rgba(0, 0, 0, 0.35)
        ctx.fill()
        tick_ring(ctx, cx, cy, r + 6, r + 12, 11, INK, major=(0, 5, 10), width=1.8, alpha=0.85)
        text(ctx, label, cx, 178, 14.5, INK, family=SANS_CONDENSED, spacing=1.5, engraved=True)
        for side, s in ((-1, ends[0]), (1, ends[1])):
            if s:
                text(ctx, s, cx + side * (r + 15), cy + r + 8, 12, INK_DIM, family=SANS_CONDENSED)

    # Bypass switches beside the gate and transpose knobs.
    for name in ("gate bypass", "transpose bypass"):
        e = element(name)
        cx = e["x"] + e["width"] / 2.0
        text(ctx, "BYPASS", cx, 160, 12.5, INK, family=SANS_CONDENSED, spacing=1.2, engraved=True)
        text(ctx, "ON", cx, e["y"] - 6, 11, INK_DIM, family=SANS_CONDENSED)

    # Bay for the four page buttons.
    first, last = element("PAGEPEDAL"), element("PAGETUNER")
    recess(ctx, first["x"] - 10, 7, last["x"] + last["width"] - first["x"] + 20, 160, 16, 0.8,
           (0.055, 0.055, 0.06))

    groove(ctx, 612, 22, 612, 170)
    groove(ctx, 1382, 22, 1382, 170)
    divider = element("Rectangle 1 copy")
    ctx.rectangle(divider["x"], divider["y"], divider["width"], divider["height"])
    ctx.set_source(linear(divider["x"], 0, divider["x"] + divider["width"], 0,
                          [(0, (0, 0, 0, 0.8)), (0.5, (0.02, 0.02, 0.02, 0.9)), (1, (1, 1, 1, 0.12))]))
    ctx.fill()


def draw_preset_bar(ctx):
    y0, y1 = TOP_BAR_H, PRESET_BAR_BOTTOM
    paint_array(ctx, brushed(W, y1 - y0, 12, (0.075, 0.076, 0.082), 0.03, 120), 0, y0)
    ctx.rectangle(0, y0, W, 6)
    ctx.set_source(linear(0, y0, 0, y0 + 6, [(0, (0, 0, 0, 0.8)), (1, (0, 0, 0, 0))]))
    ctx.fill()
    ctx.rectangle(0, y1 - 2, W, 2)
    ctx.set_source_rgba(1, 1, 1, 0.07)
    ctx.fill()
    ctx.rectangle(0, y1, W, 8)
    ctx.set_source(linear(0, y1, 0, y1 + 8, [(0, (0, 0, 0, 0.6)), (1, (0, 0, 0, 0))]))
    ctx.fill()

    label = element("preset label box")
    recess(ctx, label["x"] - 8, label["y"] - 7, label["width"] + 14, label["height"] + 14, 7, 1.0,
           (0.02, 0.025, 0.03))
    ctx.save()
    rounded_rect(ctx, label["x"] - 8, label["y"] - 7, label["width"] + 16, label["height"] + 14, 7)
    ctx.clip()
    ctx.set_source(linear(0, label["y"] - 7, 0, label["y"] + label["height"] + 7,
                          [(0, (0.25, 0.3, 0.35, 0.18)), (0.5, (0.1, 0.12, 0.14, 0.05)), (1, (0, 0, 0, 0))]))
    ctx.paint()
    ctx.restore()
    text(ctx, "PRESET", label["x"] + 14, label["y"] + label["height"] / 2.0, 12, (0.35, 0.38, 0.4),
         align="left", family=SANS_CONDENSED, spacing=2)

    remove, right = element("remove"), element("right")
    recess(ctx, remove["x"] - 12, 209, right["x"] + right["width"] - remove["x"] + 24 - 8, 58, 12, 0.7,
           (0.045, 0.045, 0.05))
    op, st = element("open"), element("settings")
    recess(ctx, op["x"] - 2, 209, st["x"] + st["width"] + 12 - op["x"] + 2, 58, 12, 0.7, (0.045, 0.045, 0.05))

    text(ctx, "ZALMOR", 60, 232, 30, INK, align="left", family=SERIF, italic=True, spacing=3, engraved=True)
    text(ctx, "NEURAL AMPLIFIER  \u00b7  VELDRA SOUND", 62, 262, 12, INK_DIM, align="left",
         family=SANS_CONDENSED, spacing=2.2)


# --- AMP page ----------------------------------------------------------------------------

AMP_LEFT, AMP_RIGHT, AMP_TOP, AMP_BOTTOM = 34, W - 34, 300, 1180
PANEL_TOP, PANEL_BOTTOM = 800, 1075
GOLD = (0.72, 0.6, 0.38)
PRINT = (0.07, 0.06, 0.05)


def _room(ctx):
    ctx.rectangle(0, PRESET_BAR_BOTTOM, W, H - PRESET_BAR_BOTTOM)
    ctx.set_source(radial(W / 2, 700, 100, W / 2, 700, 1400, [(0, (0.13, 0.12, 0.12)), (1, (0.02, 0.02, 0.02))]))
    ctx.fill()


def _grille_cloth(w, h, seed, warp, weft, strength=0.18):
    """Woven speaker cloth: alternating threads with slub noise."""
    r = np.random.RandomState(seed)
    yy, xx = np.mgrid[0:h, 0:w]
    weave = ((xx // 3 + yy // 3) % 2).astype(np.float32)
    thread_x = 0.5 + 0.5 * np.cos(xx * (2 * np.pi / 3.0))
    thread_y = 0.5 + 0.5 * np.cos(yy * (2 * np.pi / 3.0))
    light = np.where(weave > 0, thread_x, thread_y) * 0.6 + 0.4
    slub = blur_alpha(r.standard_normal((h, w)) * 40 + 128, 6) / 128.0 - 1.0
    out = np.empty((h, w, 4), dtype=np.float32)
    for i in range(3):
        base = np.where(weave > 0, warp[i], weft[i])
        out[..., i] = np.clip((base * (1 - strength + strength * light) + slub * 0.06) * 255, 0, 255)
    out[..., 3] = 255
    return out.astype(np.uint8)


def _piping(ctx, x, y, w, h, r, colour=(0.85, 0.82, 0.74)):
    rounded_rect(ctx, x, y, w, h, r)
    ctx.set_line_width(5)
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.stroke()
    rounded_rect(ctx, x, y - 1, w, h, r)
    ctx.set_line_width(3)
    ctx.set_source_rgb(*colour)
    ctx.stroke()


def draw_amp_head(ctx):
    shadow(ctx, W, H, lambda c: rounded_rect(c, AMP_LEFT, AMP_TOP + 10, AMP_RIGHT - AMP_LEFT,
                                            AMP_BOTTOM - AMP_TOP, 30), 18, alpha=0.9)
    body = lambda c: rounded_rect(c, AMP_LEFT, AMP_TOP, AMP_RIGHT - AMP_LEFT, AMP_BOTTOM - AMP_TOP, 30)
    paint_array(ctx, leather(W, AMP_BOTTOM - AMP_TOP, 21, (0.075, 0.072, 0.07), 0.09), 0, AMP_TOP,
                clip_path=body)
    ctx.save()
    body(ctx)
    ctx.clip()
    ctx.set_source(linear(0, AMP_TOP, 0, AMP_BOTTOM, [(0, (1, 1, 1, 0.08)), (0.08, (1, 1, 1, 0)),
                                                      (0.9, (0, 0, 0, 0)), (1, (0, 0, 0, 0.5))]))
    ctx.paint()
    ctx.restore()

    for cx, cy, sx, sy in ((AMP_LEFT, AMP_TOP, 1, 1), (AMP_RIGHT, AMP_TOP, -1, 1),
                           (AMP_LEFT, AMP_BOTTOM, 1, -1), (AMP_RIGHT, AMP_BOTTOM, -1, -1)):
        corner_cap(ctx, cx, cy, sx, sy)

    # Grille with the badge.
    gx, gy, gw, gh = 64, 332, W - 128, PANEL_TOP - 332 - 16
    grille = lambda c: rounded_rect(c, gx, gy, gw, gh, 14)
    paint_array(ctx, _grille_cloth(gw, gh, 22, (0.2, 0.19, 0.18), (0.13, 0.125, 0.12)), gx, gy, clip_path=grille)
    ctx.save()
    grille(ctx)
    ctx.clip()
    ctx.set_source(radial(W / 2, 520, 60, W / 2, 560, 1000, [(0, (1, 0.85, 0.6, 0.08)), (0.5, (0, 0, 0, 0.15)),
                                                            (1, (0, 0, 0, 0.6))]))
    ctx.paint()
    ctx.restore()
    _piping(ctx, gx - 6, gy - 6, gw + 12, gh + 12, 18)
    draw_badge(ctx, W / 2, 540)

    # Control panel.
    px, py, pw, ph = 58, PANEL_TOP, W - 116, PANEL_BOTTOM - PANEL_TOP
    plate = lambda c: rounded_rect(c, px, py, pw, ph, 12)
    shadow(ctx, W, H, plate, 6, dy=5, alpha=0.9)
    paint_array(ctx, brushed(pw, ph, 23, GOLD, 0.06, 140), px, py, clip_path=plate)
    ctx.save()
    plate(ctx)
    ctx.clip()
    ctx.set_source(linear(0, py, 0, py + ph, [(0, (1, 1, 1, 0.35)), (0.06, (1, 1, 1, 0.05)), (0.7, (0, 0, 0, 0)),
                                              (1, (0, 0, 0, 0.35))]))
    ctx.paint()
    ctx.restore()
    plate(ctx)
    ctx.set_line_width(2)
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.stroke()
    for x in (px + 18, px + pw - 18):
        for y in (py + 18, py + ph - 18):
            screw(ctx, x, y, 8, 1.0 + x * 0.003)
    draw_panel_print(ctx)


def corner_cap(ctx, x, y, sx, sy, size=64):
    """Chrome corner protector of the head, (x, y) the outer corner, (sx, sy) pointing inwards."""
    def shape(c):
        c.save()
        c.translate(x, y)
        c.scale(sx, sy)
        c.move_to(0, 30)
        c.arc(30, 30, 30, math.pi, 1.5 * math.pi)
        c.line_to(size, 0)
        c.curve_to(size + 4, 0, size + 4, 16, size, 18)
        c.curve_to(34, 22, 22, 34, 18, size)
        c.curve_to(16, size + 4, 0, size + 4, 0, size)
        c.close_path()
        c.restore()
    shadow(ctx, W, H, shape, 4, dx=2 * sx, dy=4, alpha=0.8)
    shape(ctx)
    ctx.set_source(radial(x + sx * 14, y + sy * 14, 2, x + sx * 20, y + sy * 20, size,
                          [(0, (1, 1, 1)), (0.35, (0.75, 0.76, 0.78)), (0.7, (0.4, 0.41, 0.43)),
                           (1, (0.85, 0.86, 0.88))]))
    ctx.fill_preserve()
    ctx.set_line_width(1.2)
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.stroke()
    screw(ctx, x + sx * 22, y + sy * 22, 5, 0.3)


def draw_badge(ctx, cx, cy):
    """Chrome script name plate on the grille."""
    def name_path(c):
        c.select_font_face(SERIF, cairo.FONT_SLANT_ITALIC, cairo.FONT_WEIGHT_BOLD)
        c.set_font_size(150)
        ext = c.text_extents("ZALMOR")
        c.move_to(cx - ext.x_advance / 2, cy + 52)
        c.text_path("ZALMOR")

    shadow(ctx, W, H, name_path, 10, dx=8, dy=14, alpha=0.9)
    ctx.save()
    name_path(ctx)
    ctx.set_source(linear(0, cy - 60, 0, cy + 60, [(0, (1, 1, 1)), (0.42, (0.78, 0.79, 0.82)),
                                                   (0.5, (0.32, 0.33, 0.36)), (0.62, (0.7, 0.71, 0.74)),
                                                   (1, (0.95, 0.95, 0.97))]))
    ctx.fill_preserve()
    ctx.set_line_width(2)
    ctx.set_source_rgba(0.15, 0.15, 0.16, 0.9)
    ctx.stroke()
    ctx.restore()
    ctx.save()
    ctx.set_line_width(4)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for side in (-1, 1):
        ctx.move_to(cx + side * 260, cy + 84)
        ctx.line_to(cx + side * 110, cy + 84)
    ctx.set_source(linear(0, cy + 80, 0, cy + 88, [(0, (0.95, 0.95, 0.97)), (1, (0.4, 0.4, 0.42))]))
    ctx.stroke()
    ctx.restore()
    text(ctx, "VELDRA SOUND", cx, cy + 84, 22, (0.86, 0.86, 0.88), family=SANS_CONDENSED, spacing=5,
         engraved=True)


AMP_KNOBS = [("in", "amp knobs", "PRE"), ("ampSelect", "", "GAIN"), ("low", "", "LOW"), ("mid", "", "MID"),
             ("high", "", "HIGH"), ("tight", "", "TIGHT"), ("tame", "", "TAME"),
             ("presence", "", "PRESENCE"), ("depth", "", "DEPTH")]
LABEL_Y = 1012


def draw_panel_print(ctx):
    centres = {}
    for name, group, label in AMP_KNOBS:
        cx, cy, r = _centre_of_knob(name, group)
        centres[label] = cx
        r_vis = 52 * element(name, group)["width"] / 160.0
        circle(ctx, cx, cy + 2, r_vis + 4)
        ctx.set_source_rgba(0, 0, 0, 0.25)
        ctx.fill()
        if label != "GAIN":
            tick_ring(ctx, cx, cy, r_vis + 7, r_vis + 14, 11, PRINT, major=(0, 5, 10), width=2.0, alpha=0.9)
            for i, s in ((0, "0"), (10, "10")):
                a = knob_angle(i, 11)
                text(ctx, s, cx + (r_vis + 26) * math.sin(a), cy - (r_vis + 26) * math.cos(a), 12, PRINT,
                     family=SANS_CONDENSED)
        else:
            # The gain lamp ring stands around this knob; number its ends.
            for i, s in ((0, "1"), (8, "9")):
                a = knob_angle(i, 9, 240)
                text(ctx, s, cx + 70 * math.sin(a), cy - 70 * math.cos(a) + 20, 12, PRINT, family=SANS_CONDENSED)
        text(ctx, label, cx, LABEL_Y, 19, PRINT, family=SANS_CONDENSED, spacing=1.5)

    for name, label, top, bottom in (("boost switch", "BOOST", "ON", "OFF"),
                                     ("amp bank switch", "CHANNEL", "LEAD", "CLEAN")):
        e = element(name)
        cx = e["x"] + e["width"] / 2.0
        cy = e["y"] + 0.53 * e["height"]
        text(ctx, label, cx, LABEL_Y, 19, PRINT, family=SANS_CONDENSED, spacing=1.5)
        if name == "boost switch":
            # Knobs stand close on both sides: print above and below the lever.
            text(ctx, top, cx, e["y"] - 4, 13, PRINT, family=SANS_CONDENSED)
            text(ctx, bottom, cx, e["y"] + e["height"] + 6, 13, PRINT, family=SANS_CONDENSED)
        else:
            text(ctx, top, cx + 52, cy - 34, 13, PRINT, align="left", family=SANS_CONDENSED)
            text(ctx, bottom, cx + 52, cy + 34, 13, PRINT, align="left", family=SANS_CONDENSED)

    # Section headings under the labels.
    for title, first, last in (("PREAMP", "PRE", "GAIN"), ("TONE", "LOW", "HIGH"),
                               ("VOICING", "TIGHT", "DEPTH")):
        x0, x1 = centres[first] - 60, centres[last] + 60
        y = 1046
        set_w = len(title) * 9 + 30
        ctx.set_line_width(1.5)
        ctx.set_source_rgba(*PRINT, 0.8)
        ctx.move_to(x0, y)
        ctx.line_to((x0 + x1) / 2 - set_w / 2, y)
        ctx.move_to((x0 + x1) / 2 + set_w / 2, y)
        ctx.line_to(x1, y)
        ctx.stroke()
        text(ctx, title, (x0 + x1) / 2, y, 13, PRINT, family=SANS_CONDENSED, spacing=2.5)

    # Input jack under the cord's plug, and the channel lamp.
    cord = element("cord")
    jx, jy = cord["x"] + 130 * cord["width"] / 261.0, cord["y"] + 60
    text(ctx, "INPUT", jx, jy - 62, 15, PRINT, family=SANS_CONDENSED, spacing=1.5)
    circle(ctx, jx, jy, 30)
    ctx.set_source(radial(jx - 8, jy - 8, 2, jx, jy, 30, [(0, (0.95, 0.95, 0.96)), (1, (0.3, 0.3, 0.32))]))
    ctx.fill()
    circle(ctx, jx, jy, 12)
    ctx.set_source_rgb(0.02, 0.02, 0.02)
    ctx.fill()
    lx, ly = CHANNEL_LAMP
    draw_jewel(ctx, lx, ly, None)


CHANNEL_LAMP = (1880, 904)


def draw_jewel(ctx, cx, cy, colour):
    circle(ctx, cx, cy, 19)
    ctx.set_source(linear(0, cy - 19, 0, cy + 19, [(0, (0.95, 0.95, 0.96)), (1, (0.25, 0.25, 0.27))]))
    ctx.fill()
    circle(ctx, cx, cy, 13)
    if colour is None:
        ctx.set_source(radial(cx - 3, cy - 4, 1, cx, cy, 13, [(0, (0.4, 0.12, 0.1)), (1, (0.12, 0.02, 0.02))]))
    else:
        ctx.set_source(radial(cx - 3, cy - 4, 1, cx, cy, 13, [(0, (1, 0.95, 0.9)), (0.4, colour),
                                                              (1, shade(colour, 0.5))]))
    ctx.fill()


def amp_page(out):
    surf = surface(W, H)
    ctx = context(surf)
    _room(ctx)
    draw_amp_head(ctx)
    draw_top_bar(ctx)
    draw_preset_bar(ctx)
    path = os.path.join(out, "background.png")
    save_png(surf, path)
    return [path]


def lead_overlay(out):
    """Shown over the AMP page while the lead channel is selected: the grille glows red behind
    the badge and the channel lamp lights."""
    surf = surface(W, H)
    ctx = context(surf)
    red = (1.0, 0.12, 0.08)
    gx, gy, gw, gh = 64, 332, W - 128, PANEL_TOP - 332 - 16
    ctx.save()
    rounded_rect(ctx, gx, gy, gw, gh, 14)
    ctx.clip()
    ctx.set_source(radial(W / 2, 560, 40, W / 2, 560, 760, [(0, (1, 0.15, 0.08, 0.42)), (0.55, (0.9, 0.05, 0.03, 0.16)),
                                                            (1, (0.6, 0, 0, 0))]))
    ctx.paint()
    ctx.restore()
    glow(ctx, W, H, lambda c: (c.select_font_face(SANS_CONDENSED, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD),
                               c.set_font_size(30), c.move_to(W / 2 - 45, 725), c.text_path("LEAD")), 8, red, 0.9)
    text(ctx, "LEAD", W / 2, 714, 30, (1, 0.55, 0.45), family=SANS_CONDENSED, spacing=6)
    lx, ly = CHANNEL_LAMP
    glow(ctx, W, H, lambda c: circle(c, lx, ly, 14), 12, red, 1.0)
    draw_jewel(ctx, lx, ly, red)
    path = os.path.join(out, "zalmor_stn.png")
    save_png(surf, path)
    return [path]


# --- cabinet strips ------------------------------------------------------------------------

CABINETS = [
    ("cab_a.png", 163, "CAB A", "4 x 12  CLOSED BACK", (0.07, 0.068, 0.066), ((0.2, 0.2, 0.2), (0.12, 0.12, 0.13)),
     (0.85, 0.82, 0.74)),
    ("cab_b.png", 164, "CAB B", "2 x 12  OPEN BACK", (0.22, 0.14, 0.08), ((0.55, 0.47, 0.32), (0.42, 0.35, 0.22)),
     (0.9, 0.85, 0.7)),
    ("cab_c.png", 164, "CAB C", "1 x 12  COMPACT", (0.78, 0.74, 0.64), ((0.36, 0.08, 0.08), (0.26, 0.05, 0.05)),
     (0.2, 0.18, 0.15)),
]


def _button_bay(ctx, h):
    first = element("CABA")
    off = element("CABOFF")
    x0 = first["x"] - 14
    x1 = off["x"] + off["width"] + 14
    shadow(ctx, W, h, lambda c: rounded_rect(c, x0, 2, x1 - x0, h + 20, 14), 6, dy=-2, alpha=0.9)
    rounded_rect(ctx, x0, 2, x1 - x0, h + 20, 14)
    ctx.set_source(linear(0, 0, 0, h, [(0, (0.1, 0.1, 0.11)), (1, (0.04, 0.04, 0.045))]))
    ctx.fill()
    rounded_rect(ctx, x0 + 0.5, 2.5, x1 - x0 - 1, h + 20, 14)
    ctx.set_line_width(1.5)
    ctx.set_source_rgba(1, 1, 1, 0.1)
    ctx.stroke()


def cabinet_strip(name, h, title, detail, tolex, cloth, ink):
    surf = surface(W, h)
    ctx = context(surf)
    paint_array(ctx, leather(W, h, 31 + h, tolex, 0.08))
    ctx.rectangle(0, 0, W, 14)
    ctx.set_source(linear(0, 0, 0, 14, [(0, (0, 0, 0, 0.85)), (1, (0, 0, 0, 0))]))
    ctx.fill()
    gx, gy, gw = 60, 30, W - 120
    grille = lambda c: rounded_rect(c, gx, gy, gw, h + 40, 16)
    paint_array(ctx, _grille_cloth(gw, h - gy, 40 + h, cloth[0], cloth[1], 0.25), gx, gy, clip_path=grille)
    ctx.save()
    grille(ctx)
    ctx.clip()
    ctx.set_source(linear(0, gy, 0, h, [(0, (0, 0, 0, 0.55)), (0.35, (0, 0, 0, 0.1)), (1, (0, 0, 0, 0.3))]))
    ctx.paint()
    ctx.restore()
    _piping(ctx, gx - 5, gy - 5, gw + 10, h + 50, 20, ink if tolex[0] < 0.5 else (0.25, 0.22, 0.18))
    _button_bay(ctx, h)
    # Name plates left and right of the buttons.
    for cx in (330, W - 330):
        plate = lambda c, x=cx: rounded_rect(c, x - 190, 58, 380, 62, 10)
        shadow(ctx, W, h, plate, 5, dy=4, alpha=0.8)
        plate(ctx)
        ctx.set_source(linear(0, 58, 0, 120, [(0, (0.12, 0.12, 0.13)), (1, (0.04, 0.04, 0.045))]))
        ctx.fill()
        plate(ctx)
        ctx.set_line_width(1.5)
        ctx.set_source_rgba(0.8, 0.75, 0.6, 0.5)
        ctx.stroke()
    text(ctx, title, 330, 80, 24, AMBER, family=SANS_CONDENSED, spacing=4)
    text(ctx, detail, 330, 104, 14, INK_DIM, family=SANS_CONDENSED, spacing=2)
    text(ctx, "CABINET", W - 330, 80, 18, INK_DIM, family=SANS_CONDENSED, spacing=5)
    text(ctx, "VELDRA SOUND", W - 330, 104, 14, INK_DIM, family=SANS_CONDENSED, spacing=3)
    return surf


def no_cabinet_strip(h=163):
    """Direct out or a custom response: bare stage floor under the head."""
    surf = surface(W, h)
    ctx = context(surf)
    r = np.random.RandomState(55)
    planks = np.zeros((h, W, 4), dtype=np.float32)
    yy, xx = np.mgrid[0:h, 0:W]
    grain = blur_alpha(r.standard_normal((h, W)) * 50 + 128, 1.0) / 128.0 - 1
    streak = np.asarray(blur_alpha(r.standard_normal((h, W // 8 + 1)).repeat(8, axis=1)[:, :W] * 40 + 128, 2.0)) / 128 - 1
    base = np.array([0.16, 0.11, 0.07])
    for i in range(3):
        planks[..., i] = np.clip((base[i] * (1 + 0.25 * streak + 0.12 * grain)) * 255, 0, 255)
    planks[..., 3] = 255
    seams = (xx + (yy // 40) * 170) % 420 < 2
    planks[seams, :3] *= 0.35
    planks[(yy % 40) < 2, :3] *= 0.45
    paint_array(ctx, planks.astype(np.uint8))
    ctx.rectangle(0, 0, W, h)
    ctx.set_source(linear(0, 0, 0, h, [(0, (0, 0, 0, 0.85)), (0.5, (0, 0, 0, 0.35)), (1, (0, 0, 0, 0.6))]))
    ctx.fill()
    _button_bay(ctx, h)
    text(ctx, "NO CABINET", 330, 78, 24, INK_DIM, family=SANS_CONDENSED, spacing=4)
    text(ctx, "DIRECT  /  CUSTOM IMPULSE RESPONSE", 330, 104, 13, (0.45, 0.43, 0.4), family=SANS_CONDENSED,
         spacing=1.5)
    return surf


def cabinet_strips(out):
    files = []
    for name, h, title, detail, tolex, cloth, ink in CABINETS:
        path = os.path.join(out, name)
        save_png(cabinet_strip(name, h, title, detail, tolex, cloth, ink), path)
        files.append(path)
    path = os.path.join(out, "no_cab.png")
    save_png(no_cabinet_strip(163), path)
    files.append(path)
    return files


# --- PEDAL and FX pages ----------------------------------------------------------------------

BOARD_TOP = 300
LIP_TOP = 1150


def draw_board(ctx):
    ctx.rectangle(0, PRESET_BAR_BOTTOM, W, H - PRESET_BAR_BOTTOM)
    ctx.set_source_rgb(0.03, 0.03, 0.032)
    ctx.fill()
    # Aluminium slats with gaps, the way a real board carries its pedals.
    y = BOARD_TOP
    k = 0
    while y < LIP_TOP - 20:
        hgt = 96
        slat = lambda c, yy=y, hh=hgt: rounded_rect(c, 20, yy, W - 40, hh, 8)
        shadow(ctx, W, H, slat, 5, dy=5, alpha=0.9)
        paint_array(ctx, brushed(W - 40, hgt, 70 + k, (0.2, 0.205, 0.215), 0.05, 160), 20, y, clip_path=slat)
        ctx.save()
        slat(ctx)
        ctx.clip()
        ctx.set_source(linear(0, y, 0, y + hgt, [(0, (1, 1, 1, 0.16)), (0.12, (1, 1, 1, 0.02)),
                                                 (0.85, (0, 0, 0, 0.05)), (1, (0, 0, 0, 0.45))]))
        ctx.paint()
        ctx.restore()
        for x in (44, W - 44):
            screw(ctx, x, y + hgt / 2.0, 7, 0.3 * k)
        y += hgt + 18
        k += 1
    # Front lip with the signal-chain display.
    lip = lambda c: rounded_rect(c, 10, LIP_TOP, W - 20, H - LIP_TOP + 30, 14)
    shadow(ctx, W, H, lip, 10, dy=-6, alpha=0.9)
    paint_array(ctx, brushed(W - 20, H - LIP_TOP, 90, (0.12, 0.122, 0.13), 0.045, 160), 10, LIP_TOP, clip_path=lip)
    ctx.save()
    lip(ctx)
    ctx.clip()
    ctx.set_source(linear(0, LIP_TOP, 0, H, [(0, (1, 1, 1, 0.18)), (0.05, (1, 1, 1, 0.03)), (1, (0, 0, 0, 0.5))]))
    ctx.paint()
    ctx.restore()
    # The chain boxes (PEDAL page) and the Mono/Stereo readouts (FX page) light up in here.
    recess(ctx, 150, 1166, W - 300, 56, 10, 0.9, (0.025, 0.025, 0.03))
    text(ctx, "ZALMOR  PEDAL BOARD", W / 2, 1290, 18, INK_DIM, family=SANS_CONDENSED, spacing=6, engraved=True)
    for x in (40, W - 40):
        screw(ctx, x, 1290, 9, 0.8)


def board_page(out):
    surf = surface(W, H)
    ctx = context(surf)
    draw_board(ctx)
    draw_top_bar(ctx)
    draw_preset_bar(ctx)
    path = os.path.join(out, "board_background.png")
    save_png(surf, path)
    return [path]


def main(out):
    files = []
    for part in (amp_page, lead_overlay, cabinet_strips, board_page):
        files += part(out)
    return files
