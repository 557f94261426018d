#!/usr/bin/python3
"""Writes one Markdown datasheet per built gauge module and an index page.

    tools/release/datasheets.py DIST_DIR --release VERSION [--tokens FILE] [--areas FILE] [--jobs N] [--facts DIR]
    tools/release/datasheets.py DIST_DIR --facts DIR --observe GAUGE

Everything a sheet says about a module is read from the module itself
through `gaugebench inspect --json`: its size, the host variables it reads,
what its callbacks do with each (tried at inputs from -1e6 to 1e6: the
range the gauge shows, in the variable's unit, and where a callback stops
it), the events its click areas send, the events its logic sends in one
frame at each of its preview states, whether it binds the sound library.
The gauge manifest (DIST_DIR/gauges.json) gives its title and preview
states and what the module cannot say: the rules of its logic in numbers,
each checked against the module (it sends with every condition just inside
its bound, and stays silent with any one on it), and notes. The one token table (bench/tokens.json, or --tokens) gives the
variables' names and units and, where the face reads in another unit, that
unit; the workbench's event table (workbench/events.json, or --areas) the
click areas' names by knob and half. DIST_DIR/panel.json gives each
gauge's place for index.md. Writes DIST_DIR/<gauge>.md and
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
# The workbench's event table names each click area, for the page and the sheets alike.
DEFAULT_AREAS = os.path.join(ROOT, "workbench", "events.json")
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


# Inputs tried on each host variable to learn what the module's callbacks do
# with it: pass it on, scale it, or hold it at a stop.
PROBES = (-1e6, -1000.0, -100.0, -10.0, 0.0, 1.0, 10.0, 100.0, 1000.0, 1e6)
# The datasheets name the host's cursor numbers by the click areas they mark.
CURSORS = {1: "right arrow", 2: "left arrow", 5: "hand"}
TOLERANCE = 1e-6


def close(x, y):
    return abs(x - y) <= TOLERANCE * max(1.0, abs(x), abs(y))


def callback_index(element, field):
    """Which of the element's callback results belongs to its source `field`."""
    wanted = "value_callback" if field == "source" else field.removesuffix("_source") + "_callback"
    fields = [c["field"] for c in element["callbacks"]]
    return fields.index(wanted) if wanted in fields else None


def linear_fit(pairs):
    """a, b of r = a v + b from the first two probes near 0 that differ, or None."""
    near = sorted(pairs, key=lambda p: (abs(p[0]), p[0]))
    for (v0, r0), (v1, r1) in zip(near, near[1:]):
        if v0 != v1 and not close(r0, r1):
            a = (r1 - r0) / (v1 - v0)
            return a, r0 - a * v0
    return None


def callback_shape(pairs, result_at):
    """What a callback does with its input, from its results at PROBES:
    {"a", "b"} of its linear part, and "low"/"high" stops as (input, value)
    where it holds every value beyond; or {"odd": pairs} when it is neither."""
    fit = linear_fit(pairs)
    if fit is None:
        return {"odd": pairs}
    a, b = fit
    shape = {"a": a, "b": b, "low": None, "high": None}
    for side, end in (("low", pairs[0]), ("high", pairs[-1])):
        if close(end[1], a * end[0] + b):
            continue
        at = (end[1] - b) / a
        inside = at - (1 if side == "high" else -1) * max(1e-3, abs(at) * 1e-6)
        if not (close(result_at(at), end[1]) and close(result_at(inside), a * inside + b)):
            return {"odd": pairs}
        shape[side] = (at, end[1])
    for v, r in pairs:
        stop = shape["low"] if v < 0 else shape["high"]
        held = stop is not None and (v <= stop[0] if v < 0 else v >= stop[0])
        if not close(r, stop[1] if held else a * v + b):
            return {"odd": pairs}
    return shape


def inverse(shape, value):
    return (value - shape["b"]) / shape["a"]


