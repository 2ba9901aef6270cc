// The shared library exports only the names of its interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// The dynamic names a library defines, demangled (the constructors and
// destructors a compiler emits in several variants are one name then).
std::set<std::string> Exported(const std::string& library)
{
	// nm -D lists the dynamic symbol table, --defined-only drops the imported names, -j prints
	// names only and -C demangles. The single quotes keep the path as one shell argument, and 2>&1
	// sends nm's error text into the pipe, where it becomes a name and fails the set comparison.
	const std::string command = "nm -D --defined-only -j -C '" + library + "' 2>&1";
	std::set<std::string> names;
	// popen runs the command through the shell. If it cannot start, an empty set comes back, which
	// fails the first comparison in the test.
	FILE* pipe = popen(command.c_str(), "r");
	if (!pipe)
		return names;
	char line[1024];
	while (fgets(line, sizeof line, pipe)) {
		std::string name(line);
		// Trailing newlines and carriage returns are stripped so each name compares equal to the
		// plain strings of the expected set; blank lines are dropped.
		while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
			name.pop_back();
		if (!name.empty())
			names.insert(name);
	}
	// pclose returns nm's exit status, so a missing or unreadable library fails here with the
	// command shown.
	EXPECT_EQ(pclose(pipe), 0) << command;
	return names;
}

}  // namespace

