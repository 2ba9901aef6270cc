"""Writes corpus/box.ttf: the smallest TrueType font that FreeType renders,
of four glyphs (.notdef, space, a box for "A" and a triangle for "B")."""
import struct

UPEM = 1000


def table_checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def glyph(contours):
    """A simple glyph of on-curve points; contours are lists of (x, y)."""
    if not contours:
        return b""
    points = [p for c in contours for p in c]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    data = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        data += struct.pack(">H", end)
    data += struct.pack(">H", 0)  # no instructions
    data += bytes([1] * len(points))  # on curve, two-byte coordinates
    last = 0
    for x in xs:
        data += struct.pack(">h", x - last)
        last = x
    last = 0
    for y in ys:
        data += struct.pack(">h", y - last)
        last = y
    return data + b"\0" * (-len(data) % 2)


glyphs = [
    glyph([[(50, 0), (50, 700), (450, 700), (450, 0)]]),
    glyph([]),
    glyph([[(100, 0), (100, 700), (500, 700), (500, 0)]]),
    glyph([[(50, 0), (300, 700), (550, 0)]]),
]
advances = [500, 300, 600, 600]
glyf = b"".join(glyphs)
offsets = [0]
for g in glyphs:
    offsets.append(offsets[-1] + len(g))
loca = struct.pack(">%dH" % len(offsets), *[o // 2 for o in offsets])

head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, UPEM, 0, 0,
                   0, 0, 600, 700, 0, 8, 2, 0, 0)
hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 600, 1, 0, 0, 0, 0, 0, 0, 0,
                   len(glyphs))
maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, len(glyphs), 8, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
hmtx = b"".join(struct.pack(">Hh", a, 0) for a in advances)
# cmap format 4: space -> 1, "A" -> 2, "B" -> 3.
segments = [(32, 32, 1 - 32), (65, 66, 2 - 65), (0xFFFF, 0xFFFF, 1)]
n = len(segments)
sub = struct.pack(">HHHHHHH", 4, 16 + 8 * n, 0, 2 * n, 2, 1, 2 * n - 2)
sub += b"".join(struct.pack(">H", s[1]) for s in segments) + b"\0\0"
sub += b"".join(struct.pack(">H", s[0]) for s in segments)
sub += b"".join(struct.pack(">h", s[2]) for s in segments)
sub += b"".join(struct.pack(">H", 0) for _ in segments)
cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
name_text = "Box".encode("utf-16-be")
name = struct.pack(">HHH", 0, 1, 18) + struct.pack(">HHHHHH", 3, 1, 0x409, 1, len(name_text), 0) + name_text
post = struct.pack(">IIhhIIIII", 0x00030000, 0, 0, 0, 1, 0, 0, 0, 0)

tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx, b"loca": loca,
          b"maxp": maxp, b"name": name, b"post": post}
tags = sorted(tables)
font = struct.pack(">IHHHH", 0x00010000, len(tags), 128, 3, len(tags) * 16 - 128)
offset = 12 + 16 * len(tags)
body = b""
for tag in tags:
    data = tables[tag]
    font += struct.pack(">4sIII", tag, table_checksum(data), offset + len(body), len(data))
    body += data + b"\0" * (-len(data) % 4)
with open("corpus/box.ttf", "wb") as out:
    out.write(font + body)
