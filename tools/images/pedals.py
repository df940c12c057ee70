"""Pedal and effect art: the seven pedals (four on "zalmorpedals.png", two Marn Audio pedals on
"marnpedals.png", SWOLE on its own) and the three effect units of "zalmorfx.png".

Each picture is drawn around the control positions the editor uses (units.py), so scales and
labels ring the knobs and the name sits where no control covers it.
"""

import os

import cairo
import numpy as np

from common import (SANS, SANS_CONDENSED, SERIF, blur_alpha, circle, context, glow, hex_rgb, linear,
                    mix, paint_array, radial, rounded_rect, save_png, screw, shadow, surface, text)
from pages import recess, tick_ring
from units import (EFFECTS, PEDALS, SHEET_SHIFT, SLOT_COLUMNS, SLOT_H, SLOT_W, pedal_controls_in_art,
                   unit_controls)

ART_W, ART_H = SLOT_W, SLOT_H
BODY = (20, 8, 450, 744)        # enclosure inside a pedal picture

DARK = (0.07, 0.065, 0.06)
LIGHT = (0.95, 0.93, 0.86)

# index: colour, ink, subtitle, knob labels, switch labels, finish
PEDAL_LOOK = [
    (0x5CCF55, DARK, "OVERDRIVE", ["DRIVE", "TONE", "LEVEL", "MIX"], ["FOCUS"], "enamel"),
    (0xE0B23A, DARK, "DISTORTION", ["DIST", "TONE", "LEVEL", "MIX"], ["ORANGE"], "enamel"),
    (0xE8763A, DARK, "FUZZ", ["FUZZ", "TONE", "BURN", "MIX"], ["SQUARE"], "enamel"),
    (0xE2504A, LIGHT, "METAL DISTORTION", ["NUKE", "LEVEL", "HIGH", "LOW", "MIX"], ["CRUSH"], "enamel"),
    (0x63B45E, LIGHT, "DRIVE", ["LEVEL", "TONE", "DRIVE"], [], "hammered"),
    (0xD9483F, LIGHT, "MODIFIED OVERDRIVE", ["100Hz", "TONE", "LEVEL", "DRIVE"], ["PUSH"], "hammered"),
    (0xA9BB45, DARK, "PICKLE FUZZ", ["LOUDNESS", "FILTER", "SUSTAIN", "MIX"], ["CRUNCH", "SCOOP"], "gloss"),
]

PEDAL_KNOB_R = 44 / 128.0       # visible body radius of "orangeknob101.png" per frame width
MARN_KNOB_R = 64 / 192.0        # the same for "marnknob128.png"


def finish_texture(w, h, seed, colour, finish):
    r = np.random.RandomState(seed)
    if finish == "hammered":
        bumps = blur_alpha(r.standard_normal((h, w)) * 70 + 128, 5.0) / 128.0 - 1
        fine = blur_alpha(r.standard_normal((h, w)) * 40 + 128, 1.0) / 128.0 - 1
        t = bumps * 0.22 + fine * 0.05
    elif finish == "gloss":
        t = (blur_alpha(r.standard_normal((h, w)) * 30 + 128, 8.0) / 128.0 - 1) * 0.05
    else:
        flake = (r.random_sample((h, w)) > 0.97) * r.random_sample((h, w))
        t = (blur_alpha(r.standard_normal((h, w)) * 30 + 128, 2.0) / 128.0 - 1) * 0.05 + flake * 0.12
    out = np.empty((h, w, 4), dtype=np.float32)
    for i in range(3):
        out[..., i] = np.clip(colour[i] * (1 + t) * 255 + t * 18, 0, 255)
    out[..., 3] = 255
    return out.astype(np.uint8)


def enclosure(ctx, w, h, body, colour, finish, seed):
    x, y, bw, bh = body
    shape = lambda c: rounded_rect(c, x, y, bw, bh, 30)
    shadow(ctx, w, h, lambda c: rounded_rect(c, x + 4, y + 12, bw, bh, 30), 12, alpha=0.9)
    paint_array(ctx, finish_texture(bw, bh, seed, colour, finish), x, y,
                clip_path=lambda c: rounded_rect(c, 0 + x, y, bw, bh, 30))
    ctx.save()
    shape(ctx)
    ctx.clip()
    # Light from the top left, and a soft sheen for the glossy paint.
    ctx.set_source(linear(x, y, x + bw * 0.6, y + bh, [(0, (1, 1, 1, 0.22)), (0.4, (1, 1, 1, 0.02)),
                                                       (1, (0, 0, 0, 0.3))]))
    ctx.paint()
    if finish == "gloss":
        ctx.set_source(radial(x + bw * 0.3, y + bh * 0.15, 10, x + bw * 0.3, y + bh * 0.15, bw * 0.8,
                              [(0, (1, 1, 1, 0.25)), (1, (1, 1, 1, 0))]))
        ctx.paint()
    ctx.restore()
    # Rounded edge: bright on top, dark along the bottom.
    rounded_rect(ctx, x + 2, y + 2, bw - 4, bh - 4, 28)
    ctx.set_line_width(4)
    ctx.set_source(linear(0, y, 0, y + bh, [(0, (1, 1, 1, 0.45)), (0.1, (1, 1, 1, 0.1)), (0.9, (0, 0, 0, 0.15)),
                                            (1, (0, 0, 0, 0.5))]))
    ctx.stroke()
    shape(ctx)
    ctx.set_line_width(1.5)
    ctx.set_source_rgba(0, 0, 0, 0.7)
    ctx.stroke()


