"""The gauges' declarations and the gauge manifest.

Each gauge folder declares its modules in its gauge.json (see
`load_folder` for what it holds); this module is the one reader of those
files: the configure step, tools/new-gauge and the art scripts (artkit) all
come here, so a declaration is checked in one place. The manifest
(build/modules/gauges.json, dist/gauges.json) is what the build made of the
declarations, for the tests, the bench, the previews and the release.

  python3 tools/gauge_manifest.py declare ROOT BUILD_DIR
      checks every gauge folder of the tree ROOT, writes the manifest
      BUILD_DIR/modules/gauges.json and every module's build facts for
      CMake in BUILD_DIR/generated/gauges.json
  python3 tools/gauge_manifest.py resources GAUGE_JSON MODULE RC HEADER
      MODULE's resource script (its bitmaps under their ids) and a C++
      header of the same ids, kNameBitmap
  python3 tools/gauge_manifest.py places ROOT
      every module that ROOT's gauge folders declare, one a line as
      "NAME PLACE" (its place in the panel sheet)
  python3 tools/gauge_manifest.py new-place ROOT NAME TITLE
      the panel place a new gauge NAME titled TITLE takes (the next free
      one), or why it cannot be made
  python3 tools/gauge_manifest.py previews MANIFEST
      one line per preview: GAUGE <tab> STATE [<tab> TOKEN=VALUE ...]
  python3 tools/gauge_manifest.py panel MANIFEST
      first line: the sheet's state, TOKEN=VALUE separated by tabs; then the
      gauges, one a line, in their order on the sheet
  python3 tools/gauge_manifest.py names MANIFEST
      the gauges' names, one a line
  python3 tools/gauge_manifest.py check MANIFEST [NAME ...]
      the manifest keeps to its schema (keys exactly these, of these types)
      and lists exactly the gauges NAME ..., when they are given

Anything that cannot be read or breaks a rule says so on stderr, naming the
file and the field, and exits 1 having written nothing.
"""

import json
import math
import os
import re
import sys


class ManifestError(Exception):
    pass


# ------------------------------------------------------------ the declarations

NAME_RE = re.compile(r"[a-z][a-z0-9_]*")
# Nothing that JSON, Markdown or a resource script would have to escape.
TITLE_RE = re.compile(r"[A-Za-z0-9][A-Za-z0-9 ,.:()/+'-]*")
STATE_RE = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")
TOKEN_RE = re.compile(r"0|[1-9][0-9]*")
BITMAP_FILE_RE = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*\.bmp")
# NAME, NAME=VALUE or NAME="VALUE" (a string literal), nothing to escape.
DEFINITION_RE = re.compile(r'[A-Za-z_][A-Za-z0-9_]*(=[A-Za-z0-9_.+-]*|="[A-Za-z0-9_.+-]*")?')
ELEMENT_KINDS = ("staticImage", "needle", "string", "slider", "icon", "movingImage", "sprite")
MAX_RESOURCE_ID = 0xFFFF

NAME_RULE = "a lower-case letter, then lower-case letters, digits or '_'"
TITLE_RULE = "a letter or digit, then letters, digits, blanks and , . : ( ) / + ' -"


class Field:
    """Where a value sits (file and key path) and what it is checked against."""

    def __init__(self, gauge_json, path, folder, check_files):
        self.gauge_json, self.path, self.folder, self.check_files = gauge_json, path, folder, check_files

    def at(self, key):
        step = f"[{key}]" if isinstance(key, int) else (f".{key}" if self.path else key)
        return Field(self.gauge_json, self.path + step, self.folder, self.check_files)

    def fail(self, problem):
        where = f"{self.gauge_json}: {self.path}" if self.path else self.gauge_json
        raise ManifestError(f"{where}: {problem}")


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def _object(value, field, keys=None, required=()):
    if not isinstance(value, dict):
        field.fail(f"must be an object, not {value!r}")
    if keys is not None:
        for key in value:
            if key not in keys and not key.startswith("_"):
                field.fail(f"unknown field \"{key}\" (known: {', '.join(keys)})")
    for key in required:
        if key not in value:
            field.fail(f"\"{key}\" is missing")
    return {k: v for k, v in value.items() if not k.startswith("_")}


