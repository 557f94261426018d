#!/usr/bin/env python3
"""Every shipped module on both hosts, step by step: the Wine host (the
native driver under Wine, wine_framedump.exe) and the emulated one
(the same dumper on the emulated driver, emulated_framedump), over the manifest's preview and panel states, points
of the shipped flight and awkward values, and over validate's seeded frame
values (ROUNDS frames of each module with SEED, exact to the bit), with each
form of the stand-in sound library, and on the emulated host once more with the allocation step at
the preferred base taken, so that the loader moves it; and the fault fixture of validate, linked as a gauge is,
whose faults both hosts must word alike. Every callback result, text,
image_flags word, element record (its bytes after each frame, the module's
own addresses taken relative to its image), event, token the update
refreshed, fault and library count must be identical.

Then the text of every string the modules show in those states, drawn by
the Wine build (GDI) and the native one (FreeType): the face each uses must
be the same; how many of the text pixels differ is printed as a figure.

agreement.py BUILD_DIR EMULATED_FRAMEDUMP EMULATED_TEXTDUMP"""
import json
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
FLIGHT = os.path.join(ROOT, "bench", "flights", "short-flight.txt")
SOUND = os.path.join("bench", "sound")  # below the build: the stand-ins, one folder per variant
AWKWARD = ["nan", "inf", "-inf", "1e300", "-1e300", "-0", "0.5"]
ROUNDS, SEED = 200, 1  # validate's default rounds, one seed
# The fixture's token 39: NaN crashes one callback; 4242, which hangs one, is
# left out (the Wine host ends its process on a hang).
FIXTURE_STATES = [("fixture-" + v, {39: v}) for v in ["0", "1", "nan", "inf", "-90"]]


def flight_states(path):
    """The flight's values at each time a line names, each ramp taken at its
    target: points across the whole flight, not its interpolation."""
    values, states = {}, []
    with open(path) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words or not words[0].startswith("t="):
                continue
            for word in words[1:]:
                if "=" in word:
                    token, value = word.split("=", 1)
                    values[int(token)] = float(value)
            states.append(("flight-" + words[0][2:], dict(values)))
    return states


def states_of(manifest):
    states = []
    tokens = set()
    for gauge in manifest["gauges"]:
        for preview in gauge.get("previews", []):
            states.append((gauge["name"] + "-" + preview["state"], preview["set"]))
        states.append((gauge["name"] + "-panel", gauge["panel"]["set"]))
    for label, values in states:
        tokens.update(int(t) for t in values)
    flight = flight_states(FLIGHT)
    for label, values in flight:
        tokens.update(values)
    # Several flight points at once time: keep the last of each.
    states += list(dict(flight).items())
    for value in AWKWARD:
        states.append(("all-" + value, {t: value for t in sorted(tokens)}))
    return states


def write_states(states, path):
    with open(path, "w") as f:
        for label, values in states:
            words = [f"{t}={v!r}" if isinstance(v, float) else f"{t}={v}" for t, v in sorted((int(t), v) for t, v in values.items())]
            f.write(label + " " + " ".join(words) + "\n")


def preferred_base(module):
    with open(module, "rb") as f:
        data = f.read(4096)
    nt = int.from_bytes(data[0x3C:0x40], "little")
    return int.from_bytes(data[nt + 24 + 28:nt + 24 + 32], "little")


def run(command, env=None):
    out = subprocess.run(command, capture_output=True, env=env)
    if out.returncode != 0:
        sys.exit(f"agreement: {' '.join(command)} failed ({out.returncode}): {out.stderr.decode(errors='replace')}")
    return [json.loads(line) for line in out.stdout.decode().replace("\r\n", "\n").splitlines() if line]


def differences(wine, emulated):
    """Each step where the two hosts disagree, in words."""
    if len(wine) != len(emulated):
        yield f"{len(wine)} steps under Wine, {len(emulated)} emulated"
    for w, e in zip(wine, emulated):
        if w != e:
            fields = [k for k in w if w.get(k) != e.get(k)]
            yield f"{w['module']} {w['step']}: " + "; ".join(f"{k}: Wine {w.get(k)} emulated {e.get(k)}" for k in fields)


