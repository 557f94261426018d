#!/usr/bin/env python3
"""Turns a gauge's geometry.json into a C++ header of constexpr values.

    tools/build/geometry-header.py <geometry.json> <geometry.h>

The JSON file is the one place where a gauge's pivots, offsets, scale tables,
boxes and bitmap sizes are written: the art script reads it directly
(artkit.load_geometry), the records and tests read this header. JSON was
chosen over a format of our own because Python reads it without help and it
has exactly the shapes geometry needs (numbers, pairs, tables, groups).

What each entry becomes is decided by its key and shape, so the file needs
no type annotations:

  group object                     -> namespace <group> { ... }
  "name": 12 / 12.5                -> int32_t / double kName
  "name": [x, y] (integers)        -> Point kName
  "..._area": [x, y, w, h]         -> Box kName (a mouse area or string box)
  "..._scale": [[x, y, value]...]  -> std::array<ScalePoint, N> kName
  "..._scales": [table, table...]  -> std::array<std::array<ScalePoint, N>, M>
  "name": [n, n, ...] (numbers)    -> std::array<int32_t or double, N>
  "_note" or any key starting "_"  -> ignored (a remark for the reader)

Anything else is refused with the key's path, and no header is written.
"""

import json
import os
import re
import sys


class GeometryError(Exception):
    pass


def const_name(key, path):
    if not re.fullmatch(r"[a-z][a-z0-9_]*", key):
        raise GeometryError(f"{path}: keys are lower_snake_case")
    return "k" + "".join(part.capitalize() for part in key.split("_"))


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def is_number(v):
    return is_int(v) or (isinstance(v, float) and not isinstance(v, bool))


def number(v):
    if is_int(v):
        return str(v)
    text = repr(float(v))
    return text if ("." in text or "e" in text) else text + ".0"


def scale_table(rows, path):
    if not rows or not isinstance(rows, list):
        raise GeometryError(f"{path}: a scale is a non-empty list of [x, y, value]")
    points = []
    for i, row in enumerate(rows):
        if not (isinstance(row, list) and len(row) == 3 and is_int(row[0]) and is_int(row[1])
                and is_number(row[2])):
            raise GeometryError(f"{path}[{i}]: a scale point is [x, y, value], x and y integers")
        points.append(f"ScalePoint{{.x = {row[0]}, .y = {row[1]}, .value = {number(float(row[2]))}}}")
    return points


def entry(key, value, path, indent):
    """One declaration for `key`, or a nested namespace for a group."""
    name = const_name(key, path)
    pad = "    " * indent
    if isinstance(value, dict):
        return [f"{pad}namespace {key} {{"] + group(value, path, indent + 1) + [f"{pad}}}  // namespace {key}"]
    if is_number(value):
        kind = "int32_t" if is_int(value) else "double"
        return [f"{pad}inline constexpr {kind} {name} = {number(value)};"]
    if key.endswith("_scales") or key == "scales":
        if not isinstance(value, list) or not value:
            raise GeometryError(f"{path}: a list of scale tables")
        tables = [scale_table(t, f"{path}[{i}]") for i, t in enumerate(value)]
        if len({len(t) for t in tables}) != 1:
            raise GeometryError(f"{path}: every table of a list has the same number of points")
        rows = [f"{pad}    std::array<ScalePoint, {len(tables[0])}>{{{{{', '.join(t)}}}}}," for t in tables]
        return ([f"{pad}inline constexpr std::array<std::array<ScalePoint, {len(tables[0])}>, {len(tables)}> {name} = {{{{"]
                 + rows + [f"{pad}}}}};"])
    if key.endswith("_scale") or key == "scale":
        points = scale_table(value, path)
        return ([f"{pad}inline constexpr std::array<ScalePoint, {len(points)}> {name} = {{{{"]
                 + [f"{pad}    {p}," for p in points] + [f"{pad}}}}};"])
    if isinstance(value, list) and value and all(is_number(v) for v in value):
        if key.endswith("_area") or key == "area":
            if len(value) != 4 or not all(is_int(v) for v in value):
                raise GeometryError(f"{path}: an area is [x, y, width, height] in integers")
            x, y, w, h = value
            return [f"{pad}inline constexpr Box {name} = {{.x = {x}, .y = {y}, .width = {w}, .height = {h}}};"]
        if len(value) == 2 and all(is_int(v) for v in value):
            return [f"{pad}inline constexpr Point {name} = {{{value[0]}, {value[1]}}};"]
        kind = "int32_t" if all(is_int(v) for v in value) else "double"
        cells = ", ".join(number(v if kind == "int32_t" else float(v)) for v in value)
        return [f"{pad}inline constexpr std::array<{kind}, {len(value)}> {name} = {{{cells}}};"]
    raise GeometryError(f"{path}: not a number, a group, a point, an area, a scale or a list of numbers")


def group(values, path, indent):
    lines = []
    for key, value in values.items():
        if key.startswith("_"):
            continue
        lines += entry(key, value, f"{path}.{key}" if path else key, indent)
    return lines


def header(geometry, source):
    if not isinstance(geometry, dict):
        raise GeometryError("the file holds one object of groups and values")
    return "\n".join([
        f"// Generated from {source} by tools/build/geometry-header.py: edit the JSON, not this.",
        "#pragma once",
        "#include <array>",
        "#include <cstdint>",
        "",
        '#include "records.h"',
        "",
        "namespace geometry {",
    ] + group(geometry, "", 0) + ["}  // namespace geometry", ""])


def main(argv):
    if len(argv) != 3:
        print("usage: geometry-header.py <geometry.json> <geometry.h>", file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    try:
        with open(source, encoding="utf-8") as f:
            text = header(json.load(f), os.path.basename(os.path.dirname(os.path.abspath(source)))
                          + "/" + os.path.basename(source))
    except (OSError, ValueError, GeometryError) as e:
        print(f"{source}: {e}", file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    # Rewrite only on change, so that a touched JSON file with the same
    # geometry rebuilds nothing.
    if os.path.exists(target):
        with open(target, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
