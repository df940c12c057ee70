"""Controls: knob film strips, switches, footswitches, lamps, buttons, meters, captions, the
logo, the preset-bar icons and the cord.

Knob strips rotate only what turns on a real knob (pointer, knurling, skirt marks); light and
shadow stay put, so the strip reads as one knob turning under a fixed lamp.
"""

import math
import os

import cairo
import numpy as np

from common import (AMBER, INK, INK_DIM, SANS_CONDENSED, SERIF, blur_alpha, circle, context,
                    film_strip, from_rgba, glow, knob_angle, linear, mix, radial, rounded_rect,
                    save_png, set_font, shade, shadow, surface, text, text_path, to_rgba)


# --- knobs -------------------------------------------------------------------------------

def _knurl(ctx, cx, cy, r_in, r_out, teeth, angle, dark, light):
    step = 2 * math.pi / teeth
    for i in range(teeth):
        a0 = angle + i * step
        a1 = a0 + step * 0.5
        # Light falls from the top left: teeth facing it are brighter.
        facing = 0.5 + 0.5 * math.cos(a0 + step * 0.25 - math.radians(-45) - math.pi / 2)
        ctx.move_to(cx + r_in * math.sin(a0), cy - r_in * math.cos(a0))
        ctx.arc(cx, cy, r_out, a0 - math.pi / 2, a1 - math.pi / 2)
        ctx.line_to(cx + r_in * math.sin(a1), cy - r_in * math.cos(a1))
        ctx.close_path()
        ctx.set_source_rgb(*mix(dark, light, facing))
        ctx.fill()


def _machined_cap(ctx, cx, cy, r, base, rings=14):
    ctx.save()
    circle(ctx, cx, cy, r)
    ctx.clip()
    ctx.set_source(radial(cx, cy, 0, cx, cy, r, [(0, shade(base, 1.08)), (0.85, base),
                                                 (1, shade(base, 0.7))]))
    ctx.paint()
    # Fixed specular wedges of a turned metal top, lit from the upper left.
    for k in range(90):
        a = 2 * math.pi * k / 90.0
        lit = max(0.0, math.cos(2 * (a - math.radians(-40)))) ** 3
        if lit < 0.02:
            continue
        ctx.move_to(cx, cy)
        ctx.arc(cx, cy, r, a, a + 2 * math.pi / 90 + 0.01)
        ctx.close_path()
        ctx.set_source_rgba(1, 1, 1, 0.28 * lit)
        ctx.fill()
    ctx.set_line_width(0.6)
    for i in range(1, rings):
        circle(ctx, cx, cy, r * i / rings)
        ctx.set_source_rgba(0, 0, 0, 0.05 if i % 2 else 0.03)
        ctx.stroke()
    ctx.restore()


def _pointer_line(ctx, cx, cy, angle, r0, r1, width, colour, glow_alpha=0.0):
    sx, sy = math.sin(angle), -math.cos(angle)
    ctx.save()
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    if glow_alpha > 0:
        ctx.set_line_width(width * 2.4)
        ctx.set_source_rgba(colour[0], colour[1], colour[2], glow_alpha)
        ctx.move_to(cx + sx * r0, cy + sy * r0)
        ctx.line_to(cx + sx * r1, cy + sy * r1)
        ctx.stroke()
    ctx.set_line_width(width + 1.2)
    ctx.set_source_rgba(0, 0, 0, 0.45)
    ctx.move_to(cx + sx * r0, cy + sy * r0 + 0.8)
    ctx.line_to(cx + sx * r1, cy + sy * r1 + 0.8)
    ctx.stroke()
    ctx.set_line_width(width)
    ctx.set_source_rgb(*colour)
    ctx.move_to(cx + sx * r0, cy + sy * r0)
    ctx.line_to(cx + sx * r1, cy + sy * r1)
    ctx.stroke()
    ctx.restore()


def _knob_shadow(ctx, w, h, cx, cy, r, spread=0.18):
    shadow(ctx, w, h, lambda c: circle(c, cx, cy, r), r * spread, dx=r * 0.05, dy=r * 0.16,
           alpha=0.85)


def draw_panel_knob(ctx, w, h, cx, cy, r, angle, skirt, cap, pointer, teeth=40):
    """Skirted knob with knurled grip and a turned metal top carrying the pointer line."""
    _knob_shadow(ctx, w, h, cx, cy, r)
    circle(ctx, cx, cy, r)
    ctx.set_source(linear(0, cy - r, 0, cy + r, [(0, shade(skirt, 1.6)), (0.5, skirt),
                                                 (1, shade(skirt, 0.45))]))
    ctx.fill()
    _knurl(ctx, cx, cy, r * 0.86, r, teeth, angle, shade(skirt, 0.55), mix(skirt, (1, 1, 1), 0.42))
    circle(ctx, cx, cy, r * 0.86)
    ctx.set_source(linear(0, cy - r, 0, cy + r, [(0, shade(skirt, 0.6)), (1, shade(skirt, 1.5))]))
    ctx.fill()
    # Bevel between grip and top.
    circle(ctx, cx, cy, r * 0.8)
    ctx.set_source(linear(0, cy - r, 0, cy + r, [(0, (1, 1, 1, 0.35)), (0.5, (1, 1, 1, 0.05)),
                                                 (1, (0, 0, 0, 0.5))]))
    ctx.fill()
    _machined_cap(ctx, cx, cy, r * 0.74, cap)
    circle(ctx, cx, cy, r * 0.74)
    ctx.set_line_width(1.0)
    ctx.set_source_rgba(0, 0, 0, 0.5)
    ctx.stroke()
    _pointer_line(ctx, cx, cy, angle, r * 0.22, r * 0.7, max(2.0, r * 0.075), pointer)
    # Index mark on the grip.
    sx, sy = math.sin(angle), -math.cos(angle)
    circle(ctx, cx + sx * r * 0.93, cy + sy * r * 0.93, max(1.4, r * 0.045))
    ctx.set_source_rgb(*pointer)
    ctx.fill()


