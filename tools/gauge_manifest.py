"""Reads the gauge manifest (build/modules/gauges.json, dist/gauges.json) for
the shell tools.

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

A manifest that cannot be read says so on stderr and exits 1.
"""

import json
import sys


class ManifestError(Exception):
    pass


# The schema: each object's keys and what each holds.
GAUGE_KEYS = {"name": str, "title": str, "folder": str, "module": str, "soundBinding": bool,
              "callbackExceptions": list, "previews": list, "panel": dict}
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


def main(argv):
    if len(argv) < 3 or argv[1] not in ("previews", "panel", "names", "check") \
            or (len(argv) > 3 and argv[1] != "check"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        gauges = load(argv[2])
        if argv[1] == "check":
            listed, expected = sorted(g["name"] for g in gauges), sorted(argv[3:])
            if expected and listed != expected:
                raise ManifestError(f"{argv[2]} lists {listed}, the build made {expected}")
            lines = [f"{argv[2]}: {len(gauges)} gauges, as the schema says"]
        elif argv[1] == "previews":
            lines = ["\t".join(fields) for fields in previews(gauges)]
        elif argv[1] == "panel":
            state, names = panel(gauges)
            lines = ["\t".join(state), *names]
        else:
            lines = [g["name"] for g in gauges]
    except ManifestError as e:
        print(e, file=sys.stderr)
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