def _list(value, field):
    if not isinstance(value, list):
        field.fail(f"must be a list, not {value!r}")
    return value


def _text(value, field, pattern, rule):
    if not isinstance(value, str) or not pattern.fullmatch(value):
        field.fail(f"{value!r} is not {rule}")
    return value


def _int(value, field, lowest, highest, what):
    if not isinstance(value, int) or isinstance(value, bool) or not lowest <= value <= highest:
        field.fail(f"{value!r} is not {what}")
    return value


def _title(value, field):
    return _text(value, field, TITLE_RE, f"a title ({TITLE_RULE})")


def _bool(value, field):
    if not isinstance(value, bool):
        field.fail(f"must be true or false, not {value!r}")
    return value


def _files(value, field, under=""):
    """Paths inside the gauge folder, each an existing file."""
    paths = []
    for i, path in enumerate(_list(value, field)):
        f = field.at(i)
        if not isinstance(path, str) or not path or os.path.isabs(path) or ".." in path.split("/") \
                or "\\" in path:
            f.fail(f"{path!r} is not a path inside the gauge folder")
        if f.check_files and not os.path.isfile(os.path.join(f.folder, under, path)):
            f.fail(f"{os.path.join(under, path)} is no file of the gauge folder")
        paths.append(path)
    return paths


def _sources(value, field):
    if not _list(value, field):
        field.fail("a module is built from at least one source")
    return _files(value, field)


def _definitions(value, field):
    return [_text(d, field.at(i), DEFINITION_RE, "a definition NAME, NAME=VALUE or NAME=\"VALUE\"")
            for i, d in enumerate(_list(value, field))]


def _bitmaps(value, field):
    """name -> {"id", "file"}: the bitmap's resource id and its file in art/."""
    bitmaps, ids = [], {}
    for name, bitmap in _object(value, field).items():
        f = field.at(name)
        _text(name, f, NAME_RE, f"a bitmap name ({NAME_RULE})")
        bitmap = _object(bitmap, f, ("id", "file"), ("id", "file"))
        bitmap_id = _int(bitmap["id"], f.at("id"), 1, MAX_RESOURCE_ID, f"a resource id (1 to {MAX_RESOURCE_ID})")
        if bitmap_id in ids:
            f.at("id").fail(f"bitmap id {bitmap_id} is also {ids[bitmap_id]}'s")
        ids[bitmap_id] = name
        file = _text(bitmap["file"], f.at("file"), BITMAP_FILE_RE, "a bitmap file name (NAME.bmp in art/)")
        if f.check_files and not os.path.isfile(os.path.join(f.folder, "art", file)):
            f.at("file").fail(f"art/{file} does not exist")
        bitmaps.append({"name": name, "id": bitmap_id, "file": file})
    if not bitmaps:
        field.fail("a module holds at least one bitmap")
    return bitmaps


def _values(value, field):
    """{"TOKEN": number, ...}: host variables and what they are set to."""
    values = _object(value, field)
    for token, number_ in values.items():
        _text(token, field.at(token), TOKEN_RE, "a token (a decimal number)")
        if not _is_number(number_):
            field.at(token).fail(f"{number_!r} is not a number")
    return values


def _previews(value, field):
    previews, states = [], set()
    for i, preview in enumerate(_list(value, field)):
        f = field.at(i)
        preview = _object(preview, f, ("state", "set"), ("state",))
        state = _text(preview["state"], f.at("state"), STATE_RE, "a state name (letters, digits, '.', '_', '-')")
        if state in states:
            f.at("state").fail(f"the state {state} is given twice")
        states.add(state)
        previews.append({"state": state, "set": _values(preview.get("set", {}), f.at("set"))})
    return previews


def _panel(value, field):
    panel = _object(value, field, ("place", "set"), ("place",))
    return {"place": _int(panel["place"], field.at("place"), 1, 10**6, "a place in the panel sheet (1, 2, ...)"),
            "set": _values(panel.get("set", {}), field.at("set"))}


