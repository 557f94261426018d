"""Reads the gauge manifest (build/modules/gauges.json, dist/gauges.json) for
the shell tools.

  python3 tools/gauge_manifest.py previews MANIFEST
      one line per preview: GAUGE <tab> STATE [<tab> TOKEN=VALUE ...]
  python3 tools/gauge_manifest.py panel MANIFEST
      first line: the sheet's state, TOKEN=VALUE separated by tabs; then the
      gauges, one a line, in their order on the sheet
  python3 tools/gauge_manifest.py names MANIFEST
      the gauges' names, one a line

A manifest that cannot be read says so on stderr and exits 1.
"""

import json
import sys


class ManifestError(Exception):
    pass


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
        gauges = manifest["gauges"]
        for g in gauges:
            for key in ("name", "module", "previews", "panel"):
                if key not in g:
                    raise ManifestError(f"{path}: gauge {g.get('name', '?')} has no \"{key}\"")
        return gauges
    except (OSError, ValueError, KeyError, TypeError) as e:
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
    if len(argv) != 3 or argv[1] not in ("previews", "panel", "names"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        gauges = load(argv[2])
        if argv[1] == "previews":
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
