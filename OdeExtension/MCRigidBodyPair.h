// A description that builds one rigid body on any body, or two joined by a
// fixed joint: the first takes its share of the mass as a sphere or a box of
// the size, the second the rest as a box (or sphere) of the scaled size at an
// offset. Sizes, scales and masses that are not positive numbers, or a share
// outside (0, 1], are reported and build nothing.
#pragma once

#include <cstdint>

class CMCRigidBody;
class IMCBody;

struct SMCRigidBodyPairDescription
{
	SMCRigidBodyPairDescription() = default;
	SMCRigidBodyPairDescription(const SMCRigidBodyPairDescription&) = default;
	SMCRigidBodyPairDescription& operator=(const SMCRigidBodyPairDescription&) = default;

	virtual void* GetData() { return &sphere; }
	virtual void Touch() {}
	virtual ~SMCRigidBodyPairDescription() = default;

	// quaternion (w first) may be null. False when nothing was built.
	bool Build(const float* quaternion, const float* position, IMCBody* body);

	int32_t sphere = 1;
	float size[3] = {0.5f, 0.5f, 2.0f};
	float scaledSize[3] = {};
	float secondScale[3] = {0.5f, 0.1f, 0.5f};
	float secondOffset[3] = {};  // factors of half the size
	float totalMass = 100.0f;
	float firstShare = 0.5f;
	CMCRigidBody* rigidBodies[2] = {};
	float faceAreas[3] = {};  // x y, y z, x z
	float unread[3] = {0.4f, 0.98f, 0.98f};
};
