#!/usr/bin/python3
"""Generates the three built-in cabinet impulse responses CAB1.wav, CAB2.wav and CAB3.wav.

Each response comes from a small model of a guitar cabinet and two microphones: the speaker's
low-frequency resonance in its box, the cone's midrange and its peaks in the 2 to 4 kHz region,
cone break-up and the steep fall above about 5 kHz, reflections, and a little seeded unevenness
so it sounds like a real speaker rather than an equaliser. The magnitude is turned into a
minimum-phase response (all energy at the start, as a close-miked speaker), faded out at the end
of its fixed length and levelled on the processor's response level measure so that, after the
output trims the processor applies to each built-in response, a cabinet sounds about as loud as
the amplifier without one.

    /usr/bin/python3 tools/cabinets/make_cabinets.py            # writes assets/data/CAB*.wav
    /usr/bin/python3 tools/cabinets/make_cabinets.py --out DIR  # writes into DIR
    /usr/bin/python3 tools/cabinets/make_cabinets.py --check DIR
        # regenerates in memory and exits 0 when DIR holds identical files, 1 when not,
        # 77 when numpy is missing (so a test can skip)

Output: RIFF WAVE, PCM, 2 channels, 48 kHz, 24-bit, a 52-byte "JUNK" chunk before "fmt ".
Everything is seeded; the files are byte-identical on every run.
"""

import argparse
import os
import struct
import sys

try:
    import numpy as np
except ImportError:  # pragma: no cover
    np = None

FS = 48000
FFT_SIZE = 1 << 16


# ---------------------------------------------------------------------------------------------
# Analog prototype sections, evaluated as complex responses at s = j 2 pi f.

def _s(freqs):
    return 1j * 2.0 * np.pi * freqs


def high_pass2(freqs, f0, q):
    s, w = _s(freqs), 2.0 * np.pi * f0
    return s * s / (s * s + s * w / q + w * w)


def high_pass1(freqs, f0):
    s, w = _s(freqs), 2.0 * np.pi * f0
    return s / (s + w)


def low_pass2(freqs, f0, q):
    s, w = _s(freqs), 2.0 * np.pi * f0
    return w * w / (s * s + s * w / q + w * w)


def butterworth_low_pass4(freqs, f0):
    return low_pass2(freqs, f0, 0.5411961) * low_pass2(freqs, f0, 1.3065630)


def peak(freqs, f0, gain_db, q):
    s, w = _s(freqs), 2.0 * np.pi * f0
    a = 10.0 ** (gain_db / 40.0)
    return (s * s + s * (a * w / q) + w * w) / (s * s + s * (w / (a * q)) + w * w)


def low_shelf(freqs, f0, gain_db):
    # First-order shelf: gain_db below f0, 0 dB above.
    s, w = _s(freqs), 2.0 * np.pi * f0
    g = 10.0 ** (gain_db / 20.0)
    return (s + w * g) / (s + w)


def reflection(freqs, strength, delay_ms):
    # A second, weaker arrival: floor, back wall or the open back's rear wave.
    return 1.0 + strength * np.exp(-_s(freqs) * delay_ms * 1e-3)


# ---------------------------------------------------------------------------------------------
# The three cabinets. Each microphone scales the cone peaks ("presence"), moves the top-end
# fall ("treble"), adds proximity bass and its own reflections.