def draw_dome_knob(ctx, w, h, cx, cy, r, angle, body, pointer, cap=None, ring=None):
    """Smooth moulded knob (pedal style) with a painted pointer and optional coloured cap."""
    _knob_shadow(ctx, w, h, cx, cy, r, 0.22)
    circle(ctx, cx, cy, r)
    ctx.set_source(linear(0, cy - r, 0, cy + r, [(0, shade(body, 1.5)), (0.45, body),
                                                 (1, shade(body, 0.35))]))
    ctx.fill()
    # Fine vertical flutes around the skirt, turning with the knob.
    _knurl(ctx, cx, cy, r * 0.9, r, 48, angle, shade(body, 0.6), mix(body, (1, 1, 1), 0.3))
    circle(ctx, cx, cy, r * 0.88)
    ctx.set_source(radial(cx - r * 0.3, cy - r * 0.45, r * 0.05, cx, cy, r * 0.9,
                          [(0, shade(body, 2.2)), (0.35, shade(body, 1.25)), (1, shade(body, 0.7))]))
    ctx.fill()
    if ring is not None:
        circle(ctx, cx, cy, r * 0.62)
        ctx.set_line_width(r * 0.07)
        ctx.set_source_rgb(*ring)
        ctx.stroke()
    if cap is not None:
        circle(ctx, cx, cy, r * 0.5)
        ctx.set_source(radial(cx - r * 0.15, cy - r * 0.2, r * 0.02, cx, cy, r * 0.5,
                              [(0, shade(cap, 1.5)), (0.7, cap), (1, shade(cap, 0.6))]))
        ctx.fill()
    _pointer_line(ctx, cx, cy, angle, r * (0.52 if cap is not None else 0.18), r * 0.86,
                  max(2.0, r * 0.085), pointer)
    # Gloss highlight that stays where the light is.
    ctx.save()
    circle(ctx, cx, cy, r * 0.88)
    ctx.clip()
    ctx.scale(1, 0.6)
    circle(ctx, cx - r * 0.15, (cy - r * 0.5) / 0.6, r * 0.5)
    ctx.set_source(radial(cx - r * 0.15, (cy - r * 0.6) / 0.6, 0, cx - r * 0.15, (cy - r * 0.5) / 0.6,
                          r * 0.5, [(0, (1, 1, 1, 0.32)), (1, (1, 1, 1, 0))]))
    ctx.fill()
    ctx.restore()


def draw_chicken_head(ctx, w, h, cx, cy, r, angle, body, pointer):
    """Selector knob: round base with a tapered pointer bar."""
    _knob_shadow(ctx, w, h, cx, cy, r * 0.8)
    circle(ctx, cx, cy, r * 0.62)
    ctx.set_source(linear(0, cy - r, 0, cy + r, [(0, shade(body, 1.6)), (1, shade(body, 0.4))]))
    ctx.fill()
    ctx.save()
    ctx.translate(cx, cy)
    ctx.rotate(angle)
    ctx.move_to(-r * 0.2, r * 0.6)
    ctx.curve_to(-r * 0.34, r * 0.1, -r * 0.16, -r * 0.7, 0, -r * 0.98)
    ctx.curve_to(r * 0.16, -r * 0.7, r * 0.34, r * 0.1, r * 0.2, r * 0.6)
    ctx.close_path()
    ctx.restore()
    ctx.set_source(linear(0, cy - r, 0, cy + r, [(0, shade(body, 1.9)), (0.5, body), (1, shade(body, 0.5))]))
    ctx.fill_preserve()
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.set_line_width(1.2)
    ctx.stroke()
    _pointer_line(ctx, cx, cy, angle, r * 0.3, r * 0.88, max(2.0, r * 0.06), pointer)
    circle(ctx, cx, cy, r * 0.3)
    ctx.set_source(radial(cx - 4, cy - 4, 1, cx, cy, r * 0.3, [(0, shade(body, 2.0)), (1, body)]))
    ctx.fill()


