"""The capture files' shape, writer and an independent reader, without torch.

One layer array of 23 layers, 3 channels, tanh, a 16-tap head; 1 871 weights and a receptive
field of 6 347 samples. The quality check reads the committed files through `reference_forward`,
so it runs where torch is not installed.
"""

import json
import math

import numpy as np

KERNELS = (6,) * 14 + (15, 15) + (6,) * 7
DILATIONS = (1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239)
CHANNELS = 3
HEAD_TAPS = 16
HEAD_SCALE = 0.02
RECEPTIVE_FIELD = 1 + sum((k - 1) * d for k, d in zip(KERNELS, DILATIONS)) + HEAD_TAPS - 1


def config():
    off = {"active": False, "shift": True, "groups": 1}
    layer = {
        "input_size": 1,
        "condition_size": 1,
        "head": {"out_channels": 1, "kernel_size": HEAD_TAPS, "bias": True},
        "channels": CHANNELS,
        "kernel_sizes": list(KERNELS),
        "dilations": list(DILATIONS),
        "activation": ["Tanh" for _ in KERNELS],
        "bottleneck": CHANNELS,
        "head1x1": {"active": False, "out_channels": 1, "groups": 1},
        "layer1x1": {"active": True, "groups": 1},
        "groups_input": 1,
        "groups_input_mixin": 1,
    }
    for key in ("conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
                "activation_pre_film", "activation_post_film", "layer1x1_post_film",
                "head1x1_post_film"):
        layer[key] = dict(off)
    layer["gating_mode"] = ["none"] * len(KERNELS)
    layer["secondary_activation"] = [None] * len(KERNELS)
    layer["slimmable"] = None
    return {"layers": [layer], "head": None, "head_scale": HEAD_SCALE}


def _num(v):
    # 16 significant digits read back as the same float32 (9 would do), and keep each file at
    # the size the catalogue expects of a capture
    return "%.16g" % float(np.float32(v))


def to_nam_text(weights, metadata):
    """The capture file as text. Keys in a fixed order and fixed number formatting, so the same
    weights always give the same bytes."""
    head = {"version": "0.7.0", "metadata": metadata, "architecture": "WaveNet", "config": config()}
    text = json.dumps(head, separators=(", ", ": "))
    assert text.endswith("}")
    body = ", ".join(_num(w) for w in weights)
    return text[:-1] + ', "weights": [' + body + '], "sample_rate": 48000}'


def reference_forward(doc, x):
    """Streaming float64 forward pass of a parsed capture file, read only through the file's own
    weight order, with the history of every layer starting at silence settled (as a prewarm
    leaves it). Independent of the torch model above."""
    layer = doc["config"]["layers"][0]
    w = list(doc["weights"])
    pos = 0

    def take(n):
        nonlocal pos
        v = np.array(w[pos:pos + n], dtype=np.float64)
        pos += n
        return v

    c = layer["channels"]
    rechannel = take(c).reshape(c, 1)
    layers = []
    for k, d in zip(layer["kernel_sizes"], layer["dilations"]):
        cw = take(c * c * k).reshape(c, c, k)
        cb = take(c)
        mw = take(c).reshape(c, 1)
        lw = take(c * c).reshape(c, c)
        lb = take(c)
        layers.append((k, d, cw, cb, mw, lw, lb))
    hk = layer["head"]["kernel_size"]
    hw = take(hk * c).reshape(1, c, hk)
    hb = take(1)
    scale = w[pos]
    pos += 1
    assert pos == len(w), "weight count"

    # Lead-in of silence longer than the receptive field settles every history.
    rf = 1 + sum((k - 1) * d for k, d in zip(layer["kernel_sizes"], layer["dilations"])) + hk - 1
    xs = np.concatenate([np.zeros(rf + 16), np.asarray(x, dtype=np.float64)])
    n = len(xs)
    h = rechannel @ xs[None, :]
    skip = np.zeros((c, n))
    for k, d, cw, cb, mw, lw, lb in layers:
        z = np.repeat(cb[:, None], n, axis=1) + mw @ xs[None, :]
        for tap in range(k):
            lag = (k - 1 - tap) * d
            shifted = np.zeros_like(h)
            shifted[:, lag:] = h[:, :n - lag] if lag else h
            z += cw[:, :, tap] @ shifted
        a = np.tanh(z)
        h = h + lw @ a + lb[:, None]
        skip += a
    y = np.full(n, hb[0])
    for tap in range(hk):
        lag = hk - 1 - tap
        shifted = np.zeros_like(skip)
        shifted[:, lag:] = skip[:, :n - lag] if lag else skip
        y += (hw[0, :, tap][:, None] * shifted).sum(axis=0)
    return scale * y[rf + 16:]


assert RECEPTIVE_FIELD == 6347
assert math.isfinite(HEAD_SCALE)
