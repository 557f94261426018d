#!/usr/bin/python3
"""The release folder, its checksums, the animated flight preview and the
release archive.

    tools/release/release.py stage DIST_DIR BUILD_DIR TOKENS_JSON VERSION
    tools/release/release.py checksums DIST_DIR
    tools/release/release.py flight FRAMES_DIR OUT.webp
    tools/release/release.py archive DIST_DIR VERSION

`stage` copies the bench into DIST_DIR beside the modules, laid out as it
looks for its parts: bench/gaugebench.exe with the token table (TOKENS_JSON,
the tree's bench/tokens.json), the flight script and the stand-in sound
libraries in bench/sound/ with a note that they are for the bench only; the
workbench (server, page and its one npm package) in workbench/ when the
tree has one; the panel builder's README (its @VERSION@ made VERSION) and
CHANGES.md, whose newest entry must be VERSION (docs/ beside this file),
the project's LICENSE and THIRD-PARTY-NOTICES, made from notices.json with
each licence text as the build machine has it.
`checksums` writes DIST_DIR/SHA256SUMS for every file of the release, in
the format `sha256sum -c` reads. `flight` turns the panel frames of a flight
render into one small animated WebP. `archive` writes
DIST_DIR/panelgauges-VERSION.zip holding the release under one folder of
that name, and its own checksum beside it, panelgauges-VERSION.zip.sha256.
Entries are sorted and dated SOURCE_DATE_EPOCH (or the last commit), so the
same files give the same archive bytes. On an error each step says what and
leaves no half-written file.
"""
import glob
import hashlib
import json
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
DOCS = os.path.join(HERE, "docs")
NOTICES = os.path.join(HERE, "notices.json")

# Half the panel's size, a frame every 250 ms: the three-minute flight
# rendered at one frame per four seconds plays in about twelve seconds, and
# the file stays at a few hundred KiB.
FLIGHT_SCALE = 0.5
FLIGHT_FRAME_MS = 250
FLIGHT_QUALITY = 70

CHECKSUMS = "SHA256SUMS"
NOTICES_FILE = "THIRD-PARTY-NOTICES"
# What the release holds, relative to DIST_DIR; nothing else there ships.
RELEASE_PATTERNS = ("*.gau", "*.md", "LICENSE", NOTICES_FILE, "gauges.json", "panel.png", "panel.json",
                    "flight.webp", "preview/*.png", "bench/**/*", "workbench/**/*")
# The bench's parts from the build and the tree: (from, to) below the release.
BENCH_PARTS = (("build", "bench/gaugebench.exe", "bench/gaugebench.exe"),
               ("root", "bench/flights/short-flight.txt", "bench/flights/short-flight.txt"))
# The documents: (folder, file) copied to the top of the release.
DOCUMENTS = ((DOCS, "README.md"), (DOCS, "CHANGES.md"), (ROOT, "LICENSE"))
SOUND_FOLDER = "bench/sound"
SOUND_VARIANTS = ("full", "noterminate", "absent")
SOUND_NOTE = "README.txt"
# The workbench as it runs: server, its modules, the page and the one npm
# package it needs at run time; its tests and benchmarks stay in the tree.
WORKBENCH_PATTERNS = ("*.mjs", "*.cmd", "events.json", "package.json", "package-lock.json",
                      "lib/**/*", "page/**/*", "node_modules/ws/**/*")
# Documents for developers that point into the tree: the release's README
# is the builder's, and the licences travel in THIRD-PARTY-NOTICES.
WORKBENCH_LEFT_OUT = re.compile(r"(^|/)README\.md$")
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
    return sorted(name for name in (os.path.relpath(p, base) for p in found) if not WORKBENCH_LEFT_OUT.search(name))


SOUND_NOTE_TEXT = """These GaugeSound.dll files are stand-ins that the bench
(gaugebench.exe) offers to the modules while it tests them: one with all
three entry points (full), one without TerminateSounds (noterminate), and
none (absent). They play no sound.

They are for the bench only. Do not copy them beside the simulator or into
its folders: the simulator would load a stand-in in place of its own sound
library, and the gauges would fall silent.
"""


