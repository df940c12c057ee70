"""Plan, data and training of one capture, shared by the training command and the quality check."""

import hashlib
import json
import math
import os
import time

import numpy as np

import audio
import refamp
import trims

HERE = os.path.dirname(os.path.abspath(__file__))

TRAIN_SECONDS = 60.0
TEST_SECONDS = 10.0
TRAIN_SEED = 5101
TEST_SEED = 9202  # held out: never seen in training
LEVEL_SEED = 7303  # the guitar passage the loudness is set on
TONE_SEED = 6404  # the tonal training signals of the alias term
TONE_COUNT = 160
VALID_SEED = 8505  # a short passage that picks the best weights during training, not the held-out one
VALID_SECONDS = 3.0
# Loud high tones that pick the weights with the least aliasing; none is a tone the quality check uses.
VALID_TONES = ((1511.0, -6.0), (2203.0, -3.0), (2503.0, -6.0), (3301.0, -9.0), (3709.0, -6.0),
               (4409.0, -6.0), (5209.0, -6.0), (6101.0, -9.0))
# Among the weights checked, the ones with the least aliasing on those tones whose validation error
# is within this factor of the smallest seen, and whose THD (the quality check's 220 Hz sine, which
# the training audio holds too) is within THD_SLACK of the plan: with the alias term the near-clean
# steps' THD drifted up to three times the plan. (The high-gain captures read about 12 % below the
# plan across their families, which keeps their order.)
ESR_SLACK = 1.3
THD_SLACK = 0.15



TARGET_RMS_DB = -20.0  # loudness of every capture after the processor's model trim

# The solved drive and level of every capture, kept beside the tools: solving them renders the
# oversampled amplifier some forty times per capture. The key is a hash of everything the
# solution depends on, so a change to the amplifier, the audio or the trims solves them again.
PLANS_FILE = os.path.join(HERE, "plans.json")


_cache = {}


def signal_for(kind):
    if kind not in _cache:
        if kind == "train":
            _cache[kind] = audio.render(TRAIN_SECONDS, TRAIN_SEED, sines=True)
        elif kind == "test":
            _cache[kind] = audio.render(TEST_SECONDS, TEST_SEED)
        elif kind == "level":
            _cache[kind] = audio.render(TEST_SECONDS, LEVEL_SEED)
        elif kind == "tones":
            _cache[kind] = audio.tone_bank(TONE_COUNT, TONE_SEED, low=TONE_LOW_HZ, levels=TONE_LEVELS_DB)
        elif kind == "valid":
            _cache[kind] = audio.render(VALID_SECONDS, VALID_SEED)
        else:
            raise ValueError(kind)
    return _cache[kind]


def rms_db(y):
    return 10.0 * math.log10(max(float(np.mean(np.square(y))), 1e-30))


def plans_key():
    h = hashlib.sha256()
    for f in ("refamp.py", "audio.py", "trims.py"):
        with open(os.path.join(HERE, f), "rb") as src:
            h.update(src.read())
    h.update(repr((LEVEL_SEED, TEST_SECONDS, TARGET_RMS_DB)).encode())
    return h.hexdigest()


def _read_plans():
    try:
        with open(PLANS_FILE, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError):
        return {}
    return doc.get("plans", {}) if doc.get("key") == plans_key() else {}


def _solve_one(name):
    p = Plan(name, solve=True)
    return name, {"drive": p.drive, "level": p.level}


def solve_plans(names, jobs=1):
    """Solves and stores the plans of `names` that the file does not hold for this key."""
    plans = _read_plans()
    missing = [n for n in names if n not in plans]
    if not missing:
        return
    if jobs > 1:
        import multiprocessing
        with multiprocessing.Pool(jobs) as pool:
            plans.update(pool.map(_solve_one, missing))
    else:
        plans.update(map(_solve_one, missing))
    with open(PLANS_FILE, "w", encoding="utf-8", newline="\n") as f:
        json.dump({"key": plans_key(), "plans": {n: plans[n] for n in sorted(plans)}}, f, indent=1)
        f.write("\n")


