"""The small WaveNet the captures use, as a torch model for training (its file in namfile.py).

One layer array of 23 layers, 3 channels, tanh, a 16-tap head; 1 871 weights and a receptive
field of 6 347 samples. Tanh rather than a piecewise-linear activation: its smooth curve keeps a
clean capture's harmonics close to the amplifier's instead of adding a spray of small ones from
its kinks. Training runs the convolutions without padding, so every output sample sees its full
history.
"""

import numpy as np
import torch

from namfile import (CHANNELS, DILATIONS, HEAD_SCALE, HEAD_TAPS, KERNELS,  # noqa: F401
                     RECEPTIVE_FIELD, config, reference_forward, to_nam_text)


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


def torch_forward(model, x):
    """Output of the torch model for x, with silence before x (same convention as above)."""
    with torch.no_grad():
        pad = np.concatenate([np.zeros(RECEPTIVE_FIELD - 1 + 16), np.asarray(x)])
        t = torch.tensor(pad, dtype=torch.float32)[None, None, :]
        return model(t)[0, 0, 16:].double().numpy()
