#!/usr/bin/python3
"""Writes one Markdown datasheet per built gauge module and an index page.

    tools/release/datasheets.py DIST_DIR [--tokens FILE] [--jobs N] [--facts DIR]
    tools/release/datasheets.py DIST_DIR --facts DIR --observe GAUGE

Everything a sheet says about a module is read from the module itself
through `gaugebench inspect --json`: its size, the host variables it reads
with the ranges its own tables use, the events its click areas send, the
events its logic sends in one frame at each of its preview states, whether
it binds the sound library. The gauge manifest (DIST_DIR/gauges.json) gives
its title and preview states, and the one token table (bench/tokens.json,
or --tokens) the variables' names and units. Writes DIST_DIR/<gauge>.md and
DIST_DIR/index.md; on any error it says what and writes nothing. The build
reads each gauge's facts in a step of its own (--observe), so that a change
to one gauge runs the bench on that gauge alone, and writes the pages from
the facts kept (--facts).
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BENCH = os.path.join(ROOT, "tools", "gaugebench")
DEFAULT_TOKENS = os.path.join(ROOT, "bench", "tokens.json")
SOUND_LIBRARY = "GaugeSound.dll"
SOUND_IMPORT = "LoadLibraryA"  # a module without the binding imports nothing to load it with


class SheetError(Exception):
    pass


def inspect(module, values=None):
    """inspect --json of a module, one frame run at `values` (token -> number)."""
    args = [BENCH, "inspect", module, "--json"]
    for token, value in (values or {}).items():
        args += ["--set", f"{token}={value!r}"]
    # Into files, not pipes: a Wine server or helper that the bench starts
    # inherits its streams, and a pipe would stay open until they end
    # (seconds after the bench has).
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        status = subprocess.run(args, stdout=out, stderr=err, stdin=subprocess.DEVNULL).returncode
        out.seek(0)
        err.seek(0)
        if status != 0:
            raise SheetError(f"gaugebench inspect {module} failed: {err.read().strip()}")
        return json.loads(out.read())


def load_tokens(path):
    try:
        with open(path, encoding="utf-8") as f:
            table = json.load(f)["tokens"]
        return {int(token): entry for token, entry in table.items()}
    except (OSError, ValueError, KeyError, TypeError) as e:
        raise SheetError(f"cannot read the token table {path}: {e}") from None


def number(value):
    return f"{value:.6g}"


def hex_event(event):
    return f"0x{event:X} ({event})"


def table_range(element, source):
    """What the element's own records say about the range of the variable it reads (inspect's figure)."""
    extent = source.get("range")
    if extent:
        return f"{extent['basis']} {number(extent['from'])} to {number(extent['to'])}"
    scales = element.get("scales", {})
    axis = source["field"].removesuffix("_source")
    if f"{axis}_scale" in scales:
        return f"{axis}_scale {number(scales[axis + '_scale'])} per unit"
    return ""


def variable_rows(model):
    """Per token, in the order first read: who reads it and the ranges their tables give."""
    rows = {}
    for token in model["gauge_level_tokens"]:
        if token != 0:
            rows.setdefault(token, ([], []))[0].append("gauge-level record, refreshed every update")
    for element in model["elements"]:
        for source in element["sources"]:
            if source["token"] == 0:
                continue
            readers, ranges = rows.setdefault(source["token"], ([], []))
            readers.append(f"element {element['index']} ({element['kind']}), {source['field']}")
            extent = table_range(element, source)
            if extent and extent not in ranges:
                ranges.append(extent)
    return rows


def variables_section(model, tokens):
    lines = ["| token | name | unit | read by | range its tables use |", "|---|---|---|---|---|"]
    for token, (readers, ranges) in variable_rows(model).items():
        entry = tokens.get(token)
        if entry is None:
            print(f"datasheets: {model['module']}: token {token} is not in the token table", file=sys.stderr)
            entry = {"name": "(not in the token table)"}
        extent = "; ".join(ranges)
        if not extent:
            extent = (f"none of its own; the token table gives {number(entry['range'][0])} to "
                      f"{number(entry['range'][1])}") if "range" in entry else "none of its own"
        lines.append(f"| {token} (0x{token:X}) | {entry['name']} | {entry.get('unit', '')} | "
                     f"{'; '.join(dict.fromkeys(readers))} | {extent} |")
    if len(lines) == 2:
        lines.append("| none | | | | |")
    return lines


def values_text(values):
    return ", ".join(f"{token}={number(value)}" for token, value in values.items()) or "every variable 0"


def events_section(model, frames):
    """Click areas with box and cursor, then what its logic sent at each state."""
    lines = ["| sent by | box (x, y, width, height) | cursor | event | parameter |", "|---|---|---|---|---|"]
    for area in model["mouse_areas"]:
        if area["kind"] != "click area":
            continue
        box = ", ".join(str(v) for v in area["box"])
        for event in area["events"]:
            lines.append(f"| a click on area {area['index']} | ({box}) | {area['cursor']} | "
                         f"{hex_event(event['event'])} | {event['parameter']} |")
    logic = [(state, values, events) for state, values, events in frames if events]
    if len(lines) == 2 and not logic:
        return ["It sends no event: no click area sends one, and no frame at its preview states sent one."]
    if len(lines) == 2:
        lines = ["No click area sends an event."]
    lines.append("")
    for state, values, events in logic:
        sent = ", ".join(hex_event(e) for e in events)
        order = ", in this order" if len(events) > 1 else ""
        lines.append(f"- sent by its logic in one frame at state `{state}` ({values_text(values)}): {sent}{order}")
    quiet = [state for state, _, events in frames if not events]
    if logic and quiet:
        lines.append(f"- nothing sent by its logic at {', '.join(f'`{s}`' for s in quiet)}")
    return lines


def sound_binding(model, entry):
    imports = [f for functions in model["imports"].values() for f in functions]
    binds = SOUND_IMPORT in imports
    if binds != entry["soundBinding"]:
        raise SheetError(f"{model['module']}: the manifest says soundBinding {entry['soundBinding']}, "
                         f"but the module {'imports' if binds else 'does not import'} {SOUND_IMPORT}")
    if binds:
        return f"binds {SOUND_LIBRARY} when it is present, and works without it"
    return "none: the module imports nothing"


def root_size(model):
    if not model["elements"] or not model["elements"][0]["bitmaps"]:
        raise SheetError(f"{model['module']}: no root bitmap to take its size from")
    bitmap = model["elements"][0]["bitmaps"][0]
    if not bitmap["present"]:
        raise SheetError(f"{model['module']}: its root bitmap {bitmap['id']} is missing")
    return bitmap["width"], bitmap["height"]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def sheet(model, frames, entry, dist, tokens):
    name = entry["name"]
    width, height = root_size(model)
    lines = [f"# {name}: {entry['title']}", ""]
    lines += [f"![{name} at {p['state']}](preview/{name}-{p['state']}.png)" for p in entry["previews"]]
    lines += ["", "| | |", "|---|---|",
              f"| module file | `{entry['module']}`, version {model['file_version']}, {model['file_bytes']} bytes |",
              f"| SHA-256 | `{sha256(os.path.join(dist, entry['module']))}` |",
              f"| gauge name | `{model['header']['name']}` |",
              f"| size | {width} x {height} pixels |",
              f"| sound library | {sound_binding(model, entry)} |"]
    tooltips = [a["tooltip"] for a in model["mouse_areas"] if "tooltip" in a]
    if tooltips:
        lines.append(f"| tooltip | {', '.join(chr(34) + t + chr(34) for t in tooltips)} |")
    lines += ["", "## Host variables it reads", ""] + variables_section(model, tokens)
    lines += ["", "## Events it sends", ""] + events_section(model, frames)
    return "\n".join(lines) + "\n"


def index(entries, models):
    lines = ["# Datasheets", "", "![all the gauges at cruise](panel.png)", "",
             "| place | gauge | instrument | size | datasheet |", "|---|---|---|---|---|"]
    for entry in sorted(entries, key=lambda e: e["panel"]["place"]):
        width, height = root_size(models[entry["name"]])
        lines.append(f"| {entry['panel']['place']} | `{entry['module']}` | {entry['title']} | "
                     f"{width} x {height} | [{entry['name']}.md]({entry['name']}.md) |")
    return "\n".join(lines) + "\n"


def observe(dist, entry):
    """The module's model and, per preview state, the events one frame sent there."""
    module = os.path.join(dist, entry["module"])
    model = inspect(module)
    frames = [(p["state"], p["set"], inspect(module, p["set"])["frame"]["events"]) for p in entry["previews"]]
    return model, frames