CABINETS = [
    {
        "file": "CAB1.wav",  # closed-back 4x12: tight, deep thump, scooped mids, pronounced upper mids
        "level_db": 12.4,
        "frames": 3361,
        "seed": 4121,
        "sub": (45.0, 0.70),
        "resonance": (95.0, 1.35),
        "extra_high_pass": None,
        "body": [(180.0, 1.8, 0.8), (560.0, -2.8, 1.1), (1200.0, -2.0, 2.0)],
        "box_modes": [(245.0, 2.5, 7.0), (490.0, 2.0, 8.0), (820.0, 1.5, 9.0)],
        "cone": [(2500.0, 8.0, 2.0), (3600.0, 6.0, 3.0)],
        "breakup": [(5300.0, -6.0, 4.0), (7200.0, -9.0, 3.0)],
        "top": (5200.0, 8000.0),
        "mics": [
            {"presence": 1.0, "treble": 1.0, "proximity": 2.5, "reflections": [(0.12, 0.7), (0.05, 2.9)]},
            {"presence": 0.55, "treble": 0.78, "proximity": 0.8,
             "reflections": [(0.22, 1.3), (0.11, 3.1), (0.06, 5.6)],
             "extra": [(1000.0, 1.2, 1.2)]},
        ],
    },
    {
        "file": "CAB2.wav",  # open-back 2x12: looser lows, chimey mids, airy with the rear wave
        "level_db": 13.4,
        "frames": 3361,
        "seed": 7212,
        "sub": (50.0, 0.70),
        "resonance": (92.0, 1.40),
        "extra_high_pass": 55.0,
        "body": [(260.0, 1.0, 1.0), (800.0, 1.2, 1.2), (1800.0, 2.0, 1.5)],
        "box_modes": [(300.0, 1.5, 6.0), (700.0, 1.2, 8.0)],
        "cone": [(3000.0, 8.0, 2.2), (4200.0, 4.0, 3.0)],
        "breakup": [(6000.0, -7.0, 4.0), (8200.0, -6.0, 3.0)],
        "top": (5800.0, 9000.0),
        "mics": [
            {"presence": 1.0, "treble": 1.0, "proximity": 1.5, "reflections": [(0.18, 1.4), (0.08, 3.7)]},
            {"presence": 0.65, "treble": 0.82, "proximity": 0.3,
             "reflections": [(0.32, 2.2), (0.15, 4.3), (0.08, 7.9)],
             "extra": [(650.0, 1.0, 1.0)]},
        ],
    },
    {
        "file": "CAB3.wav",  # small 1x12 combo: boxy low mids, focused midrange, early top-end fall
        "level_db": 14.4,
        "frames": 1536,
        "seed": 1312,
        "sub": (60.0, 0.70),
        "resonance": (100.0, 1.50),
        "extra_high_pass": None,
        "body": [(450.0, 3.0, 1.5), (1200.0, 1.5, 2.0)],
        "box_modes": [(380.0, 3.0, 6.0), (760.0, 2.0, 8.0), (1150.0, 1.0, 10.0)],
        "cone": [(2200.0, 7.0, 2.0), (3300.0, 6.0, 3.0)],
        "breakup": [(4600.0, -5.0, 4.0), (6500.0, -7.0, 3.0)],
        "top": (4800.0, 7000.0),
        "mics": [
            {"presence": 1.0, "treble": 1.0, "proximity": 2.0, "reflections": [(0.15, 0.9), (0.06, 2.4)]},
            {"presence": 0.8, "treble": 0.85, "proximity": 0.5,
             "reflections": [(0.25, 1.6), (0.12, 3.3), (0.06, 5.1)],
             "extra": [(900.0, 1.5, 1.3)]},
        ],
    },
]


def magnitude(cab, mic, rng, freqs):
    h = high_pass2(freqs, *cab["sub"]) * high_pass2(freqs, *cab["resonance"])
    if cab["extra_high_pass"]:
        h *= high_pass1(freqs, cab["extra_high_pass"])
    h *= low_shelf(freqs, 160.0, mic["proximity"])
    # Standing waves inside the box ring for a few milliseconds.
    for f0, g, q in cab["body"] + cab["box_modes"] + mic.get("extra", []):
        h *= peak(freqs, f0, g, q)
    for f0, g, q in cab["cone"]:
        h *= peak(freqs, f0, g * mic["presence"], q)
    for f0, g, q in cab["breakup"]:
        h *= peak(freqs, f0 * mic["treble"], g, q)
    lp4, lp2 = cab["top"]
    h *= butterworth_low_pass4(freqs, lp4 * mic["treble"]) * low_pass2(freqs, lp2 * mic["treble"], 0.7)
    for strength, delay_ms in mic["reflections"]:
        h *= reflection(freqs, strength, delay_ms)
    # The unevenness of a real cone and box: a few small, narrow bumps and dips.
    for _ in range(10):
        f0 = float(np.exp(rng.uniform(np.log(300.0), np.log(7000.0))))
        g = float(np.clip(rng.normal(0.0, 1.2), -2.5, 2.5))
        q = float(rng.uniform(2.0, 6.0))
        h *= peak(freqs, f0, g, q)
    return np.abs(h)


