#!/usr/bin/env python3
"""Writes the sample scene's skinned character "walker": ../Models/walker.gr2
(binary glTF: a figure of boxes, 1.8 m tall, on a skeleton of seven bones),
its two coarser levels of detail ../Models/LOD/walker_l1.gr2 and
walker_l2.gr2 (a folder the scripts import first, so that they are there
when the model loads),
its animation ../Animations/walk.gr2 (a stride of 1 s that carries the root
1.2 m forward as root motion) and ../Textures/walker_skin.tga, the small
atlas its material draws with.

The mesh is modelled with the arms held out sideways (the pose the skin is
bound in); the skeleton's rest pose lowers them, so a copy shown in its rest
pose is already skinned. Units are metres, +y up, the figure faces +z.
Run it from this folder after changing it; the files are committed."""
import json
import math
import struct

from make_hut import write_tga

# Bones: name, parent, position in the bound pose (metres, the model's space).
BONES = (
    ("Bip01", None, (0.0, 0.95, 0.0)),
    ("Bip01 Spine", "Bip01", (0.0, 1.05, 0.0)),
    ("Bip01 Head", "Bip01 Spine", (0.0, 1.5, 0.0)),
    ("Bip01 L UpperArm", "Bip01 Spine", (0.2, 1.42, 0.0)),
    ("Bip01 R UpperArm", "Bip01 Spine", (-0.2, 1.42, 0.0)),
    ("Bip01 L Thigh", "Bip01", (0.1, 0.9, 0.0)),
    ("Bip01 R Thigh", "Bip01", (-0.1, 0.9, 0.0)),
)
BONE = {name: i for i, (name, _, _) in enumerate(BONES)}
ARM_DOWN = math.radians(75.0)  # the rest pose's turn of each arm about z

# Atlas cells (u0, v0, u1, v1) of the 4 x 4 texture: clothes, skin, boots.
ATLAS = {"cloth": (0.0, 0.0, 0.5, 0.5), "skin": (0.5, 0.0, 1.0, 0.5), "boot": (0.0, 0.5, 0.5, 1.0)}
ATLAS_COLOURS = {"cloth": (70, 90, 140), "skin": (225, 175, 130), "boot": (60, 45, 35)}


def blend(a, b, t):
    """Weights sharing a vertex between bones a and b (t = b's share)."""
    t = min(max(t, 0.0), 1.0)
    if t <= 0.0:
        return ((BONE[a], 1.0),)
    if t >= 1.0:
        return ((BONE[b], 1.0),)
    return ((BONE[a], 1.0 - t), (BONE[b], t))


# Parts: centre, half extents, the axis cut into segments, the weights of a
# point, the atlas cell. Limbs share their first tenth of a metre with the
# bone they hang from, so that shoulders and hips bend smoothly.
def parts():
    out = [
        ((0.0, 0.97, 0.0), (0.16, 0.1, 0.1), 1, lambda p: blend("Bip01", "Bip01 Spine", (p[1] - 0.95) / 0.1), "cloth"),
        ((0.0, 1.27, 0.0), (0.18, 0.2, 0.11), 1, lambda p: ((BONE["Bip01 Spine"], 1.0),), "cloth"),
        ((0.0, 1.6, 0.0), (0.1, 0.12, 0.1), 1, lambda p: ((BONE["Bip01 Head"], 1.0),), "skin"),
        ((0.0, 1.6, 0.105), (0.06, 0.02, 0.01), 1, lambda p: ((BONE["Bip01 Head"], 1.0),), "boot"),
    ]
    for side, sign in (("L", 1.0), ("R", -1.0)):
        arm = "Bip01 %s UpperArm" % side
        out.append(((sign * 0.5, 1.42, 0.0), (0.3, 0.05, 0.05), 0,
                    lambda p, arm=arm: blend("Bip01 Spine", arm, 0.5 + (abs(p[0]) - 0.2) / 0.2), "skin"))
        thigh = "Bip01 %s Thigh" % side
        out.append(((sign * 0.1, 0.47, 0.0), (0.07, 0.43, 0.07), 1,
                    lambda p, thigh=thigh: blend("Bip01", thigh, 0.5 + (0.9 - p[1]) / 0.2), "cloth"))
        out.append(((sign * 0.1, 0.03, 0.04), (0.075, 0.03, 0.11), 1,
                    lambda p, thigh=thigh: ((BONE[thigh], 1.0),), "boot"))
    return out


