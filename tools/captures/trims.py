"""The processor's model level trim for a capture at a whole gain step.

The captures are levelled so that, with this trim applied, they play at the same loudness; the
quality check applies it to the rendered output.
"""

M = {0: (3.78, 3.28, 2.78, 1.95, 1.43, 0.0, -0.51, -0.91, -0.97, -0.91, -0.72),
     1: (-1.27, -0.48, 0.32, 0.1, -0.14, -0.51, -0.78, -0.94, -1.05, -1.03, -0.66),
     2: (0.61, 0.93, 1.25, 0.7, 0.57, -0.12, -0.56, -0.97, -0.96, -0.79, -0.39),
     3: (-1.28, -0.91, -0.55, -0.26, 0.01, -0.37, -0.61, -0.71, -0.69, -0.64, -0.29)}

# The fine curves at the whole gain steps 1..9.
F = {0: (-2.497, -2.347, -2.327, -2.254, -2.335, -2.388, -2.461, -2.806, -2.199),
     1: (0.0,) * 9,
     2: (-1.586, -1.608, -1.737, -1.515, -1.882, -1.674, -1.425, -1.776, -1.943),
     3: (0.056, -0.144, -0.047, 0.212, -0.041, 0.408, 0.35, 0.195, 0.05)}


def _curve11(t, gain):
    x = (gain - 1.0) * 1.25
    i = min(max(int(x // 1), 0), 10)
    j = min(i + 1, 10)
    f = x - i
    if f < 0.0 or f > 1.0:
        f = 0.0
    return t[i] + (t[j] - t[i]) * f


def model_trim_db(group, step):
    g = float(step)
    level = _curve11(M[group], g) + 0.6 * F[group][step - 1] - 0.5 * (4.0 - min(max(g, 1.0), 4.0))
    return level - 2.3
