#!/usr/bin/env python3
"""Writes the sample scene's small props (in millimetres, as model files are):
../Models/crate.x, a crate of 0.8 units a side drawn through a minimal frame
(its object definition says so), so that its many copies are instanced or
pooled; ../Models/shed.x, a small shed of 1.6 x 1.2 x 1.2 units under a
saddle roof, a frame tree, which far away is drawn as an impostor; and
../Textures/crate.tga, the crate's planks in two shades. The shed draws with
hut_wall.tga. Run it from this folder after changing it; the files are
committed."""
import struct

TEMPLATES = """xof 0303txt 0032
template TextureCoordSets { <9f6f8e64-43da-4f25-b0a8-709cf89e30c2> DWORD nVertices; DWORD nSets; array DWORD kind[nSets]; array Vector coords[nSets][nVertices]; }
template MaterialList { <06594b1f-554f-43eb-8926-5fac6ecc196c> DWORD n; [...] }
template MaterialV2 { <65f4cac5-2352-4d5b-97ba-6c7a7df913aa> STRING name;
  ColorRGBA face; FLOAT power; ColorRGB specular; ColorRGB emissive; FLOAT unused; DWORD a; DWORD b;
  DWORD nDiffuse; DWORD nReflection; DWORD nBump;
  array DWORD diffuseOp[nDiffuse]; array STRING diffuseTexture[nDiffuse]; array DWORD diffuseMapChannel[nDiffuse];
  array DWORD reflectionOp[nReflection]; array STRING reflectionTexture[nReflection]; array DWORD reflectionMapChannel[nReflection];
  array DWORD bumpOp[nBump]; array STRING bumpTexture[nBump]; array DWORD bumpMapChannel[nBump]; }
"""

CRATE = 800.0
SHED_WIDTH, SHED_DEPTH, SHED_HEIGHT, SHED_ROOF = 1600.0, 1200.0, 1200.0, 500.0
# Texture coordinates of a quad's corners, in the order of its corners.
QUAD_UV = ((0.0, 1.0), (0.0, 0.0), (1.0, 0.0), (1.0, 1.0))


def vec(v):
    return "%.1f;%.1f;%.1f;" % tuple(v)


def normal(a, b, c):
    u = [b[i] - a[i] for i in range(3)]
    w = [c[i] - a[i] for i in range(3)]
    n = (u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0])
    length = sum(x * x for x in n) ** 0.5
    return tuple(x / length for x in n)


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
    count = len(vertices)
    out = ["Mesh {", "%d;" % count]
    out += [vec(v) + ("," if i + 1 < count else ";") for i, v in enumerate(vertices)]
    out.append("%d;" % len(faces))
    out += ["3;%d,%d,%d;%s" % (f + ("," if i + 1 < len(faces) else ";",)) for i, f in enumerate(faces)]
    out += ["MeshNormals {", "%d;" % count]
    out += [vec(n) + ("," if i + 1 < count else ";") for i, n in enumerate(normals)]
    out += ["0;;", "}"]
    out += ["TextureCoordSets {", "%d;1;2;" % count]
    out += ["%.3f;%.3f;0.0;" % uv for uv in uvs]
    out.append("}")
    out.append('MaterialList { 1; MaterialV2 { "part_fcc:d__m"; 1;1;1;1;; 1; 0;0;0;; 0;0;0;; 0; 0; 0; '
               '1;0;0; 1; "%s"; 0; } }' % material)
    out.append("}")
    return "\n".join(out)


def shed():
    quads = box_quads(SHED_WIDTH, SHED_HEIGHT, SHED_DEPTH)
    x, z, h, top = SHED_WIDTH / 2, SHED_DEPTH / 2, SHED_HEIGHT, SHED_HEIGHT + SHED_ROOF
    quads = [q for q in quads if q[0][1] != h or q[1][1] != h]  # no flat top under the roof
    quads += [[(-x, h, -z), (-x, top, 0), (x, top, 0), (x, h, -z)],
              [(x, h, z), (x, top, 0), (-x, top, 0), (-x, h, z)]]
    gables = [((-x, h, -z), (-x, h, z), (-x, top, 0)), ((x, h, z), (x, h, -z), (x, top, 0))]
    return mesh(quads, gables, "hut_wall")


def write_model(path, frame, body):
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(TEMPLATES)
        out.write("Frame %s {\n FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n" % frame)
        out.write(body)
        out.write("\n}\n")


def write_planks(path, light=(176, 128, 72), dark=(120, 84, 44), side=8):
    """Planks across the texture, every other one darker, a dark border."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, side, side, 24, 0)
    pixels = bytearray()
    for y in range(side):
        for x in range(side):
            border = x in (0, side - 1) or y in (0, side - 1)
            r, g, b = dark if border or (y // 2) % 2 else light
            pixels += bytes((b, g, r))
    with open(path, "wb") as out:
        out.write(header)
        out.write(bytes(pixels))


write_model("../Models/crate.x", "crate", mesh(box_quads(CRATE, CRATE, CRATE), [], "crate"))
write_model("../Models/shed.x", "shed", shed())
write_planks("../Textures/crate.tga")