def read_entries(dist):
    try:
        with open(os.path.join(dist, "gauges.json"), encoding="utf-8") as f:
            return json.load(f)["gauges"]
    except (OSError, ValueError, KeyError) as e:
        raise SheetError(f"cannot read {dist}/gauges.json: {e}") from None


def facts_path(facts, name):
    return os.path.join(facts, f"{name}.json")


def write_facts(dist, facts, name):
    """What the bench tells of one gauge, kept in FACTS/<name>.json for the pages."""
    entry = next((e for e in read_entries(dist) if e["name"] == name), None)
    if entry is None:
        raise SheetError(f"{dist}/gauges.json lists no gauge {name}")
    model, frames = observe(dist, entry)
    os.makedirs(facts, exist_ok=True)
    # Whole or not at all: the build takes a file newer than its inputs as done.
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", newline="\n", dir=facts, delete=False) as f:
        json.dump({"model": model, "frames": frames}, f)
    os.replace(f.name, facts_path(facts, name))


def read_facts(facts, entry):
    try:
        with open(facts_path(facts, entry["name"]), encoding="utf-8") as f:
            kept = json.load(f)
        return kept["model"], [tuple(frame) for frame in kept["frames"]]
    except (OSError, ValueError, KeyError) as e:
        raise SheetError(f"cannot read the facts of {entry['name']} in {facts}: {e}") from None


