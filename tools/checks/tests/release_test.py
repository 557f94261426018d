#!/usr/bin/python3
"""The release step on the built modules, made twice in scratch folders:

    tools/checks/tests/release_test.py BUILD_DIR

the checksums verify, the archive's own checksum beside it too, the archive
holds every file the checksums name and everything a panel builder needs,
the two archives are byte for byte the same, every relative link and
picture of every Markdown file resolves inside the release, the
third-party notices name exactly what the bench links and the workbench
bundles, each place in panel.json holds that gauge's own picture in
panel.png, and every datasheet names each host variable its module reads
and each event it sends, as `gaugebench inspect --json` finds them in the
module. The first release stays in BUILD_DIR/release-check/one for the test
of the release on Windows. The token table is bench/tokens.json, or the
file GAUGE_TOKENS names; without it the test fails, as the release step
would.
"""
import concurrent.futures
import glob
import json
import os
import re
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
    needed = {"index.md", "gauges.json", "flight.webp", "panel.png", "panel.json", "README.md", "CHANGES.md",
              "LICENSE", "THIRD-PARTY-NOTICES", "bench/gaugebench.exe", "bench/tokens.json",
              "bench/flights/short-flight.txt", "bench/sound/README.txt",
              "bench/sound/full/GaugeSound.dll", "bench/sound/noterminate/GaugeSound.dll"}
    for g in gauges:
        needed |= {g["module"], f"{g['name']}.md"} | {f"preview/{g['name']}-{p['state']}.png" for p in g["previews"]}
    if os.path.isdir(os.path.join(ROOT, "workbench")):
        needed |= {"workbench/server.mjs", "workbench/events.json", "workbench/package.json",
                   "workbench/node_modules/ws/package.json"}
    check(needed <= files, f"the archive lacks {sorted(needed - files)}")
    check(top + "bench/sound/absent/" in names, "the archive lacks the empty bench/sound/absent/ folder the bench expects")
    # The stand-ins carry the real library's name: nowhere but in the bench's folder.
    stray = [f for f in files if f.endswith("GaugeSound.dll") and not f.startswith("bench/sound/")]
    check(not stray, f"stand-in sound libraries outside bench/sound/: {stray}")
    published = archive + ".sha256"
    run = subprocess.run(["sha256sum", "--check", "--strict", os.path.basename(published)], cwd=dist,
                         capture_output=True, text=True)
    check(run.returncode == 0, f"the archive's own checksum does not verify:\n{run.stdout}{run.stderr}")
    return files


LINK = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)|^\s*\[[^\]]+\]:\s*(\S+)", re.M)
SRC = re.compile(r"<img[^>]*\ssrc=[\"']([^\"']+)", re.I)


def archived(archive, name):
    with zipfile.ZipFile(archive) as z:
        return z.read(os.path.basename(archive).removesuffix(".zip") + "/" + name).decode("utf-8")


def check_links(archive, files):
    """Every relative link and picture of every Markdown file, as the archive holds them."""
    for page in sorted(f for f in files if f.endswith(".md")):
        text = archived(archive, page)
        text = re.sub(r"```.*?```", "", text, flags=re.S)  # examples, not links
        targets = [a or b for a, b in LINK.findall(text)] + SRC.findall(text)
        for target in targets:
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I) or target.startswith("#"):
                continue
            path = os.path.normpath(os.path.join(os.path.dirname(page), target.split("#")[0])).replace(os.sep, "/")
            check(path in files, f"{page} links {target}, which the release does not hold")


def linked_packages(build):
    """The Debian packages whose code is in the bench: the libraries its link
    map drew members from, and the headers its own objects were compiled with."""
    with open(os.path.join(build, "bench", "gaugebench.map"), encoding="utf-8", errors="replace") as f:
        linked = f.read().split("\nMemory Configuration", 1)[0]
    paths = {os.path.realpath(p) for p in re.findall(r"^(/usr/\S+?\.(?:a|o))(?:\(|\s|$)", linked, re.M)}
    # The project's own archives and objects named on the bench's link line, and their compile dependencies.
    objects = set(re.findall(r"^(\S+?\.a)\(([^)]+\.obj)\)", linked, re.M))
    depfiles = []
    for archive, member in objects:
        if archive.startswith("/usr/"):
            continue
        target = os.path.basename(archive).removeprefix("lib").removesuffix(".a")
        folder = os.path.normpath(os.path.join(build, "bench", os.path.dirname(archive)))
        depfiles += glob.glob(os.path.join(folder, "CMakeFiles", f"{target}.dir", "**", f"{member}.d"), recursive=True)
    depfiles += glob.glob(os.path.join(build, "bench", "CMakeFiles", "gaugebench.dir", "**", "*.obj.d"), recursive=True)
    for depfile in depfiles:
        with open(depfile) as f:
            paths |= {os.path.realpath(p) for p in f.read().replace("\\\n", " ").split() if p.startswith("/")}
    paths = {p for p in paths if p.startswith("/usr/")}
    owners = subprocess.run(["dpkg", "-S", *sorted(paths)], capture_output=True, text=True).stdout
    return {line.split(":")[0] for line in owners.splitlines() if ": /" in line}


