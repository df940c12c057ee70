#!/usr/bin/python3
"""Regenerates the 36 amplifier captures in assets/data/ from the reference amplifier.

    /usr/bin/python3 tools/captures/train_all.py [--jobs 6] [--threads 1] [--only amp05 ...]

Every capture has its own seed and a fixed number of steps; with the same torch build and the
same thread count per job (--threads, 1 by default) the files come out byte for byte the
same. Logs go to build/captures-logs/NAME.log. Run it niced: it keeps jobs x threads cores busy
for one and a half to two hours.
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

THREADS = 1
FRESH = (800, (1e-2, 2e-3))
# The step 9 of the boosted and lead families: every other step of the family starts from it.
TOP = (1000, (1e-2, 2e-3))
WARM = (250, (3e-3, 1e-3))
# The alias term's weight: the clean channel's goal is 10 dB stricter and its error leaves room.
ALIAS_WEIGHT = {"amp": 2000.0, "ampb": 300.0, "bamp": 300.0, "bampb": 500.0}


# Captures whose run from scratch missed their planned distortion badly, started instead from a
# trained neighbour: amp05 came out at 4.5 % THD for a planned 5.6 %, level with amp04.
FROM_NEIGHBOUR = {"amp05": "amp06"}

# Captures whose trained weights still folded too much, finished by a second, short run from them
# at low learning rates and a heavier alias term: (steps, learning rates, alias weight, levels of the
# tones). With levels the run draws new tones at those levels every step (on the fixed bank the
# term fell to -60 dB while tones it had not seen still folded at -42 dB); the heavier the term,
# the more the plain error and the distortion give way.
LOUD = (-12.0, -3.0)
POLISH = {
    "amp07": (300, (2e-3, 5e-4), 10000.0, None),
    "amp08": (500, (2e-3, 3e-4), 20000.0, LOUD),
    "amp09": (300, (2e-3, 5e-4), 10000.0, LOUD),
    "ampb07": (300, (2e-3, 5e-4), 1000.0, LOUD),
    "ampb08": (300, (2e-3, 5e-4), 1000.0, LOUD),
    "ampb09": (500, (2e-3, 3e-4), 2000.0, LOUD),
    "bampb09": (500, (2e-3, 3e-4), 100.0, LOUD),
}


def recipe(name):
    """(steps, learning rates, capture to start from or None, alias weight). The amp family and
    the top step of every other family learn from scratch; the other steps of ampb, bamp and bampb start from
    their family's step 9, which has the same circuit at a higher drive, so a few hundred steps
    at low learning rates finish them and neighbouring steps come out alike. The near-clean
    boosted captures (under 5 % planned THD) start from the plain capture one step up, which has
    the same planned distortion: from scratch or from a crunch capture their sine came out with
    about twice the planned THD."""
    import refamp
    family, step = refamp.family_of(name), refamp.step_of(name)
    weight = ALIAS_WEIGHT[family]
    if name in FROM_NEIGHBOUR:
        return WARM[0], WARM[1], FROM_NEIGHBOUR[name], weight
    if family == "ampb" and refamp.planned_thd(family, step) < 5.0:
        return WARM[0], WARM[1], f"amp{step + 1:02d}", weight
    if family == "amp":
        return FRESH[0], FRESH[1], None, weight
    if step == 9:
        return TOP[0], TOP[1], None, weight
    return WARM[0], WARM[1], f"{family}09", weight


def seed_of(name):
    import refamp
    return 1000 + refamp.capture_names().index(name)


def run_one(name, steps, threads, out_dir, log_dir, alias_weight, polish_only=False):
    import capture
    default_steps, lr, init, weight = recipe(name)
    path = os.path.join(log_dir, f"{name}.log")
    with open(path, "a" if polish_only else "w") as f:
        def log(line):
            f.write(line + "\n")
            f.flush()
        if not polish_only:
            capture.train(name, steps or default_steps, threads, seed_of(name), out_dir, log,
                          init=os.path.join(out_dir, f"{init}.nam") if init else None, lr=lr,
                          weight=weight if alias_weight is None else alias_weight)
        if name in POLISH:
            p_steps, p_lr, p_weight, p_tones = POLISH[name]
            log(f"{name}: polishing")
            capture.train(name, p_steps, threads, seed_of(name) + 500, out_dir, log,
                          init=os.path.join(out_dir, f"{name}.nam"), lr=p_lr, weight=p_weight,
                          fresh_tones=p_tones)


def main():
    import refamp
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--threads", type=int, default=THREADS)
    ap.add_argument("--steps", type=int, help="override the steps of every capture (for trials)")
    ap.add_argument("--alias-weight", type=float, help="override the alias term's weight (for trials)")
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--out", default=os.path.join(ROOT, "assets", "data"))
    ap.add_argument("--logs", default=os.path.join(ROOT, "build", "captures-logs"))
    ap.add_argument("--polish-only", action="store_true",
                    help="only the second run of the captures that have one, from the files already in --out")
    ap.add_argument("--worker", help=argparse.SUPPRESS)
    ap.add_argument("--busy", type=int, nargs="*", default=[],
                    help="ids of training processes already running, which hold a job slot each")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    os.makedirs(a.logs, exist_ok=True)
    if a.worker:
        run_one(a.worker, a.steps, a.threads, a.out, a.logs, a.alias_weight, a.polish_only)
        return
    import capture
    names = a.only or refamp.capture_names()
    # Every worker reads its drive and level from the plans file; solve what it lacks first.
    capture.solve_plans(refamp.capture_names(), jobs=a.jobs)
    if not a.only:
        # The hardest captures first, so a problem shows early.
        first = ["bamp09", "bampb09", "ampb09", "amp09"]
        names = first + [n for n in names if n not in first]
    pending = list(names)
    running = {}
    failed = []

    def ready(n):
        # A capture that starts from another waits until that one is written in this run
        # (or, when it is not part of this run, uses the file already there).
        init = recipe(n)[2]
        return init is None or (init not in pending and init not in running)

    while pending or running:
        busy = sum(1 for pid in a.busy if os.path.exists(f"/proc/{pid}"))
        while len(running) + busy < a.jobs and any(ready(n) for n in pending):
            n = next(n for n in pending if ready(n))
            pending.remove(n)
            cmd = [sys.executable, os.path.abspath(__file__), "--worker", n,
                   "--threads", str(a.threads), "--out", a.out, "--logs", a.logs]
            if a.steps:
                cmd += ["--steps", str(a.steps)]
            if a.alias_weight is not None:
                cmd += ["--alias-weight", str(a.alias_weight)]
            if a.polish_only:
                cmd += ["--polish-only"]
            env = dict(os.environ, OMP_NUM_THREADS=str(a.threads), MKL_NUM_THREADS=str(a.threads))
            running[n] = subprocess.Popen(cmd, env=env)
            print(f"started {n}", flush=True)
        time.sleep(2)
        for n, p in list(running.items()):
            if p.poll() is not None:
                del running[n]
                print(f"finished {n} rc={p.returncode}", flush=True)
                if p.returncode:
                    failed.append(n)
                    # whatever starts from a failed capture cannot run
                    pending[:] = [m for m in pending if recipe(m)[2] != n]
    if failed:
        print("failed: " + " ".join(failed))
        sys.exit(1)


if __name__ == "__main__":
    main()