def shown_range(element, source, shape, entry):
    """The input span the element shows, in the variable's unit, and the words for it."""
    extent, unit = source.get("range"), entry.get("unit", "")
    words, low, high = [], None, None
    if extent and extent["basis"] in ("scale table", "strip"):
        low, high = sorted((inverse(shape, extent["from"]), inverse(shape, extent["to"])))
        if shape["low"] is not None and shape["low"][0] > low:
            low = shape["low"][0]
        if shape["high"] is not None and shape["high"][0] < high:
            high = shape["high"][0]
        words.append(f"shows {number(low)} to {number(high)}{' ' + unit if unit else ''}")
        face = entry.get("face")
        if face and "times" in face:
            words[-1] += f", read on its face as {signed(low * face['times'])} to {signed(high * face['times'])} {face['unit']}"
        elif face:
            words[-1] += f", read on its face as {number(extent['from'])} to {number(extent['to'])} {face['unit']}"
        ends = sorted((extent["from"], extent["to"]))
        moving = "strip" if element["kind"] == "moving image" else "needle"
        for stop in (shape["low"], shape["high"]):
            if stop is not None and ends[0] < stop[1] < ends[1]:
                words.append(f"its {extent['basis']} runs {number(ends[0])} to {number(ends[1])}, "
                             f"but the {moving} stops at {number(stop[1])}")
            elif stop is not None and not ends[0] <= stop[1] <= ends[1]:
                words.append(f"its callback passes values up to {number(stop[1])}, beyond its {extent['basis']}'s "
                             f"end: where the {moving} stands there is the simulator's rule")
        if shape["low"] is None and shape["high"] is None:
            words.append(f"its callback has no stop: a value beyond reaches the simulator unchanged, "
                         f"and where the {moving} stands then is the simulator's rule")
    else:
        scales = element.get("scales", {})
        axis = source["field"].removesuffix("_source")
        if f"{axis}_scale" in scales:
            words.append(f"moves {number(scales[axis + '_scale'] * shape['a'])} "
                         f"{'degrees' if axis == 'angle' else 'pixels'} per unit")
    stops = [number(stop[0]) for stop in (shape["low"], shape["high"]) if stop is not None]
    if stops:
        words.append(f"stops at {' and '.join(stops)}{' ' + unit if unit else ''}: "
                     f"its callback holds a value beyond at the {'nearer ' if len(stops) > 1 else ''}stop")
    return words


def signed(value):
    return f"+{number(value)}" if value > 0 else number(value)


def strip_words(element, model):
    """How the bench spreads a moving image's strip over its range."""
    scales = element.get("scales", {})
    if element["kind"] != "moving image" or "x_start" not in scales or len(element["bitmaps"]) < 2:
        return []
    strip, window = element["bitmaps"][0]["width"], element["bitmaps"][1]["width"]
    span = abs(scales["x_start"] - scales["x_end"])
    if span == 0:
        return []
    travel = strip - window
    return [f"the bench moves the strip ({strip} pixels wide behind a {window}-pixel window) {travel} pixels "
            f"over {number(scales['x_start'])} to {number(scales['x_end'])}: {number(travel / span)} pixels per unit"]


def reader_words(element, source, shape, entry, model):
    if element["kind"] in ("string", "icon"):
        return ["shown as text" if element["kind"] == "string" else "picks the picture"]
    if shape is None:
        return []
    if "odd" in shape:
        changed = [f"{number(v)} gives {number(r)}" for v, r in sorted(shape["odd"], key=lambda p: abs(p[0]))
                   if not close(v, r)][:3]
        return [f"its callback changes the value: {', '.join(changed)}"] if changed else []
    return shown_range(element, source, shape, entry) + strip_words(element, model)


def variable_rows(model, shapes, tokens, rules):
    """Per token, in the order first read: who reads it and what each reader shows of it."""
    rows = {}
    for token in model["gauge_level_tokens"]:
        if token != 0:
            rows.setdefault(token, ([], []))[0].append("gauge-level record, refreshed every update")
    for rule in rules:
        for c in rule["when"]:
            if c["token"] in rows:
                rows[c["token"]][1].append(f"{rule['name']} tests it: {predicate(c, tokens)}")
        if rule.get("clears") in rows:
            rows[rule["clears"]][1].append(f"{rule['name']} sets it to 0")
    for element in model["elements"]:
        for source in element["sources"]:
            if source["token"] == 0:
                continue
            readers, shows = rows.setdefault(source["token"], ([], []))
            readers.append(f"element {element['index']} ({element['kind']}), {source['field']}")
            shape = shapes.get((element["index"], source["field"]))
            for words in reader_words(element, source, shape, tokens.get(source["token"], {}), model):
                if words not in shows:
                    shows.append(words)
    return rows


def variables_section(model, shapes, tokens, rules=()):
    lines = ["| token | name | unit it is given in | read by | what the gauge shows of it |", "|---|---|---|---|---|"]
    for token, (readers, shows) in variable_rows(model, shapes, tokens, rules).items():
        entry = tokens.get(token)
        if entry is None:
            print(f"datasheets: {model['module']}: token {token} is not in the token table", file=sys.stderr)
            entry = {"name": "(not in the token table)"}
        text = "; ".join(shows)
        if not text:
            text = (f"nothing of its own; the token table gives {number(entry['range'][0])} to "
                    f"{number(entry['range'][1])}") if "range" in entry else "nothing of its own"
        lines.append(f"| {token} (0x{token:X}) | {entry['name']} | {entry.get('unit', '') or 'none given'} | "
                     f"{'; '.join(dict.fromkeys(readers))} | {text} |")
    if len(lines) == 2:
        lines.append("| none | | | | |")
    return lines