def check_notices(build, archive, files):
    with open(os.path.join(ROOT, "tools", "release", "notices.json")) as f:
        notices = json.load(f)["notices"]
    shipped = archived(archive, "THIRD-PARTY-NOTICES")
    declared = {p for n in notices for p in n.get("packages", [])}
    linked = linked_packages(build)
    check(declared == linked, f"THIRD-PARTY-NOTICES names packages {sorted(declared - linked)} the bench does not "
                              f"carry, and lacks {sorted(linked - declared)} that it does")
    bundled = {f.split("/")[2] for f in files if f.startswith("workbench/node_modules/")}
    noticed = {n["npm"] for n in notices if "npm" in n}
    check(bundled == noticed, f"the workbench bundles {sorted(bundled)}, the notices name {sorted(noticed)}")
    for n in notices:
        check(f"\n{n['name']}\n" in shipped, f"THIRD-PARTY-NOTICES has no notice for {n['name']}")


def render_alone(module, values, out):
    sets = [arg for token, value in values.items() for arg in ("--set", f"{token}={value!r}")]
    subprocess.run([os.path.join(ROOT, "tools", "gaugebench"), "render", module, "--out", out, *sets], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def check_places(dist, gauges, scratch):
    """panel.json names each panel gauge once, in panel order, and the picture
    at each place in panel.png is that gauge drawn alone at the panel's state."""
    from PIL import Image  # the system Python's imaging library

    with open(os.path.join(dist, "panel.json")) as f:
        places = json.load(f)
    order = sorted((g for g in gauges if g.get("panel")), key=lambda g: g["panel"]["place"])
    check([p["name"] for p in places["gauges"]] == [g["name"] for g in order],
          f"panel.json lists {[p['name'] for p in places['gauges']]}, not the panel's gauges in their order")
    state = {}
    for g in order:
        state.update(g["panel"]["set"])
    with Image.open(os.path.join(dist, "panel.png")) as sheet:
        sheet = sheet.convert("RGB")
    check(sheet.size == (places["width"], places["height"]), f"panel.png is {sheet.size}, panel.json says otherwise")
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        alone = list(pool.map(lambda p: render_alone(os.path.join(dist, f"{p['name']}.gau"), state,
                                                      os.path.join(scratch, f"alone-{p['name']}.png")),
                              places["gauges"]))
    for place, picture in zip(places["gauges"], alone):
        box = (place["x"], place["y"], place["x"] + place["width"], place["y"] + place["height"])
        with Image.open(picture) as own:
            same = own.convert("RGB").tobytes() == sheet.crop(box).tobytes()
        check(same, f"panel.png at {place['name']}'s place {box} is not {place['name']} drawn alone")


def check_documents(dist, version):
    with open(os.path.join(dist, "CHANGES.md"), encoding="utf-8") as f:
        newest = next((line[3:].strip() for line in f if line.startswith("## ")), None)
    check(newest == version, f"CHANGES.md's newest entry is {newest}, not {version}")
    with open(os.path.join(dist, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    check("@VERSION@" not in readme and f"panelgauges-{version}.zip.sha256" in readme,
          "README.md does not name this release's archive checksum")
    # The README's example of panel.json is panel.json's own first gauge and size.
    with open(os.path.join(dist, "panel.json")) as f:
        places = json.load(f)
    example = re.search(r'\{"width": (\d+), "height": (\d+),\s*"gauges": \[(\{[^}]*\})', readme)
    check(example is not None and (int(example[1]), int(example[2])) == (places["width"], places["height"])
          and json.loads(example[3]) == places["gauges"][0], "README.md's example of panel.json is not panel.json's")
    for sheet in sorted(glob.glob(os.path.join(dist, "*.md"))):
        with open(sheet, encoding="utf-8") as f:
            text = f.read()
        if "| module file |" in text:
            check(f"| release | panelgauges {version} |" in text, f"{os.path.basename(sheet)} names no release {version}")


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


# What a panel builder must be able to read off a datasheet, as the modules
# behave: a variable's unit and the range shown, where a needle stops, the
# logic's rules and repetition, click areas by knob and half.
SHEET_FACTS = (
    ("climbdial", "| 556 (0x22C) |", "shows -100 to 100 ft/s, read on its face as -6000 to +6000 ft/min"),
    ("climbdial", "| 556 (0x22C) |", "stops at -100 and 100 ft/s"),
    ("climbdial", "| 120 (0x78) |", "stops at -6000 and 6000 ft/min"),
    ("heatdial1", "| 567 (0x237) |", "shows 491.4 to 1931.4 °R, read on its face as 0 to 800 °C"),
    ("heatdial2", "| 577 (0x241) |", "shows 491.4 to 1931.4 °R, read on its face as 0 to 800 °C"),
    ("lubedial1", "| 562 (0x232) |", "its scale table runs 0 to 1000, but the needle stops at 600"),
    ("horizonball", "| 78 (0x4E) |", "stops at -80 and 80"),
    ("horizonball", "| 80 (0x50) |", "stops at -80 and 80"),
    ("tankpair", "- ", "printed 151 where the needles' tables put 152"),
    ("landcue", "  - ", "token 61, airspeed, is above 80 kt"),
    ("landcue", "  - ", "token 614, height, times 3.2808 is below 30"),
    ("landcue", "  - ", "and then sets the gauge's record of token 115 to 0"),
    ("landcue", "- ", "sends its events again on every frame while its conditions hold"),
    ("navdisc", "| CRS SEL, right half |", "| right arrow (1) | 0x1007F (65663) |"),
    ("navdisc", "| HDG SEL, left half |", "| left arrow (2) | 0x10158 (65880) |"),
    ("speeddial", "| speed marker knob, outer half |", "| right arrow (1) | 0x10168 (65896) |"),
    ("timepiece", "| top left corner |", "| hand (5) | 0x1007D (65661) |"),
    ("magcard", "| 81 (0x51) |", "551 pixels over 359 to 0: 1.53482 pixels per unit"),
    ("navdisc", "| 854 (0x356) |", "its callback changes the value: -10 gives 350"),
)


def check_rules_are_held_to_the_module(dist, scratch):
    """A rule written with a bound the module does not keep stops the
    datasheet step, too loose or too tight, naming the rule."""
    with open(os.path.join(dist, "gauges.json")) as f:
        landcue = next(g for g in json.load(f)["gauges"] if g["name"] == "landcue")
    for bound in (70, 90):  # the module's is 80
        folder = os.path.join(scratch, f"rule-{bound}")
        os.makedirs(folder)
        for name in ("landcue.gau", "panel.json"):
            shutil.copy(os.path.join(dist, name), folder)
        wrong = json.loads(json.dumps(landcue))
        wrong["datasheet"]["rules"][1]["when"][1]["value"] = bound
        with open(os.path.join(folder, "gauges.json"), "w") as f:
            json.dump({"gauges": [wrong]}, f)
        run = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "release", "datasheets.py"), folder,
                              "--release", "0.0.0"], capture_output=True, text=True)
        check(run.returncode == 1 and "rule 2" in run.stderr and not os.path.exists(os.path.join(folder, "landcue.md")),
              f"a rule 2 bound at {bound} knots did not stop the datasheets: {run.returncode} {run.stderr}")


