#!/usr/bin/python3
"""Checksums, the animated flight preview and the release archive.

    tools/release.py checksums DIST_DIR
    tools/release.py flight FRAMES_DIR OUT.webp
    tools/release.py archive DIST_DIR BUILD_DIR VERSION

`checksums` writes DIST_DIR/SHA256SUMS for every module, in the format
`sha256sum -c` reads. `flight` turns the panel frames of a flight render into
one small animated WebP. `archive` writes DIST_DIR/panelgauges-VERSION.zip:
the modules, their datasheets and previews, the manifest, the checksums, and
the bench with its workbench, so that a panel builder on Windows can inspect,
validate and try the gauges without building anything. Entries are sorted
and dated SOURCE_DATE_EPOCH (or the last commit), so the same inputs give the
same archive.
"""
import glob
import hashlib
import os
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Half the panel's size at four frames a second: a few hundred KiB for the
# three-minute flight sampled every two seconds, small enough for a README.
FLIGHT_SCALE = 0.5
FLIGHT_FRAME_MS = 250
FLIGHT_QUALITY = 75


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def checksums(dist):
    modules = sorted(glob.glob(os.path.join(dist, "*.gau")))
    if not modules:
        sys.exit(f"release: no modules in {dist}")
    lines = [f"{sha256(m)}  {os.path.basename(m)}\n" for m in modules]
    with open(os.path.join(dist, "SHA256SUMS"), "w", encoding="ascii", newline="\n") as f:
        f.writelines(lines)
    print(f"SHA256SUMS: {len(lines)} modules")


def flight(frames_dir, out):
    from PIL import Image  # only this step needs the imaging library

    files = sorted(glob.glob(os.path.join(frames_dir, "frame-*.png")))
    if not files:
        sys.exit(f"release: no frames in {frames_dir}")
    frames = []
    for path in files:
        with Image.open(path) as image:
            rgb = image.convert("RGB")
            size = (round(rgb.width * FLIGHT_SCALE), round(rgb.height * FLIGHT_SCALE))
            frames.append(rgb.resize(size, Image.LANCZOS))
    frames[0].save(out, format="WEBP", save_all=True, append_images=frames[1:],
                   duration=FLIGHT_FRAME_MS, loop=0, quality=FLIGHT_QUALITY, method=4)
    print(f"{os.path.basename(out)}: {len(frames)} frames, {os.path.getsize(out) // 1024} KiB")


def release_date():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        epoch = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"],
                               capture_output=True, text=True).stdout.strip() or "315532800"
    # Zip dates start in 1980 and have two-second steps.
    stamp = max(int(epoch), 315532800)
    return time.gmtime(stamp)[:6]


def archive_members(dist, build):
    """(name in the archive, file on disk), sorted by name."""
    members = {}
    for pattern in ("*.gau", "*.md", "gauges.json", "SHA256SUMS", "panel.png", "flight.webp",
                    "preview/*.png"):
        for path in glob.glob(os.path.join(dist, pattern)):
            members[os.path.relpath(path, dist)] = path
    bench_exe = os.path.join(build, "bench", "gaugebench.exe")
    members["bench/gaugebench.exe"] = bench_exe
    for path in glob.glob(os.path.join(build, "sound", "*", "GaugeSound.dll")):
        members["sound/" + os.path.relpath(path, os.path.join(build, "sound"))] = path
    for path in workbench_files():
        members[os.path.relpath(path, ROOT)] = path
    return sorted(members.items())


def workbench_files():
    """The workbench's server and page and the one npm package it runs with."""
    base = os.path.join(ROOT, "workbench")
    patterns = ("*.mjs", "package.json", "package-lock.json", "page/**/*", "node_modules/ws/**/*")
    found = set()
    for pattern in patterns:
        found.update(p for p in glob.glob(os.path.join(base, pattern), recursive=True)
                     if os.path.isfile(p) and ".test." not in os.path.basename(p))
    return sorted(found)


def archive(dist, build, version):
    out = os.path.join(dist, f"panelgauges-{version}.zip")
    date = release_date()
    members = archive_members(dist, build)
    missing = [path for _, path in members if not os.path.isfile(path)]
    if missing:
        sys.exit("release: missing " + ", ".join(missing))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, path in members:
            info = zipfile.ZipInfo(f"panelgauges-{version}/{name}", date_time=date)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read())
    print(f"{os.path.basename(out)}: {len(members)} files, {os.path.getsize(out) // 1024} KiB")


def main(argv):
    commands = {"checksums": (checksums, 1), "flight": (flight, 2), "archive": (archive, 3)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        print(__doc__.strip().splitlines()[2:5], file=sys.stderr)
        return 2
    run, _ = commands[argv[1]]
    run(*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
