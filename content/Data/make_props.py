#!/usr/bin/env python3
"""Writes the sample scene's small props (in millimetres, as model files are):
../Models/crate.x, a crate of 0.8 units a side drawn through a minimal frame
(its object definition says so), so that its many copies are instanced or
pooled; ../Models/shed.x, a small shed of 1.6 x 1.2 x 1.2 units under a
saddle roof, a frame tree, which far away is drawn as an impostor; and
../Textures/crate.tga, the crate's planks in two shades. The shed draws with
hut_wall.tga. Run it from this folder after changing it; the files are
committed."""
from make_hut import TEXTURED_TEMPLATES, mesh_text, normal, write_model, write_tga

CRATE = 800.0
SHED_WIDTH, SHED_DEPTH, SHED_HEIGHT, SHED_ROOF = 1600.0, 1200.0, 1200.0, 500.0
# Texture coordinates of a quad's corners, in the order of its corners.
QUAD_UV = ((0.0, 1.0), (0.0, 0.0), (1.0, 0.0), (1.0, 1.0))


def box_quads(w, h, d):
    """The six faces of a box standing on the origin, four corners each,
    counter-clockwise seen from outside."""
    x, z = w / 2, d / 2
    c = [(-x, 0, -z), (x, 0, -z), (x, 0, z), (-x, 0, z), (-x, h, -z), (x, h, -z), (x, h, z), (-x, h, z)]
    faces = [(0, 4, 5, 1), (1, 5, 6, 2), (2, 6, 7, 3), (3, 7, 4, 0), (4, 7, 6, 5), (3, 0, 1, 2)]
    return [[c[i] for i in f] for f in faces]


def mesh(quads, triangles, material):
    """A mesh of quads (two triangles each, their texture across them) and
    of single triangles, every corner with its face's normal."""
    vertices, normals, uvs, faces = [], [], [], []
    for quad in quads:
        n = normal(quad[0], quad[1], quad[2])
        base = len(vertices)
        for corner, uv in zip(quad, QUAD_UV):
            vertices.append(corner)
            normals.append(n)
            uvs.append(uv)
        faces += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
    for tri in triangles:
        n = normal(*tri)
        base = len(vertices)
        for corner, uv in zip(tri, QUAD_UV):
            vertices.append(corner)
            normals.append(n)
            uvs.append(uv)
        faces.append((base, base + 1, base + 2))
    return mesh_text(vertices, faces, normals, uvs, material)


def shed():
    quads = box_quads(SHED_WIDTH, SHED_HEIGHT, SHED_DEPTH)
    x, z, h, top = SHED_WIDTH / 2, SHED_DEPTH / 2, SHED_HEIGHT, SHED_HEIGHT + SHED_ROOF
    quads = [q for q in quads if q[0][1] != h or q[1][1] != h]  # no flat top under the roof
    quads += [[(-x, h, -z), (-x, top, 0), (x, top, 0), (x, h, -z)],
              [(x, h, z), (x, top, 0), (-x, top, 0), (-x, h, z)]]
    gables = [((-x, h, -z), (-x, h, z), (-x, top, 0)), ((x, h, z), (x, h, -z), (x, top, 0))]
    return mesh(quads, gables, "hut_wall")


def write_planks(path, light=(176, 128, 72), dark=(120, 84, 44), side=8):
    """Planks across the texture, every other one darker, a dark border."""
    rgbs = []
    for y in range(side):
        for x in range(side):
            border = x in (0, side - 1) or y in (0, side - 1)
            rgbs.append(dark if border or (y // 2) % 2 else light)
    write_tga(path, side, rgbs)


if __name__ == "__main__":
    write_model("../Models/crate.x", "crate", mesh(box_quads(CRATE, CRATE, CRATE), [], "crate"),
                templates=TEXTURED_TEMPLATES)
    write_model("../Models/shed.x", "shed", shed(), templates=TEXTURED_TEMPLATES)
    write_planks("../Textures/crate.tga")