def values_text(values):
    return ", ".join(f"{token}={number(value)}" for token, value in values.items()) or "every variable 0"


def cursor_name(cursor):
    return f"{CURSORS[cursor]} ({cursor})" if cursor in CURSORS else f"number {cursor}"


def click_rows(model, names):
    """The click areas in list order, named as the workbench's event table names them."""
    lines = []
    for area in (a for a in model["mouse_areas"] if a["kind"] == "click area"):
        name = names.get(str(area["index"]))
        if not name:
            raise SheetError(f"{model['module']}: the event table names no click area {area['index']}")
        box = ", ".join(str(v) for v in area["box"])
        for event in area["events"]:
            lines.append(f"| {name} | ({box}) | {cursor_name(area['cursor'])} | "
                         f"{hex_event(event['event'])} | {event['parameter']} |")
    return lines


def events_section(model, frames, names):
    """Click areas by knob and half with box and cursor, then what its logic sent at each state."""
    lines = ["| click area | box (x, y, width, height) | cursor | event it sends | parameter |",
             "|---|---|---|---|---|"] + click_rows(model, names)
    logic = [(state, values, events) for state, values, events in frames if events]
    if len(lines) == 2 and not logic:
        return ["It sends no event: no click area sends one, and no frame at its preview states sent one."]
    if len(lines) == 2:
        lines = ["No click area sends an event."]
    else:
        lines += ["", "The cursor is the simulator's cursor number over the area, named by its use here: right "
                      "arrow (1) over the right-hand area of a pair, left arrow (2) over the left-hand one, hand (5) "
                      "over an area of its own."]
    if logic:
        lines.append("")
    for state, values, events in logic:
        sent = ", ".join(hex_event(e) for e in events)
        order = ", in this order" if len(events) > 1 else ""
        lines.append(f"- sent by its logic in one frame at state `{state}` ({values_text(values)}): {sent}{order}")
    quiet = [state for state, _, events in frames if not events]
    if logic and quiet:
        lines.append(f"- nothing sent by its logic at {', '.join(f'`{s}`' for s in quiet)}")
    return lines


CONDITION_WORDS = {"==": "is exactly", "<": "is below", ">": "is above"}


def predicate(condition, tokens):
    """"is below 0 ft/s", "times 3.2808 is below 30"."""
    unit = "" if "times" in condition else tokens.get(condition["token"], {}).get("unit", "")
    scaled = f"times {number(condition['times'])} " if "times" in condition else ""
    return f"{scaled}{CONDITION_WORDS[condition['is']]} {number(condition['value'])}{' ' + unit if unit else ''}"


def condition_text(condition, tokens):
    token = condition["token"]
    name = tokens.get(token, {}).get("name", "")
    return f"token {token}{', ' + name + ',' if name else ''} {predicate(condition, tokens)}"


def rules_section(rules, tokens):
    lines = []
    for rule in rules:
        sends = ", ".join(hex_event(e) for e in rule["sends"])
        lines.append(f"- **{rule['name']}** sends {sends}{', in this order' if len(rule['sends']) > 1 else ''}, "
                     f"each with parameter 0, when all of these hold:")
        lines += [f"  - {condition_text(c, tokens)}" for c in rule["when"]]
        if "clears" in rule:
            lines.append(f"  - and then sets the gauge's record of token {rule['clears']} to 0")
    return lines


def holding_value(condition):
    """A value that meets the condition, and one just past its bound that does not."""
    times = condition.get("times", 1.0)
    bound = condition["value"] / times
    step = max(1e-3, abs(bound) * 1e-6)
    if condition["is"] == "==":
        return bound, bound + step
    if condition["is"] == "<":
        return bound - step, bound
    return bound + step, bound


def contains(events, run):
    return any(events[i:i + len(run)] == run for i in range(len(events) - len(run) + 1))