def knob_strips(out):
    files = []

    def strip(name, fw, fh, frames, draw):
        surf = film_strip(fw, fh, frames, draw)
        path = os.path.join(out, name)
        save_png(surf, path)
        files.append(path)

    black = (0.09, 0.09, 0.1)
    alu = (0.78, 0.79, 0.8)
    cream = (0.96, 0.93, 0.84)
    strip("Knob01_129.png", 160, 180, 129, lambda c, k: draw_panel_knob(
        c, 160, 180, 80, 88, 56, knob_angle(k, 129), black, alu, (0.98, 0.98, 0.98)))
    strip("Knob03_129darker.png", 160, 180, 129, lambda c, k: draw_panel_knob(
        c, 160, 180, 80, 88, 52, knob_angle(k, 129), (0.06, 0.06, 0.065), (0.3, 0.3, 0.32),
        (1.0, 0.74, 0.32)))
    strip("Knob04_129.png", 160, 180, 129, lambda c, k: draw_panel_knob(
        c, 160, 180, 80, 88, 52, knob_angle(k, 129), (0.55, 0.56, 0.58), (0.86, 0.87, 0.88),
        (0.08, 0.08, 0.08)))
    strip("knob_9f.png", 160, 180, 9, lambda c, k: draw_chicken_head(
        c, 160, 180, 80, 88, 56, knob_angle(k, 9, 240), black, cream))
    strip("knob_4f.png", 160, 180, 4, lambda c, k: draw_chicken_head(
        c, 160, 180, 80, 88, 56, knob_angle(k, 4, 120), black, cream))
    strip("orangeknob101.png", 128, 128, 101, lambda c, k: draw_dome_knob(
        c, 128, 128, 64, 62, 44, knob_angle(k, 101), (0.08, 0.08, 0.085), (1, 1, 1),
        cap=(0.93, 0.45, 0.12)))
    strip("marnknob128.png", 192, 192, 128, lambda c, k: draw_dome_knob(
        c, 192, 192, 96, 93, 64, knob_angle(k, 128), cream, (0.1, 0.1, 0.1), ring=(0.55, 0.5, 0.4)))
    return files


# --- switches, footswitches, lamps --------------------------------------------------------

def draw_toggle(ctx, w, h, on, lamp=False):
    cx, cy = w / 2.0, h * 0.53
    # Lamp ring around the bushing for the lit variants.
    if lamp:
        if on:
            glow(ctx, int(w), int(h), lambda c: circle(c, cx, cy, 27), 7, (1.0, 0.45, 0.1), 0.9)
        circle(ctx, cx, cy, 27)
        ctx.set_source_rgb(*((1.0, 0.55, 0.18) if on else (0.25, 0.12, 0.08)))
        ctx.fill()
        circle(ctx, cx, cy, 27)
        ctx.set_line_width(1.5)
        ctx.set_source_rgba(0, 0, 0, 0.6)
        ctx.stroke()
        if on:
            circle(ctx, cx, cy, 25)
            ctx.set_source(radial(cx, cy - 10, 2, cx, cy, 26, [(0, (1, 0.95, 0.7, 0.9)), (1, (1, 0.6, 0.2, 0))]))
            ctx.fill()
    shadow(ctx, int(w), int(h), lambda c: circle(c, cx, cy, 21), 4, dy=3, alpha=0.8)
    # Hex nut.
    ctx.save()
    ctx.translate(cx, cy)
    ctx.move_to(21, 0)
    for i in range(1, 6):
        a = i * math.pi / 3
        ctx.line_to(21 * math.cos(a), 21 * math.sin(a))
    ctx.close_path()
    ctx.restore()
    ctx.set_source(linear(cx - 20, cy - 20, cx + 20, cy + 20, [(0, (0.95, 0.95, 0.96)), (0.5, (0.6, 0.61, 0.63)),
                                                               (1, (0.3, 0.3, 0.32))]))
    ctx.fill_preserve()
    ctx.set_source_rgba(0, 0, 0, 0.5)
    ctx.set_line_width(1)
    ctx.stroke()
    circle(ctx, cx, cy, 13)
    ctx.set_source(radial(cx - 3, cy - 4, 1, cx, cy, 13, [(0, (0.95, 0.95, 0.95)), (1, (0.35, 0.35, 0.37))]))
    ctx.fill()
    circle(ctx, cx, cy, 8.5)
    ctx.set_source_rgb(0.08, 0.08, 0.09)
    ctx.fill()
    # Bat lever, foreshortened: up when on, down when off.
    d = -1 if on else 1
    tip = cy + d * 38
    shadow(ctx, int(w), int(h), lambda c: (c.move_to(cx - 5, cy), c.line_to(cx - 7.5, tip),
                                           c.line_to(cx + 7.5, tip), c.line_to(cx + 5, cy), c.close_path(),
                                           circle(c, cx, tip, 8.5)), 3, dx=3, dy=5, alpha=0.7)
    ctx.move_to(cx - 5, cy)
    ctx.line_to(cx - 7, tip)
    ctx.line_to(cx + 7, tip)
    ctx.line_to(cx + 5, cy)
    ctx.close_path()
    ctx.set_source(linear(cx - 7, 0, cx + 7, 0, [(0, (0.45, 0.45, 0.47)), (0.35, (1, 1, 1)), (0.6, (0.7, 0.7, 0.72)),
                                                 (1, (0.3, 0.3, 0.32))]))
    ctx.fill()
    circle(ctx, cx, tip, 8.5)
    ctx.set_source(radial(cx - 3, tip - 3, 1, cx, tip, 8.5, [(0, (1, 1, 1)), (0.6, (0.72, 0.72, 0.74)),
                                                             (1, (0.3, 0.3, 0.32))]))
    ctx.fill()


