#!/usr/bin/python3
"""Measures the committed captures against the reference amplifier they were trained on.

    /usr/bin/python3 tools/captures/quality.py [--nam-render PATH | --numpy] [--quick] [--jobs N]

Each capture is run by our NAM library (the nam-render tool) or, with --numpy, by the float64
reader of the training tools (numpy and scipy only, no torch), on held-out guitar audio, on a
220 Hz sine at -12 dBFS, on the alias tones (4007 Hz at -6 dBFS and 1 kHz at -18 dBFS) and on
band-limited noise. One line per capture:

    NAME esr=E thd=T% alias=A4007/A1000 dB delay=D rms=R dBFS

the error-to-signal ratio against the reference amplifier, the THD of the sine, the non-harmonic
energy of each alias tone relative to its fundamental, the delay of guitar-band noise (in 48 kHz
samples, after the processor's alignment delay), and the RMS of the guitar passage after the
processor's model level trim. Then a summary per family and for all. Exits non-zero when a goal
is missed:
- ESR at most 0.02 for each capture and 0.01 on average;
- alias at most -50 dB for both tones on the clean channel ("amp"), -40 dB on every other capture;
- THD rising from step 1 to 9 in every family, and higher with boost than without;
- every delay within half a sample of the one the processor counts (refamp.DELAY_SAMPLES);
- all trimmed levels within 6 dB.
--quick measures the ESR on the first 4 s of the held-out passage only (for CI); everything else
is the same.
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import capture  # noqa: E402
import refamp  # noqa: E402

ESR_MAX = 0.02
ESR_MEAN_MAX = 0.01
ALIAS_MAX_DB = {"amp": -50.0, "ampb": -40.0, "bamp": -40.0, "bampb": -40.0}
DELAY_TOLERANCE = 0.5
LOUDNESS_RANGE_DB = 6.0
QUICK_SECONDS = 4.0


def find_renderer(given):
    if given:
        return given
    for p in (os.path.join(ROOT, "build", "tools", "nam-render", "nam-render"),
              os.path.join(ROOT, "build", "nam-render")):
        if os.path.exists(p):
            return p
    sys.exit("nam-render not found: build it (cmake --build build --target nam-render), pass --nam-render "
             "or use --numpy")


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
    import namfile
    with open(model, encoding="utf-8") as f:
        return namfile.reference_forward(json.load(f), np.asarray(x, dtype=np.float32))


def delay_probe(n=24000, seed=19):
    """Guitar-band noise: white noise through two one-pole low-passes at 3 kHz, differentiated."""
    rng = np.random.default_rng(seed)
    a = math.exp(-2 * math.pi * 3000.0 / refamp.RATE)
    s = signal.lfilter([1 - a], [1, -a], rng.uniform(-1.0, 1.0, n))
    s = signal.lfilter([1 - a], [1, -a], s)
    return 2.0 * np.diff(np.concatenate([[0.0], s]))


def delay_samples(x, y, max_lag=64):
    """Where the cross-correlation of the output with the input peaks, to a fraction of a sample."""
    a, b = len(x) // 4, len(x) - max_lag - 1
    c = np.array([np.dot(x[a:b], y[a + lag:b + lag]) for lag in range(max_lag + 1)])
    k = int(np.argmax(c))
    if 0 < k < max_lag:
        left, mid, right = c[k - 1], c[k], c[k + 1]
        curve = left - 2 * mid + right
        if curve < 0:
            return k + 0.5 * (left - right) / curve
    return float(k)


def measure(job):
    """All figures of one capture (runs in a worker process)."""
    name, model, tool, quick = job
    xt = capture.signal_for("test")
    if quick:
        xt = xt[:int(QUICK_SECONDS * refamp.RATE)]
    xt = xt.astype(np.float32).astype(np.float64)
    sine = refamp.thd_test_signal().astype(np.float32).astype(np.float64)
    tones = [(f, refamp.alias_test_signal(f, lv).astype(np.float32).astype(np.float64)) for f, lv in refamp.ALIAS_TONES]
    probe = delay_probe().astype(np.float32).astype(np.float64)
    plan = capture.Plan(name)
    with tempfile.TemporaryDirectory() as tmp:
        def run(x):
            return render_with_library(tool, model, x, tmp) if tool else render_with_numpy(model, x)
        out = run(xt)
        thd = refamp.thd_percent(run(sine))
        alias = [refamp.alias_db(run(x), f) for f, x in tones]
        # The processor holds back the captures that do not carry their aligning sample themselves.
        delay = delay_samples(probe, run(probe)) + (1 - plan.latency)
    return {"name": name, "esr": capture.esr(plan.render(xt), out), "thd": thd, "alias": alias,
            "delay": delay, "rms": capture.rms_db(out) + plan.trim_db}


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


def summary(label, results):
    esr = [r["esr"] for r in results]
    thd = [r["thd"] for r in results]
    alias = [max(r["alias"]) for r in results]
    return (f"{label}: {len(results)} captures, esr mean={np.mean(esr):.4f} max={max(esr):.4f}, "
            f"alias worst={max(alias):.1f} dB, thd {min(thd):.2f}%..{max(thd):.2f}%")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nam-render")
    ap.add_argument("--data", default=os.path.join(ROOT, "assets", "data"))
    ap.add_argument("--numpy", action="store_true",
                    help="use the float64 reader of the training tools instead of the library")
    ap.add_argument("--quick", action="store_true", help=f"ESR on the first {QUICK_SECONDS:g} s of the held-out audio")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--only", nargs="*")
    a = ap.parse_args()
    if a.numpy:
        # This form runs where torch is not installed (CI): any use of it fails here as well.
        sys.modules["torch"] = None
    tool = None if a.numpy else find_renderer(a.nam_render)
    names = a.only or refamp.capture_names()

    missing = [n for n in names if not os.path.exists(os.path.join(a.data, f"{n}.nam"))]
    for n in missing:
        print(f"{n} missing")
    jobs = [(n, os.path.join(a.data, f"{n}.nam"), tool, a.quick) for n in names if n not in missing]
    if a.jobs > 1:
        import multiprocessing
        with multiprocessing.Pool(a.jobs) as pool:
            results = pool.map(measure, jobs)
    else:
        results = list(map(measure, jobs))

    problems = [f"{n} missing" for n in missing]
    for r in results:
        name = r["name"]
        print(f"{name} esr={r['esr']:.4f} thd={r['thd']:.2f}% alias={r['alias'][0]:.1f}/{r['alias'][1]:.1f} dB "
              f"delay={r['delay']:.2f} rms={r['rms']:.2f} dBFS")
        goal = ALIAS_MAX_DB[refamp.family_of(name)]
        if r["esr"] > ESR_MAX:
            problems.append(f"{name} esr {r['esr']:.4f} above {ESR_MAX}")
        for (f, lv), v in zip(refamp.ALIAS_TONES, r["alias"]):
            if v > goal:
                problems.append(f"{name} alias {v:.1f} dB for {f:g} Hz at {lv:g} dBFS above {goal:g} dB")
        if abs(r["delay"] - refamp.DELAY_SAMPLES) > DELAY_TOLERANCE:
            problems.append(f"{name} delay {r['delay']:.2f} samples, not {refamp.DELAY_SAMPLES}")

    if results:
        for fam in refamp.FAMILIES:
            part = [r for r in results if refamp.family_of(r["name"]) == fam]
            if part:
                print(summary(fam, part))
        mean = float(np.mean([r["esr"] for r in results]))
        rms = [r["rms"] for r in results]
        spread = max(rms) - min(rms)
        if mean > ESR_MEAN_MAX:
            problems.append(f"mean esr {mean:.4f} above {ESR_MEAN_MAX}")
        if spread > LOUDNESS_RANGE_DB:
            problems.append(f"trimmed levels spread over {spread:.2f} dB")
        order = check_order({r["name"]: r["thd"] for r in results}) if len(results) == 36 else ["not all 36 measured"]
        if len(results) == 36:
            problems += order
        print(summary("all", results) + f", thd order {'ok' if not order else 'FAILED'}, "
              f"rms {min(rms):.2f}..{max(rms):.2f} dBFS (range {spread:.2f} dB), "
              f"{'PASS' if not problems else 'FAIL'}")
    for p in problems:
        print("  " + p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