def check_rule(module, rule):
    """The module does what the rule says: it sends the events when every
    condition holds, with any one condition just inside its bound too, and
    not when that condition sits on its bound."""
    state = {}
    for c in rule["when"]:
        state.setdefault(c["token"], holding_value(c)[0])
    for token in state:  # a range (above a, below b): its middle
        both = [c for c in rule["when"] if c["token"] == token]
        if len(both) == 2:
            state[token] = sum(c["value"] / c.get("times", 1.0) for c in both) / 2
    for c in [None] + rule["when"]:
        inside, bound = holding_value(c) if c else (None, None)
        for value, sends in ((inside, True), (bound, False)) if c else ((None, True),):
            values = {**state, c["token"]: value} if c else state
            sent = inspect(module, values)["frame"]["events"]
            if contains(sent, rule["sends"]) != sends or (not sends and any(e in sent for e in rule["sends"])):
                raise SheetError(f"{module}: {rule['name']} {'does not send' if sends else 'still sends'} "
                                 f"{', '.join(hex_event(e) for e in rule['sends'])} at "
                                 f"{', '.join(f'{t}={v!r}' for t, v in values.items())}")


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


def sheet(model, frames, shapes, entry, dist, tokens, release, areas):
    name = entry["name"]
    width, height = root_size(model)
    lines = [f"# {name}: {entry['title']}", ""]
    lines += [f"![{name} at {p['state']}](preview/{name}-{p['state']}.png)" for p in entry["previews"]]
    lines += ["", "| | |", "|---|---|",
              f"| release | panelgauges {release} |",
              f"| module file | `{entry['module']}`, version {model['file_version']}, {model['file_bytes']} bytes |",
              f"| SHA-256 | `{sha256(os.path.join(dist, entry['module']))}` |",
              f"| gauge name | `{model['header']['name']}` |",
              f"| size | {width} x {height} pixels |",
              f"| sound library | {sound_binding(model, entry)} |"]
    tooltips = [a["tooltip"] for a in model["mouse_areas"] if "tooltip" in a]
    if tooltips:
        lines.append(f"| tooltip | {', '.join(chr(34) + t + chr(34) for t in tooltips)} |")
    datasheet = entry.get("datasheet", {})
    lines += ["", "## Host variables it reads", ""] + variables_section(model, shapes, tokens, datasheet.get("rules", []))
    lines += ["", "## Events it sends", ""] + events_section(model, frames, areas.get(entry["name"], {}))
    if datasheet.get("rules"):
        lines += ["", "## Its rules", ""] + rules_section(datasheet["rules"], tokens)
    if datasheet.get("notes"):
        lines += ["", "## Notes", ""] + [f"- {note}" for note in datasheet["notes"]]
    return "\n".join(lines) + "\n"


def read_places(dist):
    """panel.json: where each gauge lies in panel.png, by name."""
    try:
        with open(os.path.join(dist, "panel.json"), encoding="utf-8") as f:
            return {p["name"]: p for p in json.load(f)["gauges"]}
    except (OSError, ValueError, KeyError, TypeError) as e:
        raise SheetError(f"cannot read {dist}/panel.json: {e}") from None


def index(entries, models, places):
    lines = ["# Datasheets", "", "![all the gauges at cruise](panel.png)", "",
             "Each gauge's size is its picture's, in pixels: place it at that size. Its place in `panel.png` "
             "(x, y of its top-left corner, in pixels) is where the sheet above shows it, also in "
             "[panel.json](panel.json) for tools; the sheet is for looking, not a cockpit layout.", "",
             "| place | gauge | instrument | size | in panel.png: x, y, width, height | datasheet |",
             "|---|---|---|---|---|---|"]
    for entry in sorted(entries, key=lambda e: e["panel"]["place"]):
        width, height = root_size(models[entry["name"]])
        at = places.get(entry["name"])
        if at is None or (at["width"], at["height"]) != (width, height):
            raise SheetError(f"panel.json does not place {entry['name']} at its size {width} x {height}")
        lines.append(f"| {entry['panel']['place']} | `{entry['module']}` | {entry['title']} | "
                     f"{width} x {height} | {at['x']}, {at['y']}, {at['width']}, {at['height']} | "
                     f"[{entry['name']}.md]({entry['name']}.md) |")
    return "\n".join(lines) + "\n"


def probed_tokens(model):
    """The tokens whose readers turn them into a position: needles, sliders, sprites, moving images."""
    return sorted({s["token"] for e in model["elements"] if e["kind"] not in ("string", "icon", "static image")
                   for s in e["sources"] if s["token"] != 0 and callback_index(e, s["field"]) is not None})


def results_at(module, token, value):
    """Each element's callback results in one frame with `token` at `value`."""
    return {r["element"]: r["values"] for r in inspect(module, {token: value})["frame"]["results"]}


