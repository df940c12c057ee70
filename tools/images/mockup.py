"""Mock-ups of the three pages with every control in place, built the way the editor places
them, for the contact sheet.  They are review pictures only; nothing here is shipped."""

import os

from PIL import Image

from layout import element
from units import (EFFECTS, PEDALS, SHEET_SHIFT, SLOT_COLUMNS, SLOT_Y, eq_faders, rounded,
                   unit_controls)

STRIPS = {"Knob01_129.png": 129, "Knob03_129darker.png": 129, "orangeknob101.png": 101,
          "marnknob128.png": 128, "meter12.png": 12, "led9.png": 9}


class Assets:
    def __init__(self, data):
        self.data = data
        self.cache = {}

    def image(self, name):
        if name not in self.cache:
            self.cache[name] = Image.open(os.path.join(self.data, name)).convert("RGBA")
        return self.cache[name]

    def frame(self, name, t):
        img = self.image(name)
        n = STRIPS[name]
        fh = img.height // n
        k = min(n - 1, max(0, int(round((n - 1) * t))))
        return img.crop((0, k * fh, img.width, (k + 1) * fh))


def put(page, img, x, y, w, h):
    page.alpha_composite(img.resize((max(1, int(w)), max(1, int(h))), Image.LANCZOS), (int(x), int(y)))


def put_element(page, img, name, group=""):
    e = element(name, group)
    put(page, img, e["x"], e["y"], e["width"], e["height"])


def centred(page, img, cx, cy, w, h):
    put(page, img, cx - rounded(w / 2.0), cy - rounded(h / 2.0), w, h)