def stage_bench(dist, build, tokens):
    for base, source, target in BENCH_PARTS:
        copy_file(os.path.join(build if base == "build" else ROOT, source), os.path.join(dist, target))
    copy_file(tokens, os.path.join(dist, "bench", "tokens.json"))
    sound = os.path.join(dist, SOUND_FOLDER)
    for variant in SOUND_VARIANTS:
        os.makedirs(os.path.join(sound, variant))
        for library in sorted(glob.glob(os.path.join(build, SOUND_FOLDER, variant, "*.dll"))):
            copy_file(library, os.path.join(sound, variant, os.path.basename(library)))
    with open(os.path.join(sound, SOUND_NOTE), "w", encoding="ascii", newline="\r\n") as f:
        f.write(SOUND_NOTE_TEXT)


def licence_text(notice):
    """The notice's licence text, or the part of it between `from` and `to`."""
    path = notice["licence"] if os.path.isabs(notice["licence"]) else os.path.join(ROOT, notice["licence"])
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ReleaseError(f"no licence text for {notice['name']}: {e}") from None
    if "from" in notice:
        start, end = text.find(notice["from"]), text.find(notice["to"])
        if start < 0 or end <= start:
            raise ReleaseError(f"{path} no longer holds the part of it that {NOTICES} names")
        text = text[start:end]
    return text.strip() + "\n"


def notices_text():
    with open(NOTICES, encoding="utf-8") as f:
        notices = json.load(f)["notices"]
    parts = ["Third-party notices\n\nThe bench (bench/gaugebench.exe) and the workbench (workbench/) carry the\n"
             "code below, each under its own licence. The gauge modules (*.gau) carry\n"
             "none of it. The project's own code is under LICENSE.\n"]
    for n in notices:
        rule = "=" * 78
        parts.append(f"{rule}\n{n['name']}\n  in {n['in']}: {n['use']}\n{rule}\n\n{licence_text(n)}")
    return "\n".join(parts)


def newest_change(path):
    with open(path, encoding="utf-8") as f:
        return next((line[3:].strip() for line in f if line.startswith("## ")), None)


def stage_documents(dist, version):
    newest = newest_change(os.path.join(DOCS, "CHANGES.md"))
    if newest != version:
        raise ReleaseError(f"CHANGES.md's newest entry is {newest}, not this release's {version}")
    for folder, name in DOCUMENTS:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read().replace("@VERSION@", version)
        with open(os.path.join(dist, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    with open(os.path.join(dist, NOTICES_FILE), "w", encoding="utf-8", newline="\n") as f:
        f.write(notices_text())


def stage(dist, build, tokens, version):
    if not os.path.isdir(dist):
        raise ReleaseError(f"no release folder {dist}")
    if not VERSION_PATTERN.match(version):
        raise ReleaseError(f"'{version}' is not a version (MAJOR.MINOR.PATCH)")
    workbench = workbench_files()
    if workbench and "node_modules/ws/package.json" not in workbench:
        raise ReleaseError("the workbench has no node_modules/ws: install its npm package first")
    for part in ("bench", "workbench", "sound"):  # sound/: where the stand-ins lay before
        shutil.rmtree(os.path.join(dist, part), ignore_errors=True)
    stage_bench(dist, build, tokens)
    stage_documents(dist, version)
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
                     for d in glob.glob(os.path.join(dist, SOUND_FOLDER, "*")) if os.path.isdir(d) and not os.listdir(d))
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

    # The archive's own checksum, published beside it: the SHA256SUMS inside
    # can only be trusted once the archive is.
    def write_sum(path):
        with open(path, "w", encoding="ascii", newline="\n") as f:
            f.write(f"{sha256(out)}  {os.path.basename(out)}\n")

    write_atomically(out + ".sha256", write_sum)
    print(f"{os.path.basename(out)}: {len(names)} files, {os.path.getsize(out) // 1024} KiB, "
          f"checksum in {os.path.basename(out)}.sha256")


COMMANDS = {"stage": (stage, 4), "checksums": (checksums, 1), "flight": (flight, 2), "archive": (archive, 2)}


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