def box(centre, half, axis, segments, weights, cell, vertices, indices):
    """The six faces of a box, each a grid cut along the axis, with flat
    normals; seen from outside, each triangle's corners run clockwise, as
    the device's front faces do."""
    u0, v0, u1, v1 = ATLAS[cell]
    for normal_axis in range(3):
        for sign in (1.0, -1.0):
            a, b = [k for k in range(3) if k != normal_axis]
            cuts = [segments if k == axis else 1 for k in (a, b)]
            first = len(vertices)
            for i in range(cuts[0] + 1):
                for j in range(cuts[1] + 1):
                    p = list(centre)
                    p[normal_axis] += sign * half[normal_axis]
                    p[a] += half[a] * (2.0 * i / cuts[0] - 1.0)
                    p[b] += half[b] * (2.0 * j / cuts[1] - 1.0)
                    n = [0.0, 0.0, 0.0]
                    n[normal_axis] = sign
                    uv = (u0 + (u1 - u0) * (0.25 + 0.5 * i / cuts[0]), v0 + (v1 - v0) * (0.25 + 0.5 * j / cuts[1]))
                    vertices.append((tuple(p), tuple(n), uv, weights(p)))
            row = cuts[1] + 1
            for i in range(cuts[0]):
                for j in range(cuts[1]):
                    q = (first + i * row + j, first + (i + 1) * row + j, first + (i + 1) * row + j + 1,
                         first + i * row + j + 1)
                    # (q1 - q0) x (q2 - q0) along the outward normal.
                    axes_sign = 1.0 if (b - a) % 3 == 1 else -1.0
                    if axes_sign * sign > 0:
                        indices += [q[0], q[1], q[2], q[0], q[2], q[3]]
                    else:
                        indices += [q[0], q[2], q[1], q[0], q[3], q[2]]


def mesh(segments):
    vertices, indices = [], []
    for centre, half, axis, weights, cell in parts():
        box(centre, half, axis, segments, weights, cell, vertices, indices)
    return vertices, indices


def quat_z(angle):
    return (0.0, 0.0, math.sin(angle / 2), math.cos(angle / 2))


def quat_x(angle):
    return (math.sin(angle / 2), 0.0, 0.0, math.cos(angle / 2))


def quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


def rest_rotation(name):
    if name == "Bip01 L UpperArm":
        return quat_z(-ARM_DOWN)
    if name == "Bip01 R UpperArm":
        return quat_z(ARM_DOWN)
    return (0.0, 0.0, 0.0, 1.0)


class Glb:
    """One buffer of accessors and the JSON that names them."""

    def __init__(self):
        self.bin = bytearray()
        self.doc = {"asset": {"version": "2.0", "generator": "make_walker.py"}, "buffers": [], "bufferViews": [],
                    "accessors": []}

    def accessor(self, fmt, values, component, kind, count, target=None, bounds=None):
        while len(self.bin) % 4:
            self.bin.append(0)
        data = struct.pack("<" + fmt * len(values), *values)
        view = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            view["target"] = target
        self.bin += data
        self.doc["bufferViews"].append(view)
        acc = {"bufferView": len(self.doc["bufferViews"]) - 1, "componentType": component, "count": count,
               "type": kind}
        if bounds:
            acc["min"], acc["max"] = bounds
        self.doc["accessors"].append(acc)
        return len(self.doc["accessors"]) - 1

    def floats(self, rows, kind, target=None, bounds=False):
        flat = [x for row in rows for x in row]
        width = len(rows[0])
        b = None
        if bounds:
            b = ([min(r[k] for r in rows) for k in range(width)], [max(r[k] for r in rows) for k in range(width)])
        return self.accessor("f", flat, 5126, kind, len(rows), target, b)

    def write(self, path):
        self.doc["buffers"] = [{"byteLength": len(self.bin)}]
        text = json.dumps(self.doc, separators=(",", ":")).encode("ascii")
        while len(text) % 4:
            text += b" "
        while len(self.bin) % 4:
            self.bin.append(0)
        total = 12 + 8 + len(text) + 8 + len(self.bin)
        with open(path, "wb") as out:
            out.write(struct.pack("<III", 0x46546C67, 2, total))
            out.write(struct.pack("<II", len(text), 0x4E4F534A) + text)
            out.write(struct.pack("<II", len(self.bin), 0x004E4942) + bytes(self.bin))


