/*
 * Draws debug outlines of ODE geometries through the vector system. A debug caller reaches
 * DrawGeometry or DrawGeom. DrawGeom picks the geometry to show and its pose, then hands both to
 * DrawAt, which picks a shape by ODE class. Spheres, boxes and transforms are drawn; every other
 * class is skipped. DrawAt calls itself for a transform's inner geometry, passing a pose built
 * from both levels, so nested transforms resolve level by level.
 */
#include "terrain/physics/GeometryDrawer.h"

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCOde.h"
#include "effects/vector/VectorSystem.h"
#include "terrain/physics/PhysicsAccess.h"

#include <ode/collision.h>
#include <ode/odemath.h>
#include <ode/rotation.h>

namespace localphysics {

namespace {

void DrawAt(C2DVectorSystem& vectors, dGeomID geom, uint32_t colour, const dReal* position, const dReal* rotation)
{
	// Only spheres, boxes and transforms give output; any other class reaches default and nothing
	// is drawn.
	switch (dGeomGetClass(geom)) {
	case dSphereClass: {
		const float p[3] = {float(position[0]), float(position[1]), float(position[2])};
		vectors.MarkPoint(p, CGeometryDrawer::kMarkSize, colour);
		vectors.DrawSphere(p, float(dGeomSphereGetRadius(geom)), colour, -1);
		break;
	}
	case dBoxClass: {
		const float p[3] = {float(position[0]), float(position[1]), float(position[2])};
		vectors.MarkPoint(p, CGeometryDrawer::kMarkSize, colour);
		dVector3 lengths;
		dGeomBoxGetLengths(geom, lengths);
		Mgc::Box3 box;
		box.Center = Mgc::Vector3(p[0], p[1], p[2]);
		// The box's axes are the columns of ODE's rotation.
		for (int axis = 0; axis < 3; ++axis) {
			// ODE keeps a 3x3 rotation as three rows of four dReals, so column axis is read at
			// indices axis, 4+axis and 8+axis; index 3 of each row is padding.
			box.Axis[axis] = Mgc::Vector3(float(rotation[axis]), float(rotation[4 + axis]), float(rotation[8 + axis]));
			// ODE box lengths are full sides, while the oriented box wants half extents: a length
			// of 2 gives an extent of 1.
			box.Extent[axis] = 0.5f * float(lengths[axis]);
		}
		vectors.RenderOBB(box, colour, -1);
		break;
	}
	case dGeomTransformClass: {
		const dGeomID inner = MCGeomTransformGetGeom(geom);
		if (!inner)
			break;
		// The inner geometry's pose is relative to the transform's.
		const dReal* at = dGeomGetPosition(inner);
		const dReal* turn = dGeomGetRotation(inner);
		dVector3 composed;
		// World position of the inner geometry is rotation times its local offset plus the outer
		// position. With the outer at (5,0,0) with no turn and the inner at (0,1,0), it is drawn
		// at (5,1,0).
		dMultiply0_331(composed, rotation, at);
		for (int i = 0; i < 3; ++i)
			composed[i] += position[i];
		dMatrix3 rotated;
		// Inner rotations are composed the same way, outer first, so nested transforms keep
		// stacking.
		dMultiply0_333(rotated, rotation, turn);
		DrawAt(vectors, inner, colour, composed, rotated);
		break;
	}
	default:
		break;
	}
}

}  // namespace

void CGeometryDrawer::DrawGeometry(const _SGeometryParameter*, IMCGeometry* geometry)
{
	if (geometry)
		DrawGeom(geometry->GetGeom(), kObjectColour, 0, 0);
}

void CGeometryDrawer::DrawGeom(dGeomID geom, uint32_t colour, uintptr_t position, uintptr_t rotation)
{
	C2DVectorSystem* vectors = VectorSystem();
	if (!geom || !vectors)
		return;
	const int cls = dGeomGetClass(geom);
	// Only these are placed: the others have no pose to draw at.
	if (cls != dSphereClass && cls != dBoxClass && cls != dGeomTransformClass)
		return;
	// A ghost is swapped for its source only when the caller supplies no pose; with a given pose
	// the geometry itself is drawn there.
	if ((cls == dSphereClass || cls == dBoxClass) && !position && !rotation) {
		// A ghost stands for its source: the source is drawn.
		auto* object = static_cast<IMCGeometry*>(dGeomGetData(geom));
		IMCGeometry* source = object && object->IsGhost() ? object->GetSource() : nullptr;
		if (source && source->GetGeom() && source->GetGeom() != geom)
			geom = source->GetGeom();
	}
	// A non-zero position or rotation is the address of caller-owned ODE data and must stay valid
	// for this call.
	const dReal* p = position ? reinterpret_cast<const dReal*>(position) : dGeomGetPosition(geom);
	const dReal* r = rotation ? reinterpret_cast<const dReal*>(rotation) : dGeomGetRotation(geom);
	DrawAt(*vectors, geom, colour, p, r);
}

CGeometryDrawer& GeometryDrawer()
{
	static CGeometryDrawer s_Drawer;
	return s_Drawer;
}

}  // namespace localphysics
