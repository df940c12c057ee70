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


STEPS = 600


def seed_of(name):
    import refamp
    return 1000 + refamp.capture_names().index(name)


def run_one(name, steps, threads, out_dir, log_dir):
    import capture
    path = os.path.join(log_dir, f"{name}.log")
    with open(path, "w") as f:
        def log(line):
            f.write(line + "\n")
            f.flush()
        capture.train(name, steps, threads, seed_of(name), out_dir, log)


def main():
    import refamp
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--threads", type=int, default=THREADS)
    ap.add_argument("--steps", type=int, help="override the steps of every capture (for trials)")
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--out", default=os.path.join(ROOT, "assets", "data"))
    ap.add_argument("--logs", default=os.path.join(ROOT, "build", "captures-logs"))
    ap.add_argument("--worker", help=argparse.SUPPRESS)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    os.makedirs(a.logs, exist_ok=True)
    if a.worker:
        run_one(a.worker, a.steps or STEPS, a.threads, a.out, a.logs)
        return
    names = a.only or refamp.capture_names()
    if not a.only:
        # The hardest captures first, so a problem shows early.
        first = ["bamp09", "bampb09", "ampb09", "amp09"]
        names = first + [n for n in names if n not in first]
    pending = list(names)
    running = {}
    failed = []
    while pending or running:
        while pending and len(running) < a.jobs:
            n = pending.pop(0)
            cmd = [sys.executable, os.path.abspath(__file__), "--worker", n,
                   "--threads", str(a.threads), "--out", a.out, "--logs", a.logs]
            if a.steps:
                cmd += ["--steps", str(a.steps)]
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
    if failed:
        print("failed: " + " ".join(failed))
        sys.exit(1)


if __name__ == "__main__":
    main()