def _callback_exceptions(value, field):
    facts = ("elementKind", "marksFlags", "sendsEvents", "writesLevelToken")
    exceptions = []
    for i, exception in enumerate(_list(value, field)):
        f = field.at(i)
        exception = _object(exception, f, facts, facts)
        if exception["elementKind"] not in ELEMENT_KINDS:
            f.at("elementKind").fail(f"{exception['elementKind']!r} is not one of {', '.join(ELEMENT_KINDS)}")
        for flag in ("marksFlags", "sendsEvents"):
            _bool(exception[flag], f.at(flag))
        _int(exception["writesLevelToken"], f.at("writesLevelToken"), 0, 2**32 - 1, "a token")
        exceptions.append({k: exception[k] for k in facts})
    return exceptions


def _needle_sweeps(value, field):
    """The arc in degrees (positive clockwise) that each needle, in chain
    order, sweeps from its lowest to its highest value."""
    for i, sweep in enumerate(_list(value, field)):
        if not _is_number(sweep):
            field.at(i).fail(f"{sweep!r} is not an arc in degrees")
    return value


# A datasheet's sentence: one line that a Markdown table cell or list item
# takes as it is.
NOTE_RE = re.compile(r"[^|`\n\r\t]+")
NOTE_RULE = "one line of text without '|' or '`'"
CONDITIONS = ("==", "<", ">")


def _note(value, field):
    return _text(value, field, NOTE_RE, NOTE_RULE)


def _rule(value, field):
    """One rule of a gauge's logic: when every condition holds, it sends its
    events (in order) and may clear a gauge-level record."""
    rule = _object(value, field, ("name", "when", "sends", "clears"), ("name", "when", "sends"))
    _note(rule["name"], field.at("name"))
    for i, condition in enumerate(_list(rule["when"], field.at("when"))):
        f = field.at("when").at(i)
        condition = _object(condition, f, ("token", "is", "value", "times"), ("token", "is", "value"))
        _int(condition["token"], f.at("token"), 1, 2**32 - 1, "a token")
        if condition["is"] not in CONDITIONS:
            f.at("is").fail(f"{condition['is']!r} is not one of {', '.join(CONDITIONS)}")
        for key in ("value", "times"):
            if key in condition and not _is_number(condition[key]):
                f.at(key).fail(f"{condition[key]!r} is not a number")
    if not rule["when"]:
        field.at("when").fail("a rule needs a condition")
    for i, event in enumerate(_list(rule["sends"], field.at("sends"))):
        _int(event, field.at("sends").at(i), 1, 2**32 - 1, "an event number")
    if "clears" in rule:
        _int(rule["clears"], field.at("clears"), 1, 2**32 - 1, "a token")
    return rule


def _datasheet(value, field):
    """What a datasheet says that the module cannot: the rules of its logic,
    and notes."""
    sheet = _object(value, field, ("rules", "notes"))
    for i, rule in enumerate(_list(sheet.get("rules", []), field.at("rules"))):
        _rule(rule, field.at("rules").at(i))
    for i, note in enumerate(_list(sheet.get("notes", []), field.at("notes"))):
        _note(note, field.at("notes").at(i))
    return {"rules": sheet.get("rules", []), "notes": sheet.get("notes", [])}


# Each field: its check, and its value when a module does not give it
# (REQUIRED: none).
REQUIRED = object()
FIELDS = {
    "title": (_title, REQUIRED),
    "sources": (_sources, REQUIRED),
    "definitions": (_definitions, []),
    "bitmaps": (_bitmaps, REQUIRED),
    "soundBinding": (_bool, True),
    "previews": (_previews, []),
    "panel": (_panel, REQUIRED),
    "callbackExceptions": (_callback_exceptions, []),
    "needleSweeps": (_needle_sweeps, []),
    "datasheet": (_datasheet, {"rules": [], "notes": []}),
    "tests": (_files, []),
    "drawnTests": (_files, []),
}
KNOWN = (*FIELDS, "name", "modules")


