#!/usr/bin/env python3
"""The two benches agree on every shipped module: the Windows bench under
Wine (`tools/gaugebench --host wine`) and the native bench, whose modules
run in the emulated machine (`--host emulated`). Whatever differs is a
fault of one of the two hosts.

- `validate --seed 1` of the fifteen, of the fixtures of validate built
  without the C runtime (their bare forms, build/emulated/fixtures: the
  fault fixture, the sound-binding fixtures, the hang, together; each
  entry-point fixture alone), and of the fixtures the file check refuses:
  the same exit code and the same report, word for word, module by module.
  The fixtures built with the C runtime import functions only the system's
  loader serves: the emulated bench must refuse each naming the import it
  lacks; those without a bare form (their fault is a system call the
  emulated host does not serve) are listed. Three things are each host's
  own: the heading's last words, the folder of the sound stand-ins beside
  each bench; a module's path where a verdict names it, which the Windows
  bench writes on Wine's drive (`Z:\...`); and the exit code of a process
  that a module ended, which the system chooses. The first is left out, the
  second read as the module's name, the third as "...".
- `inspect --json` of the fifteen and the bare fixtures: the same model, or
  the same exit code and error. The string boxes compared below are the
  shipped modules' string elements (position, box_width, box_height).
- the shipped flight, `render --frames` at 1 frame a second, as panel
  sheets: each gauge's picture, cut from the sheet where that bench's
  `render --panel --places` puts it, the same outside its string boxes, pixel
  for pixel. Inside them the text is drawn by each host's text engine (GDI,
  FreeType) and may differ slightly: the share of box pixels that differ is
  printed per gauge. The name labels above the pictures are the bench's own
  text, not the modules', and are not compared; since their widths decide
  where the pictures lie, each bench's own places are used.

bench_agreement.py BUILD_DIR WINDOWS_BENCH NATIVE_BENCH"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from PIL import Image, ImageChops

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
WRAPPER = os.path.join(ROOT, "tools", "gaugebench")
FLIGHT = os.path.join(ROOT, "bench", "flights", "short-flight.txt")
SEED = "1"
HOSTS = ("wine", "emulated")
STAND_INS = "; sound stand-ins in "  # the heading's host-specific end
COUNT = re.compile(r"^\d+ passed, \d+ failed$")
TOGETHER = re.compile(r"^all \d+ modules in one process$")
EXIT_CODE = re.compile(r"exit code 0x[0-9a-f]+")
BARE = os.path.join("emulated", "fixtures")  # in the build: the fixtures built without the C runtime


class Run:
    """One bench command on both hosts, through tools/gaugebench."""

    def __init__(self, windows_bench, native_bench):
        self.env = dict(os.environ, GAUGEBENCH_EXE=windows_bench, GAUGEBENCH_NATIVE=native_bench)

    def __call__(self, host, *args):
        out = subprocess.run([WRAPPER, "--host", host, *args], capture_output=True, env=self.env)
        return out.returncode, out.stdout.decode(errors="replace").replace("\r\n", "\n"), out.stderr.decode(errors="replace")


def as_names(text, modules):
    """The modules' paths, in either host's form, read as their file names;
    a dead process's exit code as '...'."""
    for module in modules:
        for form in ("Z:" + module.replace("/", "\\"), module):
            text = text.replace(form, "<" + os.path.basename(module) + ">")
    return EXIT_CODE.sub("exit code ...", text)


def report_sections(text, modules):
    """validate's report by section: the heading (less where the stand-ins
    lie), each module's verdicts, the modules together, the count."""
    sections, name = {}, None
    for number, line in enumerate(as_names(text, modules).splitlines()):
        if number == 0:
            sections["heading"] = [line.split(STAND_INS)[0]]
        elif COUNT.match(line):
            sections["count"] = [line]
        elif TOGETHER.match(line):
            name = "together"
            sections[name] = [line]
        elif not line.startswith(" "):
            name = line
            sections[name] = []
        else:
            sections[name].append(line)
    return sections


