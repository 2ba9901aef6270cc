// Joint wrappers: a body holds its ODE joints through CMCJoint, which owns one
// ODE joint at a time, makes it by type in a given world and joint group and
// attaches it to two bodies. A wrapper keeps a snapshot of the joint's
// parameters so that a body can save its joints with its rigid bodies and put
// them back: every parameter of each axis group through ODE's parameter
// accessors, and the angular motor's mode, axis count and angles. Anchors and
// axes are the body code's and are not part of it; the universal joint has no
// snapshot.
#pragma once

#include "OdeExtension/TMCPointerArray.h"

#include <ode/objects.h>

#include <cstddef>

class IMCJoint
{
public:
	// Each makes a new ODE joint (destroying the wrapper's old one) attached to
	// body1 and body2, and returns it; null when the handle cell cannot be had.
	virtual dJointID CreateHinge2(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) = 0;
	virtual dJointID CreateFixed(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) = 0;
	virtual dJointID CreateBall(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) = 0;
	virtual dJointID CreateAMotor(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) = 0;
	virtual dJointID CreateUniversal(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) = 0;
	virtual dJointID CreateSlider(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) = 0;
	virtual dJointID CreateHinge(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) = 0;
	// The cell holding the ODE joint; null without one.
	virtual dJointID* GetJointHandle() = 0;

protected:
	~IMCJoint() = default;
};

class CMCJoint : public IMCJoint
{
public:
	CMCJoint() = default;
	CMCJoint(const CMCJoint&) = delete;
	CMCJoint& operator=(const CMCJoint&) = delete;

	// Destroys the ODE joint, then the wrapper.
	virtual void Destroy();

	dJointID CreateHinge2(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) override;
	dJointID CreateFixed(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) override;
	dJointID CreateBall(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) override;
	dJointID CreateAMotor(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) override;
	dJointID CreateUniversal(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) override;
	dJointID CreateSlider(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) override;
	dJointID CreateHinge(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group) override;
	dJointID* GetJointHandle() override { return m_pHandle; }

	// Copies the joint's state into the snapshot, or back; nothing without a
	// joint or a snapshot.
	void SaveState();
	void RestoreState();
	// Bytes of the snapshot, 0 when the joint type has none.
	size_t GetSnapshotSize() const { return m_SnapshotSize; }
	// The snapshot bytes a joint type needs (0: none).
	static size_t SnapshotSizeOf(int jointType);

protected:
	// The snapshot goes with the wrapper; the ODE joint only through Destroy.
	virtual ~CMCJoint();

private:
	using TCreate = dJointID (*)(dWorldID, dJointGroupID);
	dJointID Create(TCreate create, dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group);
	void DestroyJoint();

	dJointID* m_pHandle = nullptr;
	void* m_pSnapshot = nullptr;
	size_t m_SnapshotSize = 0;
};

// Over a body's joint list, in list order.
void MCSaveJointStates(const TMCPointerArray<CMCJoint>& joints);
void MCRestoreJointStates(const TMCPointerArray<CMCJoint>& joints);
