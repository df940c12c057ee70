"""Plan, data and training of one capture, shared by the training command and the quality check."""

import json
import math
import os
import time

import numpy as np

import audio
import refamp
import trims

TRAIN_SECONDS = 60.0
TEST_SECONDS = 10.0
TRAIN_SEED = 5101
TEST_SEED = 9202  # held out: never seen in training
LEVEL_SEED = 7303  # the guitar passage the loudness is set on
TARGET_RMS_DB = -20.0  # loudness of every capture after the processor's model trim


_cache = {}


def signal_for(kind):
    if kind not in _cache:
        if kind == "train":
            _cache[kind] = audio.render(TRAIN_SECONDS, TRAIN_SEED, sines=True)
        elif kind == "test":
            _cache[kind] = audio.render(TEST_SECONDS, TEST_SEED)
        elif kind == "level":
            _cache[kind] = audio.render(TEST_SECONDS, LEVEL_SEED)
        else:
            raise ValueError(kind)
    return _cache[kind]


def rms_db(y):
    return 10.0 * math.log10(max(float(np.mean(np.square(y))), 1e-30))


class Plan:
    """The reference amplifier's settings for one capture: drive for the planned distortion,
    level for the common loudness after the trim, and the capture's own latency."""

    def __init__(self, name):
        self.name = name
        self.family = refamp.family_of(name)
        self.step = refamp.step_of(name)
        self.group = refamp.group_of(self.family)
        self.voice = refamp.Voice(self.family)
        self.thd_target = refamp.planned_thd(self.family, self.step)
        self.drive = refamp.solve_drive(self.voice, self.thd_target)
        self.latency = refamp.own_latency(name)
        self.trim_db = trims.model_trim_db(self.group, self.step)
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


def train(name, steps, threads, seed, out_dir, log, init=None, lr=(1e-2, 2e-3)):
    """Trains one capture and writes NAME.nam. With `init` (a capture file) training starts from
    that capture's weights instead of from scratch, at the lower learning rates given."""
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
    log(f"{name}: drive={plan.drive:.4f} thd_target={plan.thd_target:.2f}% level={plan.level:.4f} "
        f"latency={plan.latency} trim={plan.trim_db:.3f} dB")

    rf = wavenet.RECEPTIVE_FIELD
    seg, batch = 16384, 8
    span = rf - 1 + seg
    xin = torch.tensor(x, dtype=torch.float32)
    yin = torch.tensor(y, dtype=torch.float32)
    model = wavenet.WaveNet(float(np.sqrt(np.mean(x ** 2))))
    if init:
        with open(init, encoding="utf-8") as f:
            wavenet.load_weights(model, json.load(f)["weights"])
        log(f"{name}: starting from {os.path.basename(init)}")
    opt = torch.optim.Adam(model.parameters(), lr=lr[0])
    gamma = (lr[1] / lr[0]) ** (1.0 / max(1, steps - 1))
    sched = torch.optim.lr_scheduler.ExponentialLR(opt, gamma)
    avg = None
    for step in range(steps):
        starts = rng.integers(0, len(x) - span, size=batch)
        xb = torch.stack([xin[s:s + span] for s in starts])[:, None, :]
        yb = torch.stack([yin[s + rf - 1:s + span] for s in starts])[:, None, :]
        pred = model(xb)
        loss = torch.sum((pred - yb) ** 2) / (torch.sum(yb ** 2) + 1e-9)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 10.0)
        opt.step()
        sched.step()
        v = float(loss)
        avg = v if avg is None else 0.95 * avg + 0.05 * v
        if step % 100 == 0 or step == steps - 1:
            log(f"{name}: step {step} loss {v:.5f} avg {avg:.5f} t={time.time() - t0:.0f}s")

    model.eval()
    pred_t = wavenet.torch_forward(model, xt)
    held = esr(yt, pred_t)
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
    log(f"{name}: held-out esr {held:.5f}, export check max dev {dev:.2e} (peak {peak:.3f}), "
        f"{len(text.encode())} bytes, {time.time() - t0:.0f}s")
    if not dev <= 1e-5 * max(1.0, peak):
        raise RuntimeError(f"{name}: exported file disagrees with the trained model ({dev})")
    path = os.path.join(out_dir, f"{name}.nam")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return held