class Plan:
    """The reference amplifier's settings for one capture: drive for the planned distortion,
    level for the common loudness after the trim, and the capture's own latency."""

    def __init__(self, name, solve=False):
        self.name = name
        self.family = refamp.family_of(name)
        self.step = refamp.step_of(name)
        self.group = refamp.group_of(self.family)
        self.voice = refamp.Voice(self.family)
        self.thd_target = refamp.planned_thd(self.family, self.step)
        self.latency = refamp.own_latency(name)
        self.trim_db = trims.model_trim_db(self.group, self.step)
        stored = None if solve else _read_plans().get(name)
        if stored:
            self.drive, self.level = stored["drive"], stored["level"]
        else:
            self.drive = refamp.solve_drive(self.voice, self.thd_target)
            raw = self.voice.render(signal_for("level"), self.drive, 1.0)
            self.level = 10 ** ((TARGET_RMS_DB - self.trim_db - rms_db(raw)) / 20)

    def render(self, x):
        y = self.voice.render(x, self.drive, self.level)
        if self.latency:
            y = np.concatenate([np.zeros(self.latency), y[:-self.latency]])
        return y


def esr(ref, out):
    ref = np.asarray(ref, dtype=np.float64)
    out = np.asarray(out, dtype=np.float64)
    return float(np.sum((ref - out) ** 2) / np.sum(ref ** 2))


# The alias term: on steady tones the error spectrum between the harmonics counts ALIAS_WEIGHT
# times. Without it a network reproduces the harmonics and lets its own tanh layers fold the
# rest back, since that energy is a tiny part of the plain error.
ALIAS_WINDOW = 8192
ALIAS_GUARD_BINS = 6  # each side of a harmonic, for the window's main lobe and the tone's fades
TONE_BATCH = 4
# Loud tones from 1 kHz up are where a network folds most: from lower or quieter tones on, the term
# mostly trained what was fine already (-40 dB on the training tones, -29 dB on a loud 4 kHz tone).
TONE_LOW_HZ = 1000.0
TONE_LEVELS_DB = (-24.0, -3.0)


def _tone_windows(freqs, rf):
    """Per tone: where its steady output window ends, and the mask of the bins between its
    harmonics (1 there, 0 on and around the harmonics and below 20 Hz)."""
    n = int(audio.TONE_SECONDS * audio.RATE)
    fade = int(audio.TONE_FADE * audio.RATE)
    bins = ALIAS_WINDOW // 2 + 1
    hz = np.arange(bins) * audio.RATE / ALIAS_WINDOW
    ends, masks = [], []
    for i, f in enumerate(freqs):
        end = (i + 1) * n - fade - 64
        assert end - ALIAS_WINDOW - (rf - 1) >= i * n + fade + 2048, "tone too short for the window"
        ends.append(end)
        k = np.maximum(np.round(hz / f), 1.0)
        off = np.abs(hz - k * f) > ALIAS_GUARD_BINS * audio.RATE / ALIAS_WINDOW
        masks.append((off & (hz >= 20.0)).astype(np.float32))
    return np.array(ends), np.stack(masks)


