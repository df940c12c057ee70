"""Synthetic guitar-like audio for training and checking the captures.

Plucked strings (a Karplus-Strong loop fed by a filtered noise burst, through a pickup
resonance), strummed chords across the neck, palm-muted chugs, sine sweeps, steady sines and
slow crescendos, at DI levels from very soft to hot. A seed fixes everything.
"""

import math

import numpy as np
from scipy import signal

RATE = 48000

_CHORDS = ((0, 7, 12, 16, 19, 24), (0, 7, 12, 15, 19, 24), (0, 7, 12), (0, 5, 10, 15, 19),
           (0, 4, 7, 12, 16), (0, 7, 10, 16, 19), (0, 3, 7, 10, 15))


def _db(v):
    return 10 ** (v / 20)


def _pluck(rng, midi, seconds, muted=False):
    f = 440.0 * 2 ** ((midi - 69) / 12)
    period = RATE / f
    p = max(int(period), 2)
    n = int(seconds * RATE)
    burst = rng.standard_normal(p)
    # Pick position and attack brightness: a softer pick darkens the burst.
    cut = rng.uniform(1500.0, 9000.0) if not muted else rng.uniform(600.0, 2000.0)
    b, a = signal.butter(1, min(cut, 0.45 * RATE), fs=RATE)
    burst = signal.lfilter(b, a, burst)
    exc = np.zeros(n)
    exc[:p] = burst
    # Loop gain per period sets the decay time (seconds to -60 dB).
    t60 = rng.uniform(0.2, 0.45) if muted else rng.uniform(1.5, 5.0) * (110.0 / f) ** 0.35
    rho = 10 ** (-3.0 / (t60 * f))
    frac = period - p
    den = np.zeros(p + 2)
    den[0] = 1.0
    # (1-frac, frac) split between the two taps keeps the pitch between whole-sample periods.
    den[p] = -rho * (1.0 - frac)
    den[p + 1] = -rho * frac
    y = signal.lfilter([1.0], den, exc)
    return y


def _pickup(x):
    # Magnetic pickup into a cable: a resonant low-pass around 4 to 5 kHz.
    w = 2 * math.pi * 4500.0 / RATE
    q = 1.4
    al = math.sin(w) / (2 * q)
    b = np.array([(1 - math.cos(w)) / 2, 1 - math.cos(w), (1 - math.cos(w)) / 2])
    a = np.array([1 + al, -2 * math.cos(w), 1 - al])
    return signal.lfilter(b / a[0], a / a[0], x)


def _place(buf, pos, y, peak_db):
    m = np.max(np.abs(y))
    if m <= 0:
        return
    y = y * (_db(peak_db) / m)
    end = min(len(buf), pos + len(y))
    buf[pos:end] += y[: end - pos]


def _note(rng):
    midi = int(rng.integers(40, 89))
    dur = rng.uniform(0.4, 2.5)
    return _pickup(_pluck(rng, midi, dur)), rng.uniform(-34.0, -3.0)


def _chord(rng):
    root = int(rng.integers(40, 60))
    shape = _CHORDS[int(rng.integers(len(_CHORDS)))]
    dur = rng.uniform(0.8, 3.0)
    n = int(dur * RATE)
    y = np.zeros(n)
    spread = rng.uniform(0.004, 0.04)
    direction = 1 if rng.random() < 0.7 else -1
    order = list(shape) if direction > 0 else list(shape)[::-1]
    for i, iv in enumerate(order):
        s = _pluck(rng, root + iv, dur)
        off = int(i * spread * RATE)
        y[off:] += s[: n - off] * rng.uniform(0.6, 1.0)
    return _pickup(y), rng.uniform(-28.0, -2.0)


def _chugs(rng):
    root = int(rng.integers(40, 52))
    power = rng.random() < 0.6
    beat = 60.0 / rng.uniform(90.0, 200.0) / 2
    count = int(rng.integers(4, 17))
    n = int((count * beat + 0.5) * RATE)
    y = np.zeros(n)
    level = rng.uniform(0.5, 1.0)
    for i in range(count):
        notes = (root, root + 7, root + 12) if power else (root,)
        hit = np.zeros(int(0.5 * RATE))
        for m in notes:
            hit += _pluck(rng, m, 0.5, muted=True)
        off = int(i * beat * RATE)
        seg = hit * level * rng.uniform(0.7, 1.0)
        end = min(n, off + len(seg))
        y[off:end] += seg[: end - off]
    return _pickup(y), rng.uniform(-24.0, -3.0)