def minimum_phase(mag):
    """Minimum-phase impulse response for a magnitude on the full FFT grid (real cepstrum)."""
    log_mag = np.log(np.maximum(mag, 1e-7))
    cepstrum = np.fft.ifft(log_mag).real
    n = len(cepstrum)
    folded = np.zeros(n)
    folded[0] = cepstrum[0]
    folded[1:n // 2] = 2.0 * cepstrum[1:n // 2]
    folded[n // 2] = cepstrum[n // 2]
    return np.fft.ifft(np.exp(np.fft.fft(folded))).real


def response_level_db(channel):
    """The processor's level measure of a response: mean power at 24 points from 100 Hz to 5 kHz."""
    k = np.arange(len(channel))
    total = 0.0
    for j in range(24):
        f = 100.0 * 50.0 ** (j / 23.0)
        re = np.sum(channel * np.cos(2.0 * np.pi * f * k / FS))
        im = -np.sum(channel * np.sin(2.0 * np.pi * f * k / FS))
        total += re * re + im * im
    return 10.0 * np.log10(total / 24.0)


def render(cab):
    rng = np.random.default_rng(cab["seed"])
    grid = np.fft.fftfreq(FFT_SIZE, 1.0 / FS)
    freqs = np.abs(grid)
    freqs[0] = 1e-3  # the model is zero at DC; keep the logarithm finite
    frames = cab["frames"]
    # The last fifth of the response fades out with a half cosine, so the cut is silent.
    fade_length = frames // 5
    window = np.ones(frames)
    window[frames - fade_length:] = 0.5 * (1.0 + np.cos(np.pi * np.arange(1, fade_length + 1) / fade_length))
    channels = []
    for mic in cab["mics"]:
        h = minimum_phase(magnitude(cab, mic, rng, freqs))[:frames] * window
        h *= 10.0 ** ((cab["level_db"] - response_level_db(h)) / 20.0)
        channels.append(h)
    out = np.stack(channels, axis=1)
    peak_value = np.max(np.abs(out))
    if peak_value >= 0.99:
        raise RuntimeError("%s would clip (peak %.3f)" % (cab["file"], peak_value))
    return out


def wav_bytes(samples):
    frames, channels = samples.shape
    ints = np.clip(np.round(samples * 8388607.0), -8388608, 8388607).astype(np.int64)
    data = bytearray()
    for value in ints.reshape(-1):
        data += struct.pack("<i", int(value))[:3]
    junk = b"JUNK" + struct.pack("<I", 52) + bytes(52)
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, FS, FS * channels * 3, channels * 3, 24)
    body = b"WAVE" + junk + fmt + b"data" + struct.pack("<I", len(data)) + bytes(data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.normpath(os.path.join(here, "..", "..", "assets", "data")))
    parser.add_argument("--check", metavar="DIR")
    args = parser.parse_args()
    if np is None:
        print("numpy is not available", file=sys.stderr)
        return 77
    differing = []
    for cab in CABINETS:
        data = wav_bytes(render(cab))
        if args.check:
            path = os.path.join(args.check, cab["file"])
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                differing.append(path)
        else:
            os.makedirs(args.out, exist_ok=True)
            with open(os.path.join(args.out, cab["file"]), "wb") as f:
                f.write(data)
    if differing:
        print("differ from their generator: " + ", ".join(differing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