def knob_scale(ctx, cx, cy, r, ink, label=None, label_above=False, detents=None):
    circle(ctx, cx, cy + 2, r + 3)
    ctx.set_source_rgba(0, 0, 0, 0.28)
    ctx.fill()
    if detents:
        tick_ring(ctx, cx, cy, r + 5, r + 13, detents, ink, width=2.4, alpha=0.95)
    else:
        tick_ring(ctx, cx, cy, r + 5, r + 11, 11, ink, major=(0, 5, 10), width=1.9, alpha=0.9)
    if label:
        y = cy - r - 24 if label_above else cy + r + 24
        text(ctx, label, cx, y, 17, ink, family=SANS_CONDENSED, spacing=1.2)


def switch_label(ctx, cx, cy, sh, ink, label, above=False, size=14):
    # The lever reaches about 45 % of the switch's height above or below its bushing.
    y = cy - sh * 0.5 - 6 if above else cy + sh * 0.5 + 12
    text(ctx, label, cx, y, size, ink, family=SANS_CONDENSED, spacing=1.2 if size > 12 else 0.4)


def name_band(ctx, y, h, body, colour, name, ink_on_band, size):
    x, _, bw, _ = body
    ctx.rectangle(x, y, bw, h)
    ctx.set_source(linear(0, y, 0, y + h, [(0, (0.05, 0.05, 0.055)), (1, (0.1, 0.1, 0.11))]))
    ctx.fill()
    for yy, a in ((y, 0.35), (y + h - 1, 0.12)):
        ctx.rectangle(x, yy, bw, 1.5)
        ctx.set_source_rgba(1, 1, 1, a)
        ctx.fill()
    glow(ctx, ART_W, ART_H, lambda c: (c.select_font_face(SANS, cairo.FONT_SLANT_ITALIC, cairo.FONT_WEIGHT_BOLD),
                                       c.set_font_size(size), _centred(c, name, x + bw / 2.0, y + h / 2.0)),
         6, colour, 0.55)
    text(ctx, name, x + bw / 2.0, y + h / 2.0, size, ink_on_band, italic=True, spacing=2)


def _centred(ctx, s, cx, cy):
    ext = ctx.text_extents(s)
    cap = ctx.text_extents("H").height
    ctx.move_to(cx - ext.x_advance / 2, cy + cap / 2)
    ctx.text_path(s)


def draw_veldra_pedal(index):
    colour_hex, ink, subtitle, labels, switch_labels, finish = PEDAL_LOOK[index]
    colour = hex_rgb(colour_hex)
    name = PEDALS[index][0]
    surf = surface(ART_W, ART_H)
    ctx = context(surf)
    enclosure(ctx, ART_W, ART_H, BODY, colour, finish, 100 + index)
    c = pedal_controls_in_art(index)
    for i, (cx, cy, w, _) in enumerate(c["knobs"]):
        knob_scale(ctx, cx, cy, w * PEDAL_KNOB_R, ink, labels[i])
    if c["switch1"]:
        cx, cy, sw, sh = c["switch1"]
        switch_label(ctx, cx, cy, sh, ink, switch_labels[0])
    band_y = 438
    name_band(ctx, band_y, 86, BODY, mix(colour, (1, 1, 1), 0.3), name, mix(colour, (1, 1, 1), 0.55), 56)
    text(ctx, subtitle, ART_W / 2.0, band_y + 112, 19, ink, family=SANS_CONDENSED, spacing=4)
    text(ctx, "VELDRA SOUND", ART_W / 2.0, 730, 13, ink, family=SANS_CONDENSED, spacing=3, alpha=0.8)
    for sx in (BODY[0] + 22, BODY[0] + BODY[2] - 22):
        screw(ctx, sx, BODY[1] + 22, 6, 0.7)
        screw(ctx, sx, BODY[1] + BODY[3] - 22, 6, 0.2)
    return surf


