#!/usr/bin/python3
"""Writes one Markdown datasheet per built gauge module and an index page.

    tools/datasheets.py DIST_DIR

Everything a sheet says is read from the module itself through
`gaugebench inspect --json` (its picture, size, the host variables it
reads with the ranges its own tables use, the events its click areas send,
whether it binds the sound library), from the events its logic sent at its
preview states (`gaugebench render --events`), and from the gauge manifest
(`DIST_DIR/gauges.json`: title and preview states). Token names come from
the one token table, `bench/tokens.json`. Nothing here is written by hand
for one gauge.
"""
import hashlib
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BENCH = os.path.join(HERE, "gaugebench")
TOKENS = os.path.join(ROOT, "bench", "tokens.json")
SOUND_IMPORT = "LoadLibraryA"


def bench_json(*args):
    out = subprocess.run([BENCH, *args], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def load_tokens():
    with open(TOKENS, encoding="utf-8") as f:
        return {int(k): v for k, v in json.load(f)["tokens"].items()}


def token_label(tokens, token):
    entry = tokens.get(token)
    if not entry:
        return f"{token} (0x{token:X})", "", ""
    return f"{token} (0x{token:X})", entry["name"], entry.get("unit", "")


def number(value):
    text = f"{value:.6g}"
    return text


def element_ranges(element):
    """(token, reader, range text) for each host variable an element reads."""
    kind = element["kind"]
    rows = []
    for source in element.get("sources", []):
        token = source["token"]
        if token == 0:
            continue
        reader = f"element {element['index']} ({kind}), {source['field']}"
        rows.append((token, reader, table_range(element, source["field"])))
    return rows


def table_range(element, field):
    kind = element["kind"]
    if kind == "needle" and element.get("scale_table"):
        values = [p["value"] for p in element["scale_table"]]
        return f"scale table {number(min(values))} to {number(max(values))}"
    if kind == "moving image" and field == "x_source":
        bounds = element.get("scales", {})
        if "x_start" in bounds:
            return f"strip {number(bounds['x_start'])} to {number(bounds['x_end'])}"
    if kind == "icon":
        count = element.get("icon_count")
        if count:
            return f"icon 0 to {count - 1}"
    scales = element.get("scales", {})
    axis = field.split("_")[0]
    scale = scales.get(f"{axis}_scale")
    if scale:
        return f"{number(scale)} {'degrees' if axis == 'angle' else 'pixels'} per unit"
    return "read by its callback"


def variables_section(model, tokens):
    rows = []
    level = model.get("gauge_level_tokens", [])
    for token in dict.fromkeys(level):
        rows.append((token, "gauge level, refreshed every update", "read by its callbacks"))
    for element in model["elements"]:
        rows.extend(element_ranges(element))
    lines = ["| token | name | unit | read by | range its tables use |", "|---|---|---|---|---|"]
    for token, reader, extent in rows:
        label, name, unit = token_label(tokens, token)
        lines.append(f"| {label} | {name} | {unit} | {reader} | {extent} |")
    if not rows:
        lines.append("| none | | | | |")
    return lines


def tooltip_of(model):
    for area in model.get("mouse_areas", []):
        if area["kind"] == "tooltip":
            return area.get("tooltip", "")
    return None


def events_section(model, logic_events):
    lines = ["| sent by | box (x, y, width, height) | cursor | event | parameter |", "|---|---|---|---|---|"]
    for area in model.get("mouse_areas", []):
        if area["kind"] != "click area":
            continue
        box = ", ".join(str(v) for v in area["box"])
        for event in area.get("events", []):
            lines.append(f"| click area {area['index']} | ({box}) | {area['cursor']} | "
                         f"0x{event['event']:X} ({event['event']}) | {event['parameter']} |")
    for state, events in logic_events:
        for event in events:
            lines.append(f"| its logic, at preview state `{state}` | | | "
                         f"0x{event['event']:X} ({event['event']}) | {event['parameter']} |")
    if len(lines) == 2:
        lines.append("| nothing | | | | |")
    return lines


def logic_events(module_path, entry):
    """Events sent outside clicks, at each of the gauge's preview states."""
    found = []
    for preview in entry.get("previews", []):
        args = ["render", module_path, "--events"]
        for token, value in preview["set"].items():
            args += ["--set", f"{token}={value!r}"]
        events = bench_json(*args)["events"]
        if events:
            found.append((preview["state"], events))
    return found


def sheet(model, entry, dist, tokens):
    name = model["module"]
    path = os.path.join(dist, f"{name}.gau")
    root = model["elements"][0]["bitmaps"][0] if model["elements"] else {"width": 0, "height": 0}
    imports = [f for fns in model.get("imports", {}).values() for f in fns]
    binds = SOUND_IMPORT in imports
    lines = [f"# {name}: {entry.get('title', name)}", ""]
    for preview in entry.get("previews", [])[:3]:
        lines.append(f"![{name} at {preview['state']}](preview/{name}-{preview['state']}.png)")
    lines += ["", "| | |", "|---|---|",
              f"| module file | `{name}.gau`, {model['file_bytes']} bytes |",
              f"| SHA-256 | `{sha256(path)}` |",
              f"| gauge name | `{model['header']['name']}` |",
              f"| size | {root['width']} x {root['height']} pixels |",
              f"| sound library | {'binds it when present (optional)' if binds else 'none: imports nothing'} |"]
    tip = tooltip_of(model)
    if tip is not None:
        lines.append(f"| tooltip | \"{tip}\" |")
    lines += ["", "## Host variables it reads", ""] + variables_section(model, tokens)
    lines += ["", "## Events it sends", ""] + events_section(model, logic_events(path, entry))
    return "\n".join(lines) + "\n"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def index(entries, models):
    lines = ["# Datasheets", "", "| gauge | instrument | size | datasheet |", "|---|---|---|---|"]
    for entry in sorted(entries, key=lambda e: e.get("panel", {}).get("place", 999)):
        model = models[entry["name"]]
        root = model["elements"][0]["bitmaps"][0]
        lines.append(f"| `{entry['name']}` | {entry.get('title', '')} | {root['width']} x {root['height']} | "
                     f"[{entry['name']}.md]({entry['name']}.md) |")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 2:
        print("usage: tools/datasheets.py DIST_DIR", file=sys.stderr)
        return 2
    dist = sys.argv[1]
    with open(os.path.join(dist, "gauges.json"), encoding="utf-8") as f:
        entries = json.load(f)["gauges"]
    tokens = load_tokens()
    models = {}
    for entry in entries:
        model = bench_json("inspect", os.path.join(dist, entry["module"]), "--json")
        models[entry["name"]] = model
        with open(os.path.join(dist, f"{entry['name']}.md"), "w", encoding="utf-8") as f:
            f.write(sheet(model, entry, dist, tokens))
    with open(os.path.join(dist, "index.md"), "w", encoding="utf-8") as f:
        f.write(index(entries, models))
    print(f"{len(entries)} datasheets and index.md in {dist}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
