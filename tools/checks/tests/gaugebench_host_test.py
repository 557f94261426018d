"""tools/gaugebench --host: `emulated` runs the native bench itself, with the
command line less `--host`, and never Wine; `wine` and no --host run the
Windows bench under Wine; a wrong --host, or a native bench that is not
built, is refused before anything runs.

The native bench here is a stand-in that writes the words it was given: had
the wrapper gone through Wine, Wine would have been handed a shell script.

gaugebench_host_test.py WINDOWS_BENCH"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
WRAPPER = os.path.join(ROOT, "tools", "gaugebench")
WINDOWS_BENCH = None  # from the command line
STAND_IN = """#!/bin/sh
for word in "$@"; do printf '%s\\n' "$word"; done
"""


class Host(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.native = os.path.join(self.scratch.name, "gaugebench")
        with open(self.native, "w") as f:
            f.write(STAND_IN)
        os.chmod(self.native, 0o755)
        self.env = dict(os.environ, GAUGEBENCH_NATIVE=self.native, GAUGEBENCH_EXE=WINDOWS_BENCH)

    def tearDown(self):
        self.scratch.cleanup()

    def run_wrapper(self, *args, **env):
        return subprocess.run([WRAPPER, *args], capture_output=True, text=True, env=dict(self.env, **env))

    def test_emulated_runs_the_native_bench_with_the_rest_of_the_line(self):
        cases = [
            (["--host", "emulated", "inspect", "a.gau"], ["inspect", "a.gau"]),
            (["inspect", "--host=emulated", "a.gau", "--json"], ["inspect", "a.gau", "--json"]),
            (["validate", "a b.gau", "--host", "emulated"], ["validate", "a b.gau"]),
            # After a lone --, --host is a module's name, the bench's to judge.
            (["--host", "emulated", "render", "--", "--host", "x"], ["render", "--", "--host", "x"]),
        ]
        for args, given in cases:
            with self.subTest(args=args):
                out = self.run_wrapper(*args)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertEqual(out.stdout.splitlines(), given)

    def test_wine_is_the_default(self):
        for args in (["--version"], ["--host", "wine", "--version"], ["--version", "--host=wine"]):
            with self.subTest(args=args):
                out = self.run_wrapper(*args)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertRegex(out.stdout, r"^gaugebench \d+\.\d+\.\d+")

    def test_wrong_host_is_refused_with_the_usage(self):
        cases = [(["--host"], "--host needs a value"),
                 (["--version", "--host"], "--host needs a value"),
                 (["--host", "mars", "--version"], "--host takes wine or emulated, not 'mars'"),
                 (["--host=", "--version"], "--host takes wine or emulated, not ''"),
                 (["--host", "Emulated", "--version"], "not 'Emulated'"),
                 (["--host", "wine", "--host", "emulated", "--version"], "--host is given twice")]
        for args, why in cases:
            with self.subTest(args=args):
                out = self.run_wrapper(*args)
                self.assertEqual(out.returncode, 2)
                self.assertEqual(out.stdout, "")
                self.assertIn(why, out.stderr)
                self.assertIn("usage: tools/gaugebench [--host wine|emulated]", out.stderr)

    def test_a_native_bench_not_built_says_how_to_build_it(self):
        not_built = os.path.join(self.scratch.name, "missing", "gaugebench")
        for args in (["--host", "emulated", "--version"], ["serve", "--host", "emulated", "a.gau"]):
            for path in (not_built, self.scratch.name):  # nothing there, or a folder
                with self.subTest(args=args, path=path):
                    out = self.run_wrapper(*args, GAUGEBENCH_NATIVE=path)
                    self.assertEqual(out.returncode, 1)
                    self.assertIn(f"the native bench is not built: no program at {path}", out.stderr)
                    self.assertIn("./build.sh builds it", out.stderr)


if __name__ == "__main__":
    WINDOWS_BENCH = os.path.abspath(sys.argv.pop(1))
    unittest.main()