def section_faults(name, w, e):
    """Where one section of the report differs: its first differing line."""
    for i, (lw, le) in enumerate(zip(w + [""] * len(e), e + [""] * len(w))):
        if lw != le:
            return [f"validate {name}, line {i + 1} of its section:\n    Wine:     {lw}\n    emulated: {le}"]
    return []


def validate_faults(run, modules):
    """validate of the modules on both hosts: the faults, the verdicts compared."""
    faults, reports = [], {host: run(host, "validate", "--seed", SEED, *modules) for host in HOSTS}
    (wine_code, wine_out, wine_err), (emu_code, emu_out, emu_err) = reports["wine"], reports["emulated"]
    wine, emulated = report_sections(wine_out, modules), report_sections(emu_out, modules)
    if wine_code != emu_code:
        faults.append(f"validate: exit {wine_code} under Wine, {emu_code} emulated ({wine_err.strip()} | {emu_err.strip()})")
    for name in dict.fromkeys([*wine, *emulated]):
        w, e = wine.get(name), emulated.get(name)
        if w == e:
            continue
        if w is None or e is None:
            faults.append(f"validate: section {name!r} only {'emulated' if w is None else 'under Wine'}")
        elif name == "count":
            faults.append(f"validate {name}: Wine {w[0]!r}, emulated {e[0]!r}")
        else:
            faults += section_faults(name, w, e)
    verdicts = sum(1 for lines in wine.values() for line in lines if line.startswith(("  pass", "  FAIL")))
    return faults, verdicts


def imports_c_runtime(path):
    """Whether the module imports the C runtime library, which only the
    system's loader provides."""
    with open(path, "rb") as f:
        return b"msvcrt.dll" in f.read().lower()


def refusal_faults(run, modules):
    """The fixtures built with the C runtime, beyond the emulated host: each
    refused with the import it lacks named, never a crash or a wrong verdict."""
    faults = []
    for module in modules:
        code, out, err = run("emulated", "validate", "--seed", SEED, module)
        if "which the emulated host does not provide" not in out + err or "[module.loads]" not in out:
            faults.append(f"validate {os.path.basename(module)}: the emulated bench does not refuse it by its import "
                          f"(exit {code}): {(out + err).strip()[:300]}")
    return faults


def first_difference(wine, emulated, path="model"):
    """Where two JSON values first differ, and how, in words."""
    if type(wine) is type(emulated) and isinstance(wine, dict):
        for key in dict.fromkeys([*wine, *emulated]):
            if wine.get(key) != emulated.get(key):
                return first_difference(wine.get(key), emulated.get(key), f"{path}.{key}")
    if type(wine) is type(emulated) and isinstance(wine, list) and len(wine) == len(emulated):
        for i, (w, e) in enumerate(zip(wine, emulated)):
            if w != e:
                return first_difference(w, e, f"{path}[{i}]")
    return f"{path}: Wine {json.dumps(wine)[:200]}, emulated {json.dumps(emulated)[:200]}"


def inspect_models(run, modules):
    """Each module's inspect model on both hosts, or the same exit code and
    error where it gives none; the faults where they differ."""
    faults, models = [], {}
    with ThreadPoolExecutor(max_workers=8) as pool:
        answers = list(pool.map(lambda m: [run(host, "inspect", "--json", m) for host in HOSTS], modules))
    for module, (wine, emulated) in zip(modules, answers):
        name = os.path.basename(module)
        wine_err, emu_err = (as_names(answer[2], modules).strip() for answer in (wine, emulated))
        if wine[0] != 0 or emulated[0] != 0:
            if (wine[0], wine_err) != (emulated[0], emu_err):
                faults.append(f"inspect {name}: exit {wine[0]} under Wine ({wine_err}), {emulated[0]} emulated ({emu_err})")
            continue
        wine, emulated = json.loads(wine[1]), json.loads(emulated[1])
        if wine != emulated:
            faults.append(f"inspect {name}: {first_difference(wine, emulated)}")
        models[wine["module"]] = wine
    return faults, models


