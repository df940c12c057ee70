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
FRESH = (600, (1e-2, 2e-3))
WARM = (250, (3e-3, 1e-3))


# Captures whose run from scratch missed their planned distortion badly, started instead from a
# trained neighbour: amp05 came out at 4.5 % THD for a planned 5.6 %, level with amp04.
FROM_NEIGHBOUR = {"amp05": "amp06"}


def recipe(name):
    """(steps, learning rates, capture to start from or None). The amp family and the top step
    of every other family learn from scratch; the other steps of ampb, bamp and bampb start from
    their family's step 9, which has the same circuit at a higher drive, so a few hundred steps
    at low learning rates finish them and neighbouring steps come out alike. The near-clean
    boosted captures (under 5 % planned THD) start from the plain capture one step up, which has
    the same planned distortion: from scratch or from a crunch capture their sine came out with
    about twice the planned THD."""
    import refamp
    family, step = refamp.family_of(name), refamp.step_of(name)
    if name in FROM_NEIGHBOUR:
        return WARM[0], WARM[1], FROM_NEIGHBOUR[name]
    if family == "ampb" and refamp.planned_thd(family, step) < 5.0:
        return WARM[0], WARM[1], f"amp{step + 1:02d}"
    if family == "amp" or step == 9:
        return FRESH[0], FRESH[1], None
    return WARM[0], WARM[1], f"{family}09"


def seed_of(name):
    import refamp
    return 1000 + refamp.capture_names().index(name)


def run_one(name, steps, threads, out_dir, log_dir, alias_weight):
    import capture
    default_steps, lr, init = recipe(name)
    path = os.path.join(log_dir, f"{name}.log")
    with open(path, "w") as f:
        def log(line):
            f.write(line + "\n")
            f.flush()
        capture.train(name, steps or default_steps, threads, seed_of(name), out_dir, log,
                      init=os.path.join(out_dir, f"{init}.nam") if init else None, lr=lr, weight=alias_weight)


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
    ap.add_argument("--worker", help=argparse.SUPPRESS)
    ap.add_argument("--busy", type=int, nargs="*", default=[],
                    help="ids of training processes already running, which hold a job slot each")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    os.makedirs(a.logs, exist_ok=True)
    if a.worker:
        run_one(a.worker, a.steps, a.threads, a.out, a.logs, a.alias_weight)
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