def draw_footswitch(ctx, size, pressed):
    s = size / 512.0
    cx, cy = 256 * s, 256 * s
    shadow(ctx, size, size, lambda c: circle(c, cx, cy + 10 * s, 160 * s), 18 * s, alpha=0.85)
    # Big hex nut.
    ctx.save()
    ctx.translate(cx, cy)
    ctx.move_to(165 * s, 0)
    for i in range(1, 6):
        a = i * math.pi / 3
        ctx.line_to(165 * s * math.cos(a), 165 * s * math.sin(a))
    ctx.close_path()
    ctx.restore()
    ctx.set_source(linear(cx - 160 * s, cy - 160 * s, cx + 160 * s, cy + 160 * s,
                          [(0, (0.96, 0.96, 0.97)), (0.45, (0.62, 0.63, 0.65)), (0.55, (0.5, 0.51, 0.53)),
                           (1, (0.22, 0.22, 0.24))]))
    ctx.fill_preserve()
    ctx.set_line_width(3 * s)
    ctx.set_source_rgba(0, 0, 0, 0.55)
    ctx.stroke()
    # Threaded collar.
    circle(ctx, cx, cy, 122 * s)
    ctx.set_source(linear(0, cy - 122 * s, 0, cy + 122 * s, [(0, (0.35, 0.35, 0.37)), (1, (0.85, 0.85, 0.87))]))
    ctx.fill()
    ctx.set_line_width(2 * s)
    for i in range(8):
        circle(ctx, cx, cy, (104 + i * 2.3) * s)
        ctx.set_source_rgba(0, 0, 0, 0.18 if i % 2 else 0.05)
        ctx.stroke()
    # Plunger cap: sits lower and catches less light while pressed.
    r = (82 if pressed else 92) * s
    off = (6 if pressed else 0) * s
    shadow(ctx, size, size, lambda c: circle(c, cx, cy + off, r), (6 if pressed else 12) * s,
           dy=(4 if pressed else 12) * s, alpha=0.9)
    circle(ctx, cx, cy + off, r)
    top = 1.0 if not pressed else 0.75
    ctx.set_source(radial(cx - r * 0.35, cy + off - r * 0.4, r * 0.05, cx, cy + off, r,
                          [(0, shade((0.98, 0.98, 0.99), top)), (0.45, shade((0.75, 0.76, 0.78), top)),
                           (0.85, shade((0.42, 0.43, 0.45), top)), (1, (0.2, 0.2, 0.22))]))
    ctx.fill()
    circle(ctx, cx, cy + off, r)
    ctx.set_line_width(3 * s)
    ctx.set_source_rgba(0, 0, 0, 0.6)
    ctx.stroke()
    circle(ctx, cx - r * 0.3, cy + off - r * 0.35, r * 0.28)
    ctx.set_source(radial(cx - r * 0.3, cy + off - r * 0.35, 0, cx - r * 0.3, cy + off - r * 0.35, r * 0.28,
                          [(0, (1, 1, 1, 0.8 * top)), (1, (1, 1, 1, 0))]))
    ctx.fill()


LAMP_COLOURS = {
    "led_green.png": (0.25, 1.0, 0.35), "led_yellow.png": (1.0, 0.88, 0.2),
    "led_orange.png": (1.0, 0.55, 0.12), "led_red.png": (1.0, 0.16, 0.12),
    "led_blue.png": (0.25, 0.55, 1.0), "led_pink.png": (1.0, 0.35, 0.75),
    "led_white.png": (0.95, 0.97, 1.0),
}


def draw_lamp(ctx, size, colour):
    s = size / 256.0
    cx, cy = 128 * s, 128 * s
    lit = colour is not None
    if lit:
        glow(ctx, size, size, lambda c: circle(c, cx, cy, 70 * s), 26 * s, colour, 0.95)
    shadow(ctx, size, size, lambda c: circle(c, cx, cy, 84 * s), 8 * s, dy=6 * s, alpha=0.8)
    circle(ctx, cx, cy, 84 * s)
    ctx.set_source(linear(0, cy - 84 * s, 0, cy + 84 * s, [(0, (0.95, 0.95, 0.96)), (0.5, (0.55, 0.56, 0.58)),
                                                           (1, (0.2, 0.2, 0.22))]))
    ctx.fill()
    circle(ctx, cx, cy, 70 * s)
    ctx.set_source(linear(0, cy - 70 * s, 0, cy + 70 * s, [(0, (0.2, 0.2, 0.22)), (1, (0.85, 0.85, 0.87))]))
    ctx.fill()
    base = colour if lit else (0.16, 0.15, 0.15)
    circle(ctx, cx, cy, 62 * s)
    if lit:
        ctx.set_source(radial(cx, cy - 10 * s, 2 * s, cx, cy, 62 * s,
                              [(0, (1, 1, 1)), (0.3, mix(base, (1, 1, 1), 0.55)), (0.8, base),
                               (1, shade(base, 0.55))]))
    else:
        ctx.set_source(radial(cx, cy - 14 * s, 2 * s, cx, cy, 62 * s,
                              [(0, (0.32, 0.31, 0.31)), (0.7, base), (1, (0.05, 0.05, 0.05))]))
    ctx.fill()
    # Facets of the jewel.
    ctx.set_line_width(1.5 * s)
    for i in range(8):
        a = i * math.pi / 4
        ctx.move_to(cx + 22 * s * math.cos(a), cy + 22 * s * math.sin(a))
        ctx.line_to(cx + 60 * s * math.cos(a), cy + 60 * s * math.sin(a))
        ctx.set_source_rgba(1, 1, 1, 0.12 if lit else 0.06)
        ctx.stroke()
    ctx.save()
    ctx.scale(1, 0.55)
    circle(ctx, cx - 14 * s, (cy - 30 * s) / 0.55, 30 * s)
    ctx.set_source(radial(cx - 14 * s, (cy - 36 * s) / 0.55, 0, cx - 14 * s, (cy - 30 * s) / 0.55, 30 * s,
                          [(0, (1, 1, 1, 0.75 if lit else 0.35)), (1, (1, 1, 1, 0))]))
    ctx.fill()
    ctx.restore()