def string_boxes(model):
    """The string elements' boxes, (left, top, right, bottom) on the gauge."""
    return [(e["position"][0], e["position"][1], e["position"][0] + e["text"]["box_width"],
             e["position"][1] + e["text"]["box_height"]) for e in model["elements"] if "text" in e]


def render_flight(run, host, modules, scratch):
    """The flight's sheets and where each gauge lies on them, on one host."""
    frames, places = os.path.join(scratch, host), os.path.join(scratch, host + "-places.json")
    for args in (["render", "--frames", FLIGHT, "--out-dir", frames], ["render", "--panel", os.path.join(scratch, host + ".png"), "--places", places]):
        code, _, err = run(host, *args, *modules)
        if code != 0:
            sys.exit(f"bench agreement: {' '.join(args[:2])} failed on the {host} host ({code}): {err.strip()}")
    with open(places) as f:
        sheet = json.load(f)
    at = {g["name"]: (g["x"], g["y"], g["x"] + g["width"], g["y"] + g["height"]) for g in sheet["gauges"]}
    return frames, at, (sheet["width"], sheet["height"])


def differing(a, b):
    """A one-channel picture: 255 where the two RGB pictures differ."""
    r, g, b_ = ImageChops.difference(a, b).split()
    return ImageChops.lighter(ImageChops.lighter(r, g), b_).point(lambda v: 255 if v else 0)


def box_mask(size, boxes):
    """255 on every pixel of the picture that some string box covers (boxes
    may overlap, and reach past the picture)."""
    mask = Image.new("L", size, 0)
    for box in boxes:
        mask.paste(255, box)
    return mask


def count(mask):
    return mask.histogram()[255]


class Tally:
    def __init__(self):
        self.frames = self.box_pixels = self.box_differing = 0


def compare_frame(file, sheets, places, boxes, tallies, faults):
    for name, tally in tallies.items():
        pictures = [sheets[h].crop(places[h][name]) for h in HOSTS]
        tally.frames += 1
        if pictures[0].size != pictures[1].size:
            faults.append(f"{name} {file}: picture {pictures[0].size} under Wine, {pictures[1].size} emulated")
            continue
        in_boxes = box_mask(pictures[0].size, boxes[name])
        tally.box_pixels += count(in_boxes)
        if pictures[0].tobytes() == pictures[1].tobytes():
            continue
        mask = differing(*pictures)
        tally.box_differing += count(ImageChops.multiply(mask, in_boxes))
        outside = ImageChops.multiply(mask, ImageChops.invert(in_boxes))
        if count(outside):
            l, t, r, b = outside.getbbox()
            faults.append(f"{name} {file}: {count(outside)} pixel(s) differ outside its string boxes, "
                          f"within ({l}, {t}) to ({r - 1}, {b - 1}) on the gauge")


def frame_faults(run, models, modules, scratch):
    names = list(models)
    rendered = {h: render_flight(run, h, modules, scratch) for h in HOSTS}
    listings = {h: sorted(os.listdir(rendered[h][0])) for h in HOSTS}
    faults = []
    if listings["wine"] != listings["emulated"]:
        faults.append(f"render --frames: {len(listings['wine'])} frames under Wine, {len(listings['emulated'])} emulated")
    tallies = {name: Tally() for name in names}
    boxes = {name: string_boxes(models[name]) for name in names}
    places = {h: rendered[h][1] for h in HOSTS}
    for file in listings["wine"]:
        if file not in listings["emulated"]:
            break
        sheets = {h: Image.open(os.path.join(rendered[h][0], file)).convert("RGB") for h in HOSTS}
        # The flight's sheets are laid out as the panel sheet is: else the places do not hold.
        wrong = [h for h in HOSTS if sheets[h].size != rendered[h][2]]
        if wrong:
            faults.append(f"{file}: the {' and '.join(wrong)} sheet is {sheets[wrong[0]].size}, its panel sheet {rendered[wrong[0]][2]}")
            continue
        compare_frame(file, sheets, places, boxes, tallies, faults)
    return faults, tallies


