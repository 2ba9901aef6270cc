#!/usr/bin/env python3
"""Writes ../Models/hut.x, the sample scene's building (a box of 6 x 4 x 6
units under a pyramid roof, in millimetres as model files are, with a closed
copy of that shape just inside it as its shadow mesh, which casts the
stencil shadows, and a door on its front (-z) side: the frame "door", placed
at its left edge, which the frame animation FA_hut.xml slides open along the
wall and shut again), and
../Textures/hut_wall.tga, the one-colour texture its material draws with.
Run it from this folder after changing it; both files are committed. The
other sample models' scripts take their helpers from here."""
import struct

HEADER = "xof 0303txt 0032\n"
MESH_PROPERTIES = ("template MeshProperties { <3fe3e3d5-b5be-43f6-8f85-f3c2258daeb8> DWORD n; "
                   "array STRING key[n]; array STRING value[n]; }\n")
TEXTURE_COORD_SETS = ("template TextureCoordSets { <9f6f8e64-43da-4f25-b0a8-709cf89e30c2> DWORD nVertices; "
                      "DWORD nSets; array DWORD kind[nSets]; array Vector coords[nSets][nVertices]; }\n")
MATERIALS = """template MaterialList { <06594b1f-554f-43eb-8926-5fac6ecc196c> DWORD n; [...] }
template MaterialV2 { <65f4cac5-2352-4d5b-97ba-6c7a7df913aa> STRING name;
  ColorRGBA face; FLOAT power; ColorRGB specular; ColorRGB emissive; FLOAT unused; DWORD a; DWORD b;
  DWORD nDiffuse; DWORD nReflection; DWORD nBump;
  array DWORD diffuseOp[nDiffuse]; array STRING diffuseTexture[nDiffuse]; array DWORD diffuseMapChannel[nDiffuse];
  array DWORD reflectionOp[nReflection]; array STRING reflectionTexture[nReflection]; array DWORD reflectionMapChannel[nReflection];
  array DWORD bumpOp[nBump]; array STRING bumpTexture[nBump]; array DWORD bumpMapChannel[nBump]; }
"""
# The templates a model file declares: those of meshes with properties (the
# shadow mesh's), or with texture coordinates.
TEMPLATES = HEADER + MESH_PROPERTIES + MATERIALS
TEXTURED_TEMPLATES = HEADER + TEXTURE_COORD_SETS + MATERIALS

HALF_WIDTH = 3000.0
HEIGHT = 4000.0
ROOF = 2500.0


def vec(v):
    return "%.1f;%.1f;%.1f;" % tuple(v)


def normal(a, b, c):
    u = [b[i] - a[i] for i in range(3)]
    w = [c[i] - a[i] for i in range(3)]
    n = (u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0])
    length = sum(x * x for x in n) ** 0.5
    return tuple(x / length for x in n)


def faces():
    """Triangles (three corners each, counter-clockwise seen from outside)."""
    h, t = HALF_WIDTH, HEIGHT
    corners = [(-h, 0, -h), (h, 0, -h), (h, 0, h), (-h, 0, h)]
    top = [(x, t, z) for x, _, z in corners]
    tris = []
    for i in range(4):
        a, b = corners[i], corners[(i + 1) % 4]
        c, d = top[(i + 1) % 4], top[i]
        tris += [(a, d, c), (a, c, b)]
    apex = (0.0, t + ROOF, 0.0)
    for i in range(4):
        tris.append((top[i], apex, top[(i + 1) % 4]))
    return tris


# The shadow mesh lies this far inside the drawn shape, so that the volume's
# sunlit caps stay behind the faces they copy and do not shadow them.
SHADOW_INSET = 100.0


def listed(items, line):
    """The count of the items, then a line of each, the last ending in ";"
    and the others in ","."""
    return ["%d;" % len(items)] + [line(x) + ("," if i + 1 < len(items) else ";") for i, x in enumerate(items)]