def write_all(dist, tokens_path, jobs, facts=None):
    entries = read_entries(dist)
    tokens = load_tokens(tokens_path)
    if facts is not None:
        observed = {e["name"]: read_facts(facts, e) for e in entries}
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            observed = dict(zip([e["name"] for e in entries], pool.map(lambda e: observe(dist, e), entries)))
    pages = {f"{e['name']}.md": sheet(*observed[e["name"]], e, dist, tokens) for e in entries}
    pages["index.md"] = index(entries, {name: model for name, (model, _) in observed.items()})
    for file, text in pages.items():
        with open(os.path.join(dist, file), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return len(entries)


def main():
    parser = argparse.ArgumentParser(description="Datasheets of the built gauge modules.")
    parser.add_argument("dist", metavar="DIST_DIR")
    parser.add_argument("--tokens", default=DEFAULT_TOKENS, help="the token table (default bench/tokens.json)")
    parser.add_argument("--jobs", type=int, default=4, help="bench runs at once (default 4)")
    parser.add_argument("--facts", metavar="DIR",
                        help="what the bench told of each gauge, kept in DIR/<gauge>.json: the pages are "
                             "written from there, without running the bench")
    parser.add_argument("--observe", metavar="GAUGE",
                        help="with --facts: only run the bench on GAUGE and keep what it tells in DIR")
    args = parser.parse_args()
    if args.jobs < 1:
        parser.error("--jobs must be at least 1")
    if args.observe is not None and args.facts is None:
        parser.error("--observe needs --facts")
    try:
        if args.observe is not None:
            write_facts(args.dist, args.facts, args.observe)
            return 0
        count = write_all(args.dist, args.tokens, args.jobs, args.facts)
    except SheetError as e:
        print(f"datasheets: {e}", file=sys.stderr)
        return 1
    print(f"{count} datasheets and index.md in {args.dist}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
