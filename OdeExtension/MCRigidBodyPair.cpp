/*
 * Builds one rigid body, or two held by a fixed joint, into a body from this description. It
 * checks sizes, mass and share first. The first body sits at the position with firstShare of the
 * mass. When the share is below 1, a second body sits at an offset with the remaining mass over
 * the scaled size. Face areas come from the unscaled size.
 */
#include "OdeExtension/MCRigidBodyPair.h"

#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCRigidBody.h"
#include "OdeExtension/MCVector.h"

#include <ode/mass.h>

#include <algorithm>

namespace {

bool Positive3(const float* v)
{
	return MCPositive(v[0]) && MCPositive(v[1]) && MCPositive(v[2]);
}

// A sphere of the smallest size, or a box of the sizes, of mass m.
void SetPieceMass(CMCRigidBody* rb, bool asSphere, const float* size, float m)
{
	dMass mass;
	// The sphere's radius is the smallest of the three sizes; for example, size 0.5, 0.5, 2 gives
	// 0.5.
	if (asSphere)
		dMassSetSphereTotal(&mass, m, std::min(size[0], std::min(size[1], size[2])));
	else
		dMassSetBoxTotal(&mass, m, size[0], size[1], size[2]);
	rb->SetMass(&mass);
}

}  // namespace

bool SMCRigidBodyPairDescription::Build(const float* quaternion, const float* position, IMCBody* body)
{
	if (!body || !position)
		return false;
	// A second body exists only when firstShare is not exactly 1. scaledSize is computed before
	// the checks so that they can test it.
	const bool second = firstShare != 1.0f;
	for (int i = 0; i < 3; ++i)
		scaledSize[i] = size[i] * secondScale[i];
	if (!Positive3(size) || !MCPositive(totalMass) || !MCPositive(firstShare) || firstShare > 1.0f ||
	    (second && !Positive3(scaledSize)) || !MCFinite3(position) || !MCFinite3(secondOffset)) {
		MC_REPORT("SMCRigidBodyPairDescription::Build(...) needs sizes, scales and a mass above 0 and a share in "
		          "(0, 1] (size %g %g %g, mass %g, share %g)",
		          static_cast<double>(size[0]), static_cast<double>(size[1]), static_cast<double>(size[2]),
		          static_cast<double>(totalMass), static_cast<double>(firstShare));
		return false;
	}
	CMCRigidBody* first = nullptr;
	if (!body->AddRigidBody(&first) || !first)
		return false;
	rigidBodies[0] = first;
	const float zero[3] = {};
	first->SetBuildOffset(zero);
	first->SetPosition(position[0], position[1], position[2]);
	if (quaternion && MCUsableQuaternion(quaternion))
		first->SetQuaternion(quaternion);
	// A lone first body always gets a sphere mass. For example, mass 100 with share 0.5 gives each
	// body 50.
	SetPieceMass(first, !second || sphere, size, firstShare * totalMass);

	if (second) {
		CMCRigidBody* other = nullptr;
		// If this add fails, Build still returns true and rigidBodies[1] keeps its earlier value.
		if (body->AddRigidBody(&other) && other) {
			rigidBodies[1] = other;
			float offset[3];
			for (int i = 0; i < 3; ++i)
				offset[i] = secondOffset[i] * size[i] / 2;
			other->SetBuildOffset(offset);
			other->SetPosition(position[0] + offset[0], position[1] + offset[1], position[2] + offset[2]);
			SetPieceMass(other, sphere != 0, scaledSize, (1.0f - firstShare) * totalMass);
			body->CreateFixedJoint(first->GetBody(), other->GetBody(), nullptr);
		}
	}
	faceAreas[0] = size[0] * size[1];
	faceAreas[1] = size[1] * size[2];
	faceAreas[2] = size[0] * size[2];
	return true;
}
