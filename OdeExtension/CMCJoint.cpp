/*
 * Holds one ODE joint through a heap cell that stores its ID, makes joints of each type through
 * Create, and can copy a joint's parameters into an MCAlloc'd snapshot and write them back.
 * kParamAccess maps a joint type to its get and set functions and its number of axis groups.
 * SnapshotSizeOf turns that into a byte count, which Create uses to size the snapshot. SaveState
 * fills the snapshot and RestoreState replays it, and the two free functions run these over a
 * pointer array, skipping null entries. Types missing from the table, such as universal joints,
 * get no snapshot, and save or restore does nothing for them.
 */
#include "OdeExtension/MCJoint.h"

#include "OdeExtension/MCAlloc.h"
#include "OdeExtension/MCReport.h"

#include <ode/common.h>

#include <new>

namespace {

using TGetParam = dReal (*)(dJointID, int);
using TSetParam = void (*)(dJointID, int, dReal);

// How a joint type's parameters are read and written, and how many axis
// groups it has.
struct SParamAccess
{
	// A dJointType value, compared against dJointGetType.
	int type;
	TGetParam get;
	TSetParam set;
	// Count of parameter groups (axes) that are saved, each dParamsInGroup long.
	int groups;
};

constexpr SParamAccess kParamAccess[] = {
    {dJointTypeBall, dJointGetBallParam, dJointSetBallParam, 1},
    {dJointTypeHinge, dJointGetHingeParam, dJointSetHingeParam, 1},
    {dJointTypeSlider, dJointGetSliderParam, dJointSetSliderParam, 1},
    {dJointTypeHinge2, dJointGetHinge2Param, dJointSetHinge2Param, 2},
    {dJointTypeFixed, dJointGetFixedParam, dJointSetFixedParam, 1},
    {dJointTypeAMotor, dJointGetAMotorParam, dJointSetAMotorParam, 3},
};

// The angular motor's mode, axis count and three angles follow its groups.
constexpr int kAMotorExtras = 5;
constexpr int kAMotorAxes = 3;

// Linear search of the table; null for types it does not list.
const SParamAccess* AccessOf(int type)
{
	for (const SParamAccess& a : kParamAccess)
		if (a.type == type)
			return &a;
	return nullptr;
}

// The number of dReal values in a snapshot. Example: a hinge2 joint stores 2 * dParamsInGroup
// values. An angular motor stores 3 * dParamsInGroup values plus kAMotorExtras.
size_t ValueCount(const SParamAccess& a)
{
	return static_cast<size_t>(a.groups) * dParamsInGroup + (a.type == dJointTypeAMotor ? kAMotorExtras : 0);
}

// ODE numbers the parameters of axis g at g * dParamGroup past those of the first axis. So
// ParamOf(1, i) is parameter i of the second axis, the "2" names.
int ParamOf(int group, int index)
{
	return group * dParamGroup + index;
}

}  // namespace

// Only frees the snapshot. The ODE joint is destroyed by Destroy through DestroyJoint, not here.
CMCJoint::~CMCJoint()
{
	MCFree(m_pSnapshot, m_SnapshotSize);
}

void CMCJoint::Destroy()
{
	DestroyJoint();
	delete this;
}

// A null cell means no joint was made. A cell may also hold a null ID, in which case only the cell
// is freed.
void CMCJoint::DestroyJoint()
{
	if (!m_pHandle)
		return;
	if (*m_pHandle)
		dJointDestroy(*m_pHandle);
	delete m_pHandle;
	m_pHandle = nullptr;
}

size_t CMCJoint::SnapshotSizeOf(int jointType)
{
	const SParamAccess* a = AccessOf(jointType);
	return a ? ValueCount(*a) * sizeof(dReal) : 0;
}

// Destroys any earlier joint first, so the object holds at most one. If the cell cannot be
// allocated, it reports and returns null, leaving no joint.
dJointID CMCJoint::Create(TCreate create, dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group)
{
	DestroyJoint();
	auto* cell = new (std::nothrow) dJointID(nullptr);
	if (!cell) {
		MC_REPORT("CMCJoint::Create(...) no more memory available");
		return nullptr;
	}
	const dJointID joint = create(world, group);
	*cell = joint;
	dJointAttach(joint, body1, body2);
	// A fixed joint records the bodies' relative pose through dJointSetFixed, which must follow
	// dJointAttach.
	if (dJointGetType(joint) == dJointTypeFixed)
		dJointSetFixed(joint);

	// The snapshot is resized for the new joint's type. If allocation fails, the size stays 0 and
	// save and restore skip the joint.
	MCFree(m_pSnapshot, m_SnapshotSize);
	m_pSnapshot = nullptr;
	m_SnapshotSize = 0;
	const size_t size = SnapshotSizeOf(dJointGetType(joint));
	if (size) {
		m_pSnapshot = MCAlloc(size);
		if (m_pSnapshot)
			m_SnapshotSize = size;
		else
			MC_REPORT("CMCJoint::Create(...) no memory for the joint's snapshot");
	}
	// The cell is stored last, after the joint exists and is attached.
	m_pHandle = cell;
	return joint;
}

