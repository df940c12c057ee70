"""The rack tuner's face and its segment display font.

The editor shows only the band from (30, 230), 2112 x 234 pixels, of the 2172 x 724 face,
stretched onto an 1800 x 180 display; the band is drawn in those display units through the
same stretch, so the window, guide marks and printing line up with what the tuner paints.
The font is made from Debian's DSEG14 Classic Bold (SIL Open Font License). That font has no
number sign, which the tuner needs for its sharps, so one is added, built from the font's own
centre segments: two vertical pairs moved apart and two horizontal pairs moved up and down. The
licence does not let a modified version carry the reserved name "DSEG", so the result is renamed.
The licence is embedded beside the font, so every build carries the notice the licence asks for.
"""

import os

from common import (INK_DIM, SANS_CONDENSED, brushed, circle, context, linear, paint_array, radial,
                    rounded_rect, save_png, screw, surface, text)

FACE_W, FACE_H = 2172, 724
BAND_X, BAND_Y, BAND_W, BAND_H = 30, 230, 2112, 234
DISPLAY_W, DISPLAY_H = 1800, 180

FONT_SOURCE = "/usr/share/fonts/truetype/dseg/DSEG14Classic-Bold.ttf"
FONT_FAMILY = "ZalmorSeg14"
FONT_NAME = FONT_FAMILY + "-Bold.ttf"
LICENCE_NAME = "FONT-LICENSE.txt"
LICENCE_SOURCE = "/usr/share/doc/fonts-dseg/copyright"

# The added number sign is made of the "8"'s outer segments moved towards the glyph's centre
# (x = 408, y = 500 in font units): the side segments by this much sideways, the top and bottom
# segments by this much up or down.
SHARP_SIDE_SHIFT = 150
SHARP_EDGE_SHIFT = 300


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


def segment_contours(glyf, name):
    """The glyph's contours as lists of (x, y, on-curve) points."""
    coords, ends, flags = glyf[name].getCoordinates(glyf)
    contours, start = [], 0
    for end in ends:
        contours.append([(coords[i][0], coords[i][1], flags[i] & 1) for i in range(start, end + 1)])
        start = end + 1
    return contours


def sharp_glyph(font):
    """A number sign made of the "8"'s outer segments: the four side segments moved in so they
    stand as two bars, the top and bottom segments moved in so they cross them."""
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    glyf = font["glyf"]
    eight = font.getBestCmap()[ord("8")]
    pen = TTGlyphPen(font.getGlyphSet())
    for contour in segment_contours(glyf, eight):
        xs = [p[0] for p in contour]
        ys = [p[1] for p in contour]
        centre_x, centre_y = (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2
        if max(ys) - min(ys) > max(xs) - min(xs):
            dx, dy = (SHARP_SIDE_SHIFT if centre_x < 408 else -SHARP_SIDE_SHIFT), 0
        elif abs(centre_y - 500) > 250:
            dx, dy = 0, (SHARP_EDGE_SHIFT if centre_y < 500 else -SHARP_EDGE_SHIFT)
        else:
            continue  # the middle bar is not part of the sign
        # The outlines are straight segments only (every point on the curve).
        assert all(p[2] for p in contour)
        pen.moveTo((contour[0][0] + dx, contour[0][1] + dy))
        for x, y, _ in contour[1:]:
            pen.lineTo((x + dx, y + dy))
        pen.closePath()
    return pen.glyph(), font["hmtx"][eight][0]


def make_font(path):
    """The source font with the number sign added and the reserved name replaced."""
    from fontTools.ttLib import TTFont
    font = TTFont(FONT_SOURCE, recalcTimestamp=False)
    assert ord("#") not in font.getBestCmap(), "the source font has a number sign of its own now"
    glyph, advance = sharp_glyph(font)
    font.setGlyphOrder(font.getGlyphOrder() + ["numbersign"])
    font["glyf"]["numbersign"] = glyph
    glyph.recalcBounds(font["glyf"])
    font["hmtx"]["numbersign"] = (advance, glyph.xMin)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[ord("#")] = "numbersign"
    names = {1: FONT_FAMILY, 3: FONT_FAMILY + "-Bold : 0.46 with number sign",
             4: FONT_FAMILY + " Bold", 6: FONT_FAMILY + "-Bold", 19: "C# 440"}
    for record in font["name"].names:
        if record.nameID in names:
            record.string = names[record.nameID]
    font.save(path)


def licence_text():
    """The OFL text of the Debian package, de-indented, after a note of what was changed."""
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
    note = [FONT_FAMILY + " (" + FONT_NAME + ")", "",
            "A Modified Version of DSEG14 Classic Bold 0.46 from the DSEG font family: a number",
            "sign (#) was added, drawn from the font's own segments, and the font was renamed as",
            "the licence below asks of Modified Versions.", ""]
    return "\n".join(note + [header[0] if header else "", "", "SIL OPEN FONT LICENSE Version 1.1", ""]
                     + out).rstrip() + "\n"


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    face = os.path.join(out_dir, "RackTunerFace.png")
    save_png(draw_face(), face)
    font = os.path.join(out_dir, FONT_NAME)
    make_font(font)
    lic = os.path.join(out_dir, LICENCE_NAME)
    with open(lic, "w", encoding="utf-8", newline="\n") as f:
        f.write(licence_text())
    return [face, font, lic]