def character(segments, animated=False):
    g = Glb()
    nodes = []
    for name, parent, at in BONES:
        origin = BONES[BONE[parent]][2] if parent else (0.0, 0.0, 0.0)
        node = {"name": name, "translation": [at[k] - origin[k] for k in range(3)]}
        if rest_rotation(name) != (0.0, 0.0, 0.0, 1.0):
            node["rotation"] = list(rest_rotation(name))
        nodes.append(node)
    for i, (_, parent, _) in enumerate(BONES):
        if parent:
            nodes[BONE[parent]].setdefault("children", []).append(i)
    # Bound with every bone unturned: the inverse bind matrices only move.
    inverse = [[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -at[0], -at[1], -at[2], 1] for _, _, at in BONES]
    ibm = g.floats(inverse, "MAT4")
    vertices, indices = mesh(segments)
    joints, weights = [], []
    for _, _, _, w in vertices:
        pairs = list(w) + [(0, 0.0)] * (4 - len(w))
        joints.append([j for j, _ in pairs])
        weights.append([x for _, x in pairs])
    attributes = {
        "POSITION": g.floats([v[0] for v in vertices], "VEC3", 34962, bounds=True),
        "NORMAL": g.floats([v[1] for v in vertices], "VEC3", 34962),
        "TEXCOORD_0": g.floats([v[2] for v in vertices], "VEC2", 34962),
        "TEXCOORD_1": g.floats([v[2] for v in vertices], "VEC2", 34962),
        "JOINTS_0": g.accessor("B", [j for row in joints for j in row], 5121, "VEC4", len(vertices), 34962),
        "WEIGHTS_0": g.floats(weights, "VEC4", 34962),
    }
    index_accessor = g.accessor("H", indices, 5123, "SCALAR", len(indices), 34963)
    g.doc["images"] = [{"uri": "walker_skin.tga"}]
    g.doc["textures"] = [{"source": 0}]
    g.doc["materials"] = [{"name": "Walker_fcc:grn", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
    g.doc["meshes"] = [{"name": "Walker", "primitives": [
        {"attributes": attributes, "indices": index_accessor, "material": 0}]}]
    nodes.append({"name": "WalkerMesh", "mesh": 0, "skin": 0})
    g.doc["nodes"] = nodes
    g.doc["skins"] = [{"name": "Walker", "joints": list(range(len(BONES))), "inverseBindMatrices": ibm}]
    g.doc["scenes"] = [{"name": "Walker", "nodes": [BONE["Bip01"], len(BONES)]}]
    g.doc["scene"] = 0
    if animated:
        g.doc["animations"] = [walk(g)]
    return g


def walk(g):
    """One stride: the legs swing 30 degrees either way, the arms against
    them, and the root goes 1.2 m forward (root motion)."""
    times = [0.0, 0.25, 0.5, 0.75, 1.0]
    swing = [0.0, 1.0, 0.0, -1.0, 0.0]
    key_times = g.accessor("f", times, 5126, "SCALAR", len(times), bounds=([0.0], [1.0]))
    samplers, channels = [], []

    def channel(node, path, values, kind):
        samplers.append({"input": key_times, "output": g.floats(values, kind), "interpolation": "LINEAR"})
        channels.append({"sampler": len(samplers) - 1, "target": {"node": node, "path": path}})

    leg = math.radians(30.0)
    arm = math.radians(25.0)
    for side, sign in (("L", 1.0), ("R", -1.0)):
        channel(BONE["Bip01 %s Thigh" % side], "rotation", [quat_x(sign * leg * s) for s in swing], "VEC4")
        name = "Bip01 %s UpperArm" % side
        channel(BONE[name], "rotation", [quat_mul(quat_x(-sign * arm * s), rest_rotation(name)) for s in swing],
                "VEC4")
    root = BONES[BONE["Bip01"]][2]
    channel(BONE["Bip01"], "translation", [(root[0], root[1], root[2] + 1.2 * t) for t in times], "VEC3")
    return {"name": "Walk", "samplers": samplers, "channels": channels, "extras": {"rootMotion": True}}


def write_texture(path):
    side = 4
    # TGA rows run bottom up: row y of the file is v = 1 - (y + 0.5) / side.
    rgbs = []
    for y in range(side):
        v = 1.0 - (y + 0.5) / side
        for x in range(side):
            u = (x + 0.5) / side
            cell = next((c for c, (u0, v0, u1, v1) in ATLAS.items() if u0 <= u < u1 and v0 <= v < v1), "cloth")
            rgbs.append(ATLAS_COLOURS[cell])
    write_tga(path, side, rgbs)


character(4).write("../Models/walker.gr2")
character(2).write("../Models/LOD/walker_l1.gr2")
character(1).write("../Models/LOD/walker_l2.gr2")
character(4, animated=True).write("../Animations/walk.gr2")
write_texture("../Textures/walker_skin.tga")
