"""Reference amplifier the 36 captures are trained on.

Two channels ("amp": clean to crunch over the nine steps, "bamp": a lead channel from crunch
to high gain) and a boost variant of each (a tighter, hotter front end). The circuit is causal
IIR filters around memoryless saturators, so a causal network at 48 kHz can learn it sample for
sample. Like a real amplifier recorded through a converter, its 48 kHz output holds no
aliasing: the whole circuit runs at 16 times the rate, between a steep elliptic low-pass that
removes the images of the input before the saturators and the same low-pass that removes every
harmonic above the audio band before the output is decimated. (Run at 48 kHz, the saturators'
harmonics above 24 kHz fold back between the harmonics: a 4007 Hz tone through the high-gain
steps came out with non-harmonic energy at -18 to -30 dB, and networks trained on it learned
that.) The two filters delay the output by about six samples at 48 kHz, which the captures carry;
each family is held back a little more, so that with the sample of alignment every capture carries
or is given by the processor (see own_latency), guitar audio through any capture comes out
DELAY_SAMPLES late and the processor reports one latency whatever bank is chosen.

The drive of each capture is solved so that a 220 Hz sine at -12 dBFS reaches a planned
distortion, which makes the gain steps rise evenly; the output level is solved so that, after
the processor's model level trims, every capture plays a guitar at the same loudness.
"""

import math

import numpy as np
from scipy import signal

RATE = 48000
OVERSAMPLING = 16
INNER_RATE = RATE * OVERSAMPLING

# Anti-imaging and anti-aliasing low-pass at the inner rate: flat to 20 kHz (0.01 dB ripple),
# 56 dB down at 24 kHz and 120 dB from 26 kHz on. What still folds lands above 20 kHz, far
# below the harmonics after the amplifier's own output roll-off.
_BAND_LIMIT = signal.ellip(12, 0.01, 120.0, 20000.0, "lowpass", fs=INNER_RATE, output="sos")

FAMILIES = ("amp", "ampb", "bamp", "bampb")

# The delay of every capture after the processor's alignment, in 48 kHz samples, where the
# cross-correlation of band-limited noise (white noise through two one-pole low-passes at 3 kHz,
# differentiated) with the output peaks; and the padding, in samples at the inner rate, that brings
# each family there (the lead channel's extra low-passes already delay it by about one sample more).
DELAY_SAMPLES = 10
_FAMILY_PADDING = {"amp": 20, "ampb": 19, "bamp": 3, "bampb": 3}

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
    w = 2 * math.pi * f / INNER_RATE
    al = math.sin(w) / (2 * q)
    b = [1 + al * a, -2 * math.cos(w), 1 - al * a]
    den = [1 + al / a, -2 * math.cos(w), 1 - al / a]
    return np.array(b) / den[0], np.array(den) / den[0]


def _shelf(f, db, high):
    a = 10 ** (db / 40)
    w = 2 * math.pi * f / INNER_RATE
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
    return signal.butter(1, f, "highpass", fs=INNER_RATE)


def _lp1(f):
    return signal.butter(1, f, "lowpass", fs=INNER_RATE)


def _lp2(f):
    return signal.butter(2, f, "lowpass", fs=INNER_RATE)


def _apply(sections, x):
    for b, a in sections:
        x = signal.lfilter(b, a, x)
    return x


def upsample(x):
    """48 kHz to the inner rate: zeros between the samples, then the low-pass (gain restored)."""
    x = np.asarray(x, dtype=np.float64)
    u = np.zeros(len(x) * OVERSAMPLING)
    u[::OVERSAMPLING] = x * OVERSAMPLING
    return signal.sosfilt(_BAND_LIMIT, u)


def downsample(u):
    """The inner rate back to 48 kHz, band-limited first so nothing folds."""
    return signal.sosfilt(_BAND_LIMIT, u)[::OVERSAMPLING]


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
        """The 48 kHz output for 48 kHz input x."""
        y = self.render_inner(upsample(x), drive)
        pad = _FAMILY_PADDING[self.family]
        y = np.concatenate([np.zeros(pad), y[:len(y) - pad]])
        return level * downsample(y)

    def render_inner(self, u, drive):
        """The circuit at the inner rate, at unit level."""
        y = _apply(self.pre, u)
        y = np.tanh(drive * y + self.bias1) - math.tanh(self.bias1)
        y = _apply(self.inter1, y)
        if self.lead:
            y = np.tanh(4.0 * y + self.bias2) - math.tanh(self.bias2)
            y = _apply(self.inter2, y)
        y = _apply(self.tone, y)
        # Power stage: gentle symmetric compression of what the preamp delivers.
        y = np.tanh(0.7 * y) / 0.7
        return _apply(self.out, y)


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


def alias_db(y, freq):
    """Non-harmonic energy of the last second of a steady sine response, in dB relative to the
    fundamental. With 1 Hz bins and a whole number of periods every harmonic, and everything a
    48 kHz nonlinearity folds back (at |k f - m 48000|), falls on a bin of its own, so no window
    is needed. DC and the bins below 20 Hz are left out."""
    seg = np.asarray(y[-RATE:], dtype=np.float64)
    power = np.abs(np.fft.rfft(seg)) ** 2
    k0 = int(round(freq))
    fund = power[k0]
    rest = np.ones(len(power), dtype=bool)
    rest[:20] = False
    rest[k0::k0] = False
    return 10.0 * math.log10(max(float(np.sum(power[rest])), 1e-30) / max(float(fund), 1e-30))


# The tones of the alias figure: (frequency, level dBFS). At 48 kHz every fold of 4007 Hz lands
# between its harmonics (its 11th folds to 3923 Hz); 1 kHz folds onto its own harmonics, so there
# the figure shows what else a capture adds (noise, limit cycles).
ALIAS_TONES = ((4007.0, -6.0), (1000.0, -18.0))


def alias_test_signal(freq, dbfs):
    return sine(freq, dbfs, 1.5)


def thd_test_signal():
    # 0.5 s of settling, then the measured second.
    return sine(220.0, -12.0, 1.5)


def solve_drive(voice, target):
    u = upsample(thd_test_signal())
    lo, hi = math.log(0.05), math.log(400.0)
    for _ in range(40):  # 9 decades / 2^40: far finer than the measurement
        mid = 0.5 * (lo + hi)
        if thd_percent(downsample(voice.render_inner(u, math.exp(mid)))) < target:
            lo = mid
        else:
            hi = mid
    return math.exp(0.5 * (lo + hi))
