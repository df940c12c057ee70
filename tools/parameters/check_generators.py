#!/usr/bin/python3
"""Holds the Python generators against the modules' parameter tables (processor/ParameterTables.h).

The factory preset generator (tools/presets/make_presets.py) must give every parameter the range,
step and default the layout has, except where its older document layout really differed; the picture
generator (tools/images/units.py) must put each pedal's and effect's knobs and switches in the order
of the unit's face.

Run: /usr/bin/python3 tools/parameters/check_generators.py PATH/TO/zalmor-parameters
"""

import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "presets"))
sys.path.insert(0, os.path.join(ROOT, "tools", "images"))

import make_presets  # noqa: E402
import units  # noqa: E402

# Where the factory presets' older layout differs from today's, and why.
OLDER_LAYOUT = {
    # The older chamber's type 4, a hall with shimmer, which the migration turns into type 2 with
    # "fx2Shimmer" on.
    "fx2Type": {"maximum": 4},
    # The custom response (4) came later.
    "irChoice": {"maximum": 3},
}


def close(a, b):
    return abs(float(a) - float(b)) <= 1e-6 * max(1.0, abs(float(a)))


def check_presets(parameters, problems):
    for pid, (minimum, maximum, step, default) in make_presets.PARAMS.items():
        p = parameters.get(pid)
        if p is None:
            problems.append("make_presets.py: %s is not a parameter" % pid)
            continue
        expected_step = 1 if p["kind"] in ("bool", "int", "choice") else p["interval"]
        expected = {"minimum": p["minimum"], "maximum": p["maximum"], "step": expected_step, "default": p["default"]}
        expected.update(OLDER_LAYOUT.get(pid, {}))
        given = {"minimum": minimum, "maximum": maximum, "step": step, "default": default}
        for key, value in expected.items():
            if not close(given[key], value):
                problems.append("make_presets.py: %s %s is %s, the table says %s" % (pid, key, given[key], value))


def check_face(where, given_name, knobs, switch1, switch2, module, problems):
    if given_name != module["name"]:
        problems.append("%s: %s stands where the table has %s" % (where, given_name, module["name"]))
    if knobs != module["knobs"]:
        problems.append("%s: %s knobs %s, the face is %s" % (where, module["name"], knobs, module["knobs"]))
    switches = [s for s in (switch1, switch2) if s is not None]
    if switches != module["switches"]:
        problems.append("%s: %s switches %s, the face is %s" % (where, module["name"], switches, module["switches"]))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    dump = json.loads(subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout)
    parameters = {p["id"]: p for p in dump["parameters"]}
    problems = []
    check_presets(parameters, problems)

    if len(units.PEDALS) != len(dump["pedals"]):
        problems.append("units.py: %d pedals, the board has %d" % (len(units.PEDALS), len(dump["pedals"])))
    for entry, pedal in zip(units.PEDALS, dump["pedals"]):
        name, _, _, _, _, knobs, switch1, switch2 = entry
        check_face("units.py", name, knobs, switch1, switch2, pedal, problems)
    for entry, effect in zip(units.EFFECTS, dump["effects"]):
        name, _, _, knobs, switch1, switch2 = entry
        if knobs:  # the contour's faders are drawn by the page, not listed as knobs
            check_face("units.py", name, knobs, switch1, switch2, effect, problems)

    for problem in problems:
        print(problem)
    print("%d parameters, %d pedals, %d effects checked: %s"
          % (len(parameters), len(dump["pedals"]), len(dump["effects"]), "FAIL" if problems else "OK"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