def _strict_object(pairs):
    obj = {}
    for key, value in pairs:
        if key in obj:
            raise ManifestError(f"\"{key}\" is given twice in one object")
        obj[key] = value
    return obj


def _no_constant(word):
    raise ManifestError(f"{word} is not a number")


def read_json(path, what):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=_strict_object, parse_constant=_no_constant)
    except (OSError, ValueError, ManifestError) as e:
        raise ManifestError(f"{what}: {e}") from None
    except RecursionError:
        raise ManifestError(f"{what}: nested too deep to read") from None


def _modules(node, field, inherited, leaf_name):
    """The modules a declaration object makes: itself, or each entry of its
    "modules", every one taking the fields it does not give itself from the
    objects it sits in."""
    node = _object(node, field, KNOWN)
    own = {key: FIELDS[key][0](value, field.at(key)) for key, value in node.items() if key in FIELDS}
    fields = {**inherited, **own}
    if "modules" not in node:
        if leaf_name is None and "name" not in node:
            field.fail("\"name\" is missing: each entry of \"modules\" names its module")
        name = leaf_name or _text(node["name"], field.at("name"), NAME_RE, f"a gauge name ({NAME_RULE})")
        if leaf_name is not None and "name" in node:
            field.at("name").fail("a folder of one module builds it under the folder's name")
        for key, (_, default) in FIELDS.items():
            if key not in fields:
                if default is REQUIRED:
                    field.fail(f"\"{key}\" is missing")
                fields[key] = default
        return [{"name": name, **fields}]
    if "name" in node:
        field.at("name").fail("an object with \"modules\" is no module itself")
    entries = _list(node["modules"], field.at("modules"))
    if not entries:
        field.at("modules").fail("lists no module")
    return [m for i, entry in enumerate(entries)
            for m in _modules(entry, field.at("modules").at(i), fields, None)]


def load_folder(folder, check_files=True, root=None):
    """The modules that the gauge folder `folder` declares in its gauge.json:
    one object, the module named after the folder, or an object whose
    "modules" lists several (each with its "name"; fields outside "modules"
    hold for every entry that does not give its own). The fields:

      title            the instrument, as its datasheet names it (required)
      sources          the module's C++ sources (required)
      definitions      NAME=VALUE definitions its sources are compiled with
      bitmaps          name -> {"id": resource id, "file": file in art/}
                       (required); the records read the id as kNameBitmap
      soundBinding     false for a module that does without the sound library
      previews         [{"state": name, "set": {"TOKEN": value, ...}}, ...]:
                       the states rendered as <module>-<state>.png
      panel            {"place": n, "set": {...}}: its place in the panel
                       sheet (1-based) and its part of the sheet's state
                       (required)
      callbackExceptions  [{"elementKind", "marksFlags", "sendsEvents",
                       "writesLevelToken"}, ...]: deliberate departures from
                       the value-callback conventions
      needleSweeps     [degrees, ...]: the arc each needle (chain order)
                       sweeps from its lowest to its highest value
      tests, drawnTests  its test sources; drawn tests are built into the
                       bench's render test

    Keys starting with "_" are notes. With check_files false (the art
    scripts, which run where only their own files are), named files need
    not exist."""
    folder = os.path.abspath(folder)
    where = os.path.basename(folder) + "/gauge.json"
    field = Field(where, "", folder, check_files)
    declared = read_json(os.path.join(folder, "gauge.json"), where)
    name = os.path.basename(folder)
    one_module = not (isinstance(declared, dict) and "modules" in declared)
    if one_module and not NAME_RE.fullmatch(name):
        field.fail(f"the folder's name {name!r} is not a gauge name ({NAME_RULE})")
    modules = _modules(declared, field, {}, name if one_module else None)
    seen = set()
    for m in modules:
        if m["name"] in seen:
            field.fail(f"the module {m['name']} is declared twice")
        seen.add(m["name"])
        m["folder"] = os.path.relpath(folder, root) if root else name
    return modules


def _looks_like_gauge(folder):
    return os.path.isfile(os.path.join(folder, "art", "draw.py")) \
        or os.path.isfile(os.path.join(folder, "geometry.json"))