def mesh_text(vertices, faces, normals=None, uvs=None, material=None, extra=()):
    """A mesh of the vertices and triangles (three corner indices each),
    with a normal and texture coordinates for each vertex and a material of
    one texture where given, and the extra lines."""
    out = ["Mesh {"] + listed(vertices, vec)
    out += listed(faces, lambda f: "3;%d,%d,%d;" % tuple(f))
    if normals is not None:
        out += ["MeshNormals {"] + listed(normals, vec) + ["0;;", "}"]
    if uvs is not None:
        out += ["TextureCoordSets {", "%d;1;2;" % len(uvs)] + ["%.3f;%.3f;0.0;" % uv for uv in uvs] + ["}"]
    if material is not None:
        out.append('MaterialList { 1; MaterialV2 { "part_fcc:d__m"; 1;1;1;1;; 1; 0;0;0;; 0;0;0;; 0; 0; 0; '
                   '1;0;0; 1; "%s"; 0; } }' % material)
    out += list(extra) + ["}"]
    return "\n".join(out)


def shadow_mesh():
    """The shape once more, a little inside it, closed (with its floor) and
    with shared corners: every edge lies between two triangles, as shadow
    meshes need."""
    h, t = HALF_WIDTH - SHADOW_INSET, HEIGHT - SHADOW_INSET
    corners = [(-h, 0, -h), (h, 0, -h), (h, 0, h), (-h, 0, h)]
    vertices = corners + [(x, t, z) for x, _, z in corners] + [(0.0, t + ROOF - SHADOW_INSET, 0.0)]
    tris = []
    for i in range(4):
        a, b, c, d = i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i
        tris += [(a, d, c), (a, c, b), (4 + i, 8, 4 + (i + 1) % 4)]
    tris += [(0, 1, 2), (0, 2, 3)]
    return mesh_text(vertices, tris, extra=['MeshProperties { 1; "OBJECTTYPE"; "shadowmesh"; }'])


def mesh(tris, texture):
    """A mesh of the triangles, every corner with its face's normal."""
    vertices, normals = [], []
    for tri in tris:
        n = normal(*tri)
        for v in tri:
            vertices.append(v)
            normals.append(n)
    faces = [(3 * i, 3 * i + 1, 3 * i + 2) for i in range(len(tris))]
    return mesh_text(vertices, faces, normals, material=texture)


IDENTITY = " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n"

# The door: a panel just in front of the front wall, its frame at the panel's
# left edge seen from the front.
DOOR_WIDTH = 1400.0
DOOR_HEIGHT = 2600.0
DOOR_OUT = 30.0
DOOR_AT = (-DOOR_WIDTH / 2, 0.0, -HALF_WIDTH - DOOR_OUT)


def door_faces():
    """Both sides of the panel, in the door's frame: it reaches +x from it."""
    w, t = DOOR_WIDTH, DOOR_HEIGHT
    a, b, c, d = (0.0, 0.0, 0.0), (w, 0.0, 0.0), (w, t, 0.0), (0.0, t, 0.0)
    return [(a, d, c), (a, c, b), (a, b, c), (a, c, d)]


def frame_text(name, text, at=None):
    """A frame of the mesh text, placed at the point (millimetres) if given."""
    matrix = IDENTITY if at is None else " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, %.1f,%.1f,%.1f,1;; }\n" % at
    return "\nFrame %s {\n" % name + matrix + text + "\n}"


def write_model(path, name, body, children=(), templates=TEMPLATES):
    """A model of one frame holding the mesh text body, with child frames
    of (name, mesh text) or (name, mesh text, position)."""
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(templates)
        out.write("Frame %s {\n" % name + IDENTITY)
        out.write(body)
        for child in children:
            out.write(frame_text(*child))
        out.write("\n}\n")


def write_tga(path, side, rgbs):
    """A square 24-bit TGA of the pixels' (r, g, b), bottom row first."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, side, side, 24, 0)
    with open(path, "wb") as out:
        out.write(header)
        out.write(b"".join(bytes((b, g, r)) for r, g, b in rgbs))


def write_texture(path, rgb=(200, 170, 120), side=4):
    write_tga(path, side, [rgb] * (side * side))


if __name__ == "__main__":
    write_model("../Models/hut.x", "hut", mesh(faces(), "hut_wall"),
                [("hut_shadow", shadow_mesh()), ("door", mesh(door_faces(), "hut_door"), DOOR_AT)])
    write_texture("../Textures/hut_wall.tga")
    write_texture("../Textures/hut_door.tga", (110, 60, 30))
