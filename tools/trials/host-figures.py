#!/usr/bin/env python3
"""The two hosts side by side, on the built modules: what a frame costs
(the hot loop, one state over and over, and the host's shape, the shipped
flight's states in turn), what starting a program and opening a module
costs, and how long the suite's module tests take on each. Prints figures;
checks nothing.

host-figures.py [--frames N] [--runs N] BUILD_DIR

The Wine side is the bench (`gaugebench bench`, `validate`, `inspect`) and
the suite's module tests under Wine; the emulated side is the emulated
host's own programs (gaugeHost/emulated) and its tests."""
import argparse
import csv
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "gaugeHost", "emulated"))
import agreement  # noqa: E402  the shipped flight's states, as the agreement test drives them


def wall(command, env, runs):
    """The median wall time of `runs` runs, in milliseconds."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def wine_frames(build, modules, frames, env, scratch):
    table = os.path.join(scratch, "bench.csv")
    subprocess.run([os.path.join(ROOT, "tools", "gaugebench"), "bench", "--frames", str(frames), "--csv", table] + modules,
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    cost = {}
    with open(table) as f:
        for row in csv.reader(f):
            # The host frame's item holds a comma of its own: "host frame, own library reference".
            if len(row) >= 3 and row[1] == "hot loop frame":
                cost.setdefault(row[0], {})["hot"] = float(row[2])
            elif len(row) >= 4 and row[1] == "host frame" and row[2].strip() == "own library reference":
                cost.setdefault(row[0], {})["host"] = float(row[3])
    return cost


def emulated_frames(build, modules, frames, scratch):
    states = os.path.join(scratch, "flight.txt")
    agreement.write_states(agreement.flight_states(agreement.FLIGHT), states)
    out = subprocess.run([os.path.join(build, "native", "emulated", "emulated_framecost"), "--frames", str(frames), states]
                         + modules, capture_output=True, text=True, check=True).stdout
    cost = {}
    for line in out.splitlines()[2:]:
        words = line.split()
        if len(words) == 6:
            cost[words[0]] = {"hot": float(words[1]) * 1000, "host": float(words[2]) * 1000, "open": float(words[4])}
    return cost


def print_frames(wine, emulated):
    print("frame cost, ns (median): Wine host beside the emulated host")
    print(f"{'module':12} {'Wine hot':>10} {'emu hot':>10} {'ratio':>7} | {'Wine host':>10} {'emu host':>10} {'ratio':>7} | {'emu open us':>11}")
    for name in sorted(wine):
        w, e = wine[name], emulated.get(name)
        if e is None:
            print(f"{name:12} {w['hot']:10.1f} {'-':>10}")
            continue
        print(f"{name:12} {w['hot']:10.1f} {e['hot']:10.0f} {e['hot'] / w['hot']:6.0f}x | "
              f"{w['host']:10.1f} {e['host']:10.0f} {e['host'] / w['host']:6.0f}x | {e['open']:11.0f}")


def print_startup(build, modules, env, runs, scratch):
    bench = os.path.join(ROOT, "tools", "gaugebench")
    one = modules[0]
    state = os.path.join(scratch, "one.txt")
    with open(state, "w") as f:
        f.write("start\n")
    rows = [
        ("Wine: gaugebench --version", [bench, "--version"]),
        (f"Wine: inspect {os.path.basename(one)}", [bench, "inspect", one]),
        (f"Wine: render {os.path.basename(one)}", [bench, "render", one, "--out", os.path.join(scratch, "one.png")]),
        ("Wine: validate of all, --rounds 100 --cycles 20 --seed 1", [bench, "validate", "--rounds", "100", "--cycles", "20", "--seed", "1"] + modules),
        (f"emulated: one frame of {os.path.basename(one)} (load, frame, unload)",
         [os.path.join(build, "native", "emulated", "emulated_framedump"), state, one]),
        ("emulated: one frame of each module, one process",
         [os.path.join(build, "native", "emulated", "emulated_framedump"), state] + modules),
    ]
    print(f"\nstart-up and whole commands, ms (median of {runs})")
    for label, command in rows:
        print(f"  {label:64} {wall(command, env, runs):9.1f}")


def print_suite(build, names, env):
    print("\nthe suite's module tests, s (ctest, 8 at a time)")
    for label, pattern in [("Wine: every_module and each gauge's test", "^(every_module|" + "|".join(names) + ")$"),
                           ("emulated: the emulated host's tests", "^emulated_host$"),
                           ("both: the agreement of every module", "^emulated_agreement$")]:
        start = time.perf_counter()
        subprocess.run(["ctest", "--test-dir", build, "-j8", "-R", pattern], env=env, stdout=subprocess.DEVNULL, check=False)
        print(f"  {label:64} {time.perf_counter() - start:9.1f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--frames", type=int, default=2000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with open(os.path.join(build, "modules", "gauges.json")) as f:
        gauges = json.load(f)["gauges"]
    modules = [os.path.join(build, "modules", g["module"]) for g in gauges]
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.setdefault("WINEPREFIX", os.path.join(build, "wineprefix"))
    env.setdefault("GAUGEBENCH_EXE", os.path.join(build, "bench", "gaugebench.exe"))
    with tempfile.TemporaryDirectory() as scratch:
        print_frames(wine_frames(build, modules, args.frames, env, scratch),
                     emulated_frames(build, modules, args.frames, scratch))
        print_startup(build, modules, env, args.runs, scratch)
    print_suite(build, [g["name"] for g in gauges], env)


if __name__ == "__main__":
    main()
