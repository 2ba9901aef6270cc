/*
 * Converts the pose of an ODE geometry into a 4x4 float matrix, sorts a point by which face of a
 * box it points toward, and moves a point a capped distance toward a target. One static instance
 * is handed out by MCGeometryUtility(). The classify calls form a chain: ClassifyContactOnGeom
 * takes the contact position, ClassifyPointOnGeom gets the geometry's matrix from GeomToMatrix,
 * and ClassifyPointOnBox reads that matrix with the translation at elements 3, 7 and 11.
 * GeomToMatrix is called with a nonzero rowMajor so that the layout matches.
 */
#include "OdeExtension/CMCGeometryUtility.h"

#include "OdeExtension/MCOde.h"

#include <ode/odemath.h>

#include <cmath>
#include <cstring>

namespace {

// Squared distances up to maxStep^2 + this count as arrived.
constexpr float kArriveSlack = 0.02f;
// Only lengths above this are divided by when StepTowards normalises the offset.
constexpr float kTinyLength = 0.0000001f;

// Writes the 3x3 rotation and the position into a 4x4 matrix. ODE rotations are 3x4 with row
// stride 4, so rot[r * 4 + c] is row r, column c. The row-major form keeps the translation in
// column 3 (out[3], out[7], out[11]). The other form transposes the matrix.
void WritePose(float out[16], const dReal* pos, const dReal* rot, int rowMajor)
{
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c) {
			const float v = static_cast<float>(rot[r * 4 + c]);
			if (rowMajor)
				out[r * 4 + c] = v;
			else
				out[c * 4 + r] = v;
		}
	if (rowMajor) {
		for (int r = 0; r < 3; ++r)
			out[r * 4 + 3] = static_cast<float>(pos[r]);
		// Row-major form: the bottom row is (0, 0, 0, 1).
		out[12] = out[13] = out[14] = 0;
	} else {
		// Column-major form: the translation is in out[12..14] and the right column is (0, 0, 0,
		// 1).
		out[3] = out[7] = out[11] = 0;
		for (int c = 0; c < 3; ++c)
			out[12 + c] = static_cast<float>(pos[c]);
	}
	out[15] = 1;
}

// The single instance that MCGeometryUtility returns.
CMCGeometryUtility s_Utility;

}  // namespace

CMCGeometryUtility& MCGeometryUtility()
{
	return s_Utility;
}

// Returns 0 if m or p is null. Otherwise it writes the point in box space to outLocal when asked,
// and returns 0 if size is null. The face is the axis with the largest |local / size|. Example:
// identity rotation, translation (1, 2, 3), p = (3, 2, 3) and size (1, 1, 1) give local (2, 0, 0)
// and MCFACE_POS_X.
int CMCGeometryUtility::ClassifyPointOnBox(const float m[12], const float p[3], const float size[3], float outLocal[3])
{
	if (!m || !p)
		return 0;
	// The offset from the box origin uses the translation column of the row-major matrix.
	const float d[3] = {p[0] - m[3], p[1] - m[7], p[2] - m[11]};
	float local[3];
	// Multiplies by the transposed rotation (sum of m[r*4 + c] * d[r]), which turns world offsets
	// into box axes.
	for (int c = 0; c < 3; ++c)
		local[c] = m[c] * d[0] + m[4 + c] * d[1] + m[8 + c] * d[2];
	if (outLocal)
		memcpy(outLocal, local, sizeof local);
	if (!size)
		return 0;
	const float q[3] = {local[0] / size[0], local[1] / size[1], local[2] / size[2]};
	const float ax = std::fabs(q[0]), ay = std::fabs(q[1]), az = std::fabs(q[2]);
	// Strict comparisons mean a tie for the largest component falls through to the Z faces. For
	// example, q = (1, 1, 0) gives MCFACE_POS_Z.
	if (ax > ay && ax > az)
		return q[0] < 0 ? MCFACE_NEG_X : MCFACE_POS_X;
	if (ay > ax && ay > az)
		return q[1] < 0 ? MCFACE_NEG_Y : MCFACE_POS_Y;
	return q[2] < 0 ? MCFACE_NEG_Z : MCFACE_POS_Z;
}