def declare(root):
    """Every module of the tree's gauge folders (each top-level folder with a
    gauge.json, in name order), checked against the others: a name, a panel
    place once, and one value per token in the panel sheet."""
    root = os.path.abspath(root)
    modules, taken = [], {}
    for entry in sorted(os.listdir(root)):
        folder = os.path.join(root, entry)
        if not os.path.isdir(folder) or entry.startswith("."):
            continue
        if not os.path.isfile(os.path.join(folder, "gauge.json")):
            if _looks_like_gauge(folder):
                raise ManifestError(f"{entry}/ holds gauge files (art/draw.py, geometry.json) but no gauge.json; "
                                    "declare the gauge there or remove the folder")
            continue
        for m in load_folder(folder, root=root):
            if m["name"] in taken:
                raise ManifestError(f"{entry}/gauge.json: the module {m['name']} is declared in "
                                    f"{taken[m['name']]['folder']}/gauge.json too")
            taken[m["name"]] = m
            modules.append(m)
    _check_panel(modules)
    return modules


def _check_panel(modules):
    """The panel sheet has one state and one gauge per place."""
    places, state = {}, {}
    for m in modules:
        place = m["panel"]["place"]
        if place in places:
            raise ManifestError(f"{m['folder']}/gauge.json: panel.place: place {place} is taken by both "
                                f"{places[place]} and {m['name']}")
        places[place] = m["name"]
        for token, value in m["panel"]["set"].items():
            if token in state and state[token][0] != value:
                raise ManifestError(f"{m['folder']}/gauge.json: panel.set.{token}: token {token} is "
                                    f"{state[token][0]} for {state[token][1]} but {value} for {m['name']}; "
                                    "the panel sheet has one state")
            state[token] = (value, m["name"])


# ------------------------------------------------------------ what the build writes

def manifest_text(modules):
    """The manifest, laid out one field a line and one preview a line."""
    def entry(m):
        previews = ",\n".join(f"        {json.dumps(p)}" for p in m["previews"])
        lines = [f"\"name\": {json.dumps(m['name'])}", f"\"title\": {json.dumps(m['title'])}",
                 f"\"folder\": {json.dumps(m['folder'])}", f"\"module\": \"{m['name']}.gau\"",
                 f"\"soundBinding\": {json.dumps(m['soundBinding'])}",
                 f"\"callbackExceptions\": {json.dumps(m['callbackExceptions'])}",
                 f"\"previews\": [\n{previews}\n      ]" if previews else "\"previews\": []",
                 f"\"panel\": {json.dumps(m['panel'])}",
                 f"\"datasheet\": {json.dumps(m['datasheet'], ensure_ascii=False)}"]
        return "    {\n" + ",\n".join("      " + line for line in lines) + "\n    }"
    return "{\n  \"gauges\": [\n" + ",\n".join(entry(m) for m in modules) + "\n  ]\n}\n"


def build_facts(modules, root):
    """What CMake needs of each module, paths absolute, numbers as text."""
    def paths(m, key, under=""):
        return [os.path.join(root, m["folder"], under, p) for p in m[key]]
    facts = []
    for m in modules:
        folder = os.path.join(root, m["folder"])
        geometry = os.path.join(folder, "geometry.json")
        facts.append({
            "name": m["name"], "folder": m["folder"], "gaugeJson": os.path.join(folder, "gauge.json"),
            "sources": paths(m, "sources"), "definitions": m["definitions"],
            "bitmapFiles": [os.path.join(folder, "art", b["file"]) for b in m["bitmaps"]],
            "geometry": geometry if os.path.isfile(geometry) else "",
            "tests": paths(m, "tests"), "drawnTests": paths(m, "drawnTests"),
            "needleSweeps": [f"{m['name']} {i} {sweep!r}" for i, sweep in enumerate(m["needleSweeps"])],
        })
    return facts


