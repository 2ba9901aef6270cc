#!/usr/bin/env python3
"""Writes ../Textures/particles.tga, the particle atlas: 64 x 64 pixels of 4 x 4 cells of
16 x 16, white (particles take their colour from their emitter) with the
shape in the alpha channel. Row 0: soft disc, ring, spark, smoke puff; row 1:
a flash that grows and fades over four frames; row 2: smoke that spreads over
four frames; row 3: the soft disc in red, green, blue and yellow. Run it from
this folder after changing it; the atlas is committed. (It lies here because
every file of Textures becomes a texture.)"""
import math
import struct

SIDE = 64
CELL = 16


def clamp(v):
    return max(0.0, min(1.0, v))


def disc(r, radius=1.0, softness=0.5):
    return clamp((radius - r) / softness)


def ring(r):
    return clamp(1.0 - abs(r - 0.6) / 0.2)


def spark(dx, dy):
    r = math.hypot(dx, dy)
    arms = max(clamp(1.0 - abs(dx) / 0.12) * clamp(1.0 - abs(dy)), clamp(1.0 - abs(dy) / 0.12) * clamp(1.0 - abs(dx)))
    return clamp(arms + disc(r, 0.3, 0.3))


def puff(dx, dy, spread):
    r = math.hypot(dx, dy)
    lumps = 0.15 * math.sin(7.0 * dx + 3.0) * math.cos(6.0 * dy + 1.0)
    return clamp(disc(r, spread, 0.6) * (0.7 + lumps))


def alpha(row, column, dx, dy):
    r = math.hypot(dx, dy)
    if row == 0:
        return [disc(r), ring(r), spark(dx, dy), puff(dx, dy, 0.9)][column]
    if row == 1:
        grow = 0.4 + 0.2 * column
        return disc(r, grow, 0.3) * (1.0 - 0.2 * column)
    if row == 2:
        return puff(dx, dy, 0.5 + 0.15 * column) * (1.0 - 0.15 * column)
    return disc(r)


TINTS = [(255, 64, 64), (64, 255, 64), (64, 96, 255), (255, 230, 64)]

pixels = bytearray()
for y in range(SIDE):
    for x in range(SIDE):
        row, column = y // CELL, x // CELL
        dx = ((x % CELL) + 0.5 - CELL / 2) / (CELL / 2)
        dy = ((y % CELL) + 0.5 - CELL / 2) / (CELL / 2)
        red, green, blue = TINTS[column] if row == 3 else (255, 255, 255)
        pixels += bytes((blue, green, red, int(round(255 * alpha(row, column, dx, dy)))))

with open("../Textures/particles.tga", "wb") as out:
    # Uncompressed true colour, 32 bits with 8 alpha bits, rows from the top.
    out.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIDE, SIDE, 32, 0x28))
    out.write(bytes(pixels))