def _fresh_tones(plan, rng, rf, levels):
    """TONE_BATCH new steady tones (log-uniform from TONE_LOW_HZ to 8 kHz, uniform levels in dBFS)
    through the reference amplifier: the network's input windows, the amplifier's last
    ALIAS_WINDOW samples of each and the masks of the bins between their harmonics."""
    settle = 2048  # the amplifier's filters and the tone's start
    n = settle + rf - 1 + ALIAS_WINDOW
    t = np.arange(n) / audio.RATE
    hz = np.arange(ALIAS_WINDOW // 2 + 1) * audio.RATE / ALIAS_WINDOW
    xs, ys, masks = [], [], []
    for _ in range(TONE_BATCH):
        f = math.exp(rng.uniform(math.log(TONE_LOW_HZ), math.log(8000.0)))
        x = 10 ** (rng.uniform(*levels) / 20) * np.sin(2 * math.pi * f * t + rng.uniform(0, 2 * math.pi))
        xs.append(x[settle:].astype(np.float32))
        ys.append(plan.render(x)[-ALIAS_WINDOW:].astype(np.float32))
        k = np.maximum(np.round(hz / f), 1.0)
        off = np.abs(hz - k * f) > ALIAS_GUARD_BINS * audio.RATE / ALIAS_WINDOW
        masks.append((off & (hz >= 20.0)).astype(np.float32))
    return np.stack(xs), np.stack(ys), np.stack(masks)


def train(name, steps, threads, seed, out_dir, log, init=None, lr=(1e-2, 2e-3), weight=None, fresh_tones=None):
    """Trains one capture and writes NAME.nam, with the alias term at `weight` (none when not given).
    With `init` (a capture file) training starts from that capture's weights instead of from
    scratch, at the lower learning rates given. Over the last
    60 % of the steps the weights are checked every 25 steps on a validation passage, loud
    validation tones and the THD sine, and the file gets the ones with the least aliasing among
    those whose error is within ESR_SLACK of the smallest and whose THD is within THD_SLACK of the
    plan (the nearest THD when none is): the alias of a given tone swings by several dB from one
    step to the next, the THD of the near-clean steps drifts with the alias term, and a short
    passage's error is no exact measure either. With `fresh_tones` (a range of levels in dBFS) the
    alias term draws new tones every step instead of using the fixed bank: on a fixed bank the term
    fell to -60 dB while tones it had not seen still folded at -42 dB."""
    import torch

    import wavenet

    torch.set_num_threads(threads)
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)
    t0 = time.time()
    plan = Plan(name)
    x = signal_for("train")
    y = plan.render(x)
    xt = signal_for("test")
    yt = plan.render(xt)
    xtone, freqs = signal_for("tones")
    ytone = plan.render(xtone)
    xv = signal_for("valid")
    yv = plan.render(xv)
    vtones = [(f, refamp.alias_test_signal(f, lv)) for f, lv in VALID_TONES]
    alias_weight = weight or 0.0
    log(f"{name}: drive={plan.drive:.4f} thd_target={plan.thd_target:.2f}% level={plan.level:.4f} "
        f"latency={plan.latency} trim={plan.trim_db:.3f} dB alias weight {alias_weight}")

    rf = wavenet.RECEPTIVE_FIELD
    seg, batch = 16384, 8
    span = rf - 1 + seg
    xin = torch.tensor(x, dtype=torch.float32)
    yin = torch.tensor(y, dtype=torch.float32)
    tone_ends, tone_masks = _tone_windows(freqs, rf)
    xtin = torch.tensor(xtone, dtype=torch.float32)
    ytin = torch.tensor(ytone, dtype=torch.float32)
    masks = torch.tensor(tone_masks)
    window = torch.tensor(np.blackman(ALIAS_WINDOW), dtype=torch.float32)
    model = wavenet.WaveNet(float(np.sqrt(np.mean(x ** 2))))
    if init:
        with open(init, encoding="utf-8") as f:
            wavenet.load_weights(model, json.load(f)["weights"])
        log(f"{name}: starting from {os.path.basename(init)}")
    opt = torch.optim.Adam(model.parameters(), lr=lr[0])
    gamma = (lr[1] / lr[0]) ** (1.0 / max(1, steps - 1))
    sched = torch.optim.lr_scheduler.ExponentialLR(opt, gamma)
    avg = None
    checked = []  # (validation esr, validation alias, THD error, step, weights)
    thd_sine = refamp.thd_test_signal()
    for step in range(steps):
        starts = rng.integers(0, len(x) - span, size=batch)
        xb = torch.stack([xin[s:s + span] for s in starts])[:, None, :]
        yb = torch.stack([yin[s + rf - 1:s + span] for s in starts])[:, None, :]
        pred = model(xb)
        loss = torch.sum((pred - yb) ** 2) / (torch.sum(yb ** 2) + 1e-9)
        alias = torch.zeros(())
        if alias_weight > 0 and fresh_tones:
            xs, ys, m = _fresh_tones(plan, rng, rf, fresh_tones)
            xs, ys, m = torch.tensor(xs)[:, None, :], torch.tensor(ys), torch.tensor(m)
        elif alias_weight > 0:
            pick = rng.integers(0, len(tone_ends), size=TONE_BATCH)
            ends = tone_ends[pick]
            xs = torch.stack([xtin[e - ALIAS_WINDOW - rf + 1:e] for e in ends])[:, None, :]
            ys = torch.stack([ytin[e - ALIAS_WINDOW:e] for e in ends])
            m = masks[pick]
        if alias_weight > 0:
            err = torch.fft.rfft((model(xs)[:, 0, :] - ys) * window)
            ref = torch.fft.rfft(ys * window)
            e2 = err.real ** 2 + err.imag ** 2
            r2 = torch.sum(ref.real ** 2 + ref.imag ** 2, dim=1) + 1e-9
            # per tone, relative to its own energy: quiet tones count as much as loud ones
            plain = torch.sum(e2, dim=1) / r2
            alias = torch.sum(e2 * m, dim=1) / r2
            loss = loss + torch.mean(plain + alias_weight * alias)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 10.0)
        opt.step()
        sched.step()
        v = float(loss)
        avg = v if avg is None else 0.95 * avg + 0.05 * v
        if step % 100 == 0 or step == steps - 1:
            log(f"{name}: step {step} loss {v:.5f} avg {avg:.5f} alias {10 * math.log10(float(torch.mean(alias)) + 1e-12):.1f} dB "
                f"t={time.time() - t0:.0f}s")
        if step >= 0.4 * steps and (step % 25 == 0 or step == steps - 1):
            ve = esr(yv, wavenet.torch_forward(model, xv))
            va = float(np.mean([10 ** (refamp.alias_db(wavenet.torch_forward(model, t), f) / 10) for f, t in vtones]))
            thd = refamp.thd_percent(wavenet.torch_forward(model, thd_sine))
            te = abs(thd / plan.thd_target - 1.0)
            checked.append((ve, va, te, step, {k: p.detach().clone() for k, p in model.state_dict().items()}))
            log(f"{name}: step {step} validation esr {ve:.5f} alias {10 * math.log10(va):.1f} dB thd {thd:.2f}%")

    if checked:
        floor = min(c[0] for c in checked)
        near = [c for c in checked if c[0] <= ESR_SLACK * floor]
        planned = [c for c in near if c[2] <= THD_SLACK]
        ve, va, te, at, weights = min(planned, key=lambda c: c[1]) if planned else min(near, key=lambda c: c[2])
        model.load_state_dict(weights)
        log(f"{name}: weights of step {at} (validation esr {ve:.5f}, alias {10 * math.log10(va):.1f} dB, "
            f"thd {100 * te:.0f} % from the plan)")
    model.eval()
    pred_t = wavenet.torch_forward(model, xt)
    held = esr(yt, pred_t)
    figures = []
    for f, lv in refamp.ALIAS_TONES:
        figures.append(refamp.alias_db(wavenet.torch_forward(model, refamp.alias_test_signal(f, lv)), f))
    weights = wavenet.flat_weights(model)
    meta = {
        "name": f"ZALMOR {name}",
        "modeled_by": "ZALMOR reference amplifier",
        "gear_type": "amp",
        "tone_type": "clean" if plan.thd_target < 5 else ("crunch" if plan.thd_target < 20 else "hi_gain"),
        "gain": round(plan.step / 9.0, 6),
        "loudness": round(rms_db(pred_t), 6),
        "validation_esr": round(held, 6),
    }
    text = wavenet.to_nam_text(weights, meta)
    doc = json.loads(text)
    # The file, read back through its own weight order, must give what torch gives.
    check = wavenet.reference_forward(doc, xt[:96000])
    dev = float(np.max(np.abs(check - pred_t[:96000])))
    peak = float(np.max(np.abs(pred_t[:96000])))
    log(f"{name}: held-out esr {held:.5f}, alias {figures[0]:.1f} dB / {figures[1]:.1f} dB, "
        f"export check max dev {dev:.2e} (peak {peak:.3f}), {len(text.encode())} bytes, {time.time() - t0:.0f}s")
    if not dev <= 1e-5 * max(1.0, peak):
        raise RuntimeError(f"{name}: exported file disagrees with the trained model ({dev})")
    path = os.path.join(out_dir, f"{name}.nam")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return held