def resource_script(module, source):
    lines = [f"// Generated from {source} by tools/gauge_manifest.py: edit the JSON, not this.",
             "LANGUAGE 0x09, 0x01", ""]
    lines += [f"{b['id']} BITMAP \"art/{b['file']}\"" for b in sorted(module["bitmaps"], key=lambda b: b["id"])]
    return "\n".join(lines) + "\n"


def bitmap_header(module, source):
    def constant(name):
        return "k" + "".join(part.capitalize() for part in name.split("_")) + "Bitmap"
    return "\n".join([
        f"// Generated from {source} by tools/gauge_manifest.py: edit the JSON, not this.",
        f"// The bitmaps of {module['name']} by resource id, as its resource script holds them.",
        "#pragma once",
        "#include <cstdint>",
        "",
    ] + [f"inline constexpr uint32_t {constant(b['name'])} = {b['id']};" for b in module["bitmaps"]]) + "\n"


def write(path, text, only_on_change=True):
    """Rewrites only on change, so that an unchanged output rebuilds nothing;
    a build step's outputs are always written, or the build would take
    them for out of date and run the step again at every build."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    if only_on_change and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def module_of(gauge_json, name, check_files=True):
    for m in load_folder(os.path.dirname(os.path.abspath(gauge_json)), check_files):
        if m["name"] == name:
            return m
    raise ManifestError(f"{gauge_json}: declares no module {name}")


def new_place(root, name, title):
    """The next panel place, for a new gauge folder root/name titled `title`."""
    for value, pattern, rule in ((name, NAME_RE, f"a gauge name: {NAME_RULE}"),
                                 (title, TITLE_RE, f"a title: {TITLE_RULE}")):
        if not pattern.fullmatch(value):
            raise ManifestError(f"{value!r} is not {rule}")
    modules = declare(root)
    if any(m["name"] == name for m in modules):
        raise ManifestError(f"a gauge named {name} already exists")
    if os.path.exists(os.path.join(root, name)):
        raise ManifestError(f"{name}/ already exists")
    return max((m["panel"]["place"] for m in modules), default=0) + 1


# ------------------------------------------------------------ reading the manifest

# The schema: each object's keys and what each holds.
GAUGE_KEYS = {"name": str, "title": str, "folder": str, "module": str, "soundBinding": bool,
              "callbackExceptions": list, "previews": list, "panel": dict, "datasheet": dict}
EXCEPTION_KEYS = {"elementKind": str, "marksFlags": bool, "sendsEvents": bool, "writesLevelToken": int}
PREVIEW_KEYS = {"state": str, "set": dict}
PANEL_KEYS = {"place": int, "set": dict}


def _check_object(what, obj, keys):
    if not isinstance(obj, dict) or set(obj) != set(keys):
        raise ManifestError(f"{what}: keys must be exactly {sorted(keys)}, not {obj!r}")
    for key, kind in keys.items():
        # a bool is no int here, nor an int a bool
        if not isinstance(obj[key], kind) or (kind is int and isinstance(obj[key], bool)):
            raise ManifestError(f"{what}: \"{key}\" must be {kind.__name__}, not {obj[key]!r}")


def _check_values(what, values):
    for token, value in values.items():
        if not token.isdigit() or str(int(token)) != token:
            raise ManifestError(f"{what}: token {token!r} is not a decimal number")
        number(value)


def check(gauges):
    for g in gauges:
        _check_object("gauge", g, GAUGE_KEYS)
        name = g["name"]
        if g["module"] != name + ".gau":
            raise ManifestError(f"gauge {name}: module {g['module']!r} is not {name}.gau")
        if not g["title"].strip():
            raise ManifestError(f"gauge {name}: its title is empty")
        for e in g["callbackExceptions"]:
            _check_object(f"gauge {name} callback exception", e, EXCEPTION_KEYS)
        for p in g["previews"]:
            _check_object(f"gauge {name} preview", p, PREVIEW_KEYS)
            _check_values(f"gauge {name} preview {p['state']}", p["set"])
        _check_object(f"gauge {name} panel", g["panel"], PANEL_KEYS)
        _check_values(f"gauge {name} panel", g["panel"]["set"])
    names = [g["name"] for g in gauges]
    if len(set(names)) != len(names):
        raise ManifestError(f"a gauge is listed twice: {names}")


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
        if not isinstance(manifest, dict) or set(manifest) != {"gauges"} or not isinstance(manifest["gauges"], list):
            raise ManifestError("the manifest is one object holding \"gauges\", a list")
        check(manifest["gauges"])
        return manifest["gauges"]
    except (OSError, ValueError, ManifestError) as e:
        raise ManifestError(f"{path}: cannot read the gauge manifest: {e}") from None


def number(value):
    """The value as the manifest wrote it: 250 stays 250, 16.6667 stays 16.6667."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ManifestError(f"{value!r} is not a number")
    return repr(value)