TEST(MotionCoreLibrary, ExportsOnlyItsInterface)
{
	// MOTIONCORE_LIBRARY and MOTIONCORE_ODE must expand to the paths of the two shared libraries.
	const std::set<std::string> names = Exported(MOTIONCORE_LIBRARY);
	// The names must match nm -C's spelling character for character, such as "float const*" and
	// "float const (&) [4]". The list includes the vtable, typeinfo and typeinfo-name entries of
	// each exported class and the unmangled names of the C triangle-mesh functions.
	const std::set<std::string> expected = {
	    "GetMCUniverse()",
	    // The exported helper classes.
	    "CMCAngleStabilisator::CMCAngleStabilisator()",
	    "CMCAngleStabilisator::CMCAngleStabilisator(CMCAngleStabilisator const&)",
	    "CMCAngleStabilisator::operator=(CMCAngleStabilisator const&)",
	    "CMCAngleStabilisator::~CMCAngleStabilisator()",
	    "CMCAngleStabilisator::GetNearRotationDistance(float, float)",
	    "CMCAngleStabilisator::GetTargetFactor(float, float, float, bool)",
	    "CMCAngleStabilisator::GetForceFactor(float, float, float, bool)",
	    "CMCCameraFollower::CMCCameraFollower()",
	    "CMCCameraFollower::CMCCameraFollower(CMCCameraFollower const&)",
	    "CMCCameraFollower::operator=(CMCCameraFollower const&)",
	    "CMCCameraFollower::~CMCCameraFollower()",
	    "CMCCameraFollower::Setup(float, float, float)",
	    "CMCCameraFollower::SetSpringConstant(float)",
	    "CMCCameraFollower::SetFollowDistanceAndHeight(float, float)",
	    "CMCCameraFollower::SetFollowPositionAndVelocity(float const*, float const*)",
	    "CMCCameraFollower::GetFollowPosition() const",
	    "CMCCameraFollower::GetFollowVelocity() const",
	    "CMCCameraFollower::GetDamping() const",
	    "CMCCameraFollower::SetPrevObjectPosition(float const (&) [4])",
	    "CMCCameraFollower::SetObjectPositionAndVelocity(float const*, float const*)",
	    "CMCCameraFollower::SetObjectPositionVelocityAndDirection(float const*, float const*, float const*)",
	    "CMCCameraFollower::Step3D(float, bool)",
	    "CMCCameraFollower::Step2D(float, bool)",
	    "CMCRecorder::CMCRecorder()",
	    "CMCRecorder::CMCRecorder(CMCRecorder const&)",
	    "CMCRecorder::operator=(CMCRecorder const&)",
	    "CMCRecorder::~CMCRecorder()",
	    "CMCRecorder::AddRecord(float const*, float const*, float const*)",
	    "CMCRecorder::GetRecordData(unsigned int)",
	    "CMCRecorder::GetTransformationRecordData(unsigned int)",
	    "CMCRecorder::GetMaxRecordCount() const",
	    "CMCRecorder::GetRecordCount() const",
	    "CMCRecorder::GetRecordingInfo(IMCRecorder::SRecordingInfo&)",
	    "CMCRecorder::Play(float)",
	    "CMCRecorder::Record()",
	    "CMCRecorder::Render(float const*, unsigned int const&, bool, IMCRecordGraph::SMCRecordGraphOptions const*)",
	    "CMCRecorder::SetMaxRecordCount(unsigned int)",
	    "CMCRecorder::Stop()",
	    "CMCRecorder::GetState() const",
	    "CMCRecorder::CalcDeltaTime(unsigned int const&, unsigned int const&)",
	    "vtable for CMCAngleStabilisator",
	    "vtable for CMCCameraFollower",
	    "vtable for CMCRecorder",
	    "typeinfo for CMCAngleStabilisator",
	    "typeinfo for CMCCameraFollower",
	    "typeinfo for CMCRecorder",
	    "typeinfo name for CMCAngleStabilisator",
	    "typeinfo name for CMCCameraFollower",
	    "typeinfo name for CMCRecorder",
	    // The aero control, the controller value and the mouse control.
	    "CMCAeroControl::CMCAeroControl()",
	    "CMCAeroControl::CMCAeroControl(CMCAeroControl const&)",
	    "CMCAeroControl::GetAcceleration(E3DAcceleration) const",
	    "CMCAeroControl::GetAttitudeTargets(float*, float*, float*) const",
	    "CMCAeroControl::GetControlForceFactor(EAeroControl) const",
	    "CMCAeroControl::GetControlName(EAeroControl)",
	    "CMCAeroControl::GetForce(EAeroControl) const",
	    "CMCAeroControl::GetForceFactor(E3DAcceleration) const",
	    "CMCAeroControl::GetInput(EAeroControl) const",
	    "CMCAeroControl::GetMouseFactor(CMCMouse::EMouseAxle) const",
	    "CMCAeroControl::GetRate(EAeroControl) const",
	    "CMCAeroControl::Report(IMCRenderer*) const",
	    "CMCAeroControl::ResetForces()",
	    "CMCAeroControl::ResetMouse()",
	    "CMCAeroControl::SetAcceleration(E3DAcceleration, float)",
	    "CMCAeroControl::SetAcceleration(E3DAcceleration, int)",
	    "CMCAeroControl::SetCtrlAccelerationTime(EAeroControl, float)",
	    "CMCAeroControl::SetFlyer(IMCFlyer*)",
	    "CMCAeroControl::SetForceFactor(E3DAcceleration, float)",
	    "CMCAeroControl::SetInput(EAeroControl, float)",
	    "CMCAeroControl::SetMouseFactor(CMCMouse::EMouseAxle, float)",
	    "CMCAeroControl::SetTargetForceFactor(E3DAcceleration, float)",
	    "CMCAeroControl::Step(float)",
	    "CMCAeroControl::m_pszControls",
	    "CMCAeroControl::operator=(CMCAeroControl const&)",
	    "CMCAeroControl::~CMCAeroControl()",
	    "CMCControlerValue::CMCControlerValue()",
	    "CMCControlerValue::CMCControlerValue(CMCControlerValue const&)",
	    "CMCControlerValue::ClampDigitalFactor(float&)",
	    "CMCControlerValue::SetDigitalTriggerFactor(float)",
	    "CMCControlerValue::operator=(CMCControlerValue const&)",
	    "CMCControlerValue::~CMCControlerValue()",
	    "CMCMouse::CMCMouse()",
	    "CMCMouse::CMCMouse(CMCMouse const&)",
	    "CMCMouse::Calibrate(unsigned int, unsigned int, float)",
	    "CMCMouse::Capture(bool)",
	    "CMCMouse::Center()",
	    "CMCMouse::ClampUnitFactor(float&)",
	    "CMCMouse::GetCursorHost()",
	    "CMCMouse::GetMouseFactor(CMCMouse::EMouseAxle) const",
	    "CMCMouse::GetMouseMoveFactor(CMCMouse::EMouseAxle) const",
	    "CMCMouse::GetMousePos(SMCPoint&)",
	    "CMCMouse::Init(unsigned long, float)",
	    "CMCMouse::Lock(bool)",
	    "CMCMouse::Report(IMCRenderer*) const",
	    "CMCMouse::ScreenToClient(SMCPoint&) const",
	    "CMCMouse::SetCursorHost(IMCCursorHost*)",
	    "CMCMouse::SetInvertMouseAxle(CMCMouse::EMouseAxle, bool)",
	    "CMCMouse::SetMouseFactor(CMCMouse::EMouseAxle, float)",
	    "CMCMouse::SetMousePos(SMCPoint&)",
	    "CMCMouse::UpdateMouseFactors(float)",
	    "CMCMouse::operator=(CMCMouse const&)",
	    "CMCMouse::~CMCMouse()",
	    "vtable for CMCAeroControl",
	    "vtable for CMCControlerValue",
	    "vtable for CMCMouse",
	    "typeinfo for CMCAeroControl",
	    "typeinfo for CMCControlerValue",
	    "typeinfo for CMCMouse",
	    "typeinfo name for CMCAeroControl",
	    "typeinfo name for CMCControlerValue",
	    "typeinfo name for CMCMouse",
	    // The rigid-body members the engine and the particles call.
	    "CMCRigidBody::Activate(bool)",
	    "CMCRigidBody::GetTransform(float*, int)",
	    "CMCRigidBody::SaveLastPosition()",
	    "typeinfo for CMCRigidBody",
	    "typeinfo name for CMCRigidBody",
	    // The triangle-mesh extension.
	    "dGeomTriMeshSetContactCallback",
	    "dGeomTriMeshGetContactCallback",
	    "dGeomTriMeshSetCombineSphereContacts",
	    "dGeomTriMeshGetMeshData",
	    "dGeomTriMeshDataBuildNoAlloc",
	    "dGeomTriMeshDataGetVertCount",
	    "dGeomTriMeshDataGetFaceCount",
	    "MCCollide",
	    "MCGeomGetAABB",
	    "MCSpaceCollide2",
	    "MCTriMeshDestroy",
	    "MCTriMeshDataDestroy",
	};
	// Set equality fails both ways: an exported name that is not listed fails, and so does a
	// listed name that is not exported.
	EXPECT_EQ(names, expected);

	// None of them is a name the Open Dynamics Engine defines itself.
	const std::set<std::string> ode = Exported(MOTIONCORE_ODE);
	// If this set were empty, the loop below would pass without checking anything, so the test
	// stops here instead.
	ASSERT_FALSE(ode.empty());
	// Each exported name that the engine library also defines is a failure, reported with that
	// name.
	for (const std::string& name : names)
		EXPECT_EQ(ode.count(name), 0u) << name;
}
