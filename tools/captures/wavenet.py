"""The small WaveNet the captures use: training model, .nam export and an independent check.

One layer array of 23 layers, 3 channels, tanh, a 16-tap head; 1 871 weights and a receptive
field of 6 347 samples. Tanh rather than a piecewise-linear activation: its smooth curve keeps a
clean capture's harmonics close to the amplifier's instead of adding a spray of small ones from
its kinks. Training runs the convolutions without padding, so every output sample sees its full
history.
"""

import json
import math

import numpy as np
import torch

KERNELS = (6,) * 14 + (15, 15) + (6,) * 7
DILATIONS = (1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239)
CHANNELS = 3
HEAD_TAPS = 16
HEAD_SCALE = 0.02
RECEPTIVE_FIELD = 1 + sum((k - 1) * d for k, d in zip(KERNELS, DILATIONS)) + HEAD_TAPS - 1


class WaveNet(torch.nn.Module):
    def __init__(self, input_rms):
        super().__init__()
        c = CHANNELS
        self.rechannel = torch.nn.Conv1d(1, c, 1, bias=False)
        self.convs = torch.nn.ModuleList(
            torch.nn.Conv1d(c, c, k, dilation=d) for k, d in zip(KERNELS, DILATIONS))
        self.mixins = torch.nn.ModuleList(torch.nn.Conv1d(1, c, 1, bias=False) for _ in KERNELS)
        self.layer1x1 = torch.nn.ModuleList(torch.nn.Conv1d(c, c, 1) for _ in KERNELS)
        self.head = torch.nn.Conv1d(c, 1, HEAD_TAPS)
        with torch.no_grad():
            # Guitar DI is quiet: scale the input projections so the first layers see unit-size
            # signals, and start from zero biases; without this training stalls for a minute.
            self.rechannel.weight.mul_(1.0 / input_rms)
            for m in self.mixins:
                m.weight.mul_(1.0 / input_rms)
            for m in list(self.convs) + list(self.layer1x1) + [self.head]:
                m.bias.zero_()

    def forward(self, x):
        """x: (batch, 1, n) -> (batch, 1, n - RECEPTIVE_FIELD + 1)."""
        h = self.rechannel(x)
        skip = None
        for conv, mix, out in zip(self.convs, self.mixins, self.layer1x1):
            u = conv(h)
            n = u.shape[-1]
            z = u + mix(x[..., -n:])
            a = torch.tanh(z)
            h = h[..., -n:] + out(a)
            skip = a if skip is None else skip[..., -n:] + a
        return HEAD_SCALE * self.head(skip)


def flat_weights(model):
    """Weights in the file's order: rechannel; per layer conv, mixin, 1x1; head; head scale."""
    out = []

    def put(t):
        out.extend(t.detach().cpu().double().reshape(-1).tolist())

    put(model.rechannel.weight)
    for conv, mix, o in zip(model.convs, model.mixins, model.layer1x1):
        put(conv.weight)  # (out, in, tap): tap innermost, last tap on the newest sample
        put(conv.bias)
        put(mix.weight)
        put(o.weight)  # (out, in, 1): row-major matrix
        put(o.bias)
    put(model.head.weight)
    put(model.head.bias)
    out.append(HEAD_SCALE)
    return out


def load_weights(model, weights):
    """The inverse of flat_weights (the head scale is fixed and not read back)."""
    pos = 0
    with torch.no_grad():
        for p in _params_in_file_order(model):
            n = p.numel()
            p.copy_(torch.tensor(weights[pos:pos + n], dtype=torch.float32).reshape(p.shape))
            pos += n
    if pos + 1 != len(weights):
        raise ValueError("weight count")


def _params_in_file_order(model):
    yield model.rechannel.weight
    for conv, mix, o in zip(model.convs, model.mixins, model.layer1x1):
        yield from (conv.weight, conv.bias, mix.weight, o.weight, o.bias)
    yield model.head.weight
    yield model.head.bias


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


def torch_forward(model, x):
    """Output of the torch model for x, with silence before x (same convention as above)."""
    with torch.no_grad():
        pad = np.concatenate([np.zeros(RECEPTIVE_FIELD - 1 + 16), np.asarray(x)])
        t = torch.tensor(pad, dtype=torch.float32)[None, None, :]
        return model(t)[0, 0, 16:].double().numpy()


assert RECEPTIVE_FIELD == 6347
assert math.isfinite(HEAD_SCALE)
