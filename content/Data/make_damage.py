#!/usr/bin/env python3
"""Writes ../Textures/damage.tga, the damage mark that decals lay where the
terrain was changed: 64 x 64 pixels of scorched earth, dark brown fading to
nothing towards the edge, with a ragged rim. Run it from this folder after
changing it; the texture is committed. (It lies here because every file of
Textures becomes a texture.)"""
import math
import struct

SIDE = 64


def clamp(v):
    return max(0.0, min(1.0, v))


pixels = bytearray()
for y in range(SIDE):
    for x in range(SIDE):
        dx = (x + 0.5 - SIDE / 2) / (SIDE / 2)
        dy = (y + 0.5 - SIDE / 2) / (SIDE / 2)
        r = math.hypot(dx, dy)
        angle = math.atan2(dy, dx)
        rim = 0.8 + 0.08 * math.sin(5.0 * angle) + 0.05 * math.cos(11.0 * angle + 1.0)
        a = clamp((rim - r) / 0.35)
        shade = 0.55 + 0.45 * clamp(r / rim)
        red, green, blue = int(70 * shade), int(50 * shade), int(35 * shade)
        pixels += bytes((blue, green, red, int(round(235 * a))))

with open("../Textures/damage.tga", "wb") as out:
    # Uncompressed true colour, 32 bits with 8 alpha bits, rows from the top.
    out.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIDE, SIDE, 32, 0x28))
    out.write(bytes(pixels))