def text_figures(build, textdump, state_files, modules, env):
    """The text drawn on both builds, of every string the modules show in
    the states of `state_files`: disagreements in the face used, and the
    figure of how far their pixels differ."""
    with tempfile.TemporaryDirectory() as scratch:
        state_file, sample_file = os.path.join(scratch, "states.txt"), os.path.join(scratch, "samples.txt")
        with open(state_file, "w") as f:
            for name in state_files:
                with open(name) as part:
                    f.write(part.read())
        out = subprocess.run([textdump, "samples", state_file] + modules, capture_output=True, check=True)
        with open(sample_file, "wb") as f:
            f.write(out.stdout)
        samples = out.stdout.decode().splitlines()
        wine_dump = os.path.join(build, "gaugeHost", "testkit", "wine_textdump.exe")
        drawn = {}
        for host, command in [("Wine", ["wine", wine_dump, sample_file]), ("emulated", [textdump, "draw", sample_file])]:
            out = subprocess.run(command, capture_output=True, env=env)
            if out.returncode != 0:
                sys.exit(f"agreement: {' '.join(command)} failed: {out.stderr.decode(errors='replace')}")
            drawn[host] = out.stdout.decode().replace("\r\n", "\n").splitlines()
    failures, same, pixels, differing = [], 0, 0, 0
    if len(drawn["Wine"]) != len(samples) or len(drawn["emulated"]) != len(samples):
        return [f"text: {len(samples)} samples, {len(drawn['Wine'])} drawn under Wine, {len(drawn['emulated'])} natively"], ""
    for sample, wine, native in zip(samples, drawn["Wine"], drawn["emulated"]):
        (wine_face, wine_ratio, wine_levels), (face, ratio, levels) = wine.split(), native.split()
        if (wine_face, wine_ratio) != (face, ratio):
            failures.append(f"text {sample[:60]}: Wine draws in {wine_face} {wine_ratio}, emulated in {face} {ratio}")
        a, b = bytes.fromhex(wine_levels), bytes.fromhex(levels)
        off = sum(1 for x, y in zip(a, b) if x != y) + abs(len(a) - len(b))
        same += off == 0
        pixels += max(len(a), len(b))
        differing += off
    share = 100.0 * differing / pixels if pixels else 0.0
    figure = (f"text: {len(samples)} distinct strings, {same} drawn identically; {differing} of {pixels} "
              f"box pixels differ ({share:.2f}%)")
    return failures, figure


def main():
    build, framedump, textdump = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(os.path.join(build, "modules", "gauges.json")) as f:
        manifest = json.load(f)
    modules = [os.path.join(build, "modules", g["module"]) for g in manifest["gauges"]]
    sound_bound = [os.path.join(build, "modules", g["module"]) for g in manifest["gauges"] if g.get("soundBinding")]
    wine_dump = os.path.join(build, "gaugeHost", "testkit", "wine_framedump.exe")
    env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.setdefault("WINEPREFIX", os.path.join(build, "wineprefix"))
    all_states = states_of(manifest)
    failures, steps = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        full = os.path.join(scratch, "states.txt")
        few = os.path.join(scratch, "few.txt")
        write_states(all_states, full)
        write_states(all_states[:3] + all_states[-len(AWKWARD):], few)
        rounds = os.path.join(scratch, "rounds.txt")
        run(["wine", wine_dump, "--rounds", str(ROUNDS), "--seed", str(SEED), os.path.join(build, SOUND), rounds] + modules, env)
        runs = [("full", full, modules), ("full", rounds, modules), ("noterminate", few, sound_bound),
                ("absent", few, sound_bound)]
        for sound, states, chosen in runs:
            wine = run(["wine", wine_dump, "--sound", sound, os.path.join(build, SOUND), states] + chosen, env)
            emulated = run([framedump, "--sound", sound, os.path.join(build, SOUND), states] + chosen)
            failures += [f"[sound {sound}] {d}" for d in differences(wine, emulated)]
            steps += len(wine)
            if states == full:
                for module in chosen:
                    taken = preferred_base(module)
                    at_moved = run([framedump, "--sound", sound, "--moved", os.path.join(build, SOUND), states, module])
                    mine = [w for w in wine if w["module"] == os.path.basename(module)[:-4]]
                    failures += [f"[moved from {taken:#x}] {d}" for d in differences(mine, at_moved)]
                    steps += len(at_moved)
        text_failures, text_figure = text_figures(build, textdump, [full, rounds], modules, env)
        failures += text_failures
    fixture = os.path.join(build, "emulated", "fixtures", "faultygauge.gau")
    with tempfile.TemporaryDirectory() as scratch:
        states = os.path.join(scratch, "fixture.txt")
        write_states(FIXTURE_STATES, states)
        wine = run(["wine", wine_dump, "--sound", "full", os.path.join(build, SOUND), states, fixture], env)
        emulated = run([framedump, "--sound", "full", os.path.join(build, SOUND), states, fixture])
        failures += [f"[fault fixture] {d}" for d in differences(wine, emulated)]
        steps += len(wine)
        faults = sum(len(step["faults"]) for step in wine)
        if faults == 0:
            failures.append("[fault fixture] no faults seen: the fixture did not run as built")
    for failure in failures:
        print("disagree:", failure)
    print(text_figure)
    print(f"agreement: {len(modules)} modules and the fault fixture, {len(all_states)} states and {ROUNDS} of "
          f"validate's frames each, {steps} steps compared, {len(failures)} disagreements")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