def switches_and_lamps(out):
    files = []

    def emit(name, w, h, draw):
        surf = surface(w, h)
        draw(context(surf))
        path = os.path.join(out, name)
        save_png(surf, path)
        files.append(path)

    emit("Switch_on.png", 90, 106, lambda c: draw_toggle(c, 90, 106, True))
    emit("Switch_off.png", 90, 106, lambda c: draw_toggle(c, 90, 106, False))
    emit("Switch_on_led.png", 90, 106, lambda c: draw_toggle(c, 90, 106, True, lamp=True))
    emit("Switch_off_led.png", 90, 106, lambda c: draw_toggle(c, 90, 106, False, lamp=True))
    emit("Footswitch ON 512x512.png", 512, 512, lambda c: draw_footswitch(c, 512, True))
    emit("Footswitch OFF 512x512.png", 512, 512, lambda c: draw_footswitch(c, 512, False))
    emit("LED OFF 256x256.png", 256, 256, lambda c: draw_lamp(c, 256, None))
    for name, colour in LAMP_COLOURS.items():
        emit(name, 256, 256, lambda c, col=colour: draw_lamp(c, 256, col))
    return files


# --- square buttons ----------------------------------------------------------------------

def draw_square_button(ctx, on, kind):
    w = h = 148
    x, y, bw, bh = 10, 8, 128, 128
    shadow(ctx, w, h, lambda c: rounded_rect(c, x, y, bw, bh, 16), 5, dy=4, alpha=0.9)
    # Bezel.
    rounded_rect(ctx, x - 2, y - 2, bw + 4, bh + 4, 18)
    ctx.set_source(linear(0, y, 0, y + bh, [(0, (0.36, 0.36, 0.38)), (1, (0.05, 0.05, 0.06))]))
    ctx.fill()
    face_top = (0.24, 0.24, 0.26) if on else (0.19, 0.19, 0.205)
    face_bottom = (0.12, 0.12, 0.13) if on else (0.09, 0.09, 0.1)
    rounded_rect(ctx, x + 3, y + 3, bw - 6, bh - 6, 14)
    ctx.set_source(linear(0, y, 0, y + bh, [(0, face_top), (1, face_bottom)]))
    ctx.fill()
    # Soft top highlight of the rubber face.
    rounded_rect(ctx, x + 6, y + 6, bw - 12, bh * 0.45, 12)
    ctx.set_source(linear(0, y + 6, 0, y + bh * 0.5, [(0, (1, 1, 1, 0.10)), (1, (1, 1, 1, 0))]))
    ctx.fill()
    light = AMBER
    if kind == "page":
        # Light bar under the caption.
        bx, by, bw2, bh2 = x + 30, y + 100, bw - 60, 8
        if on:
            glow(ctx, w, h, lambda c: rounded_rect(c, bx, by, bw2, bh2, 4), 6, light, 0.9)
        rounded_rect(ctx, bx, by, bw2, bh2, 4)
        ctx.set_source_rgb(*(mix(light, (1, 1, 1), 0.25) if on else (0.06, 0.06, 0.065)))
        ctx.fill()
        rounded_rect(ctx, bx, by, bw2, bh2, 4)
        ctx.set_line_width(1)
        ctx.set_source_rgba(0, 0, 0, 0.6)
        ctx.stroke()
    else:
        lx, ly = x + bw / 2.0, y + 22
        if on:
            glow(ctx, w, h, lambda c: circle(c, lx, ly, 6), 6, (0.35, 1.0, 0.45), 0.9)
        circle(ctx, lx, ly, 6)
        ctx.set_source_rgb(*((0.6, 1.0, 0.65) if on else (0.06, 0.1, 0.07)))
        ctx.fill()
        circle(ctx, lx, ly, 6)
        ctx.set_line_width(1)
        ctx.set_source_rgba(0, 0, 0, 0.7)
        ctx.stroke()
    if on:
        rounded_rect(ctx, x + 3, y + 3, bw - 6, bh - 6, 14)
        ctx.set_line_width(2)
        ctx.set_source_rgba(light[0], light[1], light[2], 0.55)
        ctx.stroke()


