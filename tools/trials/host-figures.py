#!/usr/bin/env python3
"""The two hosts side by side, on the built modules: the Windows bench under
Wine (`tools/gaugebench --host wine`) and the native bench on the emulated
host (`--host emulated`). What a frame costs (`bench`'s hot loop, one state
over and over, and its host shape, the shipped flight's states in turn, with
the module's own library reference), validate of the fifteen, what starting
each command costs for one module, and how long the suite's module tests
take on each. Prints figures; checks nothing.

host-figures.py [--frames N] [--runs N] BUILD_DIR

GAUGEBENCH_EXE and GAUGEBENCH_NATIVE name other benches, as for
tools/gaugebench. Without a native bench the emulated columns read n/a."""
import argparse
import csv
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WRAPPER = os.path.join(ROOT, "tools", "gaugebench")
HOSTS = ("wine", "emulated")


def wall(command, env, runs):
    """The median wall time of `runs` runs, in milliseconds."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def frame_costs(host, modules, frames, env, scratch):
    """ns per frame by module: `bench`'s hot loop and host frame."""
    table = os.path.join(scratch, host + "-bench.csv")
    subprocess.run([WRAPPER, "--host", host, "bench", "--no-draw", "--frames", str(frames), "--csv", table] + modules,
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


def ratio(emulated, wine):
    if emulated is None or not wine:
        return f"{'n/a':>7}"
    return f"{emulated / wine:6.1f}x" if emulated < 10 * wine else f"{emulated / wine:6.0f}x"


def number(value, width):
    return f"{value:{width}.1f}" if value is not None else f"{'n/a':>{width}}"


def print_frames(wine, emulated):
    print("frame cost, ns (bench's median): the Wine host beside the emulated host")
    print(f"  {'module':12} {'Wine hot':>10} {'emu hot':>11} {'ratio':>7} | {'Wine host':>10} {'emu host':>11} {'ratio':>7}")
    for name in wine:
        w, e = wine[name], emulated.get(name, {})
        print(f"  {name:12} {number(w['hot'], 10)} {number(e.get('hot'), 11)} {ratio(e.get('hot'), w['hot'])} | "
              f"{number(w['host'], 10)} {number(e.get('host'), 11)} {ratio(e.get('host'), w['host'])}")


def print_commands(modules, env, runs, scratch, hosts):
    one = modules[0]
    name = os.path.basename(one)
    rows = [
        ("--version", ["--version"]),
        (f"inspect {name}", ["inspect", one]),
        (f"render {name}", ["render", one, "--out", os.path.join(scratch, "one.png")]),
        (f"validate {name}, --seed 1", ["validate", "--seed", "1", one]),
        (f"validate of all {len(modules)}, --seed 1", ["validate", "--seed", "1"] + modules),
    ]
    print(f"\nwhole commands from start to exit, ms (median of {runs})")
    print(f"  {'command':40} {'Wine':>9} {'emulated':>9} {'ratio':>7}")
    for label, args in rows:
        times = {h: wall([WRAPPER, "--host", h] + args, env, runs) if h in hosts else None for h in HOSTS}
        print(f"  {label:40} {number(times['wine'], 9)} {number(times['emulated'], 9)} {ratio(times['emulated'], times['wine'])}")


def tests_matching(build, pattern, env):
    out = subprocess.run(["ctest", "--test-dir", build, "-N", "-R", pattern], env=env, capture_output=True, text=True)
    return re.findall(r"^\s*Test\s+#\d+: (\S+)", out.stdout, re.MULTILINE)


def print_suite(build, names, env):
    """The module tests on each host; the emulated form of a gauge's test is
    its name with `emulated_` before it, where the build has one."""
    print("\nthe suite's tests, s (ctest, 8 at a time)")
    rows = [("Wine: every_module and each gauge's test", "^(every_module|" + "|".join(names) + ")$"),
            ("emulated: each gauge's test", "^emulated_(" + "|".join(names) + ")$"),
            ("emulated host's own tests and its driver", "^emulated_(host|driver)$"),
            ("agreement of the hosts, step by step", "^emulated_agreement$"),
            ("agreement of the two benches", "^bench_agreement$")]
    for label, pattern in rows:
        found = tests_matching(build, pattern, env)
        if not found:
            print(f"  {label:48} {'n/a':>9}  (no such test in this build)")
            continue
        start = time.perf_counter()
        subprocess.run(["ctest", "--test-dir", build, "-j8", "-R", pattern], env=env, stdout=subprocess.DEVNULL, check=False)
        print(f"  {label:48} {time.perf_counter() - start:9.1f}  ({len(found)} tests)")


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
    env.setdefault("GAUGEBENCH_NATIVE", os.path.join(build, "native", "bench", "gaugebench"))
    hosts = ["wine"] + (["emulated"] if os.access(env["GAUGEBENCH_NATIVE"], os.X_OK) else [])
    print(f"native bench: {env['GAUGEBENCH_NATIVE'] if 'emulated' in hosts else 'not built (n/a below)'}")
    with tempfile.TemporaryDirectory() as scratch:
        costs = {h: frame_costs(h, modules, args.frames, env, scratch) for h in hosts}
        print_frames(costs["wine"], costs.get("emulated", {}))
        print_commands(modules, env, args.runs, scratch, hosts)
    print_suite(build, [g["name"] for g in gauges], env)


if __name__ == "__main__":
    main()
