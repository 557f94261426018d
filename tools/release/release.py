#!/usr/bin/python3
"""The release folder, its checksums, the animated flight preview and the
release archive.

    tools/release/release.py stage DIST_DIR BUILD_DIR TOKENS_JSON
    tools/release/release.py checksums DIST_DIR
    tools/release/release.py flight FRAMES_DIR OUT.webp
    tools/release/release.py archive DIST_DIR VERSION

`stage` copies the bench into DIST_DIR beside the modules, laid out as it
looks for its parts: bench/gaugebench.exe with the token table (TOKENS_JSON,
the tree's bench/tokens.json) and the flight script, the stand-in sound libraries in sound/ (the folder beside the
bench's own), the workbench (server, page and its one npm package) in
workbench/ when the tree has one, and the README. `checksums` writes DIST_DIR/SHA256SUMS
for every file of the release, in the format `sha256sum -c` reads. `flight`
turns the panel frames of a flight render into one small animated WebP.
`archive` writes DIST_DIR/panelgauges-VERSION.zip holding the release under
one folder of that name. Entries are sorted and dated SOURCE_DATE_EPOCH (or
the last commit), so the same files give the same archive bytes. On an
error each step says what and leaves no half-written file.
"""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# Half the panel's size, a frame every 250 ms: the three-minute flight
# rendered at one frame per four seconds plays in about twelve seconds, and
# the file stays at a few hundred KiB.
FLIGHT_SCALE = 0.5
FLIGHT_FRAME_MS = 250
FLIGHT_QUALITY = 70

CHECKSUMS = "SHA256SUMS"
# What the release holds, relative to DIST_DIR; nothing else there ships.
RELEASE_PATTERNS = ("*.gau", "*.md", "gauges.json", "panel.png", "flight.webp", "preview/*.png",
                    "bench/**/*", "sound/**/*", "workbench/**/*")
# The bench's parts from the build and the tree: (from, to) below the release.
BENCH_PARTS = (("build", "bench/gaugebench.exe", "bench/gaugebench.exe"),
               ("root", "bench/flights/short-flight.txt", "bench/flights/short-flight.txt"))
SOUND_VARIANTS = ("full", "noterminate", "absent")
# The workbench as it runs: server, its modules, the page and the one npm
# package it needs at run time; its tests and benchmarks stay in the tree.
WORKBENCH_PATTERNS = ("*.mjs", "*.cmd", "events.json", "package.json", "package-lock.json", "README.md",
                      "lib/**/*", "page/**/*", "node_modules/ws/**/*")
ZIP_EPOCH = 315532800  # 1980-01-01, the earliest date a zip entry holds
VERSION_PATTERN = re.compile(r"^[0-9]+\.[0-9]+\.[0-9]+$")


class ReleaseError(Exception):
    pass


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write_atomically(path, write):
    """Calls write(temporary path), then moves the result over `path`."""
    fd, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)), prefix=".release-")
    os.close(fd)
    try:
        write(temporary)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def copy_file(source, target):
    if not os.path.isfile(source):
        raise ReleaseError(f"missing {source}")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)


def workbench_files():
    base = os.path.join(ROOT, "workbench")
    found = set()
    for pattern in WORKBENCH_PATTERNS:
        found.update(p for p in glob.glob(os.path.join(base, pattern), recursive=True) if os.path.isfile(p))
    return sorted(os.path.relpath(p, base) for p in found)


def stage(dist, build, tokens):
    if not os.path.isdir(dist):
        raise ReleaseError(f"no release folder {dist}")
    workbench = workbench_files()
    if workbench and "node_modules/ws/package.json" not in workbench:
        raise ReleaseError("the workbench has no node_modules/ws: install its npm package first")
    for part in ("bench", "sound", "workbench"):
        shutil.rmtree(os.path.join(dist, part), ignore_errors=True)
    for base, source, target in BENCH_PARTS:
        copy_file(os.path.join(build if base == "build" else ROOT, source), os.path.join(dist, target))
    copy_file(tokens, os.path.join(dist, "bench", "tokens.json"))
    for variant in SOUND_VARIANTS:
        folder = os.path.join(dist, "sound", variant)
        os.makedirs(folder)
        for library in sorted(glob.glob(os.path.join(build, "sound", variant, "*.dll"))):
            copy_file(library, os.path.join(folder, os.path.basename(library)))
    # The README at the top of the release, its pictures found beside it there.
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read().replace("](dist/", "](")
    with open(os.path.join(dist, "README.md"), "w", encoding="utf-8", newline="\n") as f:
        f.write(readme)
    for name in workbench:
        copy_file(os.path.join(ROOT, "workbench", name), os.path.join(dist, "workbench", name))
    print(f"staged the bench{' and the workbench' if workbench else ''} in {dist}")


