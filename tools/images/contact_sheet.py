#!/usr/bin/python3
"""Renders every picture of the asset set into one overview PNG for review.

Film strips are shown as a row of evenly spaced frames; the pages are shown as mock-ups with
every control in place, composed the way the editor places them (mockup.py).

Run: /usr/bin/python3 tools/images/contact_sheet.py [output.png] [asset folder]
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DATA = os.path.join(HERE, "..", "..", "assets", "data")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# Frames per strip, from the asset set's names and sizes.
STRIP_FRAMES = {"Knob01_129.png": 129, "Knob03_129darker.png": 129, "Knob04_129.png": 129,
                "knob_9f.png": 9, "knob_4f.png": 4, "orangeknob101.png": 101,
                "marnknob128.png": 128, "meter12.png": 12, "led9.png": 9, "led4.png": 4}


def checker(w, h, c0=(58, 58, 62), c1=(72, 72, 76), step=12):
    img = Image.new("RGBA", (w, h), c0 + (255,))
    d = ImageDraw.Draw(img)
    for y in range(0, h, step):
        for x in range((y // step) % 2 * step, w, step * 2):
            d.rectangle([x, y, x + step - 1, y + step - 1], fill=c1 + (255,))
    return img


def fit(img, w, h):
    s = min(w / img.width, h / img.height, 1.0 if img.width > 200 else 2.0)
    return img.resize((max(1, int(img.width * s)), max(1, int(img.height * s))), Image.LANCZOS)


def strip_frames(img, frames, shown=9):
    fh = img.height // frames
    picks = sorted(set(round(i * (frames - 1) / (shown - 1)) for i in range(shown))) if frames > shown \
        else list(range(frames))
    out = Image.new("RGBA", (img.width * len(picks), fh), (0, 0, 0, 0))
    for i, k in enumerate(picks):
        out.paste(img.crop((0, k * fh, img.width, (k + 1) * fh)), (i * img.width, 0))
    return out


def page_views(data):
    sys.path.insert(0, HERE)
    import mockup
    views = mockup.pages(data)
    tuner = os.path.join(data, "direct")
    if os.path.exists(os.path.join(tuner, "RackTunerFace.png")):
        views.append(("Rack tuner display (mock-up)", mockup.tuner_display(tuner)))
    return views


def main(out_path, data):
    names = sorted(f for f in os.listdir(data) if f.endswith(".png"))
    font = ImageFont.truetype(FONT, 13)
    big = ImageFont.truetype(FONT, 20)
    width = 2400
    tiles = []
    try:
        for title, img in page_views(data):
            tiles.append((title, fit(img, 1180 if img.height > 400 else 2360, 800), True))
    except FileNotFoundError as missing:
        print("page views left out:", missing)
    for name in names:
        img = Image.open(os.path.join(data, name)).convert("RGBA")
        label = "%s  %dx%d" % (name, img.width, img.height)
        if name in STRIP_FRAMES:
            img = strip_frames(img, STRIP_FRAMES[name])
            label += "  (%d frames)" % STRIP_FRAMES[name]
        tiles.append((label, img, False))

    # Pages two per row, then the rest packed into rows.
    rows, row, row_w = [], [], 0
    for title, img, page in tiles:
        if page:
            w, h = img.size
        else:
            img = fit(img, 1180 if img.width > 600 else 560, 260)
            w, h = img.size
        w = max(w, 200) + 20
        if row and row_w + w > width:
            rows.append(row)
            row, row_w = [], 0
        row.append((title, img))
        row_w += w
    rows.append(row)

    heights = [max(img.height for _, img in r) + 40 for r in rows]
    sheet = checker(width, sum(heights) + 60)
    d = ImageDraw.Draw(sheet)
    d.text((10, 10), "ZALMOR asset contact sheet", font=big, fill=(235, 235, 235, 255))
    y = 50
    for r, h in zip(rows, heights):
        x = 10
        for title, img in r:
            sheet.alpha_composite(img, (x, y + 20))
            d.text((x, y + 2), title, font=font, fill=(230, 230, 230, 255))
            x += max(img.width, 200) + 20
        y += h
    sheet.convert("RGB").save(out_path, optimize=False, compress_level=6)
    return out_path


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.getcwd(), "contact_sheet.png")
    data = sys.argv[2] if len(sys.argv) > 2 else DEFAULT_DATA
    print(main(out, data))