def buttons(out):
    files = []
    for name, on, kind in (("panel_button_on.png", True, "page"), ("panel_button_off.png", False, "page"),
                           ("cab_button_on.png", True, "cab"), ("cab_button_off.png", False, "cab")):
        surf = surface(148, 148)
        draw_square_button(context(surf), on, kind)
        path = os.path.join(out, name)
        save_png(surf, path)
        files.append(path)
    return files


# --- meters and lamp strips --------------------------------------------------------------

def segment_colour(i, n):
    if i >= n - 2:
        return (1.0, 0.2, 0.15)
    if i >= n - 4:
        return (1.0, 0.8, 0.2)
    return (0.3, 1.0, 0.4)


def draw_meter_frame(ctx, k):
    n = 11
    x, w = 58, 24
    top, bottom = 14, 406
    seg = (bottom - top) / float(n)
    for i in range(n):
        y = bottom - (i + 1) * seg + 3
        hgt = seg - 6
        c = segment_colour(i, n)
        lit = i < k
        if lit:
            glow(ctx, 140, 420, lambda cc: rounded_rect(cc, x, y, w, hgt, 3), 5, c, 0.7)
        rounded_rect(ctx, x, y, w, hgt, 3)
        if lit:
            ctx.set_source(linear(x, 0, x + w, 0, [(0, shade(c, 0.85)), (0.5, mix(c, (1, 1, 1), 0.35)),
                                                   (1, shade(c, 0.85))]))
        else:
            ctx.set_source_rgb(*shade(c, 0.16))
        ctx.fill()


def draw_led9_frame(ctx, k):
    cx, cy, r = 81, 103, 70
    for i in range(9):
        a = knob_angle(i, 9, 240)
        x, y = cx + r * math.sin(a), cy - r * math.cos(a)
        lit = i <= k
        c = (1.0, 0.62, 0.18) if i < 6 else ((1.0, 0.4, 0.12) if i < 8 else (1.0, 0.18, 0.1))
        if lit:
            glow(ctx, 165, 153, lambda cc: circle(cc, x, y, 5), 5, c, 0.85)
        circle(ctx, x, y, 6.5)
        ctx.set_source_rgb(0.04, 0.04, 0.045)
        ctx.fill()
        circle(ctx, x, y, 5)
        if lit:
            ctx.set_source(radial(x - 1, y - 1.5, 0.5, x, y, 5, [(0, (1, 1, 0.9)), (0.5, c), (1, shade(c, 0.7))]))
        else:
            ctx.set_source(radial(x - 1, y - 1.5, 0.5, x, y, 5, [(0, (0.3, 0.22, 0.16)), (1, (0.12, 0.08, 0.06))]))
        ctx.fill()


def draw_led4_frame(ctx, k):
    for i in range(4):
        x, y = 26 + i * 37.7, 43.5
        lit = i == k
        c = AMBER
        if lit:
            glow(ctx, 165, 87, lambda cc: circle(cc, x, y, 8), 6, c, 0.85)
        circle(ctx, x, y, 10)
        ctx.set_source_rgb(0.05, 0.05, 0.055)
        ctx.fill()
        circle(ctx, x, y, 8)
        ctx.set_source(radial(x - 2, y - 2, 1, x, y, 8, [(0, (1, 1, 0.9) if lit else (0.3, 0.22, 0.15)),
                                                         (1, shade(c, 0.8) if lit else (0.1, 0.07, 0.05))]))
        ctx.fill()


def strips(out):
    files = []
    for name, fw, fh, frames, draw in (("meter12.png", 140, 420, 12, draw_meter_frame),
                                       ("led9.png", 165, 153, 9, draw_led9_frame),
                                       ("led4.png", 165, 87, 4, draw_led4_frame)):
        path = os.path.join(out, name)
        save_png(film_strip(fw, fh, frames, draw), path)
        files.append(path)
    return files


# --- captions ----------------------------------------------------------------------------

def caption(w, h, lines, colour=INK):
    """White-cream caption fitted into w x h, one or two lines, condensed bold."""
    surf = surface(w, h)
    ctx = context(surf)
    n = len(lines)
    line_h = h / float(n)
    # Each line as large as its share of the height and the width allow.
    for i, s in enumerate(lines):
        set_font(ctx, 40.0, True, SANS_CONDENSED)
        width = ctx.text_extents(s).x_advance
        cap = ctx.text_extents("H").height
        size = min(40.0 * (w - 2) / width, 40.0 * (line_h * (0.78 if n == 1 else 0.72)) / cap)
        text(ctx, s, w / 2.0, line_h * (i + 0.5), size, colour, family=SANS_CONDENSED, spacing=0)
    return surf


CAPTIONS = [
    ("page_text_pedal.png", 60, 14, ["PEDAL"]), ("page_text_amp.png", 40, 14, ["AMP"]),
    ("page_text_fx.png", 23, 14, ["FX"]), ("page_text_tuner.png", 62, 14, ["TUNER"]),
    ("CAB A.png", 81, 17, ["CAB A"]), ("CAB B.png", 80, 17, ["CAB B"]), ("CAB C.png", 80, 17, ["CAB C"]),
    ("IR.png", 68, 43, ["CUSTOM", "IR"]), ("CAB OFF.png", 52, 44, ["CAB", "OFF"]),
]