def assignments(values):
    return [f"{token}={number(value)}" for token, value in values.items()]


def previews(gauges):
    for g in gauges:
        for p in g["previews"]:
            yield [g["name"], p["state"], *assignments(p["set"])]


def panel(gauges):
    """The sheet's one state and its gauges in place order; a token that two
    gauges set differently has no single value to draw."""
    state, setter = {}, {}
    for g in gauges:
        for token, value in g["panel"]["set"].items():
            if token in state and state[token] != value:
                raise ManifestError(f"panel: token {token} is {state[token]} for {setter[token]} "
                                    f"but {value} for {g['name']}")
            state[token], setter[token] = value, g["name"]
    order = sorted(gauges, key=lambda g: g["panel"]["place"])
    return assignments(state), [g["name"] for g in order]


# ------------------------------------------------------------ the command line

def _declare(root, build):
    root = os.path.abspath(root)
    modules = declare(root)
    reads = [os.path.join(root, m["folder"], "gauge.json") for m in modules]
    write(os.path.join(build, "modules", "gauges.json"), manifest_text(modules))
    write(os.path.join(build, "generated", "gauges.json"),
                     json.dumps({"gauges": build_facts(modules, root), "reads": sorted(set(reads))}, indent=1)
                     + "\n")
    return []


def _resources(gauge_json, name, rc, header):
    module = module_of(gauge_json, name)
    source = os.path.basename(os.path.dirname(os.path.abspath(gauge_json))) + "/gauge.json"
    write(rc, resource_script(module, source), only_on_change=False)
    write(header, bitmap_header(module, source), only_on_change=False)
    return []


def _manifest_command(command, path, names):
    gauges = load(path)
    if command == "check":
        listed, expected = sorted(g["name"] for g in gauges), sorted(names)
        if expected and listed != expected:
            raise ManifestError(f"{path} lists {listed}, the build made {expected}")
        return [f"{path}: {len(gauges)} gauges, as the schema says"]
    if command == "previews":
        return ["\t".join(fields) for fields in previews(gauges)]
    if command == "panel":
        state, names = panel(gauges)
        return ["\t".join(state), *names]
    return [g["name"] for g in gauges]


def _new_place(root, name, title):
    return [str(new_place(os.path.abspath(root), name, title))]


def _places(root):
    return [f"{m['name']} {m['panel']['place']}" for m in declare(root)]


# command -> its run function and how many arguments it takes (at least,
# when the manifest check's list of names may follow)
COMMANDS = {
    "declare": (_declare, 2, 2),
    "resources": (_resources, 4, 4),
    "places": (_places, 1, 1),
    "new-place": (_new_place, 3, 3),
    "previews": (lambda path: _manifest_command("previews", path, []), 1, 1),
    "panel": (lambda path: _manifest_command("panel", path, []), 1, 1),
    "names": (lambda path: _manifest_command("names", path, []), 1, 1),
    "check": (lambda path, *names: _manifest_command("check", path, names), 1, None),
}


def main(argv):
    run, fewest, most = COMMANDS.get(argv[1], (None, 0, 0)) if len(argv) > 1 else (None, 0, 0)
    args = argv[2:]
    if run is None or len(args) < fewest or (most is not None and len(args) > most):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        lines = run(*args)
    except ManifestError as e:
        print(e, file=sys.stderr)
        return 1
    if lines:
        print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