def release_files(dist):
    """Every file of the release, as sorted paths relative to DIST_DIR with '/'."""
    found = set()
    for pattern in RELEASE_PATTERNS:
        found.update(p for p in glob.glob(os.path.join(dist, pattern), recursive=True) if os.path.isfile(p))
    names = sorted(os.path.relpath(p, dist).replace(os.sep, "/") for p in found)
    if not any(n.endswith(".gau") for n in names):
        raise ReleaseError(f"no modules in {dist}")
    return names


def checksums(dist):
    lines = [f"{sha256(os.path.join(dist, name))}  {name}\n" for name in release_files(dist)]

    def write(path):
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.writelines(lines)

    write_atomically(os.path.join(dist, CHECKSUMS), write)
    print(f"{CHECKSUMS}: {len(lines)} files")


def flight(frames_dir, out):
    from PIL import Image  # only this step needs the imaging library

    files = sorted(glob.glob(os.path.join(frames_dir, "frame-*.png")))
    if not files:
        raise ReleaseError(f"no frames in {frames_dir}")
    frames = []
    for path in files:
        with Image.open(path) as image:
            rgb = image.convert("RGB")
            size = (round(rgb.width * FLIGHT_SCALE), round(rgb.height * FLIGHT_SCALE))
            frames.append(rgb.resize(size, Image.LANCZOS))

    def write(path):
        frames[0].save(path, format="WEBP", save_all=True, append_images=frames[1:],
                       duration=FLIGHT_FRAME_MS, loop=0, quality=FLIGHT_QUALITY, method=4)

    write_atomically(out, write)
    print(f"{os.path.basename(out)}: {len(frames)} frames, {os.path.getsize(out) // 1024} KiB")


def release_date():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is None:
        epoch = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                               capture_output=True, text=True).stdout.strip() or str(ZIP_EPOCH)
    if not epoch.isdigit():
        raise ReleaseError(f"SOURCE_DATE_EPOCH must be seconds since 1970, not {epoch!r}")
    # Zip dates start in 1980, have two-second steps and carry no time zone.
    return time.gmtime(max(int(epoch), ZIP_EPOCH))[:6]


def entry(name, date):
    info = zipfile.ZipInfo(name, date_time=date)
    info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else zipfile.ZIP_DEFLATED
    info.create_system = 3  # the same on every machine that makes it
    info.external_attr = (0o40755 if name.endswith("/") else 0o100644) << 16
    return info


def archive(dist, version):
    if not VERSION_PATTERN.match(version):
        raise ReleaseError(f"'{version}' is not a version (MAJOR.MINOR.PATCH)")
    if not os.path.isfile(os.path.join(dist, CHECKSUMS)):
        raise ReleaseError(f"no {CHECKSUMS} in {dist}: run the checksums step first")
    names = sorted(release_files(dist) + [CHECKSUMS])
    # Empty folders the bench expects (the sound variant without a library).
    folders = sorted(f"{os.path.relpath(d, dist).replace(os.sep, '/')}/"
                     for d in glob.glob(os.path.join(dist, "sound", "*")) if os.path.isdir(d) and not os.listdir(d))
    top, date = f"panelgauges-{version}", release_date()
    out = os.path.join(dist, f"{top}.zip")

    def write(path):
        with zipfile.ZipFile(path, "w", compresslevel=9) as z:
            for folder in folders:
                z.writestr(entry(f"{top}/{folder}", date), b"")
            for name in names:
                with open(os.path.join(dist, name), "rb") as f:
                    z.writestr(entry(f"{top}/{name}", date), f.read(), compresslevel=9)

    write_atomically(out, write)
    print(f"{os.path.basename(out)}: {len(names)} files, {os.path.getsize(out) // 1024} KiB")


COMMANDS = {"stage": (stage, 3), "checksums": (checksums, 1), "flight": (flight, 2), "archive": (archive, 2)}


def main(argv):
    if len(argv) < 2 or argv[1] not in COMMANDS or len(argv) - 2 != COMMANDS[argv[1]][1]:
        print("usage:\n" + "\n".join(__doc__.strip().splitlines()[3:7]), file=sys.stderr)
        return 2
    run, _ = COMMANDS[argv[1]]
    try:
        run(*argv[2:])
    except (ReleaseError, OSError) as e:
        print(f"release {argv[1]}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
