"""The rack tuner's face and its segment display font.

The editor shows only the band from (30, 230), 2112 x 234 pixels, of the 2172 x 724 face,
stretched onto an 1800 x 180 display; the band is drawn in those display units through the
same stretch, so the window, guide marks and printing line up with what the tuner paints.
The font is Debian's DSEG (SIL Open Font License), copied unchanged with its licence; the
licence is embedded beside it, so every build carries the notice the licence asks for.
"""

import os
import shutil

from common import (INK_DIM, SANS_CONDENSED, brushed, circle, context, linear, paint_array, radial,
                    rounded_rect, save_png, screw, surface, text)

FACE_W, FACE_H = 2172, 724
BAND_X, BAND_Y, BAND_W, BAND_H = 30, 230, 2112, 234
DISPLAY_W, DISPLAY_H = 1800, 180

FONT_SOURCE = "/usr/share/fonts/truetype/dseg/DSEG14Classic-Bold.ttf"
FONT_NAME = "DSEG14Classic-Bold.ttf"
LICENCE_SOURCE = "/usr/share/doc/fonts-dseg/copyright"


def draw_face():
    surf = surface(FACE_W, FACE_H)
    ctx = context(surf)
    # Only the band is ever shown; the rest of the panel stays plain so the file stays small.
    ctx.rectangle(0, 0, FACE_W, FACE_H)
    ctx.set_source_rgb(0.11, 0.112, 0.12)
    ctx.fill()
    paint_array(ctx, brushed(BAND_W, BAND_H, 301, (0.11, 0.112, 0.12), 0.05, 160), BAND_X, BAND_Y)
    ctx.save()
    ctx.translate(BAND_X, BAND_Y)
    ctx.scale(BAND_W / float(DISPLAY_W), BAND_H / float(DISPLAY_H))
    draw_band(ctx)
    ctx.restore()
    return surf


def draw_band(ctx):
    w, h = DISPLAY_W, DISPLAY_H
    # Panel shading and the rack ears with their mounting slots.
    ctx.rectangle(0, 0, w, h)
    ctx.set_source(linear(0, 0, 0, h, [(0, (1, 1, 1, 0.1)), (0.08, (1, 1, 1, 0.02)), (0.92, (0, 0, 0, 0.1)),
                                       (1, (0, 0, 0, 0.45))]))
    ctx.fill()
    for x0 in (0, w - 92):
        ctx.rectangle(x0, 0, 92, h)
        ctx.set_source(linear(x0, 0, x0 + 92, 0, [(0, (0, 0, 0, 0.25)), (0.5, (1, 1, 1, 0.05)), (1, (0, 0, 0, 0.3))]))
        ctx.fill()
        cx = x0 + 46
        for cy in (34, h - 34):
            rounded_rect(ctx, cx - 22, cy - 9, 44, 18, 9)
            ctx.set_source_rgb(0.01, 0.01, 0.012)
            ctx.fill()
            screw(ctx, cx, cy, 11, 0.5)
    for x in (92, w - 92):
        ctx.rectangle(x - 1, 0, 2, h)
        ctx.set_source_rgba(0, 0, 0, 0.6)
        ctx.fill()

    # Display window: smoked glass over a dark segment field.
    wx, wy, ww, wh = 160, 26, 1500, 128
    rounded_rect(ctx, wx - 6, wy - 6, ww + 12, wh + 12, 12)
    ctx.set_source(linear(0, wy - 6, 0, wy + wh + 6, [(0, (0, 0, 0)), (1, (0.3, 0.3, 0.32))]))
    ctx.fill()
    rounded_rect(ctx, wx, wy, ww, wh, 8)
    ctx.set_source(linear(0, wy, 0, wy + wh, [(0, (0.035, 0.045, 0.05)), (1, (0.015, 0.02, 0.022))]))
    ctx.fill()
    ctx.save()
    rounded_rect(ctx, wx, wy, ww, wh, 8)
    ctx.clip()
    ctx.set_source(radial(900, -200, 50, 900, -200, 700, [(0, (0.5, 0.6, 0.65, 0.12)), (1, (0.5, 0.6, 0.65, 0))]))
    ctx.paint()
    ctx.set_source(linear(0, wy, 0, wy + 14, [(0, (0, 0, 0, 0.8)), (1, (0, 0, 0, 0))]))
    ctx.paint()
    ctx.restore()
    text(ctx, "VELDRA SOUND  \u00b7  CHROMATIC TUNER", w / 2.0, 12, 12, INK_DIM, family=SANS_CONDENSED, spacing=3)
    text(ctx, "NOTE", 242, 166, 11, INK_DIM, family=SANS_CONDENSED, spacing=2)
    text(ctx, "A = 440 Hz", 900, 166, 11, INK_DIM, family=SANS_CONDENSED, spacing=2)
    text(ctx, "DEVIATION", 1555, 166, 11, INK_DIM, family=SANS_CONDENSED, spacing=2)
    # Power lamp, always on while the display is shown.
    circle(ctx, 128, 90, 7)
    ctx.set_source(radial(127, 88, 1, 128, 90, 7, [(0, (0.8, 1, 0.8)), (0.5, (0.2, 0.9, 0.3)), (1, (0.05, 0.3, 0.1))]))
    ctx.fill()
    text(ctx, "ON", 128, 108, 9, INK_DIM, family=SANS_CONDENSED)


def licence_text():
    """The OFL text of the Debian package, de-indented."""
    with open(LICENCE_SOURCE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out = []
    header = []
    started = False
    for line in lines:
        if line.startswith("Copyright:") and not header:
            header.append("Copyright " + line[len("Copyright:"):].strip())
        if line.startswith("License: OFL-1.1"):
            started = True
            continue
        if started:
            if line and not line.startswith(" "):
                break
            body = line[1:] if line.startswith(" ") else line
            out.append("" if body == "." else body)
    return "\n".join(["DSEG font family (" + FONT_NAME + ")", "", header[0] if header else "",
                      "", "SIL OPEN FONT LICENSE Version 1.1", ""] + out).rstrip() + "\n"


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    face = os.path.join(out_dir, "RackTunerFace.png")
    save_png(draw_face(), face)
    font = os.path.join(out_dir, FONT_NAME)
    shutil.copyfile(FONT_SOURCE, font)
    lic = os.path.join(out_dir, "DSEG-LICENSE.txt")
    with open(lic, "w", encoding="utf-8", newline="\n") as f:
        f.write(licence_text())
    return [face, font, lic]
