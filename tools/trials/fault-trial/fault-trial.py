#!/usr/bin/env python3
"""Runs a trial of plausible single faults: each fault of a list (file, old
text, new text) is applied alone in a scratch clone of the current commit,
the art is redrawn when an art script or a geometry file changed, the project rebuilt and the
whole suite run; a table then says which faults the suite caught and which
it let through. Not part of the suite: run it on demand, e.g.

    tools/trials/fault-trial/fault-trial.py                  # every fault in faults.txt
    tools/trials/fault-trial/fault-trial.py --only 1-3,13    # some of them
    tools/trials/fault-trial/fault-trial.py --list
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent.parent
JOBS = "8"  # the machine is shared


class TrialError(Exception):
    pass


def read_faults(path):
    """Blocks of `key: value` lines separated by blank lines; # starts a comment."""
    faults = []
    for number, block in enumerate(re.split(r"\n\s*\n", path.read_text()), start=1):
        fields = {}
        for line in block.splitlines():
            if not line.strip() or line.startswith("#"):
                continue
            key, sep, value = line.partition(": ")
            if not sep or key not in ("fault", "area", "file", "old", "new"):
                raise TrialError(f"{path}: block {number}: cannot read the line {line!r}")
            fields[key] = value
        if not fields:
            continue
        missing = {"fault", "area", "file", "old", "new"} - fields.keys()
        if missing:
            raise TrialError(f"{path}: block {number}: missing {', '.join(sorted(missing))}")
        faults.append(fields)
    for i, f in enumerate(faults, start=1):
        f["number"] = i
        source = ROOT / f["file"]
        if not source.is_file():
            raise TrialError(f"fault {i} ({f['fault']}): no file {f['file']}")
        count = source.read_text().count(f["old"])
        if count != 1:
            raise TrialError(f"fault {i} ({f['fault']}): the old text occurs {count} times in {f['file']}")
    return faults


def choose(faults, only):
    if not only:
        return faults
    wanted = set()
    for part in only.split(","):
        m = re.fullmatch(r"(\d+)(?:-(\d+))?", part.strip())
        if not m:
            raise TrialError(f"--only: cannot read {part!r} (numbers and ranges, e.g. 1-3,7)")
        first, last = int(m[1]), int(m[2] or m[1])
        if not 1 <= first <= last <= len(faults):
            raise TrialError(f"--only: {part} lies outside faults 1 to {len(faults)}")
        wanted.update(range(first, last + 1))
    return [f for f in faults if f["number"] in wanted]


def run(command, cwd, log, env=None):
    with open(log, "a") as out:
        out.write(f"\n$ {' '.join(command)}\n")
        out.flush()
        return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, env=env).returncode


def failed_tests(log):
    text = pathlib.Path(log).read_text()
    tail = text.rsplit("The following tests FAILED:", 1)
    if len(tail) < 2:
        return []
    return re.findall(r"^\s*\d+ - (\S+)", tail[1], flags=re.M)


