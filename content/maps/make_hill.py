#!/usr/bin/env python3
"""Writes hill.hmap, the sample map: 64 x 64 samples of flat ground at height
10 with a round hill of 8 more at the centre, grass on the slopes and stone on
the top. Run it from this folder after changing it; the map is committed."""
import math
import struct

SIDE = 64
HEIGHT_SCALE = 0.01      # a sample's height is its value times this
WATER_LEVEL = 2.0
BASE = 10.0
HILL = 8.0
HILL_RADIUS = 12.0
LAYERS = 2               # texture samples, no water samples
GRASS, STONE = 0, 9      # texture layers


def height(x, y):
    d = math.hypot(x - SIDE / 2, y - SIDE / 2)
    return BASE + HILL * math.exp(-(d / HILL_RADIUS) ** 2)


def texture(x, y):
    layer = STONE if height(x, y) > BASE + HILL / 2 else GRASS
    return 15 << (4 * layer)


with open("hill.hmap", "wb") as out:
    out.write(b"HMAP" + struct.pack("<IIIffII", 1, SIDE, SIDE, HEIGHT_SCALE, WATER_LEVEL, LAYERS, 0))
    for y in range(SIDE):
        for x in range(SIDE):
            out.write(struct.pack("<H", round(height(x, y) / HEIGHT_SCALE)))
    for y in range(SIDE):
        for x in range(SIDE):
            out.write(struct.pack("<Q", texture(x, y)))
