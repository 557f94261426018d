"""Draws the approach-logic unit's picture: the gauge shows nothing, so its
one bitmap is black throughout.

Run from anywhere: /usr/bin/python3 landcue/art/draw.py
Writes blank.bmp, 40 x 18, next to this script (its id in gauge.json).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))

import artkit  # noqa: E402

# The size of the gauge's static image, from the geometry its records share.
BLANK_SIZE = artkit.load_geometry(__file__)["blank"]["size"]
BITMAPS = artkit.load_bitmaps(__file__)


def main():
    width, height = BLANK_SIZE
    artkit.save_bmp8(artkit.blank_rows(width, height), BITMAPS["blank"])


if __name__ == "__main__":
    main()