class Scratch:
    """A clone of the current commit with its own build and Wine prefix."""

    def __init__(self, where, log, commit):
        self.src = where / "src"
        self.build = where / "build"
        self.log = log
        self.commit = commit
        self.env = dict(os.environ, WINEPREFIX=str(self.build / "wineprefix"), WINEDEBUG="-all",
                        CMAKE_BUILD_PARALLEL_LEVEL=JOBS)

    def create(self):
        if run(["git", "clone", "--shared", "--quiet", str(ROOT), str(self.src)], ROOT, self.log) != 0:
            raise TrialError(f"could not clone the project; see {self.log}")
        if run(["git", "checkout", "--quiet", "--detach", self.commit], self.src, self.log) != 0:
            raise TrialError(f"no commit {self.commit} to try; see {self.log}")
        steps = [["tools/build/configure.sh", str(self.build)], ["cmake", "--build", str(self.build), "-j", JOBS],
                 ["tools/build/wine-prefix.sh", str(self.build / "wineprefix")]]
        for step in steps:
            if run(step, self.src, self.log, self.env) != 0:
                raise TrialError(f"the unchanged clone does not build; see {self.log}")

    def suite(self):
        mark = pathlib.Path(self.log).stat().st_size
        code = run(["ctest", "--test-dir", str(self.build), "-j", JOBS], self.src, self.log, self.env)
        with open(self.log) as f:
            f.seek(mark)
            text = f.read()
        pathlib.Path(self.log + ".last").write_text(text)
        return code, failed_tests(self.log + ".last")

    def apply(self, fault):
        path = self.src / fault["file"]
        text = path.read_text()
        if text.count(fault["old"]) != 1:
            return "not applied: the commit lacks the old text"
        path.write_text(text.replace(fault["old"], fault["new"], 1))
        # An art script or the geometry it draws from: the bitmaps follow, as a commit would.
        if fault["file"].endswith((".py", "geometry.json")):
            if run(["tools/draw-art.sh"], self.src, self.log, self.env) != 0:
                return "art script fails"
        if run(["cmake", "--build", str(self.build), "-j", JOBS], self.src, self.log, self.env) != 0:
            return "build fails"
        return None

    def revert(self):
        run(["git", "checkout", "--quiet", "--", "."], self.src, self.log)
        run(["git", "clean", "-fdq"], self.src, self.log)


def trial(faults, scratch):
    results = []
    for fault in faults:
        started = time.monotonic()
        print(f"[{fault['number']:2}] {fault['fault']} ...", end="", flush=True)
        stopped = scratch.apply(fault)
        if stopped:
            outcome = "not tried" if stopped.startswith("not applied") else "caught"
            caught_by = stopped
        else:
            code, failing = scratch.suite()
            outcome = "caught" if code != 0 else "PASSED"
            caught_by = ", ".join(failing) if failing else ("suite fails" if code else "-")
        scratch.revert()
        print(f" {outcome} ({time.monotonic() - started:.0f} s)")
        results.append((fault, outcome, caught_by))
    return results


def print_table(results):
    print("\n| # | area | fault | result | caught by |")
    print("|---|---|---|---|---|")
    for fault, outcome, caught_by in results:
        print(f"| {fault['number']} | {fault['area']} | {fault['fault']} | {outcome} | {caught_by} |")
    areas = sorted({f["area"] for f, _, _ in results})
    summary = []
    for area in areas:
        rows = [o for f, o, _ in results if f["area"] == area]
        summary.append(f"{area} {rows.count('caught')} of {len(rows)}")
    print(f"\ncaught: {', '.join(summary)}; in all {sum(o == 'caught' for _, o, _ in results)} of {len(results)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--faults", type=pathlib.Path, default=HERE / "faults.txt", help="the list of faults")
    parser.add_argument("--only", help="fault numbers to try, e.g. 1-3,7 (default: all)")
    parser.add_argument("--list", action="store_true", help="list the faults and stop")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--commit", default="HEAD",
                        help="the commit to try the faults on (default: the current one); a fault whose old "
                             "text the commit lacks is not tried")
    args = parser.parse_args()
    try:
        if not args.faults.is_file():
            raise TrialError(f"no fault list {args.faults}")
        faults = choose(read_faults(args.faults), args.only)
        if args.list:
            for f in faults:
                print(f"{f['number']:3}  {f['area']:<10} {f['fault']}  ({f['file']})")
            return 0
        if subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=ROOT,
                          capture_output=True, text=True).stdout.strip():
            print("note: uncommitted changes are not part of the trial; it tries the current commit",
                  file=sys.stderr)
        where = pathlib.Path(tempfile.mkdtemp(prefix="fault-trial."))
        log = str(where / "trial.log")
        print(f"trying {args.commit}; scratch clone and log in {where}")
        try:
            scratch = Scratch(where, log, args.commit)
            scratch.create()
            code, failing = scratch.suite()
            if code != 0:
                raise TrialError(f"the suite fails without any fault ({', '.join(failing)}); see {log}")
            print_table(trial(faults, scratch))
        finally:
            if not args.keep:
                shutil.rmtree(where, ignore_errors=True)
    except TrialError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
