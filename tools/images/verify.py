#!/usr/bin/python3
"""Checks that the committed assets are what the generators make now, byte for byte.

Without --all only the quick families are redrawn (layout description, factory presets,
switches, lamps, buttons, meters, captions, logo, preset-bar icons, cord, tuner face and
font); --all redraws every picture.  Exit status 0 when everything matches, 1 when a file
differs, 77 when the drawing libraries are missing.

Run: /usr/bin/python3 tools/images/verify.py [--all]
"""

import filecmp
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "presets"))

try:
    import cairo  # noqa: F401
    import numpy  # noqa: F401
    import PIL  # noqa: F401
except ImportError as missing:
    print("cannot draw: %s" % missing)
    sys.exit(77)

import controls
import layout
import make_presets
import tuner


def main():
    full = "--all" in sys.argv[1:]
    differ = []
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        tun = os.path.join(tmp, "tuner")
        os.makedirs(data)
        made = []
        if full:
            import pages
            import pedals
            made += [(f, "data") for f in controls.main(data) + pages.main(data) + pedals.main(data)]
        else:
            for part in (controls.switches_and_lamps, controls.buttons, controls.strips, controls.captions,
                         controls.logos, controls.preset_icons, controls.cord):
                made += [(f, "data") for f in part(data)]
        made += [(f, "data") for f in layout.main(data)]
        made += [(f, os.path.join("data", "direct")) for f in tuner.main(tun)]
        make_presets.main(tmp)
        made += [(os.path.join(tmp, n), "") for n in ("FactoryPresets.h", "FactoryPresets.cpp")]
        for path, sub in made:
            committed = os.path.join(ROOT, "assets", sub, os.path.basename(path))
            if not os.path.exists(committed) or not filecmp.cmp(path, committed, shallow=False):
                differ.append(os.path.relpath(committed, ROOT))
        for name in differ:
            print("differs from its generator:", name)
        print("%d files checked, %d differ" % (len(made), len(differ)))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
