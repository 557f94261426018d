#!/usr/bin/env python3
"""What running module code in children of the bench costs: two bench
programs side by side (one that loads modules in its own process, one that
hands them to children), the same work, the median wall time of each.

  tools/trials/isolation-costs.py --before OLD.exe --after NEW.exe
      [--modules build/modules] [--sound-dir build/bench/sound] [--runs 5]

Prints, for each program: inspect of one module (the child's start is the
difference), validate of every module of the folder, render of the
shipped flight on the panel (the release's flight.webp frames), and bench
of every module of the folder at 100 frames, in seconds.
Runs under Wine through tools/build/wine-run.sh, with the prefix of
WINEPREFIX (the build's own by default).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parents[2]


def timed(command, env):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} exited with {done.returncode}:\n{done.stderr.decode()}")
    return elapsed


def median_of(runs, command, env):
    return statistics.median(timed(command, env) for _ in range(runs))


def workloads(modules, sound_dir, frames_dir):
    gauges = sorted(str(p) for p in Path(modules).glob("*.gau"))
    flight = str(HERE / "bench/flights/short-flight.txt")
    return [
        ("inspect of one module", ["inspect", gauges[0]]),
        (f"validate of {len(gauges)} modules", ["validate", *gauges, "--sound-dir", sound_dir]),
        (f"render of the shipped flight, {len(gauges)} modules",
         ["render", "--frames", flight, "--out-dir", frames_dir, "--fps", "0.25", *gauges]),
        (f"bench of {len(gauges)} modules, 100 frames",
         ["bench", *gauges, "--frames", "100", "--sound-dir", sound_dir]),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", required=True, help="a bench that loads modules in its own process")
    parser.add_argument("--after", required=True, help="a bench that runs them in children")
    parser.add_argument("--modules", default=str(HERE / "build/modules"))
    parser.add_argument("--sound-dir", default=str(HERE / "build/bench/sound"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(HERE / "build/wineprefix"))
    run = [str(HERE / "tools/build/wine-run.sh")]
    with tempfile.TemporaryDirectory() as frames:
        rows = []
        for what, command in workloads(args.modules, args.sound_dir, frames):
            before = median_of(args.runs, run + [args.before] + command, env)
            after = median_of(args.runs, run + [args.after] + command, env)
            rows.append((what, before, after))
    width = max(len(r[0]) for r in rows)
    print(f"{'median of ' + str(args.runs) + ' runs, seconds':<{width}}  {'before':>8}  {'after':>8}  {'change':>8}")
    for what, before, after in rows:
        print(f"{what:<{width}}  {before:8.3f}  {after:8.3f}  {100 * (after - before) / before:+7.1f}%")
    print(f"{'child start (inspect, after - before)':<{width}}  {rows[0][2] - rows[0][1]:+8.3f}")


if __name__ == "__main__":
    main()