def captions(out):
    files = []
    for name, w, h, lines in CAPTIONS:
        path = os.path.join(out, name)
        save_png(caption(w, h, lines), path)
        files.append(path)
    return files


# --- logo ----------------------------------------------------------------------------------

def draw_logo(ctx, state):
    w, h = 129, 99
    bright = {"normal": 1.0, "hover": 1.25, "clicked": 0.8}[state]
    dy = 1.5 if state == "clicked" else 0.0
    ctx.translate(0, dy)
    shadow(ctx, w, h, lambda c: rounded_rect(c, 6, 8, 117, 80, 14), 4, dy=3, alpha=0.8)
    rounded_rect(ctx, 6, 8, 117, 80, 14)
    ctx.set_source(linear(0, 8, 0, 88, [(0, (0.85, 0.85, 0.87)), (0.5, (0.45, 0.46, 0.48)), (1, (0.2, 0.2, 0.22))]))
    ctx.fill()
    rounded_rect(ctx, 9, 11, 111, 74, 11)
    ctx.set_source(linear(0, 11, 0, 85, [(0, (0.1, 0.1, 0.11)), (1, (0.02, 0.02, 0.025))]))
    ctx.fill()
    gold = shade(AMBER, bright) if bright <= 1 else mix(AMBER, (1, 1, 1), bright - 1)
    # Fit the name inside the plate.
    set_font(ctx, 27, True, SERIF, True)
    size = 27 * 100.0 / ctx.text_extents("ZALMOR").x_advance
    if state == "hover":
        glow(ctx, w, h, lambda c: (set_font(c, size, True, SERIF, True), text_path(c, "ZALMOR", 64.5, 49)),
             4, AMBER, 0.7)
    # Emblem: a stylised Z stroke above the name.
    ctx.set_line_width(3)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.move_to(52, 19)
    ctx.line_to(77, 19)
    ctx.line_to(52, 29)
    ctx.line_to(77, 29)
    ctx.set_source_rgb(*gold)
    ctx.stroke()
    ctx.save()
    set_font(ctx, size, True, SERIF, True)
    text_path(ctx, "ZALMOR", 64.5, 49)
    ctx.set_source(linear(0, 40, 0, 58, [(0, mix(gold, (1, 1, 1), 0.5)), (0.5, gold), (1, shade(gold, 0.6))]))
    ctx.fill()
    ctx.restore()
    text(ctx, "VELDRA SOUND", 64.5, 72, 9.5, shade(INK_DIM, bright) if bright <= 1 else INK,
         family=SANS_CONDENSED, spacing=1.2)


def logos(out):
    files = []
    for name, state in (("logo.png", "normal"), ("logo_hover.png", "hover"), ("logo_clicked.png", "clicked")):
        surf = surface(129, 99)
        draw_logo(context(surf), state)
        path = os.path.join(out, name)
        save_png(surf, path)
        files.append(path)
    return files


# --- preset bar icons --------------------------------------------------------------------

ICON_STATES = {"": (0.7, 0.7, 0.72), "Hover": (1.0, 1.0, 1.0), "Clicked": AMBER}


def _icon_open(ctx, w, h):
    ctx.set_line_width(2.6)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for i in range(3):
        y = 6 + i * 6.5
        ctx.move_to(4, y)
        ctx.line_to(w - 17, y)
    ctx.stroke()
    ctx.move_to(w - 12, 10)
    ctx.line_to(w - 3.5, 10)
    ctx.line_to(w - 7.75, 16)
    ctx.close_path()
    ctx.fill()


def _icon_chevron(ctx, w, h, left):
    ctx.set_line_width(4)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    if left:
        ctx.move_to(w - 5, 5)
        ctx.line_to(5, h / 2.0)
        ctx.line_to(w - 5, h - 5)
    else:
        ctx.move_to(5, 5)
        ctx.line_to(w - 5, h / 2.0)
        ctx.line_to(5, h - 5)
    ctx.stroke()


def _icon_save(ctx, w, h):
    ctx.set_line_width(3)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    cx = w / 2.0
    ctx.move_to(cx, 4)
    ctx.line_to(cx, 23)
    ctx.stroke()
    ctx.move_to(cx - 8, 16)
    ctx.line_to(cx, 25)
    ctx.line_to(cx + 8, 16)
    ctx.stroke()
    ctx.move_to(4, 25)
    ctx.line_to(4, h - 5)
    ctx.line_to(w - 4, h - 5)
    ctx.line_to(w - 4, 25)
    ctx.stroke()


def _icon_remove(ctx, w, h):
    ctx.set_line_width(2.6)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.move_to(3, 9)
    ctx.line_to(w - 3, 9)
    ctx.stroke()
    ctx.move_to(11, 9)
    ctx.line_to(11, 4)
    ctx.line_to(w - 11, 4)
    ctx.line_to(w - 11, 9)
    ctx.stroke()
    ctx.move_to(6, 12)
    ctx.line_to(8, h - 3)
    ctx.line_to(w - 8, h - 3)
    ctx.line_to(w - 6, 12)
    ctx.stroke()
    for x in (w / 2.0 - 5, w / 2.0, w / 2.0 + 5):
        ctx.move_to(x, 16)
        ctx.line_to(x, h - 8)
    ctx.set_line_width(2)
    ctx.stroke()


