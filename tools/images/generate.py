#!/usr/bin/python3
"""Regenerates every picture of the editor, the layout description and the rack tuner's face
and font, byte for byte.

Run: /usr/bin/python3 tools/images/generate.py [--data DIR] [--tuner DIR] [--jobs N]
Defaults write into assets/data/ (the tuner face and font into its direct/ subfolder).
"""

import argparse
import multiprocessing
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)

# name: (width, height, frames) -- the complete picture set the editor loads.
PICTURES = {
    "background.png": (2000, 1348, 1), "board_background.png": (2000, 1348, 1),
    "zalmor_stn.png": (2000, 1348, 1), "zalmorpedals.png": (2000, 1348, 1), "zalmorfx.png": (2000, 1348, 1),
    "marnpedals.png": (1024, 1348, 1), "swolepedal.png": (490, 779, 1),
    "cab_a.png": (2000, 163, 1), "cab_b.png": (2000, 164, 1), "cab_c.png": (2000, 164, 1),
    "no_cab.png": (2000, 163, 1),
    "Knob01_129.png": (160, 23220, 129), "Knob03_129darker.png": (160, 23220, 129),
    "Knob04_129.png": (160, 23220, 129), "knob_9f.png": (160, 1620, 9), "knob_4f.png": (160, 720, 4),
    "orangeknob101.png": (128, 12928, 101), "marnknob128.png": (192, 24576, 128),
    "meter12.png": (140, 5040, 12), "led9.png": (165, 1377, 9), "led4.png": (165, 348, 4),
    "LED OFF 256x256.png": (256, 256, 1), "led_green.png": (256, 256, 1), "led_yellow.png": (256, 256, 1),
    "led_orange.png": (256, 256, 1), "led_red.png": (256, 256, 1), "led_blue.png": (256, 256, 1),
    "led_pink.png": (256, 256, 1), "led_white.png": (256, 256, 1),
    "Footswitch ON 512x512.png": (512, 512, 1), "Footswitch OFF 512x512.png": (512, 512, 1),
    "Switch_on.png": (90, 106, 1), "Switch_off.png": (90, 106, 1), "Switch_on_led.png": (90, 106, 1),
    "Switch_off_led.png": (90, 106, 1),
    "panel_button_on.png": (148, 148, 1), "panel_button_off.png": (148, 148, 1),
    "cab_button_on.png": (148, 148, 1), "cab_button_off.png": (148, 148, 1),
    "page_text_pedal.png": (60, 14, 1), "page_text_amp.png": (40, 14, 1), "page_text_fx.png": (23, 14, 1),
    "page_text_tuner.png": (62, 14, 1), "CAB A.png": (81, 17, 1), "CAB B.png": (80, 17, 1),
    "CAB C.png": (80, 17, 1), "IR.png": (68, 43, 1), "CAB OFF.png": (52, 44, 1),
    "logo.png": (129, 99, 1), "logo_hover.png": (129, 99, 1), "logo_clicked.png": (129, 99, 1),
    "open.png": (42, 25, 1), "openHover.png": (42, 25, 1), "openClicked.png": (41, 25, 1),
    "left.png": (20, 32, 1), "leftHover.png": (20, 32, 1), "leftClicked.png": (20, 32, 1),
    "right.png": (20, 32, 1), "rightHover.png": (20, 32, 1), "rightClicked.png": (20, 32, 1),
    "save.png": (31, 39, 1), "saveHover.png": (31, 39, 1), "saveClicked.png": (31, 39, 1),
    "remove.png": (30, 36, 1), "removeHover.png": (30, 36, 1), "removeClicked.png": (30, 36, 1),
    "settings.png": (43, 44, 1), "settingsHover.png": (43, 44, 1), "settingsClicked.png": (43, 44, 1),
    "cord.png": (261, 478, 1),
}
assert len(PICTURES) == 70


def run_part(job):
    module, out = job
    mod = __import__(module)
    return mod.main(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", default=os.path.join(ROOT, "assets", "data"))
    ap.add_argument("--tuner", default=os.path.join(ROOT, "assets", "data", "direct"))
    ap.add_argument("--jobs", type=int, default=3)
    args = ap.parse_args()
    os.makedirs(args.data, exist_ok=True)

    jobs = [("controls", args.data), ("pages", args.data), ("pedals", args.data),
            ("tuner", args.tuner), ("layout", args.data)]
    with multiprocessing.Pool(max(1, args.jobs)) as pool:
        written = [f for files in pool.map(run_part, jobs) for f in files]

    from PIL import Image
    pngs = {os.path.basename(f) for f in written
            if os.path.dirname(f) == os.path.normpath(args.data) and f.endswith(".png")}
    if pngs != set(PICTURES):
        sys.exit("picture set differs: missing %s, extra %s" % (sorted(set(PICTURES) - pngs), sorted(pngs - set(PICTURES))))
    for name, (w, h, frames) in PICTURES.items():
        img = Image.open(os.path.join(args.data, name))
        if img.size != (w, h) or img.mode != "RGBA" or h % frames:
            sys.exit("%s: %s %s, expected %dx%d RGBA" % (name, img.size, img.mode, w, h))
    print("wrote %d files" % len(written))


if __name__ == "__main__":
    main()