int CMCGeometryUtility::ClassifyPointOnGeom(dGeomID geom, const float p[3], const float size[3], float outLocal[3])
{
	// Zeroed first. If GeomToMatrix writes nothing (null geometry or an unhandled class), the
	// matrix stays all zero and the local point comes out (0, 0, 0).
	float pose[16] = {};
	GeomToMatrix(pose, geom, nullptr, nullptr, 2);
	return ClassifyPointOnBox(pose, p, size, outLocal);
}

int CMCGeometryUtility::ClassifyContactOnGeom(dGeomID geom, const dContact* contact, const float size[3],
                                              float outLocal[3])
{
	if (!contact)
		return 0;
	const float p[3] = {static_cast<float>(contact->geom.pos[0]), static_cast<float>(contact->geom.pos[1]),
	                    static_cast<float>(contact->geom.pos[2])};
	return ClassifyPointOnGeom(geom, p, size, outLocal);
}

int CMCGeometryUtility::ClassifyPoint(dGeomID geom, const float p[3], const float size[3], float outLocal[3])
{
	return ClassifyPointOnGeom(geom, p, size, outLocal);
}

// Caller-supplied pos and rot replace the geometry's own pose. Spheres, boxes and rays are written
// directly. Other classes, except geometry transforms, leave out untouched.
void CMCGeometryUtility::GeomToMatrix(float out[16], dGeomID geom, const dReal* pos, const dReal* rot, int rowMajor)
{
	if (!out || !geom)
		return;
	switch (dGeomGetClass(geom)) {
	case dSphereClass:
	case dBoxClass:
	case dRayClass:
		if (!pos)
			pos = dGeomGetPosition(geom);
		if (!rot)
			rot = dGeomGetRotation(geom);
		if (pos && rot)
			WritePose(out, pos, rot, rowMajor);
		return;
	// A transform's inner geometry is placed at rot * innerPos + pos with rotation rot * innerRot.
	// The recursion passes that composed pose explicitly, so the inner geometry's own pose is not
	// read again.
	case dGeomTransformClass: {
		const dGeomID inner = MCGeomTransformGetGeom(geom);
		if (!inner)
			return;
		if (!pos)
			pos = dGeomGetPosition(geom);
		if (!rot)
			rot = dGeomGetRotation(geom);
		if (!pos || !rot)
			return;
		const dReal* innerPos = dGeomGetPosition(inner);
		const dReal* innerRot = dGeomGetRotation(inner);
		dVector3 worldPos;
		dMatrix3 worldRot;
		dMultiply0_331(worldPos, rot, innerPos);
		for (int i = 0; i < 3; ++i)
			worldPos[i] += pos[i];
		dMultiply0_333(worldRot, rot, innerRot);
		GeomToMatrix(out, inner, worldPos, worldRot, rowMajor);
		return;
	}
	default:
		return;
	}
}

// Returns 0 when to is within reach and out equals to; returns 1 when a step was taken. info is
// filled before the choice, with the full distance. Example: from (0,0,0) to (3,4,0) with maxStep
// 2 gives squared 25 > 4.02, so out = (1.2, 1.6, 0) and the result is 1. With maxStep 5, 25 <=
// 25.02, so out = to and the result is 0.
int CMCGeometryUtility::StepTowards(float out[3], const float from[3], const float to[3], float maxStep,
                                    const float* dir, SMCStepInfo* info)
{
	if (!out || !from || !to)
		return 0;
	const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
	const float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
	if (info)
		*info = {out, from, to, maxStep, std::sqrt(squared)};
	// The slack applies to squared lengths, so even with maxStep 0 a point within about 0.14
	// counts as arrived.
	if (squared <= maxStep * maxStep + kArriveSlack) {
		memcpy(out, to, 3 * sizeof(float));
		return 0;
	}
	float u[3] = {0, 0, 1};
	// A given dir is used as supplied, not normalised, so its length scales the step.
	if (dir) {
		memcpy(u, dir, sizeof u);
	} else {
		const float length = std::sqrt(squared);
		if (length > kTinyLength)
			for (int i = 0; i < 3; ++i)
				u[i] = d[i] / length;
	}
	for (int i = 0; i < 3; ++i)
		out[i] = from[i] + maxStep * u[i];
	return 1;
}
