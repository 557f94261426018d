#!/usr/bin/python3
"""The release step on the built modules, made twice in scratch folders:

    tools/checks/tests/release_test.py BUILD_DIR

the checksums verify, the archive holds every file the checksums name and
everything a panel builder needs, the two archives are byte for byte the
same, and every datasheet names each host variable its module reads and
each event it sends, as `gaugebench inspect --json` finds them in the
module. The token table is bench/tokens.json, or the file GAUGE_TOKENS
names; without it the test fails, as the release step would.
"""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def bench_output(*args):
    """What the bench prints, read through a file: a Wine server the bench
    starts inherits its streams and would hold a pipe open for seconds."""
    with tempfile.TemporaryFile("w+") as out:
        subprocess.run([os.path.join(ROOT, "tools", "gaugebench"), *args], check=True, stdout=out,
                       stdin=subprocess.DEVNULL)
        out.seek(0)
        return out.read()


def bench_json(*args):
    return json.loads(bench_output(*args))


def new_release_folder(build, scratch, name, previews_from=None):
    """A dist folder as build.sh leaves it before the release step."""
    dist = os.path.join(scratch, name)
    os.makedirs(dist)
    manifest = os.path.join(build, "modules", "gauges.json")
    shutil.copy(manifest, dist)
    for gauge in json.load(open(manifest))["gauges"]:
        shutil.copy(os.path.join(build, "modules", gauge["module"]), dist)
    if previews_from is None:
        subprocess.run([os.path.join(ROOT, "tools", "build", "render-previews.sh"), build, dist], check=True,
                       stdout=subprocess.DEVNULL)
    else:
        shutil.copytree(os.path.join(previews_from, "preview"), os.path.join(dist, "preview"))
        shutil.copy(os.path.join(previews_from, "panel.png"), dist)
    subprocess.run([os.path.join(ROOT, "tools", "release", "make-release.sh"), build, dist], check=True)
    return dist


def check_checksums(dist):
    run = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=dist, capture_output=True, text=True)
    check(run.returncode == 0, f"sha256sum -c SHA256SUMS fails:\n{run.stdout}{run.stderr}")
    with open(os.path.join(dist, "SHA256SUMS")) as f:
        return [line.rstrip("\n").split("  ", 1)[1] for line in f]


def check_archive(dist, archive, summed, gauges):
    top = os.path.basename(archive).removesuffix(".zip") + "/"
    with zipfile.ZipFile(archive) as z:
        names = z.namelist()
        check(z.testzip() is None, f"{archive} holds a damaged entry")
    check(all(n.startswith(top) for n in names), f"an entry lies outside {top}")
    files = {n[len(top):] for n in names if not n.endswith("/")}
    check(files == set(summed) | {"SHA256SUMS"},
          f"the archive and SHA256SUMS differ: {sorted(files ^ (set(summed) | {'SHA256SUMS'}))}")
    needed = {"index.md", "gauges.json", "flight.webp", "panel.png", "README.md", "bench/gaugebench.exe",
              "bench/tokens.json", "bench/flights/short-flight.txt",
              "sound/full/GaugeSound.dll", "sound/noterminate/GaugeSound.dll"}
    for g in gauges:
        needed |= {g["module"], f"{g['name']}.md"} | {f"preview/{g['name']}-{p['state']}.png" for p in g["previews"]}
    if os.path.isdir(os.path.join(ROOT, "workbench")):
        needed |= {"workbench/server.mjs", "workbench/package.json", "workbench/node_modules/ws/package.json"}
    check(needed <= files, f"the archive lacks {sorted(needed - files)}")
    check(top + "sound/absent/" in names, "the archive lacks the empty sound/absent/ folder the bench expects")


def facts_of(module, gauge):
    """Tokens read and events sent, as inspect finds them in the module."""
    model = bench_json("inspect", module, "--json")
    tokens = set(model["gauge_level_tokens"])
    tokens |= {s["token"] for e in model["elements"] for s in e["sources"]}
    events = {e["event"] for a in model["mouse_areas"] for e in a.get("events", [])}
    logic = set()
    for p in gauge["previews"]:
        sets = [arg for token, value in p["set"].items() for arg in ("--set", f"{token}={value!r}")]
        logic |= set(bench_json("inspect", module, "--json", *sets)["frame"]["events"])
    return tokens - {0}, events | logic, logic


def check_datasheets(dist, gauges, token_names):
    with open(os.path.join(dist, "index.md")) as f:
        index = f.read()
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        facts = list(pool.map(lambda g: facts_of(os.path.join(dist, g["module"]), g), gauges))
    for g, (tokens, events, logic) in zip(gauges, facts):
        name = g["name"]
        with open(os.path.join(dist, f"{name}.md")) as f:
            sheet = f.read()
        check(f"]({name}.md)" in index, f"index.md does not link {name}.md")
        check(g["title"] in sheet.splitlines()[0], f"{name}.md is not headed with its title")
        for token in sorted(tokens):
            row = next((line for line in sheet.splitlines() if line.startswith(f"| {token} (0x{token:X}) |")), "")
            check(row, f"{name}.md does not list token {token}")
            check(token not in token_names or f"| {token_names[token]} |" in row,
                  f"{name}.md does not name token {token} as the token table does")
        for event in sorted(events):
            check(f"0x{event:X} ({event})" in sheet, f"{name}.md does not list event 0x{event:X}")
        # A gauge declared to send from a value callback shows it at one of its states at least.
        if any(e["sendsEvents"] for e in g["callbackExceptions"]):
            check(logic, f"{name} sends from its logic, but no preview state made it send anything")
            check("sent by its logic" in sheet, f"{name}.md says nothing of what its logic sends")


def main():
    if len(sys.argv) != 2:
        print("usage: release_test.py BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    tokens_path = os.environ.get("GAUGE_TOKENS", os.path.join(ROOT, "bench", "tokens.json"))
    if not os.path.isfile(tokens_path):
        print(f"FAIL: no token table at {tokens_path}", file=sys.stderr)
        return 1
    os.environ["GAUGE_TOKENS"] = tokens_path
    os.environ.setdefault("GAUGEBENCH_EXE", os.path.join(build, "bench", "gaugebench.exe"))
    with open(tokens_path) as f:
        token_names = {int(t): e["name"] for t, e in json.load(f)["tokens"].items()}
    gauges = json.load(open(os.path.join(build, "modules", "gauges.json")))["gauges"]
    version = bench_output("--version").split()[-1]
    with tempfile.TemporaryDirectory() as scratch:
        first = new_release_folder(build, scratch, "one")
        second = new_release_folder(build, scratch, "two", previews_from=first)
        archive = os.path.join(first, f"panelgauges-{version}.zip")
        check(os.path.isfile(archive), f"no {os.path.basename(archive)}")
        if not failures:
            check_archive(first, archive, check_checksums(first), gauges)
            with open(archive, "rb") as a, open(os.path.join(second, os.path.basename(archive)), "rb") as b:
                check(a.read() == b.read(), "two release steps on the same modules made different archives")
            check_datasheets(first, gauges, token_names)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if not failures:
        print(f"release: {len(gauges)} datasheets, checksums and archive checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