def draw_marn_pedal(index):
    colour_hex, ink, subtitle, labels, switch_labels, finish = PEDAL_LOOK[index]
    colour = hex_rgb(colour_hex)
    surf = surface(ART_W, ART_H)
    ctx = context(surf)
    enclosure(ctx, ART_W, ART_H, BODY, colour, finish, 100 + index)
    c = pedal_controls_in_art(index)
    for i, (cx, cy, w, _) in enumerate(c["knobs"]):
        knob_scale(ctx, cx, cy, w * MARN_KNOB_R, ink, labels[i])
    if c["switch1"]:
        cx, cy, sw, sh = c["switch1"]
        switch_label(ctx, cx, cy, sh, ink, switch_labels[0])
    cx = ART_W / 2.0
    if index == 4:
        # Big emblem between the knob row and the footswitch.
        ey = 320
        circle(ctx, cx, ey, 112)
        ctx.set_line_width(6)
        ctx.set_source_rgba(*ink, 0.9)
        ctx.stroke()
        circle(ctx, cx, ey, 98)
        ctx.set_line_width(2)
        ctx.stroke()
        text(ctx, "M", cx, ey - 4, 120, ink, family=SERIF, italic=True)
        text(ctx, "MERCILESS", cx, 472, 50, ink, family=SANS_CONDENSED, italic=True, spacing=1)
        text(ctx, subtitle, cx, 520, 22, ink, family=SANS_CONDENSED, spacing=8)
    else:
        text(ctx, "MERCILESS", cx, 430, 24, ink, family=SANS_CONDENSED, spacing=8)
        glow(ctx, ART_W, ART_H, lambda c2: (c2.select_font_face(SANS, cairo.FONT_SLANT_ITALIC, cairo.FONT_WEIGHT_BOLD),
                                            c2.set_font_size(92), _centred(c2, "ZU-Z", cx, 492)), 8, (0, 0, 0), 0.5)
        text(ctx, "ZU-Z", cx, 492, 92, ink, italic=True)
        text(ctx, subtitle, cx, 552, 16, ink, family=SANS_CONDENSED, spacing=3)
    text(ctx, "MARN AUDIO", cx, 728, 16, ink, family=SERIF, italic=True, spacing=3)
    return surf