def _sweep(rng):
    dur = rng.uniform(1.0, 3.0)
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    f0, f1 = rng.uniform(40.0, 120.0), rng.uniform(3000.0, 12000.0)
    k = math.log(f1 / f0) / dur
    ph = 2 * math.pi * f0 * (np.exp(k * t) - 1) / k
    fade = np.minimum(1.0, np.minimum(t, dur - t) / 0.01)
    return np.sin(ph) * fade, rng.uniform(-36.0, -3.0)


def _tone(rng, freq=None, level=None):
    dur = rng.uniform(0.4, 1.2)
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    f = freq if freq is not None else math.exp(rng.uniform(math.log(70.0), math.log(1500.0)))
    fade = np.minimum(1.0, np.minimum(t, dur - t) / 0.01)
    lv = level if level is not None else rng.uniform(-36.0, -3.0)
    return np.sin(2 * math.pi * f * t) * fade, lv


def _crescendo(rng):
    y, _ = _chord(rng) if rng.random() < 0.5 else _note(rng)
    reps = int(rng.integers(4, 9))
    lo, hi = rng.uniform(-44.0, -30.0), rng.uniform(-8.0, -2.0)
    out = []
    for i in range(reps):
        lv = lo + (hi - lo) * i / (reps - 1)
        out.append(y[: int(0.35 * RATE)] / np.max(np.abs(y)) * _db(lv))
    return np.concatenate(out), None


TONE_SECONDS = 0.5
TONE_FADE = 0.005


def tone_bank(count, seed, low=300.0, high=8000.0, levels=(-36.0, -3.0)):
    """`count` steady sines back to back, each TONE_SECONDS long with short fades, at log-uniform
    frequencies from `low` to `high` and uniform levels in dBFS: the tonal training signals whose
    harmonics reach past 24 kHz. Returns the audio and the frequency of each tone."""
    rng = np.random.default_rng(seed)
    n = int(TONE_SECONDS * RATE)
    t = np.arange(n) / RATE
    fade = np.minimum(1.0, np.minimum(t, TONE_SECONDS - t) / TONE_FADE)
    freqs = np.exp(rng.uniform(math.log(low), math.log(high), size=count))
    levels = rng.uniform(levels[0], levels[1], size=count)
    out = np.concatenate([_db(lv) * np.sin(2 * math.pi * f * t + rng.uniform(0, 2 * math.pi)) * fade
                          for f, lv in zip(freqs, levels)])
    return out, freqs


def render(seconds, seed, sines=False):
    """About `seconds` of audio, float64, peaks at most about -2 dBFS. With `sines`, it starts
    with 12.5 s of steady sines over the range of levels (for training)."""
    rng = np.random.default_rng(seed)
    total = int(seconds * RATE)
    buf = np.zeros(total + 4 * RATE)
    pos = int(0.05 * RATE)
    kinds = (_note, _chord, _chugs, _sweep, _tone, _crescendo)
    weights = np.array((0.24, 0.24, 0.18, 0.1, 0.14, 0.1))
    weights /= weights.sum()
    # Steady sines around the guitar's middle register over the whole range of levels: their
    # harmonics are what distortion measurements look at, so the captures must get them right.
    for lv in np.arange(-30.0, -2.0, 3.0) if sines else ():
        for f in (110.0, 165.0, 220.0, 330.0, 440.0):
            y, _ = _tone(rng, f, lv)
            _place(buf, pos, y[: int(0.25 * RATE)], lv)
            pos += int(0.25 * RATE)
    y, lv = _tone(rng, 220.0, -12.0)
    _place(buf, pos, y, lv)
    pos += len(y) + int(0.05 * RATE)
    while pos < total:
        kind = kinds[int(rng.choice(len(kinds), p=weights))]
        y, lv = kind(rng)
        if lv is None:
            end = min(len(buf), pos + len(y))
            buf[pos:end] += y[: end - pos]
        else:
            _place(buf, pos, y, lv)
        # Let notes ring into the next event now and then, like real playing.
        overlap = rng.uniform(0.0, 0.6) if rng.random() < 0.4 else 0.0
        pos += int(max(0.15, len(y) / RATE - overlap) * RATE) + int(rng.uniform(0.0, 0.2) * RATE)
    out = buf[:total]
    peak = np.max(np.abs(out))
    if peak > _db(-2.0):
        out *= _db(-2.0) / peak
    return out
