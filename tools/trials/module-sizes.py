#!/usr/bin/env python3
"""Prints each module's file size, its bitmap bytes (the RT_BITMAP resources)
and what is left beyond them: the code, data and headers that the build
decides. Usage: module-sizes.py build/modules/*.gau"""
import struct
import sys

RT_BITMAP = 2
RESOURCE_DIRECTORY = 2


def sections(pe, header):
    count = struct.unpack_from("<H", pe, header + 6)[0]
    optional_size = struct.unpack_from("<H", pe, header + 20)[0]
    table = header + 24 + optional_size
    for i in range(count):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", pe, table + 40 * i + 8)
        yield rva, max(size, raw_size), raw


def file_offset(pe, header, rva):
    for start, size, raw in sections(pe, header):
        if start <= rva < start + size:
            return raw + rva - start
    raise ValueError(f"RVA {rva:#x} lies in no section")


def entries(pe, directory):
    named, numbered = struct.unpack_from("<HH", pe, directory + 12)
    for i in range(named + numbered):
        ident, target = struct.unpack_from("<II", pe, directory + 16 + 8 * i)
        yield ident, target


def bitmap_bytes(path):
    pe = open(path, "rb").read()
    header = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[header:header + 4] != b"PE\0\0":
        raise ValueError(f"{path}: not a PE file")
    optional = header + 24
    directories = optional + 96  # PE32 optional header
    rva, size = struct.unpack_from("<II", pe, directories + 8 * RESOURCE_DIRECTORY)
    if size == 0:
        return len(pe), 0
    root = file_offset(pe, header, rva)
    total = 0
    for ident, target in entries(pe, root):
        if ident != RT_BITMAP:
            continue
        for _, name_dir in entries(pe, root + (target & 0x7FFFFFFF)):
            for _, leaf in entries(pe, root + (name_dir & 0x7FFFFFFF)):
                total += struct.unpack_from("<I", pe, root + leaf + 4)[0]
    return len(pe), total


def main(paths):
    if not paths:
        sys.exit("usage: module-sizes.py MODULE.gau ...")
    print(f"{'module':<14}{'file':>9}{'bitmaps':>10}{'beyond':>9}")
    for path in paths:
        size, bitmaps = bitmap_bytes(path)
        name = path.rsplit("/", 1)[-1]
        print(f"{name:<14}{size:>9}{bitmaps:>10}{size - bitmaps:>9}")


if __name__ == "__main__":
    main(sys.argv[1:])
