"""The geometry header generator: what it makes of each shape, and that a
malformed file gets an error naming the entry and leaves the header as it was."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "geometry-header.py")


def run(json_text, keep=None):
    """(exit status, stderr, header text or None) for one JSON file."""
    with tempfile.TemporaryDirectory() as d:
        src, out = os.path.join(d, "geometry.json"), os.path.join(d, "geometry.h")
        with open(src, "w", encoding="utf-8") as f:
            f.write(json_text)
        if keep is not None:
            with open(out, "w", encoding="utf-8") as f:
                f.write(keep)
        done = subprocess.run([sys.executable, TOOL, src, out], capture_output=True, text=True)
        header = open(out, encoding="utf-8").read() if os.path.exists(out) else None
        return done.returncode, done.stderr, header


class GeometryHeader(unittest.TestCase):
    def test_each_shape_becomes_its_declaration(self):
        status, _, header = run('{"needle": {"pivot": [144, 151], "scale": [[140, 63, 0], [232, 147, 90.5]],'
                                ' "_note": "skipped"}, "knob_area": [1, 2, 3, 4], "radius": 96.0,'
                                ' "count": 81, "ring": [98.0, 123.5],'
                                ' "engine_scales": [[[1, 2, 0.0]], [[3, 4, 0.0]]]}')
        self.assertEqual(status, 0)
        for line in ("namespace needle {",
                     "inline constexpr Point kPivot = {144, 151};",
                     "inline constexpr std::array<ScalePoint, 2> kScale = {{",
                     "ScalePoint{.x = 232, .y = 147, .value = 90.5},",
                     "inline constexpr Box kKnobArea = {.x = 1, .y = 2, .width = 3, .height = 4};",
                     "inline constexpr double kRadius = 96.0;",
                     "inline constexpr int32_t kCount = 81;",
                     "inline constexpr std::array<double, 2> kRing = {98.0, 123.5};",
                     "inline constexpr std::array<std::array<ScalePoint, 1>, 2> kEngineScales = {{"):
            self.assertIn(line, header)
        self.assertNotIn("skipped", header)

    def test_malformed_files_are_refused_and_change_nothing(self):
        cases = [
            ("not JSON", '{"pivot": [1, 2]', "geometry.json"),
            ("not an object", "[1, 2]", "one object"),
            ("key not snake case", '{"Pivot": [1, 2]}', "Pivot"),
            ("area of three numbers", '{"knob_area": [1, 2, 3]}', "knob_area"),
            ("scale point without a value", '{"needle": {"scale": [[1, 2]]}}', "needle.scale[0]"),
            ("scale point off the pixel grid", '{"scale": [[1.5, 2, 0.0]]}', "scale[0]"),
            ("empty scale", '{"scale": []}', "scale"),
            ("engine tables of different lengths", '{"engine_scales": [[[1, 2, 0.0]], []]}', "engine_scales"),
            ("a string", '{"label": "N"}', "label"),
            ("a list of points", '{"marks": [[1, 2], [3, 4]]}', "marks"),
        ]
        for what, text, named in cases:
            with self.subTest(what):
                status, err, header = run(text, keep="old header")
                self.assertEqual(status, 1)
                self.assertIn(named, err)
                self.assertEqual(header, "old header")


if __name__ == "__main__":
    unittest.main()
