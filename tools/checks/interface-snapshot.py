#!/usr/bin/env python3
"""Holds each built gauge to the interface its folder records.

    tools/checks/interface-snapshot.py check BUILD_DIR      # every gauge with an interface.json
    tools/checks/interface-snapshot.py write BUILD_DIR [GAUGE ...]

A gauge's interface is what the host reads of its module and acts on: the
header, the gauge-level tokens, every element's kind, bitmap ids, sizes and
pictures (inspect's digest of each palette and its pixels),
position, offset, flags, source tokens, scale table, scales and text box,
and the mouse areas with their boxes, cursors, flags, tooltips and the
events their clicks send, all as `gaugebench inspect --json` reads them from
the built module. Addresses, sizes in bytes and the version are left out:
they change with any code change and mean nothing to a panel.

The geometry file is the one place a gauge's numbers are written; records,
art and tests follow it. This snapshot, written from the built module and
checked in beside it (`<folder>/interface.json`, `<folder>/<gauge>.interface.json`
in a folder that builds several), is what makes a change of them deliberate:
a pivot moved on purpose is a `write` and a reviewed diff, a digit typed
wrong is a failing check. A gauge without a snapshot is reported and
passed over, so a new gauge builds and tests before its first `write`.
"""
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BENCH = os.path.join(ROOT, "tools", "gaugebench")

# Keys of inspect's model that are not part of the interface (a source's
# range is derived from the records that are).
DROPPED = {"range", "rva", "callback", "service_callback", "bytes", "file_bytes", "file_version", "result",
           "module_init", "module_deinit", "frame", "exports", "imports", "index", "kind_id"}


def interface_of(model):
    """The model without addresses, sizes in bytes and versions."""
    if isinstance(model, dict):
        return {k: interface_of(v) for k, v in model.items() if k not in DROPPED}
    if isinstance(model, list):
        return [interface_of(v) for v in model]
    return model


def inspect(module_path):
    out = subprocess.run([BENCH, "inspect", module_path, "--json"], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f"inspect {module_path} failed: {out.stderr.strip()}")
    return json.loads(out.stdout)


def snapshot_path(gauge, shared_folder):
    folder = os.path.join(ROOT, gauge["folder"])
    name = f"{gauge['name']}.interface.json" if shared_folder else "interface.json"
    return os.path.join(folder, name)


def gauges_of(build):
    with open(os.path.join(build, "modules", "gauges.json"), encoding="utf-8") as f:
        gauges = json.load(f)["gauges"]
    folders = [g["folder"] for g in gauges]
    return [(g, folders.count(g["folder"]) > 1) for g in gauges]


def text_of(interface, indent=""):
    """One key a line, and short lists of numbers and small records on one line, so a diff reads well."""
    flat = json.dumps(interface)
    if not isinstance(interface, (dict, list)) or (len(flat) <= 72 and flat.count("{") <= 1):
        return flat
    inner = indent + "  "
    if isinstance(interface, dict):
        items = [f"{inner}{json.dumps(k)}: {text_of(v, inner)}" for k, v in interface.items()]
        return "{\n" + ",\n".join(items) + "\n" + indent + "}"
    items = [inner + text_of(v, inner) for v in interface]
    return "[\n" + ",\n".join(items) + "\n" + indent + "]"


def differences(want, have, where=""):
    """Paths at which two interfaces differ, with both values."""
    if type(want) is not type(have):
        return [f"{where or '/'}: {json.dumps(want)} in the snapshot, {json.dumps(have)} built"]
    if isinstance(want, dict):
        found = []
        for key in list(want) + [k for k in have if k not in want]:
            found += differences(want.get(key), have.get(key), f"{where}/{key}")
        return found
    if isinstance(want, list):
        if len(want) != len(have):
            return [f"{where}: {len(want)} entries in the snapshot, {len(have)} built"]
        found = []
        for i, (w, h) in enumerate(zip(want, have)):
            found += differences(w, h, f"{where}/{i}")
        return found
    return [] if want == have else [f"{where}: {json.dumps(want)} in the snapshot, {json.dumps(have)} built"]


def built_interfaces(build, gauges):
    """Each gauge's interface as built, the modules inspected side by side."""
    paths = [os.path.join(build, "modules", g["module"]) for g in gauges]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        return [interface_of(m) for m in pool.map(inspect, paths)]


def check(build):
    failed = 0
    recorded = [(g, snapshot_path(g, shared)) for g, shared in gauges_of(build)]
    for gauge, path in recorded:
        if not os.path.exists(path):
            print(f"{gauge['name']}: no {os.path.relpath(path, ROOT)}; "
                  f"write it with tools/checks/interface-snapshot.py write BUILD_DIR {gauge['name']}")
    recorded = [(g, p) for g, p in recorded if os.path.exists(p)]
    for (gauge, path), have in zip(recorded, built_interfaces(build, [g for g, _ in recorded])):
        with open(path, encoding="utf-8") as f:
            want = json.load(f)
        found = differences(want, have)
        if found:
            failed += 1
            print(f"{gauge['name']}: the built module differs from {os.path.relpath(path, ROOT)}:")
            for line in found[:20]:
                print(f"  {line}")
            if len(found) > 20:
                print(f"  ... and {len(found) - 20} more")
        else:
            print(f"{gauge['name']}: as recorded")
    print(f"{failed} gauge(s) differ from their interface snapshot")
    return 1 if failed else 0


def write(build, names):
    known = gauges_of(build)
    unknown = set(names) - {g["name"] for g, _ in known}
    if unknown:
        print(f"interface-snapshot: no such gauge in the manifest: {', '.join(sorted(unknown))}", file=sys.stderr)
        return 2
    chosen = [(g, shared) for g, shared in known if not names or g["name"] in names]
    for (gauge, shared), interface in zip(chosen, built_interfaces(build, [g for g, _ in chosen])):
        path = snapshot_path(gauge, shared)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text_of(interface) + "\n")
        print(f"wrote {os.path.relpath(path, ROOT)}")
    return 0


def main(argv):
    if len(argv) < 3 or argv[1] not in ("check", "write") or (argv[1] == "check" and len(argv) != 3):
        print(__doc__.strip().splitlines()[2:4], file=sys.stderr)
        print("usage: tools/checks/interface-snapshot.py check BUILD_DIR | write BUILD_DIR [GAUGE ...]", file=sys.stderr)
        return 2
    build = os.path.abspath(argv[2])
    if not os.path.exists(os.path.join(build, "modules", "gauges.json")):
        print(f"interface-snapshot: {build} holds no built gauges (modules/gauges.json)", file=sys.stderr)
        return 2
    try:
        return check(build) if argv[1] == "check" else write(build, argv[3:])
    except RuntimeError as e:
        print(f"interface-snapshot: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
