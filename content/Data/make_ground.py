#!/usr/bin/env python3
"""Writes ../Models/ground.x, the sample scene's ground (a flat square of
60 x 60 units, in millimetres as model files are, that the huts stand on and
cast their shadows onto, while no game plug-in draws the terrain), and
../Textures/ground_grass.tga, the one-colour texture its material draws
with. Run it from this folder after changing it; both files are committed."""
from make_hut import mesh, write_model, write_texture

HALF_SIDE = 30000.0
# Cells along a side: the scene renderer draws meshes of few vertices after
# the stencil shadows, so the ground needs more than that to receive them.
CELLS = 6


def faces():
    """Two triangles facing up per cell."""
    step = 2 * HALF_SIDE / CELLS
    tris = []
    for i in range(CELLS):
        for j in range(CELLS):
            x0, z0 = -HALF_SIDE + i * step, -HALF_SIDE + j * step
            a, b, c, d = (x0, 0.0, z0), (x0 + step, 0.0, z0), (x0 + step, 0.0, z0 + step), (x0, 0.0, z0 + step)
            tris += [(a, c, b), (a, d, c)]
    return tris


if __name__ == "__main__":
    write_model("../Models/ground.x", "ground", mesh(faces(), "ground_grass"))
    write_texture("../Textures/ground_grass.tga", rgb=(96, 130, 70))