dJointID CMCJoint::CreateHinge2(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group)
{
	return Create(dJointCreateHinge2, world, body1, body2, group);
}

dJointID CMCJoint::CreateFixed(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group)
{
	return Create(dJointCreateFixed, world, body1, body2, group);
}

dJointID CMCJoint::CreateBall(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group)
{
	return Create(dJointCreateBall, world, body1, body2, group);
}

dJointID CMCJoint::CreateAMotor(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group)
{
	return Create(dJointCreateAMotor, world, body1, body2, group);
}

dJointID CMCJoint::CreateUniversal(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group)
{
	return Create(dJointCreateUniversal, world, body1, body2, group);
}

dJointID CMCJoint::CreateSlider(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group)
{
	return Create(dJointCreateSlider, world, body1, body2, group);
}

dJointID CMCJoint::CreateHinge(dWorldID world, dBodyID body1, dBodyID body2, dJointGroupID group)
{
	return Create(dJointCreateHinge, world, body1, body2, group);
}

// Layout: each group's parameters in order, then, for an angular motor only, the mode, the axis
// count and three angles. Integer values are stored as dReal. Returns without writing when there
// is no joint, no table entry or no snapshot.
void CMCJoint::SaveState()
{
	const dJointID joint = m_pHandle ? *m_pHandle : nullptr;
	const SParamAccess* a = joint ? AccessOf(dJointGetType(joint)) : nullptr;
	if (!a || !m_pSnapshot)
		return;
	auto* values = static_cast<dReal*>(m_pSnapshot);
	for (int g = 0; g < a->groups; ++g)
		for (int i = 0; i < dParamsInGroup; ++i)
			*values++ = a->get(joint, ParamOf(g, i));
	if (a->type != dJointTypeAMotor)
		return;
	const int mode = dJointGetAMotorMode(joint);
	*values++ = mode;
	*values++ = dJointGetAMotorNumAxes(joint);
	// Only a user-mode motor holds its angles; an Euler motor computes them
	// from its bodies.
	for (int axis = 0; axis < kAMotorAxes; ++axis)
		*values++ = mode == dAMotorUser ? dJointGetAMotorAngle(joint, axis) : 0;
}

// For an angular motor, the mode and axis count are set before the parameters. Angles are written
// back only in user mode, matching what SaveState stored.
void CMCJoint::RestoreState()
{
	const dJointID joint = m_pHandle ? *m_pHandle : nullptr;
	const SParamAccess* a = joint ? AccessOf(dJointGetType(joint)) : nullptr;
	if (!a || !m_pSnapshot)
		return;
	const auto* values = static_cast<const dReal*>(m_pSnapshot);
	if (a->type == dJointTypeAMotor) {
		// The extras start right after all group values, at groups * dParamsInGroup.
		const dReal* extras = values + static_cast<size_t>(a->groups) * dParamsInGroup;
		dJointSetAMotorMode(joint, static_cast<int>(extras[0]));
		dJointSetAMotorNumAxes(joint, static_cast<int>(extras[1]));
		if (static_cast<int>(extras[0]) == dAMotorUser)
			for (int axis = 0; axis < kAMotorAxes; ++axis)
				dJointSetAMotorAngle(joint, axis, extras[2 + axis]);
	}
	// Twice over: a stop may be refused while the other stop of the pair
	// still holds its later value.
	for (int pass = 0; pass < 2; ++pass)
		for (int g = 0; g < a->groups; ++g)
			for (int i = 0; i < dParamsInGroup; ++i)
				a->set(joint, ParamOf(g, i), values[g * dParamsInGroup + i]);
}

// Null entries are skipped. Each joint keeps its own snapshot, so states are saved per joint and
// not across the array.
void MCSaveJointStates(const TMCPointerArray<CMCJoint>& joints)
{
	for (int i = 0; i < joints.Count(); ++i)
		if (joints[i])
			joints[i]->SaveState();
}

void MCRestoreJointStates(const TMCPointerArray<CMCJoint>& joints)
{
	for (int i = 0; i < joints.Count(); ++i)
		if (joints[i])
			joints[i]->RestoreState();
}