def draw_swole_pedal():
    index = 6
    colour_hex, ink, subtitle, labels, switch_labels, finish = PEDAL_LOOK[index]
    colour = hex_rgb(colour_hex)
    surf = surface(ART_W, ART_H)
    ctx = context(surf)
    enclosure(ctx, ART_W, ART_H, BODY, colour, finish, 100 + index)
    c = pedal_controls_in_art(index)
    for i, (cx, cy, w, _) in enumerate(c["knobs"]):
        knob_scale(ctx, cx, cy, w * PEDAL_KNOB_R, ink, labels[i])
    for key, label in (("switch1", switch_labels[0]), ("switch2", switch_labels[1])):
        cx, cy, sw, sh = c[key]
        switch_label(ctx, cx, cy, sh, ink, label)
    cx = ART_W / 2.0
    s1 = c["switch1"]
    # Bulging name across the top, a dark outline under a lighter fill.
    top = BODY[1] + 50
    for off, col in ((4, (0.15, 0.2, 0.05)), (0, mix(colour, (1, 1, 1), 0.7))):
        ctx.save()
        ctx.select_font_face(SANS, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
        ctx.set_font_size(50)
        _centred(ctx, "SWOLE", cx, top + off)
        ctx.set_line_width(7 if off else 2.5)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.set_source_rgb(*((0.1, 0.12, 0.03) if off else (0.2, 0.25, 0.06)))
        ctx.stroke_preserve()
        ctx.set_source_rgb(*col)
        ctx.fill()
        ctx.restore()
    text(ctx, "PICKLE", cx, s1[1] - 10, 15, ink, family=SANS_CONDENSED, spacing=3)
    text(ctx, "FUZZ", cx, s1[1] + 12, 15, ink, family=SANS_CONDENSED, spacing=3)
    text(ctx, "VELDRA SOUND", cx, 730, 13, ink, family=SANS_CONDENSED, spacing=3, alpha=0.8)
    return surf


def pedal_pictures():
    pics = [draw_veldra_pedal(i) for i in range(4)]
    pics += [draw_marn_pedal(4), draw_marn_pedal(5), draw_swole_pedal()]
    return pics


def pedal_sheet(out, pics):
    files = []
    sheet = surface(2000, 1348)
    ctx = context(sheet)
    for i in range(4):
        ctx.set_source_surface(pics[i], SLOT_COLUMNS[i], 430)
        ctx.paint()
    path = os.path.join(out, "zalmorpedals.png")
    save_png(sheet, path)
    files.append(path)

    marn = surface(1024, 1348)
    ctx = context(marn)
    for i, col in ((4, 30), (5, 520)):
        ctx.set_source_surface(pics[i], col, 430)
        ctx.paint()
    path = os.path.join(out, "marnpedals.png")
    save_png(marn, path)
    files.append(path)

    path = os.path.join(out, "swolepedal.png")
    save_png(pics[6], path)
    files.append(path)
    return files


# --- effect units ---------------------------------------------------------------------------

FX_LOOK = {
    "ECHO": ((0.16, 0.3, 0.55), LIGHT, "DIGITAL DELAY", ["TIME", "REPEATS", "TONE", "MIX"], ["SYNC", "PING PONG"]),
    "CHAMBER": ((0.45, 0.2, 0.42), LIGHT, "REVERB", ["DECAY", "TONE", "BLEND", "TYPE"], ["SHIMMER"]),
    "CONTOUR": ((0.78, 0.79, 0.8), DARK, "10-BAND GRAPHIC EQ", [], []),
}


def draw_effects(out):
    sheet = surface(2000, 1348)
    ctx = context(sheet)
    ctx.translate(0, -SHEET_SHIFT)      # draw in design coordinates of the FX page
    for name, kind, rect, knobs, s1, s2 in EFFECTS:
        colour, ink, subtitle, labels, switch_labels = FX_LOOK[name]
        x, y, w, h = rect
        body = (x - 11, y - 4, w + 22, h + 2) if kind != "eq" else (x - 12, y - 12, w + 24, h + 2)
        _effect_unit(ctx, name, kind, rect, body, colour, ink, subtitle, labels, switch_labels, knobs, s1, s2)
    path = os.path.join(out, "zalmorfx.png")
    save_png(sheet, path)
    return [path]


def _effect_unit(ctx, name, kind, rect, body, colour, ink, subtitle, labels, switch_labels, knobs, s1, s2):
    # The shadow helper paints a full-sheet layer; give it the sheet's size in design space.
    enclosure(ctx, 2000, 1348 - SHEET_SHIFT, body, colour, "enamel" if kind != "eq" else "gloss",
              200 + len(name))
    c = unit_controls(kind, rect, len(knobs), s1 is not None, s2 is not None)
    x, y, w, h = rect
    cx = x + w / 2.0
    if kind == "eq":
        text(ctx, name, cx, y + 36, 40, ink, italic=True, spacing=3)
        text(ctx, subtitle, cx, y + 72, 15, ink, family=SANS_CONDENSED, spacing=3)
        px, py = x + int(0.04 * w), y + int(0.155 * h)
        pw, ph = int(0.92 * w), int(0.535 * h)
        recess(ctx, px - 6, py - 6, pw + 12, ph + 12, 22, 1.0, (0.05, 0.05, 0.055))
        text(ctx, "+12", px + 14, py + 28, 11, ink, align="left", family=SANS_CONDENSED)
        fx, fy, fw, _ = c["foot"]
        text(ctx, "VELDRA SOUND", x + 80, fy, 13, ink, family=SANS_CONDENSED, spacing=2)
        for sx in (body[0] + 22, body[0] + body[2] - 22):
            screw(ctx, sx, body[1] + 22, 6, 0.4)
            screw(ctx, sx, body[1] + body[3] - 22, 6, 0.9)
        return
    for i, (kx, ky, kw, _) in enumerate(c["knobs"]):
        detents = 4 if knobs[i] == "fx2Type" else None
        knob_scale(ctx, kx, ky, kw * PEDAL_KNOB_R, ink, labels[i], label_above=True, detents=detents)
    if c["switch1"]:
        sx, sy, sw, sh = c["switch1"]
        switch_label(ctx, sx, sy, sh, ink, switch_labels[0], above=True)
    if c["switch2"]:
        sx, sy, sw, sh = c["switch2"]
        switch_label(ctx, sx, sy, sh, ink, switch_labels[1], size=11)
    name_y = y + 0.64 * h + 14
    text(ctx, name, cx, name_y, 52, ink, italic=True, spacing=3)
    text(ctx, subtitle, cx, name_y + 44, 16, ink, family=SANS_CONDENSED, spacing=4)
    ctx.save()
    ctx.set_line_width(1.5)
    ctx.set_source_rgba(*ink, 0.6)
    ctx.move_to(body[0] + 40, name_y + 68)
    ctx.line_to(body[0] + body[2] - 40, name_y + 68)
    ctx.stroke()
    ctx.restore()
    text(ctx, "VELDRA SOUND", cx, y + h - 20, 13, ink, family=SANS_CONDENSED, spacing=3, alpha=0.8)
    for sx in (body[0] + 22, body[0] + body[2] - 22):
        screw(ctx, sx, body[1] + 22, 6, 0.4)
        screw(ctx, sx, body[1] + body[3] - 22, 6, 0.9)


def main(out):
    pics = pedal_pictures()
    return pedal_sheet(out, pics) + draw_effects(out)
