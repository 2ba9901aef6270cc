#!/usr/bin/env python3
"""Writes ../Textures/postfx_scan.tga, the mask of the sample overlay effect
"tint" (ObjectDataBase/PostFX.xml): 32 x 32 pixels, white with
soft horizontal scan lines and a vertical band in the alpha channel, so that
a pan of the texture shows. Run it from this folder after changing it; the
texture is committed."""
import math
import struct

SIDE = 32

with open("../Textures/postfx_scan.tga", "wb") as out:
    # Uncompressed true colour, 32 bits, top-left origin.
    out.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIDE, SIDE, 32, 0x28))
    for y in range(SIDE):
        for x in range(SIDE):
            line = 0.5 + 0.5 * math.cos(2.0 * math.pi * y / 8.0)
            band = 1.0 if 8 <= x < 16 else 0.0
            alpha = int(255 * min(1.0, 0.25 + 0.45 * line + 0.3 * band))
            out.write(bytes((255, 255, 255, alpha)))
