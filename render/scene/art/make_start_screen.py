#!/usr/bin/env python3
"""Writes KorvathStartScreen.tga, the picture the client shows while it starts:
a dusk sky over a line of hills, the game's name in block letters and a thin
frame, 640 x 480, 24 bits, run-length encoded, first row at the top. Run it
from this folder after changing it; the picture is committed."""
import math
import struct

WIDTH, HEIGHT = 640, 480
TITLE = "KORVATH QUARROW"
SUBTITLE = "LOADING"
SKY_TOP, SKY_BOTTOM = (12, 16, 38), (92, 64, 70)
HILLS = (22, 26, 30)
TITLE_COLOUR = (230, 196, 120)
SHADOW = (8, 8, 14)
FRAME = (150, 120, 80)

# 5 x 7 block letters, one string of five characters per row.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    " ": ["00000"] * 7,
}


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def hill_top(x):
    return 360 + 22 * math.sin(x / 61.0) + 12 * math.sin(x / 23.0 + 1.3)


def text_cells(text, scale, top):
    """The pixels of the text, centred, as a set of (x, y)."""
    width = (len(text) * 6 - 1) * scale
    left = (WIDTH - width) // 2
    cells = set()
    for n, ch in enumerate(text):
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            cells.add((left + (n * 6 + col) * scale + dx, top + row * scale + dy))
    return cells


title = text_cells(TITLE, 6, 160)
subtitle = text_cells(SUBTITLE, 3, 240)
shadow = {(x + 4, y + 4) for (x, y) in title}


def pixel(x, y):
    if x < 8 or x >= WIDTH - 8 or y < 8 or y >= HEIGHT - 8:
        return (0, 0, 0)
    if x in (12, WIDTH - 13) or y in (12, HEIGHT - 13):
        return FRAME
    if (x, y) in title or (x, y) in subtitle:
        return TITLE_COLOUR
    if (x, y) in shadow:
        return SHADOW
    if y >= hill_top(x):
        return HILLS
    return mix(SKY_TOP, SKY_BOTTOM, y / HEIGHT)


def encode_row(row):
    """One row as TGA run-length packets (at most 128 pixels each)."""
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run > 1:
            out.append(0x80 | (run - 1))
            out += bytes(reversed(row[i]))  # blue, green, red
            i += run
            continue
        start = i
        while i < len(row) and i - start < 128 and (i + 1 >= len(row) or row[i + 1] != row[i]):
            i += 1
        out.append(i - start - 1)
        for p in row[start:i]:
            out += bytes(reversed(p))
    return out


with open("KorvathStartScreen.tga", "wb") as f:
    # Type 10: run-length true colour; descriptor bit 5: the first row is the top.
    f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, WIDTH, HEIGHT, 24, 0x20))
    for y in range(HEIGHT):
        f.write(encode_row([pixel(x, y) for x in range(WIDTH)]))