def _icon_settings(ctx, w, h):
    cx, cy = w / 2.0, h / 2.0
    teeth = 8
    ro, ri = 19.5, 15.0
    for i in range(teeth * 2):
        a0 = (i - 0.5) * math.pi / teeth
        a1 = (i + 0.5) * math.pi / teeth
        r = ro if i % 2 == 0 else ri
        ctx.arc(cx, cy, r, a0, a1)
    ctx.close_path()
    circle(ctx, cx, cy, 7)
    ctx.set_fill_rule(cairo.FILL_RULE_EVEN_ODD)
    ctx.fill()


def preset_icons(out):
    files = []
    icons = [("open", (42, 25), (41, 25), _icon_open),
             ("left", (20, 32), (20, 32), lambda c, w, h: _icon_chevron(c, w, h, True)),
             ("right", (20, 32), (20, 32), lambda c, w, h: _icon_chevron(c, w, h, False)),
             ("save", (31, 39), (31, 39), _icon_save),
             ("remove", (30, 36), (30, 36), _icon_remove),
             ("settings", (43, 44), (43, 44), _icon_settings)]
    for base, size, clicked_size, draw in icons:
        for suffix, colour in ICON_STATES.items():
            w, h = clicked_size if suffix == "Clicked" else size
            surf = surface(w, h)
            ctx = context(surf)
            if suffix == "Hover":
                # A faint halo marks the button under the mouse.
                halo = surface(w, h)
                hctx = context(halo)
                hctx.set_source_rgb(*colour)
                draw(hctx, w, h)
                a = blur_alpha(to_rgba(halo)[..., 3].astype(np.float32), 2.0) * 0.7
                rgba = np.zeros((h, w, 4), dtype=np.uint8)
                rgba[..., :3] = 255
                rgba[..., 3] = np.clip(a, 0, 255).astype(np.uint8)
                ctx.set_source_surface(from_rgba(rgba), 0, 0)
                ctx.paint()
            ctx.set_source_rgb(*colour)
            draw(ctx, w, h)
            path = os.path.join(out, base + suffix + ".png")
            save_png(surf, path)
            files.append(path)
    return files


# --- cord ------------------------------------------------------------------------------------

def draw_cord(ctx):
    # The editor squeezes the picture into 238 design pixels of width; drawing in those units
    # through the inverse stretch keeps the plug round on screen.
    squeeze = 238 / 261.0
    ctx.scale(1 / squeeze, 1)
    w, h = 261, 478
    px, py = 130 * squeeze, 60

    def cable(c):
        c.move_to(px, py)
        c.curve_to(px + 10, py + 150, px - 70, py + 240, px - 40, h + 20)
    # Shadow of plug and cable on the panel, thrown to the lower right.
    shadow(ctx, w, h, lambda c: (c.save(), c.translate(14, 10), cable(c), c.set_line_width(24),
                                 c.stroke_preserve(), c.restore(), circle(c, px + 12, py + 10, 40)),
           8, alpha=0.65)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    cable(ctx)
    ctx.set_line_width(22)
    ctx.set_source_rgb(0.04, 0.04, 0.045)
    ctx.stroke()
    cable(ctx)
    ctx.set_line_width(10)
    ctx.set_source_rgba(1, 1, 1, 0.06)
    ctx.stroke()
    ctx.save()
    ctx.translate(-4, -2)
    cable(ctx)
    ctx.set_line_width(3)
    ctx.set_source_rgba(1, 1, 1, 0.13)
    ctx.stroke()
    ctx.restore()
    # Strain relief and plug barrel seen from the front.
    circle(ctx, px, py, 40)
    ctx.set_source(radial(px - 12, py - 14, 2, px, py, 40, [(0, (0.95, 0.95, 0.96)), (0.55, (0.55, 0.56, 0.58)),
                                                            (1, (0.15, 0.15, 0.17))]))
    ctx.fill()
    circle(ctx, px, py, 31)
    ctx.set_source(radial(px - 8, py - 10, 1, px, py, 31, [(0, (0.3, 0.3, 0.32)), (1, (0.03, 0.03, 0.035))]))
    ctx.fill()
    ctx.set_line_width(1.2)
    for r in (24, 18, 12):
        circle(ctx, px, py, r)
        ctx.set_source_rgba(1, 1, 1, 0.07)
        ctx.stroke()
    circle(ctx, px, py, 9)
    ctx.set_source_rgb(0.02, 0.02, 0.02)
    ctx.fill()


def cord(out):
    surf = surface(261, 478)
    draw_cord(context(surf))
    path = os.path.join(out, "cord.png")
    save_png(surf, path)
    return [path]


def main(out):
    files = []
    for part in (knob_strips, switches_and_lamps, buttons, strips, captions, logos, preset_icons, cord):
        files += part(out)
    return files