def check_sheet_facts(dist):
    for name, line_start, fact in SHEET_FACTS:
        with open(os.path.join(dist, f"{name}.md"), encoding="utf-8") as f:
            lines = [line for line in f.read().splitlines() if line.startswith(line_start)]
        check(any(fact in line for line in lines), f"{name}.md has no line {line_start!r}... saying {fact!r}")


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
    scratch = os.path.join(build, "release-check")
    shutil.rmtree(scratch, ignore_errors=True)
    first = new_release_folder(build, scratch, "one")
    second = new_release_folder(build, scratch, "two", previews_from=first)
    archive = os.path.join(first, f"panelgauges-{version}.zip")
    check(os.path.isfile(archive), f"no {os.path.basename(archive)}")
    if not failures:
        files = check_archive(first, archive, check_checksums(first), gauges)
        with open(archive, "rb") as a, open(os.path.join(second, os.path.basename(archive)), "rb") as b:
            check(a.read() == b.read(), "two release steps on the same modules made different archives")
        shutil.rmtree(second)
        check_links(archive, files)
        check_notices(build, archive, files)
        check_documents(first, version)
        with tempfile.TemporaryDirectory() as pictures:
            check_places(first, gauges, pictures)
        check_datasheets(first, gauges, token_names)
        check_sheet_facts(first)
        with tempfile.TemporaryDirectory() as wrong:
            check_rules_are_held_to_the_module(first, wrong)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if not failures:
        print(f"release: {len(gauges)} datasheets, checksums and archive checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
