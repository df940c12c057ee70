"""Reference amplifier the 36 captures are trained on.

Two channels ("amp": clean to crunch over the nine steps, "bamp": a lead channel from crunch
to high gain) and a boost variant of each (a tighter, hotter front end). Everything runs at
48 kHz with causal IIR filters and memoryless saturators, so a causal network at the same rate
can learn it sample for sample. The drive of each capture is solved so that a 220 Hz sine at
-12 dBFS reaches a planned distortion, which makes the gain steps rise evenly; the output level
is solved so that, after the processor's model level trims, every capture plays a guitar at the
same loudness.
"""

import math

import numpy as np
from scipy import signal

RATE = 48000

FAMILIES = ("amp", "ampb", "bamp", "bampb")

# Planned THD (%) of a 220 Hz sine at -12 dBFS per family and step 1..9. Each step is a clear
# ratio above the last, and the boosted family sits about a step above the plain one, so the
# captures keep the order even with their small modelling error.
def planned_thd(family, step):
    s = (step - 1) / 8.0
    if family == "amp":
        return 1.5 * (14.0 ** s)
    if family == "ampb":
        return 2.1 * (14.0 ** s)
    if family == "bamp":
        return 15.0 + 15.0 * s
    if family == "bampb":
        return 19.0 + 14.5 * s
    raise ValueError(family)


def family_of(name):
    return name[:-2]


def step_of(name):
    return int(name[-2:])


def group_of(family):
    bank = family.startswith("bamp")
    boost = family.endswith("b") and family not in ("amp", "bamp")
    return int(bank) + 2 * int(boost)


# The processor delays some captures by one sample to line them up with their neighbours in the
# gain crossfade; every other capture carries that sample of latency itself, so all of them meet
# in phase after the mixer.
_ALIGN = {0: (0, 0, 0, 0, 0, 0, 0, 0, 0),
          1: (0, 0, 0, 0, 1, 1, 1, 1, 1),
          2: (0, 0, 0, 0, 0, 0, 0, 0, 0),
          3: (0, 0, 1, 1, 1, 1, 1, 1, 1)}


def own_latency(name):
    return 1 - _ALIGN[group_of(family_of(name))][step_of(name) - 1]


def capture_names():
    return [f"{f}{s:02d}" for f in FAMILIES for s in range(1, 10)]


# --- filter design (RBJ biquads and first-order sections) -----------------------------------

def _peak(f, q, db):
    a = 10 ** (db / 40)
    w = 2 * math.pi * f / RATE
    al = math.sin(w) / (2 * q)
    b = [1 + al * a, -2 * math.cos(w), 1 - al * a]
    den = [1 + al / a, -2 * math.cos(w), 1 - al / a]
    return np.array(b) / den[0], np.array(den) / den[0]


def _shelf(f, db, high):
    a = 10 ** (db / 40)
    w = 2 * math.pi * f / RATE
    al = math.sin(w) / 2 * math.sqrt(2)  # slope 1
    c = math.cos(w)
    sa = 2 * math.sqrt(a) * al
    if high:
        b = [a * ((a + 1) + (a - 1) * c + sa), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - sa)]
        den = [(a + 1) - (a - 1) * c + sa, 2 * ((a - 1) - (a + 1) * c), (a + 1) - (a - 1) * c - sa]
    else:
        b = [a * ((a + 1) - (a - 1) * c + sa), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - sa)]
        den = [(a + 1) + (a - 1) * c + sa, -2 * ((a - 1) + (a + 1) * c), (a + 1) + (a - 1) * c - sa]
    return np.array(b) / den[0], np.array(den) / den[0]


def _hp1(f):
    return signal.butter(1, f, "highpass", fs=RATE)


def _lp1(f):
    return signal.butter(1, f, "lowpass", fs=RATE)


def _lp2(f):
    return signal.butter(2, f, "lowpass", fs=RATE)


def _apply(sections, x):
    for b, a in sections:
        x = signal.lfilter(b, a, x)
    return x


class Voice:
    """The fixed circuit of one family; `drive` and `level` are set per capture."""

    def __init__(self, family):
        self.family = family
        lead = family.startswith("bamp")
        boost = family in ("ampb", "bampb")
        self.lead = lead
        pre = [_hp1(20.0)]
        if boost:
            # Overdrive-style front end: bass held back, a mid push, more level.
            pre += [_shelf(300.0, -8.0, False), _peak(800.0, 0.8, 4.0)]
        if lead:
            pre += [_shelf(1500.0, 4.0, True)]
        else:
            pre += [_shelf(2000.0, 2.0, True)]
        self.pre = pre
        if lead:
            self.inter1 = [_hp1(130.0), _lp1(9000.0)]
            self.inter2 = [_hp1(90.0), _lp1(7000.0)]
            self.tone = [_peak(650.0, 0.8, -5.0), _peak(3500.0, 1.0, 3.0)]
            self.out = [_lp2(8000.0)]
            self.bias1, self.bias2 = 0.35, -0.2
        else:
            self.inter1 = [_hp1(60.0), _lp1(12000.0)]
            self.inter2 = None
            self.tone = [_peak(500.0, 0.7, -2.0), _shelf(3000.0, 1.0, True)]
            self.out = [_lp2(9500.0)]
            self.bias1, self.bias2 = 0.25, 0.0

    def render(self, x, drive, level):
        y = _apply(self.pre, np.asarray(x, dtype=np.float64))
        y = np.tanh(drive * y + self.bias1) - math.tanh(self.bias1)
        y = _apply(self.inter1, y)
        if self.lead:
            y = np.tanh(4.0 * y + self.bias2) - math.tanh(self.bias2)
            y = _apply(self.inter2, y)
        y = _apply(self.tone, y)
        # Power stage: gentle symmetric compression of what the preamp delivers.
        y = np.tanh(0.7 * y) / 0.7
        y = _apply(self.out, y)
        return level * y


def sine(freq, dbfs, seconds):
    n = int(round(seconds * RATE))
    t = np.arange(n) / RATE
    return (10 ** (dbfs / 20)) * np.sin(2 * math.pi * freq * t)


def thd_percent(y, freq=220.0):
    """THD of the last second of a steady sine response (exactly 220 periods at 48 kHz)."""
    seg = np.asarray(y[-RATE:], dtype=np.float64)
    spec = np.abs(np.fft.rfft(seg))
    k0 = int(round(freq))  # bins are 1 Hz wide
    fund = spec[k0]
    harm = spec[2 * k0::k0]
    return 100.0 * math.sqrt(float(np.sum(harm ** 2))) / fund


def thd_test_signal():
    # 0.5 s of settling, then the measured second.
    return sine(220.0, -12.0, 1.5)


def solve_drive(voice, target):
    x = thd_test_signal()
    lo, hi = math.log(0.05), math.log(400.0)
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        if thd_percent(voice.render(x, math.exp(mid), 1.0)) < target:
            lo = mid
        else:
            hi = mid
    return math.exp(0.5 * (lo + hi))
