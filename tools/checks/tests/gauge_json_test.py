"""A gauge folder whose gauge.json breaks a rule stops the configure step
with a message naming the file and the field.

Each case configures a small tree: the project's gauge build code and three
of its gauge folders as they are (one with a callback exception, one of
several modules), one file broken."""

import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
GAUGES = ("beacondial", "landcue", "enginegauges")
FIXTURE_LISTS = """cmake_minimum_required(VERSION 3.20)
project(fixture LANGUAGES NONE)
include(cmake/Gauge.cmake)
include(cmake/Geometry.cmake)
add_gauge_folders()
"""


def make_tree(d):
    shutil.copytree(os.path.join(ROOT, "cmake"), os.path.join(d, "cmake"))
    os.makedirs(os.path.join(d, "tools"))
    shutil.copy(os.path.join(ROOT, "tools", "gauge_manifest.py"), os.path.join(d, "tools"))
    for gauge in GAUGES:
        shutil.copytree(os.path.join(ROOT, gauge), os.path.join(d, gauge))
    with open(os.path.join(d, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write(FIXTURE_LISTS)


def edit(d, gauge, change):
    """Applies `change` to gauge/gauge.json: a function of the parsed
    object, or the file's new text."""
    path = os.path.join(d, gauge, "gauge.json")
    if callable(change):
        with open(path, encoding="utf-8") as f:
            declared = json.load(f)
        change(declared)
        change = json.dumps(declared)
    with open(path, "w", encoding="utf-8") as f:
        f.write(change)


def configure(d):
    done = subprocess.run(["cmake", "-S", d, "-B", os.path.join(d, "build"), f"-DPython3_EXECUTABLE={sys.executable}"],
                          capture_output=True, text=True)
    # CMake wraps a message's lines
    return done.returncode, " ".join((done.stdout + done.stderr).split())


def setting(*path_and_value):
    """A change that sets one field, the path's last key to the value."""
    *path, key, value = path_and_value

    def change(declared):
        for step in path:
            declared = declared[step]
        declared[key] = value
    return change


def removing(key):
    return lambda declared: declared.pop(key)


class BrokenGaugeJson(unittest.TestCase):
    def test_the_fixture_as_it_is_passes_the_check(self):
        with tempfile.TemporaryDirectory() as d:
            make_tree(d)
            done = subprocess.run([sys.executable, os.path.join(d, "tools", "gauge_manifest.py"), "declare", d,
                                   os.path.join(d, "build")], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_broken_declaration_stops_configuration_naming_file_and_field(self):
        twice = '{"title": "radio compass", "title": "compass"}'
        cases = [
            ("not JSON", "beacondial", '{"title": "radio compass",', "beacondial/gauge.json: Expecting"),
            ("a key given twice", "beacondial", twice, "beacondial/gauge.json: \"title\" is given twice"),
            ("no title", "beacondial", removing("title"), "beacondial/gauge.json: \"title\" is missing"),
            ("a title with a quote", "beacondial", setting("title", 'radio "compass"'),
             "beacondial/gauge.json: title: 'radio \"compass\"' is not a title"),
            ("an unknown field", "beacondial", setting("titel", "x"), "beacondial/gauge.json: unknown field \"titel\""),
            ("a token that is no number", "beacondial", setting("previews", 0, "set", {"x39": 0}),
             "beacondial/gauge.json: previews[0].set.x39: 'x39' is not a token"),
            ("a value that is no number", "beacondial", setting("panel", "set", "39", "thirty"),
             "beacondial/gauge.json: panel.set.39: 'thirty' is not a number"),
            ("NaN for a value", "beacondial", '{"title": "radio compass", "panel": {"place": 5, "set": {"39": NaN}}}',
             "beacondial/gauge.json: NaN is not a number"),
            ("an unknown element kind", "landcue", setting("callbackExceptions", 0, "elementKind", "gadget"),
             "landcue/gauge.json: callbackExceptions[0].elementKind: 'gadget' is not one of"),
            ("a bitmap id twice", "beacondial", setting("bitmaps", "face", "id", 4352),
             "beacondial/gauge.json: bitmaps.face.id: bitmap id 4352 is also needle's"),
            ("a missing bitmap file", "beacondial", setting("bitmaps", "face", "file", "gone.bmp"),
             "beacondial/gauge.json: bitmaps.face.file: art/gone.bmp does not exist"),
            ("a module without a name", "enginegauges", lambda g: g["modules"][1]["modules"][0].pop("name"),
             "enginegauges/gauge.json: modules[1].modules[0]: \"name\" is missing"),
            ("a panel place taken twice", "landcue", setting("panel", "place", 5),
             "landcue/gauge.json: panel.place: place 5 is taken by both beacondial and landcue"),
            ("a panel token at two values", "landcue", setting("panel", "set", {"39": 31}),
             "landcue/gauge.json: panel.set.39: token 39 is 30 for beacondial but 31 for landcue"),
            ("a datasheet note that would break its table", "beacondial",
             setting("datasheet", {"notes": ["left | right"]}),
             "beacondial/gauge.json: datasheet.notes[0]: 'left | right' is not one line of text"),
            ("a rule with an unknown comparison", "landcue", setting("datasheet", "rules", 0, "when", 0, "is", "<="),
             "landcue/gauge.json: datasheet.rules[0].when[0].is: '<=' is not one of"),
            ("a rule that sends no number", "landcue", setting("datasheet", "rules", 1, "sends", 0, "0x100FF"),
             "landcue/gauge.json: datasheet.rules[1].sends[0]: '0x100FF' is not an event number"),
        ]
        def broken(case):
            _, gauge, change, _ = case
            with tempfile.TemporaryDirectory() as d:
                make_tree(d)
                edit(d, gauge, change)
                return configure(d)
        # side by side: most of a configure step is spent finding Python
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = list(pool.map(broken, cases))
        for (what, _, _, message), (status, output) in zip(cases, results):
            with self.subTest(what):
                self.assertNotEqual(status, 0)
                self.assertIn(message, output)

    def test_gauge_files_without_a_declaration_stop_configuration(self):
        with tempfile.TemporaryDirectory() as d:
            make_tree(d)
            os.remove(os.path.join(d, "landcue", "gauge.json"))
            status, output = configure(d)
            self.assertNotEqual(status, 0)
            self.assertIn("landcue/ holds gauge files (art/draw.py, geometry.json) but no gauge.json", output)


if __name__ == "__main__":
    unittest.main()