def shapes_of(module, model):
    """Per (element, source field): what its callback does with the variable."""
    shapes = {}
    for token in probed_tokens(model):
        probes = [results_at(module, token, v) for v in PROBES]
        for element in model["elements"]:
            for source in element["sources"]:
                at = callback_index(element, source["field"])
                if source["token"] != token or at is None or element["kind"] in ("string", "icon"):
                    continue
                index = element["index"]
                pairs = [(v, r[index][at]) for v, r in zip(PROBES, probes)]
                shapes[(index, source["field"])] = callback_shape(
                    pairs, lambda v, index=index, at=at: results_at(module, token, v)[index][at])
    return shapes


def observe(dist, entry):
    """The module's model, per preview state the events one frame sent
    there, what its callbacks do with each variable, and its rules checked."""
    module = os.path.join(dist, entry["module"])
    model = inspect(module)
    frames = [(p["state"], p["set"], inspect(module, p["set"])["frame"]["events"]) for p in entry["previews"]]
    for rule in entry.get("datasheet", {}).get("rules", []):
        check_rule(module, rule)
    return model, frames, shapes_of(module, model)


def load_area_names(path):
    """Per gauge, its click areas' names by mouse-list index ("CRS SEL, right half")."""
    try:
        with open(path, encoding="utf-8") as f:
            areas = json.load(f)["areas"]
        return {gauge: {str(i): str(n) for i, n in names.items()} for gauge, names in areas.items()}
    except (OSError, ValueError, KeyError, TypeError, AttributeError) as e:
        raise SheetError(f"cannot read the click areas' names from {path}: {e}") from None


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
    model, frames, shapes = observe(dist, entry)
    kept = [{"element": index, "field": field, "shape": shape} for (index, field), shape in shapes.items()]
    os.makedirs(facts, exist_ok=True)
    # Whole or not at all: the build takes a file newer than its inputs as done.
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", newline="\n", dir=facts, delete=False) as f:
        json.dump({"model": model, "frames": frames, "shapes": kept}, f)
    os.replace(f.name, facts_path(facts, name))


def read_facts(facts, entry):
    try:
        with open(facts_path(facts, entry["name"]), encoding="utf-8") as f:
            kept = json.load(f)
        shapes = {}
        for s in kept["shapes"]:
            shape = s["shape"]
            for key in ("low", "high"):
                if shape.get(key) is not None:
                    shape[key] = tuple(shape[key])
            if "odd" in shape:
                shape["odd"] = [tuple(p) for p in shape["odd"]]
            shapes[(s["element"], s["field"])] = shape
        return kept["model"], [tuple(frame) for frame in kept["frames"]], shapes
    except (OSError, ValueError, KeyError, TypeError) as e:
        raise SheetError(f"cannot read the facts of {entry['name']} in {facts}: {e}") from None


def write_all(dist, tokens_path, jobs, release, areas_path, facts=None):
    entries = read_entries(dist)
    tokens = load_tokens(tokens_path)
    areas = load_area_names(areas_path)
    if facts is not None:
        observed = {e["name"]: read_facts(facts, e) for e in entries}
    else:
        pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
        try:
            observed = dict(zip([e["name"] for e in entries], pool.map(lambda e: observe(dist, e), entries)))
        finally:  # on the first error, the modules not yet begun are not run
            pool.shutdown(cancel_futures=True)
    pages = {f"{e['name']}.md": sheet(*observed[e["name"]], e, dist, tokens, release, areas) for e in entries}
    pages["index.md"] = index(entries, {name: seen[0] for name, seen in observed.items()}, read_places(dist))
    for file, text in pages.items():
        with open(os.path.join(dist, file), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return len(entries)


def main():
    parser = argparse.ArgumentParser(description="Datasheets of the built gauge modules.")
    parser.add_argument("dist", metavar="DIST_DIR")
    parser.add_argument("--release", metavar="VERSION", help="the release these sheets are part of (for the pages)")
    parser.add_argument("--tokens", default=DEFAULT_TOKENS, help="the token table (default bench/tokens.json)")
    parser.add_argument("--areas", default=DEFAULT_AREAS,
                        help="the table naming the click areas (default workbench/events.json)")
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
    if args.observe is None and not args.release:
        parser.error("the pages need --release VERSION")
    try:
        if args.observe is not None:
            write_facts(args.dist, args.facts, args.observe)
            return 0
        count = write_all(args.dist, args.tokens, args.jobs, args.release, args.areas, args.facts)
    except SheetError as e:
        print(f"datasheets: {e}", file=sys.stderr)
        return 1
    print(f"{count} datasheets and index.md in {args.dist}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