def top_controls(page, a, page_index):
    put_element(page, a.frame("Knob01_129.png", 0.5), "in", "pedal knobs")
    put_element(page, a.frame("Knob01_129.png", 0.35), "gate", "pedal knobs")
    put_element(page, a.frame("Knob01_129.png", 0.5), "transpose")
    put_element(page, a.frame("Knob01_129.png", 0.6), "out", "pedal knobs")
    put_element(page, a.image("Switch_off.png"), "gate bypass")
    put_element(page, a.image("Switch_on.png"), "transpose bypass")
    for name, t in ((" meter in left", 0.7), ("meter in right", 0.55), (" meter out left", 0.8),
                    ("meter out right", 1.0)):
        put_element(page, a.frame("meter12.png", t), name)
    for i, (name, cap) in enumerate((("PAGEPEDAL", "page_text_pedal.png"), ("PAGEAMP", "page_text_amp.png"),
                                     ("PAGEFX", "page_text_fx.png"), ("PAGETUNER", "page_text_tuner.png"))):
        e = element(name)
        put_element(page, a.image("panel_button_on.png" if i == page_index else "panel_button_off.png"), name)
        c = a.image(cap)
        page.alpha_composite(c, (e["x"] + e["width"] // 2 - c.width // 2, e["y"] + e["height"] // 2 - c.height // 2))
    for name in ("open", "left", "right", "save", "remove", "settings"):
        put_element(page, a.image(name + ("Hover" if name == "save" else "") + ".png"), name)
    put_element(page, a.image("logo.png"), "logo")


def amp_page(a, bank=False):
    page = a.image("background.png").copy()
    if bank:
        page.alpha_composite(a.image("zalmor_stn.png"))
    put_element(page, a.image("cab_a.png" if not bank else "no_cab.png"), "cab_a" if not bank else "no_cab")
    for i, (name, group) in enumerate((("in", "amp knobs"), ("ampSelect", ""), ("low", ""), ("mid", ""),
                                       ("high", ""), ("tight", ""), ("tame", ""), ("presence", ""), ("depth", ""))):
        put_element(page, a.frame("Knob03_129darker.png", [0.5, 0.62, 0.6, 0.45, 0.55, 0.2, 0.3, 0.5, 0.5][i]),
                    name, group)
    put_element(page, a.image("Switch_on.png" if bank else "Switch_off.png"), "amp bank switch")
    put_element(page, a.image("Switch_on_led.png"), "boost switch")
    put_element(page, a.frame("led9.png", 0.62), "led9")
    # Cabinet buttons spread evenly as the editor does.
    ca, co = element("CABA"), element("CABOFF")
    span = (co["x"] + co["width"]) - (ca["x"] + ca["width"])
    caps = ["CAB A.png", "CAB B.png", "CAB C.png", "IR.png", "CAB OFF.png"]
    for k in range(5):
        x = ca["x"] + int(round(k * span * 0.25))
        on = (k == 0 and not bank) or (k == 3 and bank)
        put(page, a.image("cab_button_on.png" if on else "cab_button_off.png"), x, ca["y"], ca["width"], ca["height"])
        c = a.image(caps[k])
        cw, ch = (c.width, c.height) if k != 3 else (70, 44)
        cy = 1257 if k in (1, 2) else (1260 if k == 0 else 1246)
        put(page, c, x + (ca["width"] - cw) // 2, cy, cw, ch)
    put_element(page, a.image("cord.png"), "cord")
    top_controls(page, a, 1)
    return page


def unit_images(page, a, kind, rect, knobs, s1, s2, strip, lamp, values):
    c = unit_controls(kind, rect, len(knobs), s1 is not None, s2 is not None)
    for i, (cx, cy, w, h) in enumerate(c["knobs"]):
        centred(page, a.frame(strip, values[i % len(values)]), cx, cy, w, h)
    for key, on in (("switch1", True), ("switch2", False)):
        if c[key]:
            cx, cy, w, h = c[key]
            centred(page, a.image("Switch_on.png" if on else "Switch_off.png"), cx, cy, w, h)
    cx, cy, w, h = c["foot"]
    centred(page, a.image("Footswitch OFF 512x512.png"), cx, cy, w, h)
    cx, cy, w, h = c["lamp"]
    centred(page, a.image(lamp), cx, cy, w, h)


FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def readout(page, rect, label, lit=False, dim=False):
    """The editor's readout box (chain boxes, Mono/Stereo), roughly."""
    from PIL import ImageDraw, ImageFont
    x, y, w, h = rect
    layer = Image.new("RGBA", page.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    fill = (255, 255, 255, 0x60 if lit else (0x10 if dim else 0x28))
    d.rounded_rectangle([x, y, x + w, y + h], radius=int(0.32 * h), fill=fill, outline=(0, 0, 0, 0x40))
    alpha = 0xF2 if lit else (0x4C if dim else 0xB8)
    font = ImageFont.truetype(FONT_BOLD, int(h * (0.44 if dim else 0.52)))
    d.text((x + w / 2, y + h / 2), label, font=font, fill=(255, 255, 255, alpha), anchor="mm")
    page.alpha_composite(layer)


def overlay_text(page, box, label, size=17.5, colour=(255, 255, 255, 0xCC)):
    from PIL import ImageDraw, ImageFont
    x, y, w, h = box
    d = ImageDraw.Draw(page)
    d.text((x + w / 2, y), label, font=ImageFont.truetype(FONT_BOLD, int(size)), fill=colour, anchor="ma")


def pedal_page(a, slots=(0, 1, 2, 3)):
    page = a.image("board_background.png").copy()
    sheet = a.image("zalmorpedals.png")
    marn = a.image("marnpedals.png")
    art = [sheet.crop((col, 430, col + 490, 430 + 779)) for col in SLOT_COLUMNS]
    art += [marn.crop((30, 430, 520, 1209)), marn.crop((520, 430, 1010, 1209)), a.image("swolepedal.png")]
    lamps = ["led_green.png", "led_yellow.png", "led_orange.png", "led_red.png", "led_green.png", "led_red.png",
             "led_blue.png"]
    for j, p in enumerate(slots):
        page.alpha_composite(art[p], (SLOT_COLUMNS[j], SLOT_Y))
        name, kind, _, width, offset, knobs, s1, s2 = PEDALS[p]
        rect = (SLOT_COLUMNS[j] + offset, 394, width, 746)
        strip = "marnknob128.png" if p in (4, 5) else "orangeknob101.png"
        unit_images(page, a, kind, rect, knobs, s1, s2, strip, lamps[p], [0.5, 0.7, 0.3, 0.6, 0.5])
    short = ["SCREAM", "SNARL", "HYPER", "CHAOS", "MERCILESS", "ZU-Z", "SWOLE"]
    for i in range(4):
        readout(page, (717 + 150 * i, 1177, 116, 34), short[slots[i]])
        if i < 3:
            overlay_text(page, (833 + 150 * i, 1177 + 6, 34, 34), "\u2192", 18, (255, 255, 255, 0x73))
    top_controls(page, a, 0)
    return page


def fx_page(a):
    page = a.image("board_background.png").copy()
    layer = Image.new("RGBA", page.size, (0, 0, 0, 0))
    layer.paste(a.image("zalmorfx.png"), (0, SHEET_SHIFT))
    page.alpha_composite(layer)
    for (name, kind, rect, knobs, s1, s2), lamp in zip(EFFECTS, ("led_blue.png", "led_pink.png", "led_white.png")):
        unit_images(page, a, kind, rect, knobs, s1, s2, "orangeknob101.png", lamp, [0.4, 0.5, 0.6, 0.33])
    # What the editor paints over the FX sheet: the EQ panel with faders and band labels, the
    # reverb type, the echo division and the Mono/Stereo readouts.
    from PIL import ImageDraw
    d = ImageDraw.Draw(page)
    d.rounded_rectangle([1295, 562, 1295 + 496, 562 + 318], radius=19, fill=(0x14, 0x14, 0x17, 0xF1),
                        outline=(0, 0, 0, 0x70))
    for k, (fx, fy, fw, fh) in enumerate(eq_faders(EFFECTS[2][2])):
        cx = fx + fw / 2
        d.rounded_rectangle([cx - 3, fy, cx + 3, fy + fh], radius=3, fill=(5, 5, 6, 255))
        cy = fy + fh * (0.5 - 0.3 * ((k % 3) - 1))
        d.rounded_rectangle([cx - fw * 0.59, cy - 10, cx + fw * 0.59, cy + 10], radius=4, fill=(0xB0, 0xB1, 0xB5, 255))
        overlay_text(page, (rounded(1274 + 540 * (10.4 + 8.8 * k) / 100) - 140, rounded(470 + 595 * 0.64), 280, 30),
                     ["31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"][k], 17.5, (255, 255, 255, 255))
    overlay_text(page, (883, 811, 280, 30), "PLATE")
    overlay_text(page, (155, 615, 280, 30), "1/8")
    for x0 in (255, 796):
        readout(page, (x0, 1177, 116, 34), "MONO", dim=True)
        readout(page, (x0 + 150, 1177, 116, 34), "STEREO", lit=False)
    top_controls(page, a, 2)
    return page


def pages(data):
    a = Assets(data)
    return [("AMP page (mock-up)", amp_page(a)), ("AMP page, lead channel, custom IR (mock-up)", amp_page(a, True)),
            ("PEDAL page, slots 1-4 (mock-up)", pedal_page(a)),
            ("PEDAL page, Marn pedals and SWOLE (mock-up)", pedal_page(a, (4, 5, 6, 0))),
            ("FX page (mock-up)", fx_page(a))]


def tuner_display(tuner_dir, note="A", octave="4", cents=3):
    """The rack tuner as the editor paints it: the face band, the cent bars and the readouts."""
    from PIL import ImageDraw, ImageFont
    face = Image.open(os.path.join(tuner_dir, "RackTunerFace.png")).convert("RGBA")
    band = face.crop((30, 230, 30 + 2112, 230 + 234)).resize((1800, 180), Image.LANCZOS)
    d = ImageDraw.Draw(band)
    font = lambda size: ImageFont.truetype(os.path.join(tuner_dir, "DSEG14Classic-Bold.ttf"), size)
    on = (0xf0, 0xf4, 0xf2, 255)
    for x in (340, 1460):
        d.line([(x, 42), (x, 140)], fill=(0x77, 0x7c, 0x7d, 255))
    for i in range(-50, 51):
        X = 10 * i
        if i == cents:
            d.rectangle([897 + X, 57, 902 + X, 89], fill=on)
        else:
            d.rectangle([897 + X, 57, 902 + X, 89], fill=(0x34, 0x3a, 0x3c, 255))
    for o in range(-50, 51, 10):
        X = 900 + 10 * o
        d.line([(X, 99), (X, 112)], fill=(0xa7, 0xac, 0xad, 255))
        s = ("+" if o >= 1 else "") + str(o)
        d.text((X, 128), s, font=font(16), fill=(0xd8, 0xdd, 0xdd, 255), anchor="mm")
    d.text((226, 90), note, font=font(78), fill=on, anchor="mm")
    d.text((283, 118), octave, font=font(22), fill=on, anchor="mm")
    d.text((1555, 74), ("+" if cents >= 1 else "") + str(cents), font=font(26), fill=on, anchor="mm")
    d.text((1555, 116), "CENTS", font=font(16), fill=on, anchor="mm")
    return band
