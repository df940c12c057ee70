"""Where the editor puts the controls of each pedal and effect unit, in design pixels.

The pedal and effect art is drawn around these positions (scales, labels, names), and the
contact sheet's mock-ups use them to show the controls in place.
"""

SLOT_COLUMNS = (30, 520, 1015, 1510)
SLOT_Y, SLOT_W, SLOT_H = 390, 490, 779      # where a pedal picture is drawn on the PEDAL page
SHEET_SHIFT = -40                           # page sheets are drawn 40 design pixels higher

SWITCH_ASPECT = 1.1777778

# index: (name, layoutKind, x, width, art offset, knobs, switch1, switch2)
PEDALS = [
    ("SCREAM", 0, 58, 421, 28, ["p1Drive", "p1Tone", "p1Level", "p1Mix"], "p1Mode", None),
    ("SNARL", 0, 549, 423, 29, ["p2Dist", "p2Tone", "p2Level", "p2Mix"], "p2Mode", None),
    ("HYPER", 0, 1042, 422, 27, ["p3Fuzz", "p3Tone", "p3Burn", "p3Mix"], "p3Mode", None),
    ("CHAOS", 0, 1536, 422, 26, ["p4Dist", "p4Level", "p4High", "p4Low", "p4Mix"], "p4Mode", None),
    ("MERCILESS DRIVE", 1, 58, 421, 28, ["p5Level", "p5Tone", "p5Drive"], None, None),
    ("MERCILESS ZU-Z", 2, 549, 423, 29, ["p6Bass", "p6Tone", "p6Level", "p6Drive"], "p6Push", None),
    ("SWOLE", 3, 58, 423, 28, ["p7Loudness", "p7Filter", "p7Sustain", "p7Mix"], "p7Crunch", "p7Scoop"),
]
PEDAL_Y, PEDAL_H = 394, 746

# name, layoutKind, rectangle, knobs, switch1, switch2
EFFECTS = [
    ("ECHO", 6, (197, 395, 383, 744), ["fx1Time", "fx1Feedback", "fx1Tone", "fx1Mix"], "fx1Sync", "fx1PingPong"),
    ("CHAMBER", 7, (737, 395, 384, 744), ["fx2Decay", "fx2Tone", "fx2Blend", "fx2Type"], "fx2Shimmer", None),
    ("CONTOUR", "eq", (1274, 470, 540, 595), [], None, None),
]


def rounded(v):
    # Halves away from zero, as the editor rounds.
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def _grid(size):
    out = []
    for xp, yp in ((23, 18.5), (77, 18.5), (23, 50), (77, 50)):
        out.append((xp, yp, size, 1.0, 10 if xp < 50 else -10, 15 if yp <= 45 else -30))
    return out


def placements(kind):
    """Entries (xp, yp, size, aspect, dx, dy) for knobs, switch1, switch2, footswitch, lamp."""
    sw = SWITCH_ASPECT
    if kind == 0:
        return dict(knobs=_grid(35.5) + [(50, 34, 28, 1.0, 0, 0)], switch1=(19, 84, 28, sw, 0, 0), switch2=None,
                    foot=(50, 84, 27, 1.0, 0, 0), lamp=(78, 84, 19, 1.0, 0, 0))
    if kind == 3:
        return dict(knobs=_grid(35.5), switch1=(25.8, 67.3, 28, sw, 0, 0), switch2=(74.6, 67.3, 28, sw, 0, 0),
                    foot=(50, 84, 27, 1.0, 0, 0), lamp=(78, 84, 19, 1.0, 0, 0))
    if kind == 1:
        return dict(knobs=[(xp, 12.6, 27, 1.0, 0, 0) for xp in (18.1, 49.5, 81.4)], switch1=None, switch2=None,
                    foot=(50, 84, 27, 1.0, 0, 0), lamp=(21, 84, 19, 1.0, 0, 0))
    if kind == 2:
        return dict(knobs=[(xp, yp, 27, 1.0, 0, 0) for xp, yp in ((19.7, 12.6), (79.9, 12.6), (19.7, 44.5),
                                                                   (79.8, 44.5))],
                    switch1=(49.6, 12.6, 28, sw, 0, 0), switch2=None,
                    foot=(50, 84, 27, 1.0, 0, 0), lamp=(21, 84, 19, 1.0, 0, 0))
    if kind == 6:
        return dict(knobs=_grid(37), switch1=(49.35, 23.86, 28, sw, 0, 0), switch2=(49.35, 37.03, 28, sw, 0, 0),
                    foot=(50, 84, 30, 1.0, 0, 0), lamp=(78, 84, 21, 1.0, 0, 0))
    if kind == 7:
        return dict(knobs=_grid(37), switch1=(50.78, 35.28, 28, sw, 0, 0), switch2=None,
                    foot=(50, 84, 30, 1.0, 0, 0), lamp=(78, 84, 21, 1.0, 0, 0))
    if kind == "eq":
        return dict(knobs=[], switch1=None, switch2=None, foot=(50, 86, 21, 1.0, 0, 0),
                    lamp=(78, 86, 15, 1.0, 0, 0))
    raise ValueError(kind)


def place(rect, entry):
    """Centre and size (design pixels) of a control: (cx, cy, width, height)."""
    x, y, w, h = rect
    xp, yp, size, aspect, dx, dy = entry
    sw = w * size / 100.0
    sh = sw * aspect
    cx = rounded(x + w * xp / 100.0 + dx)
    cy = rounded(y + h * yp / 100.0 + dy)
    return cx, cy, rounded(sw), rounded(sh)


def unit_controls(kind, rect, knob_count, has_switch1, has_switch2):
    p = placements(kind)
    out = dict(knobs=[place(rect, e) for e in p["knobs"][:knob_count]])
    out["switch1"] = place(rect, p["switch1"]) if has_switch1 and p["switch1"] else None
    out["switch2"] = place(rect, p["switch2"]) if has_switch2 and p["switch2"] else None
    out["foot"] = place(rect, p["foot"])
    out["lamp"] = place(rect, p["lamp"])
    return out


def pedal_rect_in_art(index):
    """The unit rectangle of a pedal relative to its 490 x 779 picture."""
    _, _, _, width, offset, _, _, _ = PEDALS[index]
    return (offset, PEDAL_Y - SLOT_Y, width, PEDAL_H)


def pedal_controls_in_art(index):
    name, kind, _, width, offset, knobs, s1, s2 = PEDALS[index]
    return unit_controls(kind, pedal_rect_in_art(index), len(knobs), s1 is not None, s2 is not None)


def eq_faders(rect):
    x, y, w, h = rect
    fw = rounded(0.06 * w)
    out = []
    for k in range(10):
        left = rounded(x + w * (10.4 + 8.8 * k) / 100.0) - fw // 2
        out.append((left, rounded(y + 0.21 * h), fw, rounded(0.4 * h)))
    return out