def share(differ, pixels):
    if not pixels:
        return "-"
    if differ and differ * 10000 < pixels:
        return "<0.01 %"
    return f"{100 * differ / pixels:.2f} %"


def print_table(tallies, boxes_of):
    print(f"  {'gauge':12} {'frames':>6} {'boxes':>5} {'box pixels':>11} {'differ':>9} {'share':>8}")
    for name, t in tallies.items():
        print(f"  {name:12} {t.frames:6} {len(boxes_of[name]):5} {t.box_pixels:11} {t.box_differing:9} {share(t.box_differing, t.box_pixels):>8}")
    pixels, differ = sum(t.box_pixels for t in tallies.values()), sum(t.box_differing for t in tallies.values())
    print(f"  {'all':12} {'':6} {sum(len(b) for b in boxes_of.values()):5} {pixels:11} {differ:9} {share(differ, pixels):>8}")


def fixtures_of(build):
    """The fixtures both hosts are held to: validate runs (the fault and
    sound-binding fixtures and the hang together, with those the file check
    refuses; each entry-point fixture alone), the bare fixtures inspected,
    the fixtures built with the C runtime, and those of them with no bare form."""
    crt_dir, bare_dir = os.path.join(build, "bench", "fixtures"), os.path.join(build, BARE)
    built = sorted(glob.glob(os.path.join(crt_dir, "*.gau")) + glob.glob(os.path.join(crt_dir, "entry", "*.gau")))
    beyond = [f for f in built if imports_c_runtime(f)]
    bare = sorted(glob.glob(os.path.join(bare_dir, "*.gau")))
    entry = sorted(glob.glob(os.path.join(bare_dir, "entry", "*.gau")))
    runs = [bare + [f for f in built if f not in beyond and os.path.dirname(f) == crt_dir]] + [[f] for f in entry]
    names = {os.path.basename(f) for f in bare + entry}
    return runs, bare + entry, beyond, [f for f in beyond if os.path.basename(f) not in names]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.splitlines()[-1])
    build, windows_bench, native_bench = sys.argv[1:]
    build = os.path.abspath(build)  # the paths the benches write, to be recognised in their reports
    run = Run(windows_bench, native_bench)
    with open(os.path.join(build, "modules", "gauges.json")) as f:
        modules = [os.path.join(build, "modules", g["module"]) for g in json.load(f)["gauges"]]
    runs, bare, beyond, unbare = fixtures_of(build)
    with ThreadPoolExecutor(max_workers=8) as pool:
        validated = list(pool.map(lambda m: validate_faults(run, m), [modules] + runs))
    faults, verdicts = validated[0]
    fixture_verdicts = sum(v for _, v in validated[1:])
    for f, _ in validated[1:]:
        faults += f
    faults += refusal_faults(run, beyond)
    inspect_faults, models = inspect_models(run, modules + bare)
    shipped = {k: v for k, v in models.items() if os.path.join(build, "modules", k + ".gau") in modules}
    with tempfile.TemporaryDirectory() as scratch:
        pixel_faults, tallies = frame_faults(run, shipped, modules, scratch)
    print(f"validate --seed {SEED}: {verdicts} verdicts of {len(modules)} modules and {fixture_verdicts} of "
          f"{sum(len(r) for r in runs)} fixtures compared")
    print(f"{len(beyond)} fixtures built with the C runtime, refused by the emulated host by name; without a bare "
          "form: " + " ".join(os.path.basename(f) for f in unbare))
    print(f"inspect --json: {len(models)} models compared, {len(modules) + len(bare) - len(models)} modules refused by a host")
    print("the shipped flight, frame by frame: outside the string boxes every pixel must agree; inside them, the share that differs")
    print_table(tallies, {name: string_boxes(m) for name, m in shipped.items()})
    faults += inspect_faults + pixel_faults
    for fault in faults[:40]:
        print("DISAGREE " + fault)
    if len(faults) > 40:
        print(f"... and {len(faults) - 40} more")
    print(f"{len(faults)} disagreement(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
