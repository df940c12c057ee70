#!/usr/bin/python3
"""Measures the committed captures against the reference amplifier they were trained on.

    /usr/bin/python3 tools/captures/quality.py [--nam-render build/tools/nam-render/nam-render]

Each capture is run by our NAM library (the nam-render tool) on held-out guitar audio and on a
220 Hz sine at -12 dBFS. One line per capture: error-to-signal ratio against the reference
amplifier, THD of the sine, and the RMS of the guitar passage after the processor's model level
trim; then a summary. Exits non-zero when a goal is missed: ESR at most 0.05 each and 0.02 on
average, THD rising from step 1 to 9 in every family and higher with boost than without, and
all trimmed levels within 6 dB.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import capture  # noqa: E402
import refamp  # noqa: E402

ESR_MAX = 0.05
ESR_MEAN_MAX = 0.02
LOUDNESS_RANGE_DB = 6.0


def find_renderer(given):
    if given:
        return given
    for p in (os.path.join(ROOT, "build", "tools", "nam-render", "nam-render"),
              os.path.join(ROOT, "build", "nam-render")):
        if os.path.exists(p):
            return p
    sys.exit("nam-render not found: build it (cmake --build build --target nam-render) or pass --nam-render")


def render_with_library(tool, model, x, tmp):
    src = os.path.join(tmp, "in.f32")
    dst = os.path.join(tmp, "out.f32")
    np.asarray(x, dtype="<f4").tofile(src)
    subprocess.run([tool, model, src, dst], check=True, stdout=subprocess.DEVNULL)
    y = np.fromfile(dst, dtype="<f4").astype(np.float64)
    if len(y) != len(x):
        raise RuntimeError(f"{model}: nam-render gave {len(y)} samples for {len(x)}")
    return y


def render_with_numpy(model, x):
    import json
    import wavenet
    with open(model, encoding="utf-8") as f:
        return wavenet.reference_forward(json.load(f), np.asarray(x, dtype=np.float32))


def check_order(thd):
    """Problems with the THD order, as text lines."""
    bad = []
    for fam in refamp.FAMILIES:
        for s in range(1, 9):
            a, b = thd[f"{fam}{s:02d}"], thd[f"{fam}{s + 1:02d}"]
            if not b > a:
                bad.append(f"{fam}{s + 1:02d} thd {b:.3f}% not above {fam}{s:02d} {a:.3f}%")
    for plain, boosted in (("amp", "ampb"), ("bamp", "bampb")):
        for s in range(1, 10):
            a, b = thd[f"{plain}{s:02d}"], thd[f"{boosted}{s:02d}"]
            if not b > a:
                bad.append(f"{boosted}{s:02d} thd {b:.3f}% not above {plain}{s:02d} {a:.3f}%")
    return bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nam-render")
    ap.add_argument("--data", default=os.path.join(ROOT, "assets", "data"))
    ap.add_argument("--numpy", action="store_true",
                    help="use the float64 reader of the training tools instead of the library")
    ap.add_argument("--only", nargs="*")
    a = ap.parse_args()
    tool = None if a.numpy else find_renderer(a.nam_render)
    names = a.only or refamp.capture_names()

    xt = capture.signal_for("test").astype(np.float32).astype(np.float64)
    sine = refamp.thd_test_signal().astype(np.float32).astype(np.float64)
    esr, thd, rms = {}, {}, {}
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            model = os.path.join(a.data, f"{name}.nam")
            if not os.path.exists(model):
                print(f"{name} missing")
                continue
            plan = capture.Plan(name)
            if tool:
                out = render_with_library(tool, model, xt, tmp)
                tone = render_with_library(tool, model, sine, tmp)
            else:
                out = render_with_numpy(model, xt)
                tone = render_with_numpy(model, sine)
            esr[name] = capture.esr(plan.render(xt), out)
            thd[name] = refamp.thd_percent(tone)
            rms[name] = capture.rms_db(out) + plan.trim_db
            print(f"{name} esr={esr[name]:.4f} thd={thd[name]:.2f}% rms={rms[name]:.2f} dBFS", flush=True)

    problems = []
    if len(esr) != len(names):
        problems.append(f"{len(names) - len(esr)} captures missing")
    if esr:
        worst = max(esr, key=esr.get)
        mean = float(np.mean(list(esr.values())))
        spread = max(rms.values()) - min(rms.values())
        if esr[worst] > ESR_MAX:
            problems.append(f"{worst} esr {esr[worst]:.4f} above {ESR_MAX}")
        if mean > ESR_MEAN_MAX:
            problems.append(f"mean esr {mean:.4f} above {ESR_MEAN_MAX}")
        if spread > LOUDNESS_RANGE_DB:
            problems.append(f"trimmed levels spread over {spread:.2f} dB")
        if len(thd) == 36:
            problems += check_order(thd)
        print(f"summary: {len(esr)} captures, esr mean={mean:.4f} max={esr[worst]:.4f} ({worst}), "
              f"thd {min(thd.values()):.2f}%..{max(thd.values()):.2f}% order "
              f"{'ok' if len(thd) == 36 and not check_order(thd) else 'FAILED'}, "
              f"rms {min(rms.values()):.2f}..{max(rms.values()):.2f} dBFS (range {spread:.2f} dB), "
              f"{'PASS' if not problems else 'FAIL'}")
    for p in problems:
        print("  " + p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
