#!/usr/bin/env python3
"""Writes ../Textures/shadowspot.tga, the blob shadow of the shadow map's
casters that find no room in it: a black disc whose alpha falls off from
its middle to its rim, 32 x 32 pixels, 32 bits with alpha. Run it from this
folder after changing it; the file is committed."""
import struct

SIDE = 32


def write_tga_rgba(path, side, pixels):
    """A square 32-bit TGA of the pixels' (r, g, b, a), bottom row first."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, side, side, 32, 8)
    with open(path, "wb") as out:
        out.write(header)
        out.write(b"".join(bytes((b, g, r, a)) for r, g, b, a in pixels))


def spot(side=SIDE):
    half = (side - 1) / 2.0
    pixels = []
    for y in range(side):
        for x in range(side):
            d = (((x - half) ** 2 + (y - half) ** 2) ** 0.5) / (half + 0.5)
            alpha = max(0.0, 1.0 - d) ** 1.5
            pixels.append((0, 0, 0, int(round(255 * alpha))))
    return pixels


if __name__ == "__main__":
    write_tga_rgba("../Textures/shadowspot.tga", SIDE, spot())
