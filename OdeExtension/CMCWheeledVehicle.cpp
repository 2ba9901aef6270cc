/*
 * Builds and drives an ODE wheeled vehicle. Axles taken through GetAxle and GetEndAxle are
 * checked, then turned into hinged wheel bodies on either one chassis body or a chassis and hull
 * pair held by a fixed joint. Every part shares the SMCVehicleData record from Data(), which
 * SetupWheels and the setters fill before a build and which the build and control steps read and
 * update. ApplyControls runs either the simple model (torque shared over touching wheels, steered
 * axles servoed to a target angle) or the complex model (per-side torques and speeds that turn by
 * difference, plus end axles), each after a contact scan. ApplyMotionState and ApplyInterpolation
 * pull the chassis halfway toward a motion-state target, Render draws debug marks, and the query
 * helpers convert between -127..127 input, steering angle, turn radius and drive or brake force.
 */
#include "OdeExtension/CMCWheeledVehicle.h"

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCMotionState.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/MCVector.h"

#include <ode/mass.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Stick inputs are whole steps in -127..127, and one step is 1/127 of full deflection.
constexpr float kInputStep = 1.0f / 127;
constexpr int kMaxInput = 127;
constexpr float kBrakeAll = 1.0f;
constexpr float kSpinOnTheSpot = 0.5f;
constexpr float kUprightLift = 0.1f;
constexpr float kTwoBodyChassisShare = 0.05f;
constexpr float kTwoBodyHullShare = 0.95f;
constexpr uint32_t kPositionColour = 0xffc86432u;
constexpr uint32_t kChassisColour = 0xff0000c8u;
constexpr uint32_t kFirstWheelColour = 0xffff0000u;
constexpr uint32_t kWheelColour = 0xff00ff00u;
constexpr uint32_t kTargetColour = 0xffffffffu;
constexpr uint32_t kMidpointColour = 0xffff00ffu;
constexpr float kMarkSize = 0.5f;
constexpr float kCurveMarkSize = 0.025f;
constexpr uint32_t kCurveColour = 0xffffff00u;
constexpr int kCurvePoints = 11;  // t = 0, 0.1, ..., 1

// Clamps an input into -127..127 and scales it to -1..1. For example 64 gives about 0.504, and 200
// is clamped to 127, giving 1.0.
float ClampedInput(int input)
{
	return static_cast<float>(std::clamp(input, -kMaxInput, kMaxInput)) * kInputStep;
}

// ODE's infinity narrowed to float, returned as the turn radius when the wheels point straight.
float Infinity()
{
	return static_cast<float>(dInfinity);
}

}  // namespace

// Each axle gets a pointer to the shared record before the record is reset; the reset clears its
// contents in place, so those pointers stay valid. The defaults make the mass box start equal to
// the 0.25 x 0.1 x 0.37 chassis box.
CMCWheeledVehicle::CMCWheeledVehicle(IMCWorld* world) : CMCVehicleBody(world)
{
	for (CMCAxle& axle : m_Axles)
		axle.SetVehicleData(&Data());
	for (CMCAxle& axle : m_EndAxles)
		axle.SetVehicleData(&Data());
	// The record starts over: every hull part off until the game enables it.
	SMCVehicleData& d = Data();
	d = {};
	d.chassisSize[0] = 0.25f, d.chassisSize[1] = 0.1f, d.chassisSize[2] = 0.37f;
	d.lowerHullFactors[0] = d.lowerHullFactors[1] = d.lowerHullFactors[2] = 1.0f;
	SetFlagDefaultOn(false);
}

IMCBody* CMCWheeledVehicle::Create(IMCWorld* world)
{
	// Allocation failure yields null rather than an exception, so callers must check the result.
	auto* body = new (std::nothrow) CMCWheeledVehicle(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}

void CMCWheeledVehicle::Delete()
{
	// Parts are released while the object is still whole; the pointer must not be used after this
	// call.
	DeleteParts();
	delete this;
}

void* CMCWheeledVehicle::QueryInterface(int id)
{
	switch (id) {
	case MCIID_BODY:
		return static_cast<IMCBody*>(this);
	case MCIID_VEHICLE:
		return static_cast<IMCVehicle*>(this);
	// Both drivetrain interfaces come from the owned drivetrain member, not from this object; ids
	// not listed fall through to the vehicle body base.
	case MCIID_DRIVETRAIN:
	case MCIID_WHEELDRIVE:
		return m_Drivetrain.QueryInterface(id);
	case MCIID_WHEELEDVEHICLE:
		return static_cast<IMCWheeledVehicle*>(this);
	default:
		return CMCVehicleBody::QueryInterface(id);
	}
}

void CMCWheeledVehicle::SetChassisSize(const float* size)
{
	// A null pointer leaves the size as it was. The new size matters only at the next build, where
	// CanBuild and BeginBuild read it.
	if (size)
		MCCopy3(Data().chassisSize, size);
}

CMCAxle* CMCWheeledVehicle::GetAxle(unsigned i)
{
	// Indices past kAxles give null. Asking for an axle brings it into use: the count grows to i +
	// 1, so requesting axle 2 first makes axles 0 and 1 count too, and every loop over m_AxleCount
	// includes them.
	if (i >= kAxles)
		return nullptr;
	m_AxleCount = std::max(m_AxleCount, i + 1);
	return &m_Axles[i];
}

CMCAxle* CMCWheeledVehicle::GetEndAxle(unsigned i)
{
	// Same rule as GetAxle for end axles: an index past kEndAxles gives null, otherwise the count
	// grows to cover i.
	if (i >= kEndAxles)
		return nullptr;
	m_EndAxleCount = std::max(m_EndAxleCount, i + 1);
	return &m_EndAxles[i];
}

void CMCWheeledVehicle::SetComplexWheels(bool on)
{
	if (on)
		Data().flags |= SMCVehicleData::kComplexWheels;
	else
		Data().flags &= ~SMCVehicleData::kComplexWheels;
}

float CMCWheeledVehicle::MaxSteer()
{
	return Data().maxSteerAngle;
}

float CMCWheeledVehicle::GetTurnRadius()
{
	// Needs at least two axles and a wheel on the front axle; otherwise the angle is 0 and the
	// radius infinite.
	CMCWheelJoint* wheel = m_AxleCount >= 2 && m_Axles[0].GetWheelCount() > 0 ? m_Axles[0].GetWheel(0) : nullptr;
	const float a = wheel ? wheel->GetSteerAngle() : 0.0f;
	// Wheelbase over the sine of the measured steer angle, keeping its sign. Wheelbase 2.5 at 0.5
	// rad gives sin ≈ 0.479 and a radius near 5.2; angles within kStraight of zero count as
	// straight.
	return std::fabs(a) > kStraight ? m_fWheelbase / std::sin(a) : Infinity();
}

float CMCWheeledVehicle::GetTurnRadiusForInput(int input)
{
	// The input is negated before clamping, so positive input gives a negative angle and radius.
	// Input 127 with maximum steer 0.5 gives -0.5 rad and, for wheelbase 2.5, a radius near -5.2.
	const float a = static_cast<float>(std::clamp(-input, -kMaxInput, kMaxInput)) * kInputStep * MaxSteer();
	return std::fabs(a) > kStraight ? m_fWheelbase / std::sin(a) : Infinity();
}

float CMCWheeledVehicle::GetSteerAngleForRadius(float radius)
{
	// The negated comparison sends NaN to 0 as well as radii shorter than kStraight.
	if (!(std::fabs(radius) >= kStraight))
		return 0;
	// A radius inside the wheelbase asks for more than a right angle.
	return std::asin(MCClamp(m_fWheelbase / radius, -1, 1));
}

int CMCWheeledVehicle::GetInputForRadius(float radius)
{
	const float maxSteer = MaxSteer();
	// Without a steering range no input turns the wheels.
	if (maxSteer == 0 || !std::isfinite(maxSteer))
		return 0;
	const float range = std::fabs(maxSteer);
	const float a = MCClamp(GetSteerAngleForRadius(radius), -range, range);
	// Inverse of GetTurnRadiusForInput: the angle is clamped to the steering range, divided by the
	// signed maximum, scaled by -127 and truncated toward zero. Radius 5 with wheelbase 2.5 gives
	// asin(0.5) ≈ 0.524, which is clamped to a 0.5 maximum, so the result is -127.
	return static_cast<int>(a / maxSteer * -127.0f);
}

float CMCWheeledVehicle::GetBrakeForceFactor(int input)
{
	// Brake force plus the size of the rolling resistance, scaled by the input over 127. The input
	// is not clamped here, so 254 doubles the full value.
	return (m_Drivetrain.GetBrakeForce() + std::fabs(m_Drivetrain.GetResistance())) *
	       std::fabs(static_cast<float>(input) * kInputStep);
}

float CMCWheeledVehicle::GetBrakeForceForInput(int input)
{
	// Friction is read from the first wheel of the first axle only. Without that wheel, a surface
	// record or a world, the result is 0.
	CMCWheelJoint* wheel = m_AxleCount > 0 ? m_Axles[0].GetWheel(0) : nullptr;
	IMCGeometry* g = wheel ? wheel->GetGeometry() : nullptr;
	auto* surface = g ? static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE)) : nullptr;
	dSurfaceParameters* record = nullptr;
	if (surface)
		surface->GetSurface(&record);
	if (!record || !GetWorld())
		return 0;
	const float mu = static_cast<float>(record->mu);
	// Adds mu × 0.01 × gravity × mass to the brake factor and divides by mass. For mu 100, gravity
	// 9.81 and mass 1000 this gives 9.81 plus the factor over 1000.
	return (GetBrakeForceFactor(input) + mu * 0.01f * GetWorld()->GetGravityLength() * GetMass()) * GetInverseMass();
}

float CMCWheeledVehicle::GetSignedDriveForce(int input)
{
	// Drive force per unit mass, negated while the drivetrain reports backward wheel speed, so the
	// sign follows the direction of travel.
	const float f = m_Drivetrain.GetDriveForce(ClampedInput(input)) * GetInverseMass();
	return m_Drivetrain.GetWheelSpeed() < 0 ? -f : f;
}

float CMCWheeledVehicle::GetDriveForceForInput(int input)
{
	// Same force as GetSignedDriveForce, but not signed by wheel speed and not divided by mass.
	return m_Drivetrain.GetDriveForce(ClampedInput(input));
}

void CMCWheeledVehicle::GetSideWheelVelocity(float* out)
{
	// Indices 0 and 1 are the two wheel positions on each axle. These values are written only by
	// ComplexModel, and before it applies drive inversion.
	if (out)
		out[0] = m_SideWheelVelocity[0], out[1] = m_SideWheelVelocity[1];
}

void CMCWheeledVehicle::GetSideSpeed(float* out)
{
	// Written by ScanContacts as the mean spin rate of the touching wheels at each position ×
	// drive radius × kDriveShare. A position with no contact keeps its last value.
	if (out)
		out[0] = m_SideSpeed[0], out[1] = m_SideSpeed[1];
}

void CMCWheeledVehicle::SetWheelSurface(const dSurfaceParameters* surface)
{
	if (!surface)
		return;
	// The wheels' saved copies follow, so that the complex model's reset
	// keeps the new surface.
	const auto apply = [surface](CMCAxle& axle) {
		for (unsigned w = 0; w < axle.GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = axle.GetWheel(w);
			IMCGeometry* g = wheel->GetGeometry();
			// A wheel without geometry is skipped entirely, its saved copy included.
			if (!g)
				continue;
			if (auto* target = static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE)))
				target->SetSurface(surface);
			*wheel->GetSurface() = *surface;
		}
	};
	// Main and end axles are both visited, each only up to its counted size.
	for (unsigned a = 0; a < m_AxleCount; ++a)
		apply(m_Axles[a]);
	for (unsigned e = 0; e < m_EndAxleCount; ++e)
		apply(m_EndAxles[e]);
}

void CMCWheeledVehicle::SetupWheels(IMCWheelDescription* description, IMCWheeledVehicle* vehicle, uintptr_t word,
                                    IMCConfigReader* reader)
{
	// Without a reader the default one is used, and the same reader is handed to the drivetrain
	// below.
	if (!reader)
		reader = MCDefaultConfigReader();
	reader->GetFloat("CONTROLS", "fFrontWheelOffset", 0);
	reader->GetFloat("CONTROLS", "fBackWheelOffset", 0);
	const SMCWheelSizes* sizes = nullptr;
	if (description)
		description->GetSizes(&sizes);
	// Both a size record and a target vehicle are required; otherwise nothing is placed and the
	// drivetrain is not configured.
	if (!sizes || !vehicle) {
		MC_REPORT("CMCWheeledVehicle::SetupWheels() needs a description with sizes and a vehicle");
		return;
	}
	const float A = sizes->trackWidth, B = sizes->wheelDiameter, C = sizes->length;
	const float r = B / 2;
	// The complex layout adds a third axle and steers no axle, since the complex model turns by
	// driving the two sides differently. The mode is read from this object while the axles come
	// from the vehicle argument.
	const bool complex = IsComplexWheels();
	CMCAxle* front = vehicle->GetAxle(0);
	CMCAxle* rear = vehicle->GetAxle(1);
	CMCAxle* middle = complex ? vehicle->GetAxle(2) : nullptr;
	front->SetSteered(!complex);
	rear->SetSteered(false);
	if (middle)
		middle->SetSteered(false);

	const float yFront = reader->GetFloat("CONTROLS", "fFrontWheelOffset", -B / 2);
	// Front wheels sit at r - 0.3C, rear wheels at 0.3C - r (or at 0 in complex mode), and the
	// third axle at 0.4C - r. For C = 4 and r = 0.35 these are -0.85, 0.85 and 1.25. Wheels sit at
	// ±A/2 across, with heights defaulting to -B/2 unless the config sets them.
	const float frontZ = r - 0.3f * C;
	const float frontAt[2][3] = {{-A / 2, yFront, frontZ}, {A / 2, yFront, frontZ}};
	const float yBack = reader->GetFloat("CONTROLS", "fBackWheelOffset", -B / 2);
	const float rearZ = complex ? 0.0f : 0.3f * C - r;
	const float rearAt[2][3] = {{-A / 2, yBack, rearZ}, {A / 2, yBack, rearZ}};
	const float middleZ = 0.4f * C - r;
	const float middleAt[2][3] = {{-A / 2, yBack, middleZ}, {A / 2, yBack, middleZ}};
	for (int k = 0; k < 2; ++k) {
		// Each wheel starts at the minimum wheel mass; CreateWheel later raises any lighter mass
		// to it.
		front->AddWheel(frontAt[k], r)->SetMass(kMinWheelMass);
		rear->AddWheel(rearAt[k], r)->SetMass(kMinWheelMass);
		if (middle)
			middle->AddWheel(middleAt[k], r)->SetMass(kMinWheelMass);
	}
	const float dy = complex ? yFront - 2 * yBack : yFront - yBack;
	// Half the height difference, plus the larger offset, plus the radius. With both offsets -0.35
	// and r 0.35, the simple case gives 0 + 0.35 + 0.35 = 0.7. The complex case uses yFront -
	// 2·yBack = 0.35, giving 0.875.
	Data().wheelDrop = std::fabs(dy / 2) + std::max(std::fabs(yFront), std::fabs(yBack)) + r;
	if (description)
		description->OnWheelsPlaced(word, 0, 0);
	// The reader must be set before the drivetrain reads its config, and the mass is recomputed
	// last so it covers the new wheels.
	m_Drivetrain.SetConfigReader(reader);
	m_Drivetrain.ReadDrivetrainConfig();
	m_Drivetrain.SetRunning(true);
	UpdateMass();
}

bool CMCWheeledVehicle::CanBuild()
{
	const SMCVehicleData& d = Data();
	// A second build is refused while a chassis body exists. Failed builds clear this pointer, so
	// a retry can pass.
	if (m_pChassisBody) {
		MC_REPORT("CMCWheeledVehicle::Build() the vehicle is built already");
		return false;
	}
	const float box[3] = {d.lowerHullFactors[0] * d.chassisSize[0], d.lowerHullFactors[1] * d.chassisSize[1],
	                      d.lowerHullFactors[2] * d.chassisSize[2]};
	// Each axis needs a positive chassis size, a positive mass box (size × lower hull factor) and
	// a finite hull offset factor. The message prints the chassis size even when the box or offset
	// is what failed.
	for (int i = 0; i < 3; ++i)
		if (!MCPositive(d.chassisSize[i]) || !MCPositive(box[i]) || !std::isfinite(d.hullOffsetFactors[i])) {
			MC_REPORT("CMCWheeledVehicle::Build() needs chassis and mass box sizes above 0 (%g %g %g)",
			          static_cast<double>(d.chassisSize[0]), static_cast<double>(d.chassisSize[1]),
			          static_cast<double>(d.chassisSize[2]));
			return false;
		}
	// The box volume is checked along with the mass, since dMassSetBoxTotal later spreads the
	// total mass over that box.
	if (!MCPositive(d.totalMass) || !MCPositive(box[0] * box[1] * box[2])) {
		MC_REPORT("CMCWheeledVehicle::Build() needs a mass above 0 (%g)", static_cast<double>(d.totalMass));
		return false;
	}
	// Only a zero or non-finite maximum steer is rejected; a negative one passes.
	if (d.maxSteerAngle == 0 || !std::isfinite(d.maxSteerAngle)) {
		MC_REPORT("CMCWheeledVehicle::Build() needs a maximum steering angle (%g)",
		          static_cast<double>(d.maxSteerAngle));
		return false;
	}
	// Only wheels on the main axles are checked; end axles are placed during the build and are not
	// validated here.
	for (unsigned a = 0; a < m_AxleCount; ++a)
		for (unsigned w = 0; w < m_Axles[a].GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = m_Axles[a].GetWheel(w);
			if (!MCPositive(wheel->GetRadius()) || std::isnan(wheel->GetMass()) || !MCFinite3(wheel->GetPosition())) {
				MC_REPORT("CMCWheeledVehicle::Build() axle %u wheel %u needs a diameter above 0 (%g)", a, w,
				          static_cast<double>(2 * wheel->GetRadius()));
				return false;
			}
		}
	return true;
}

bool CMCWheeledVehicle::CreateWheel(CMCWheelJoint* wheel, const float* position, bool complex)
{
	// The mass is raised to at least kMinWheelMass before the body is created.
	wheel->SetMass(std::max(wheel->GetMass(), kMinWheelMass));
	wheel->Create(this, m_pChassisBody, position);
	CMCRigidBody* rb = wheel->GetRigidBody();
	IMCGeometry* g = wheel->GetGeometry();
	// Returns false when Create gave no rigid body or no geometry; such a wheel is left out of the
	// wheel list.
	if (!rb || !g)
		return false;
	// The start pose is stored right after creation, before the simulation moves the wheel.
	rb->StoreStartPose();
	if (complex) {
		g->GetDescription()->ownerWord = 2;
		rb->SetGeometry(g->GetDescription());
	}
	// The bounce is set only when the wheel has a hinge-2 joint.
	WheelList().Add(g, false);
	if (dJointID joint = wheel->GetJoint())
		dJointSetHinge2Param(joint, dParamBounce, kWheelBounce);
	return true;
}

void CMCWheeledVehicle::PlaceEndAxles()
{
	const SMCVehicleData& d = Data();
	CMCWheelJoint* first = m_AxleCount > 0 ? m_Axles[0].GetWheel(0) : nullptr;
	const float r = first ? first->GetRadius() : 0.0f;
	// Placement uses the first main wheel's radius, or 0 without one. A chassis 2 wide and 4 long
	// with r 0.4 puts wheels at x ±0.6 and z ±1.8. End axle 0 goes to negative z (the front side
	// in SetupWheels) and axle 1 to positive z, each at slopeHeights less half the chassis height.
	const float x = d.chassisSize[0] / 2 - r, z = d.chassisSize[2] / 2 - r / 2;
	for (unsigned e = 0; e < kEndAxles; ++e) {
		// GetEndAxle raises the end-axle count to kEndAxles, so every end axle counts after this
		// call.
		CMCAxle* axle = GetEndAxle(e);
		const float y = d.slopeHeights[e] - d.chassisSize[1] / 2;
		const float zz = e == 0 ? -z : z;
		const float at[2][3] = {{-x, y, zz}, {x, y, zz}};
		// Wheels are added only while the axle has room, so a repeat call does not exceed kWheels.
		for (const auto& p : at)
			if (axle->GetWheelCount() < CMCAxle::kWheels)
				axle->AddWheel(p, r)->SetMass(kMinWheelMass);
	}
}

void CMCWheeledVehicle::CreateWheels(const float* position, float* lowestBottom)
{
	const bool complex = IsComplexWheels();
	const float maxSteer = MaxSteer();
	CMCWheelJoint* last = nullptr;
	for (unsigned a = 0; a < m_AxleCount; ++a) {
		CMCAxle& axle = m_Axles[a];
		for (unsigned w = 0; w < axle.GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = axle.GetWheel(w);
			// Every wheel counts toward the total and the lowest bottom, disabled ones included.
			// Only enabled wheels count as active and get bodies.
			++m_WheelTotal;
			wheel->SetMass(std::max(wheel->GetMass(), kMinWheelMass));
			if (lowestBottom)
				*lowestBottom = std::min(*lowestBottom, wheel->GetPosition()[1] - wheel->GetRadius());
			last = wheel;
			if (wheel->IsDisabled())
				continue;
			++m_WheelActive;
			// A wheel whose creation failed is still counted as active.
			if (!CreateWheel(wheel, position, complex))
				continue;
			if (axle.IsSteered())
				if (dJointID joint = wheel->GetJoint()) {
					// Steered wheels get a steering motor force, stops at 110% of the maximum
					// steer each way, and a fudge factor of 0.1. Unsteered axles keep their
					// default hinge-2 limits.
					dJointSetHinge2Param(joint, dParamFMax, kSteerFMax);
					dJointSetHinge2Param(joint, dParamLoStop, -1.1f * maxSteer);
					dJointSetHinge2Param(joint, dParamHiStop, 1.1f * maxSteer);
					dJointSetHinge2Param(joint, dParamFudgeFactor, 0.1f);
				}
		}
	}
	// With no wheels at all, the wheelbase and drive radius keep their previous values.
	if (!last)
		return;
	// The wheelbase runs from the first wheel of axle 0 to the first wheel of axle 1. With three
	// or more axles it runs instead to the midpoint between that wheel and the last axle's first
	// wheel. Front z -0.85, rear 0.85 and third 1.25 on one line give an end at 1.05 and a
	// wheelbase of 1.9.
	CMCWheelJoint* first0 = m_Axles[0].GetWheelCount() > 0 ? m_Axles[0].GetWheel(0) : nullptr;
	CMCWheelJoint* first1 = m_AxleCount > 1 && m_Axles[1].GetWheelCount() > 0 ? m_Axles[1].GetWheel(0) : nullptr;
	if (first0 && first1) {
		float to[3];
		MCCopy3(to, first1->GetPosition());
		CMCAxle& lastAxle = m_Axles[m_AxleCount - 1];
		if (m_AxleCount > 2 && lastAxle.GetWheelCount() > 0)
			for (int i = 0; i < 3; ++i)
				to[i] = (to[i] + lastAxle.GetWheel(0)->GetPosition()[i]) / 2;
		const float* from = first0->GetPosition();
		const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
		m_fWheelbase = MCLength3(d);
	}
	// The drive radius comes from the last wheel visited, scaled by kSpeedScale; ScanContacts uses
	// it to turn spin rate into side speed.
	m_Drivetrain.SetWheelRadius(CMCWheelDrivetrain::kSpeedScale * last->GetRadius());
}

bool CMCWheeledVehicle::BeginBuild(const float* position)
{
	// The position must be non-null and finite, and the configuration must pass CanBuild.
	if (!position || !MCFinite3(position) || !CanBuild())
		return false;
	SMCVehicleData& d = Data();
	SetFramePoint(SMCVehicleFrame::BUILD_POSITION, position);
	const float rear[3] = {0, 0, -d.chassisSize[2] / 2};
	SetFramePoint(SMCVehicleFrame::REAR, rear);
	for (int i = 0; i < 3; ++i) {
		// The offset is half the chassis size × the factor per axis: length 4 with factor 0.2
		// gives 0.4. Both build paths rely on this offset and on the mass box computed here.
		d.hullOffset[i] = d.hullOffsetFactors[i] * d.chassisSize[i] * 0.5f;
		d.massBoxSize[i] = d.lowerHullFactors[i] * d.chassisSize[i];
	}
	return true;
}

void CMCWheeledVehicle::BuildParts(const float* position, float* lowestBottom, bool hasWheels)
{
	SMCVehicleData& d = Data();
	// The z range starts inverted at ±kNoWheels, so the first wheel sets both ends; with no
	// wheels, LayoutHull receives zMin > zMax.
	float zMin = kNoWheels, zMax = -kNoWheels;
	for (unsigned a = 0; a < m_AxleCount; ++a)
		for (unsigned w = 0; w < m_Axles[a].GetWheelCount(); ++w) {
			const float z = m_Axles[a].GetWheel(w)->GetPosition()[2];
			zMin = std::min(zMin, z);
			zMax = std::max(zMax, z);
		}
	LayoutHull(zMin, zMax);
	const bool complex = IsComplexWheels();
	if (complex)
		PlaceEndAxles();
	// Chassis and hull start poses are stored before any wheel is attached. The hull pose is
	// skipped when hull and chassis are the same body.
	m_pChassisBody->StoreStartPose();
	if (m_pHullBody != m_pChassisBody)
		m_pHullBody->StoreStartPose();
	// End-axle wheels are created before the main ones and are left out of the total and active
	// counts; their create results are not checked.
	if (complex)
		for (unsigned e = 0; e < m_EndAxleCount; ++e)
			for (unsigned w = 0; w < m_EndAxles[e].GetWheelCount(); ++w)
				CreateWheel(m_EndAxles[e].GetWheel(w), position, true);
	CreateWheels(position, lowestBottom);
	// The hull is built as wheeled when the caller says so or when any main wheel was enabled.
	CreateHull(hasWheels || m_WheelActive > 0);
	if (IMCGeometry* chassis = GetChassisGeometry()) {
		_SGeometryParameter shape = *chassis->GetDescription();
		shape.geometry = chassis->GetGeom();
		// The chassis geometry is re-registered with radius equal to half the largest chassis
		// side, and half-smallest-size equal to half that radius. Sides 2, 1 and 4 give 2 and 1.
		shape.radius = 0.5f * std::max({d.chassisSize[0], d.chassisSize[1], d.chassisSize[2]});
		shape.halfSmallestSize = 0.5f * shape.radius;
		m_pChassisBody->SetGeometry(&shape);
	}
}

void CMCWheeledVehicle::Build(const float* position, uintptr_t, uintptr_t)
{
	if (!BeginBuild(position))
		return;
	SMCVehicleData& d = Data();
	m_ChassisODEBody = AddRigidBody(&m_pChassisBody);
	// If the body cannot be added, the pointer is cleared so CanBuild accepts another attempt.
	if (!m_ChassisODEBody) {
		m_pChassisBody = nullptr;
		return;
	}
	// In the single-body build the hull is the chassis body itself.
	m_pHullBody = m_pChassisBody;
	dBodySetPosition(m_ChassisODEBody, position[0] + d.hullOffset[0], position[1] + d.hullOffset[1],
	                 position[2] + d.hullOffset[2]);
	m_pChassisBody->SetBuildOffset(d.hullOffset);
	dMass mass;
	// The whole mass is spread over the mass box, which the lower hull factors may make smaller
	// than the chassis.
	dMassSetBoxTotal(&mass, d.totalMass, d.massBoxSize[0], d.massBoxSize[1], d.massBoxSize[2]);
	dBodySetMass(m_ChassisODEBody, &mass);

	// Starts at 0, so only wheel bottoms below zero height move it.
	float lowest = 0;
	BuildParts(position, &lowest, false);
	d.extents[0] = d.chassisSize[0];
	// Chassis height 1 with lowest bottom -0.8 gives a height extent of 1.3 and refPoint[0] = (0.8
	// - 0.5) × -0.5 = -0.15.
	d.extents[1] = d.chassisSize[1] / 2 + std::fabs(lowest);
	d.extents[2] = d.chassisSize[2];
	d.refPoint[0] = (std::fabs(lowest) - d.chassisSize[1] / 2) * -0.5f;
	UpdateMass();
}

void CMCWheeledVehicle::BuildTwoBody(const float* position)
{
	if (!BeginBuild(position))
		return;
	SMCVehicleData& d = Data();
	m_ChassisODEBody = AddRigidBody(&m_pChassisBody);
	// The hull is added only if the chassis was. Any failure clears all three handles so the build
	// can be retried.
	const dBodyID hull = m_ChassisODEBody ? AddRigidBody(&m_pHullBody) : nullptr;
	if (!hull) {
		m_pChassisBody = m_pHullBody = nullptr;
		m_ChassisODEBody = nullptr;
		return;
	}
	static const float kNoOffset[3] = {0, 0, 0};
	dBodySetPosition(m_ChassisODEBody, position[0], position[1], position[2]);
	m_pChassisBody->SetBuildOffset(kNoOffset);
	dMass mass;
	// The chassis carries 5% of the mass over the chassis box at the bare build position. The hull
	// carries 95% over the mass box at the offset, and a fixed joint holds the two together.
	dMassSetBoxTotal(&mass, d.totalMass * kTwoBodyChassisShare, d.chassisSize[0], d.chassisSize[1], d.chassisSize[2]);
	dBodySetMass(m_ChassisODEBody, &mass);
	dBodySetPosition(hull, position[0] + d.hullOffset[0], position[1] + d.hullOffset[1], position[2] + d.hullOffset[2]);
	m_pHullBody->SetBuildOffset(d.hullOffset);
	dMassSetBoxTotal(&mass, d.totalMass * kTwoBodyHullShare, d.massBoxSize[0], d.massBoxSize[1], d.massBoxSize[2]);
	dBodySetMass(hull, &mass);
	CreateFixedJoint(m_ChassisODEBody, hull, nullptr);
	// Passing true builds the hull as wheeled even with no active wheel. No lowest bottom is
	// gathered, so this path leaves the extents and refPoint as they were.
	BuildParts(position, nullptr, true);
	UpdateMass();
}

void CMCWheeledVehicle::Pose(bool flipped)
{
	CMCRigidBody* root = GetRigidBody(0);
	if (!root || !root->GetBody())
		return;
	// Keeps the root's translation but replaces its 3x3 part with a diagonal of 1, or -1 when
	// flipped, and raises it by kUprightLift in y.
	float m[16];
	root->GetTransform(m, 0);
	const float s = flipped ? -1.0f : 1.0f;
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			m[r * 4 + c] = r == c ? s : 0.0f;
	m[13] += kUprightLift;
	SetTransformMatrix(m, true, 0);
	// Forces and velocities are cleared so the body starts from rest in the new pose.
	ClearForces();
	ClearTorques();
	ClearAngularVelocities();
	ClearLinearVelocities();
}

void CMCWheeledVehicle::Upright()
{
	Pose(false);
}

void CMCWheeledVehicle::UprightFlipped()
{
	Pose(true);
}

void CMCWheeledVehicle::ApplyControls(float dt)
{
	// Base controls run first. Either upright channel then takes the whole step, so neither
	// driving model nor the drivetrain temperature runs; plain upright wins over flipped.
	CMCVehicleBody::ApplyControls(dt);
	if (GetChannel(CHANNEL_UPRIGHT) != 0) {
		Upright();
		return;
	}
	if (GetChannel(CHANNEL_UPRIGHT_FLIPPED) != 0) {
		UprightFlipped();
		return;
	}
	// With flag bit 4 set, steering comes from the first smoother; otherwise it comes from the raw
	// channel.
	float steer = HasFlagBits(4) ? Smoother(0).GetValue() : GetChannel(CHANNEL_STEER);
	if (m_bInvertSteering)
		steer = -steer;
	// The target angle for Steer. Inversion is applied first, so the target and the value passed
	// to the model are both inverted.
	Data().steerTarget = steer * MaxSteer();
	if (IsComplexWheels())
		ComplexModel(dt, steer);
	else
		SimpleModel(dt, steer);
	m_Drivetrain.UpdateTemperature(dt);
}

void CMCWheeledVehicle::ScanContacts(SContactScan& scan)
{
	// Scan and contact count are rebuilt on each call. Disabled wheels are skipped and make their
	// axle not full; airborne wheels are skipped without affecting fullness.
	scan = {};
	m_WheelsInContact = 0;
	float sideSum[2] = {}, total = 0;
	for (unsigned a = 0; a < m_AxleCount; ++a) {
		CMCAxle& axle = m_Axles[a];
		bool full = true;
		for (unsigned w = 0; w < axle.GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = axle.GetWheel(w);
			if (wheel->IsDisabled()) {
				full = false;
				continue;
			}
			CMCRigidBody* rb = wheel->GetRigidBody();
			if (!rb || !rb->HasContact())
				continue;
			const float rate = wheel->GetSpinRate();
			sideSum[w] += rate;
			total += rate;
			scan.sideCount[w] += 1;
			// One wheel is chosen per position: the first touching wheel, replaced by any later
			// touching wheel not on the last axle. With three axles all touching, axle 1's wheels
			// end up chosen; the last axle only fills a position no earlier axle filled.
			if (!scan.chosen[w] || a + 1 != m_AxleCount)
				scan.chosen[w] = wheel;
			wheel->RestoreMotor();
			++m_WheelsInContact;
			if (axle.IsSteered() && scan.steeredCount < kSteeredContacts)
				scan.steered[scan.steeredCount++] = wheel;
		}
		// An axle is full when none of its wheels is disabled, whether or not any touches ground.
		if (full)
			scan.fullAxles[scan.fullAxleCount++] = &axle;
	}
	const float driveRadius = m_Drivetrain.GetWheelRadius();
	for (int s = 0; s < 2; ++s)
		if (scan.sideCount[s] > 0)
			m_SideSpeed[s] = sideSum[s] / scan.sideCount[s] * driveRadius * kDriveShare;
	// With no wheel touching, the mean rate keeps its previous value.
	if (m_WheelsInContact > 0)
		m_fMeanWheelRate = total / static_cast<float>(m_WheelsInContact);
}

void CMCWheeledVehicle::Steer()
{
	const float target = Data().steerTarget;
	for (unsigned a = 0; a < m_AxleCount; ++a) {
		CMCAxle& axle = m_Axles[a];
		for (unsigned w = 0; w < axle.GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = axle.GetWheel(w);
			if (dJointID joint = wheel->GetJoint()) {
				const float angle = wheel->GetSteerAngle();
				// A proportional velocity servo on the steering axis pulls steered axles toward
				// the target and others back to zero. Target 0.3 with angle 0.1 asks for 0.2 ×
				// kSteerGain.
				dJointSetHinge2Param(joint, dParamVel, axle.IsSteered() ? (target - angle) * kSteerGain
				                                                        : -angle * kSteerGain);
			}
		}
	}
}

void CMCWheeledVehicle::SimpleModel(float dt, float)
{
	// Throttle comes from the second smoother; the sign of the brake channel is ignored.
	const float throttle = Smoother(1).GetValue();
	const float brake = std::fabs(GetChannel(CHANNEL_BRAKE));
	SContactScan scan;
	ScanContacts(scan);
	float torque = 0, speed = 0;
	if (m_WheelsInContact > 0) {
		const dReal* lv = dBodyGetLinearVel(m_ChassisODEBody);
		const float vel[3] = {static_cast<float>(lv[0]), static_cast<float>(lv[1]), static_cast<float>(lv[2])};
		const float v = MCLength3(vel);
		// Reverse means negative throttle, or zero throttle while the wheels on average spin
		// backward, so a car rolling back keeps using gear 0.
		const bool reverse = throttle < 0 || (throttle == 0 && m_fMeanWheelRate < 0);
		m_Drivetrain.UpdateRPM(CMCWheelDrivetrain::kSpeedScale * v * m_Drivetrain.GetOutputScale(), reverse ? 0 : -1);
		const int gear = reverse ? 0 : m_Drivetrain.GetGear();
		m_Drivetrain.Update(dt, CMCWheelDrivetrain::kSpeedScale * v, gear, -1.0f);
		m_Drivetrain.SetGearInUse(gear);
		// Braking overrides throttle. The target speed stays 0, so the motors hold the wheels with
		// the brake torque.
		if (brake != 0) {
			torque = m_Drivetrain.GetBrakeTorque(brake) * kDriveShare;
		} else {
			torque = m_Drivetrain.GetWheelTorque(throttle) * kDriveShare;
			// The target speed is the shift-up wheel speed of the gear in use × kTopSpeedMargin,
			// set only when throttle is nonzero and torque positive. Only the torque's magnitude
			// is passed on.
			if (throttle != 0 && torque > 0)
				speed = m_Drivetrain.GetShiftUpWheelSpeed(m_Drivetrain.GetGearInUse(), false) * kTopSpeedMargin;
			torque = std::fabs(torque);
		}
	}
	if (m_bInvertDrive)
		speed = -speed;
	for (unsigned a = 0; a < m_AxleCount; ++a) {
		CMCAxle& axle = m_Axles[a];
		// With two or more steered wheels touching and no brake, only those wheels get torque,
		// split evenly. The other wheels keep whatever motor they had, restored by the scan if
		// touching.
		if (scan.steeredCount >= 2 && brake == 0) {
			for (unsigned w = 0; w < axle.GetWheelCount(); ++w) {
				CMCWheelJoint* wheel = axle.GetWheel(w);
				if (std::find(scan.steered, scan.steered + scan.steeredCount, wheel) != scan.steered + scan.steeredCount)
					wheel->SetMotor(torque / static_cast<float>(scan.steeredCount), speed);
			}
			continue;
		}
		for (unsigned w = 0; w < axle.GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = axle.GetWheel(w);
			CMCRigidBody* rb = wheel->GetRigidBody();
			// Otherwise the torque is split over all touching wheels, and airborne ones get
			// kIdleFMax at zero speed. With no contact the torque is 0 and no wheel takes the
			// division.
			if (rb && rb->HasContact())
				wheel->SetMotor(torque / static_cast<float>(m_WheelsInContact), speed);
			else
				wheel->SetMotor(kIdleFMax, 0);
		}
	}
	// Steering is servoed after the motors, in either branch.
	Steer();
}

void CMCWheeledVehicle::ComplexModel(float dt, float steer)
{
	const dReal* lv = m_ChassisODEBody ? dBodyGetLinearVel(m_ChassisODEBody) : nullptr;
	const float vel[3] = {lv ? static_cast<float>(lv[0]) : 0.0f, lv ? static_cast<float>(lv[1]) : 0.0f,
	                      lv ? static_cast<float>(lv[2]) : 0.0f};
	const float speed = CMCWheelDrivetrain::kSpeedScale * MCLength3(vel);
	const float throttle = GetChannel(CHANNEL_THROTTLE);
	float brake = std::fabs(GetChannel(CHANNEL_BRAKE));
	float side[2] = {0, 0};
	// No steer and no throttle means full brake (kBrakeAll), whatever the pedal says.
	if (steer == 0 && throttle == 0) {
		brake = kBrakeAll;
	} else if (brake == 0) {
		if (steer == 0) {
			side[0] = side[1] = throttle;
		} else {
			const float top = m_Drivetrain.GetShiftUpSpeed(m_Drivetrain.GetGearCount());
			const float ratio = top != 0 ? std::fabs(speed / top) : 0.0f;
			// Turning drives the sides opposite ways. With throttle, side 0 gets throttle × steer;
			// without throttle the vehicle spins on the spot at a magnitude of at least
			// kSpinOnTheSpot. Steer 0.6, speed 10 and top speed 50 give max(0.5, 0.2) × 0.6 = 0.3
			// and -0.3.
			side[0] = throttle != 0 ? throttle * steer : std::max(kSpinOnTheSpot, ratio) * steer;
			side[1] = -side[0];
		}
	}
	SContactScan scan;
	ScanContacts(scan);
	// With no contact, the motors stay as they were and the drivetrain is not advanced.
	if (m_WheelsInContact == 0)
		return;
	// Zero throttle counts as forward here, unlike in the simple model.
	const bool forward = throttle >= 0;
	m_Drivetrain.UpdateRPM(speed * m_Drivetrain.GetOutputScale(), forward ? -1 : 0);
	const int gear = forward ? m_Drivetrain.GetGear() : 0;
	m_Drivetrain.Update(dt, speed, gear, steer != 0 ? m_Drivetrain.GetBaseTorque() : -1.0f);
	m_Drivetrain.SetGearInUse(gear);

	float sideTorque[2], sideVelocity[2] = {0, 0};
	if (brake == 0) {
		// Without throttle, the pedal is the mean size of the two sides, so turning on the spot
		// still draws engine torque.
		const float pedal = throttle != 0 ? throttle : (std::fabs(side[0]) + std::fabs(side[1])) * 0.5f;
		const float drive = std::fabs(m_Drivetrain.GetWheelTorque(pedal) * kDriveShare);
		const float top =
		    drive > 0
		        ? std::fabs(m_Drivetrain.GetShiftUpWheelSpeed(m_Drivetrain.GetGearInUse(), false) * kTopSpeedMargin)
		        : 0.0f;
		for (int s = 0; s < 2; ++s) {
			// Each side gets half the drive torque and a velocity of side × top. When braking,
			// each side gets half the brake torque at zero velocity.
			sideVelocity[s] = side[s] * top;
			sideTorque[s] = drive * 0.5f;
		}
	} else {
		const float hold = std::fabs(m_Drivetrain.GetBrakeTorque(brake) * kDriveShare) * 0.5f;
		sideTorque[0] = sideTorque[1] = hold;
	}
	// The torque is divided per wheel by the count of touching wheels on that side: 400 of drive
	// with two wheels on side 0 gives 200 / 2 = 100.
	for (int s = 0; s < 2; ++s)
		if (scan.sideCount[s] > 0)
			sideTorque[s] /= scan.sideCount[s];
	// Stored before inversion, so GetSideWheelVelocity reports uninverted values.
	m_SideWheelVelocity[0] = sideVelocity[0];
	m_SideWheelVelocity[1] = sideVelocity[1];
	if (m_bInvertDrive)
		sideVelocity[0] = -sideVelocity[0], sideVelocity[1] = -sideVelocity[1];
	// Motors are set only when both positions have a chosen touching wheel.
	if (!scan.chosen[0] || !scan.chosen[1])
		return;
	for (unsigned e = 0; e < kEndAxles; ++e) {
		CMCAxle* axle = GetEndAxle(e);
		for (unsigned w = 0; w < axle->GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = axle->GetWheel(w);
			CMCRigidBody* rb = wheel->GetRigidBody();
			const bool contact = rb && rb->HasContact();
			// End-axle wheels get the side torque, at the full side velocity when touching and
			// half of it otherwise.
			wheel->SetMotor(sideTorque[w], contact ? sideVelocity[w] : sideVelocity[w] * 0.5f);
		}
	}
	for (unsigned a = 0; a < scan.fullAxleCount; ++a) {
		CMCAxle* axle = scan.fullAxles[a];
		for (unsigned w = 0; w < axle->GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = axle->GetWheel(w);
			CMCRigidBody* rb = wheel->GetRigidBody();
			const bool chosen = wheel == scan.chosen[0] || wheel == scan.chosen[1];
			if (rb && rb->HasContact()) {
				// On full axles, a touching wheel gets the side motor only when chosen or when
				// braking; other touching wheels keep the motor the scan restored. Axles with a
				// disabled wheel are not touched.
				if (chosen || brake != 0)
					wheel->SetMotor(sideTorque[w], sideVelocity[w]);
			} else {
				wheel->SetMotor(kIdleFMax, 0);
			}
			// The saved surface comes back on every step, so while turning the non-chosen wheels'
			// mu and mu2 of 1.0 last only this step.
			wheel->ResetSurface();
			if (steer != 0 && !chosen)
				if (IMCGeometry* g = wheel->GetGeometry())
					if (auto* surface = static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE))) {
						dSurfaceParameters* record = nullptr;
						surface->GetSurface(&record);
						if (record)
							record->mu = record->mu2 = 1.0;
					}
		}
	}
}

void CMCWheeledVehicle::Update(float dt)
{
	bool steerMeasured = false;
	for (unsigned a = 0; a < m_AxleCount; ++a)
		for (unsigned w = 0; w < m_Axles[a].GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = m_Axles[a].GetWheel(w);
			wheel->Update(dt);
			// The angle is taken from the first wheel on a steered axle, and not while predicting,
			// so look-ahead runs leave the reported angle alone.
			if (!steerMeasured && m_Axles[a].IsSteered() && !IsPredicting()) {
				Data().steerAngle = wheel->GetSteerAngle();
				steerMeasured = true;
			}
		}
	CMCVehicleBody::Update(dt);
}

void CMCWheeledVehicle::OnLookAhead()
{
	// Copies the chassis ODE body's state into the current state record; with no chassis, nothing
	// happens.
	if (m_ChassisODEBody)
		ReadBodyState(m_ChassisODEBody, GetCurrentState());
}

dBodyID CMCWheeledVehicle::GetMainODEBody()
{
	CMCRigidBody* root = GetRigidBody(0);
	return root ? root->GetBody() : nullptr;
}

void CMCWheeledVehicle::ApplyMotionState(float dt)
{
	CMCRigidBody* root = GetRigidBody(0);
	if (!root || !root->GetBody())
		return;
	CMCBodyMotionState* state = GetMotionState();
	float q[4];
	// The root's orientation is fed to the motion state before its update. A failed update leaves
	// the record from the last successful one.
	root->GetQuaternion(q);
	state->SetOrientation(q);
	if (!state->Update(dt))
		return;
	SMCInterpolationRecord& r = m_Interpolation;
	MCCopy3(r.target, state->GetPosition());
	MCCopy3From(r.current, root->GetPosition());
	// The midpoint is halfway, and the horizontal distance ignores y. Current (0,0,0) with target
	// (3,1,4) gives midpoint (1.5, 0.5, 2), distance √26 ≈ 5.10 and horizontal distance 5.
	for (int i = 0; i < 3; ++i) {
		r.delta[i] = r.target[i] - r.current[i];
		r.midpoint[i] = r.current[i] + r.delta[i] / 2;
	}
	r.distance = MCLength3(r.delta);
	r.horizontalDistance = std::sqrt(r.delta[0] * r.delta[0] + r.delta[2] * r.delta[2]);
}

void CMCWheeledVehicle::ApplyInterpolation()
{
	CMCBodyMotionState* state = GetMotionState();
	// Reads the record filled by ApplyMotionState, so that call must come first in the same step.
	if (!state->IsUpdated()) {
		printf("CMCWheeledVehicle::ApplyInterpolation() skip interpolation factor %f\n",
		       static_cast<double>(state->GetPathParam()));
		return;
	}
	printf("CMCWheeledVehicle::ApplyInterpolation() fDistance %f\n", static_cast<double>(m_Interpolation.distance));
	// Only gaps wider than kInterpolationDistance are corrected (NaN fails the test), and only
	// when a chassis body exists.
	if (!(m_Interpolation.distance > kInterpolationDistance) || !m_ChassisODEBody)
		return;
	float m[16];
	state->GetTransform(m, 0);
	// Orientation comes from the motion state, while position is the halfway point.
	m[12] = m_Interpolation.midpoint[0];
	m[13] = m_Interpolation.midpoint[1];
	m[14] = m_Interpolation.midpoint[2];
	SetTransformMatrix(m, false, 0);
	const float* dir = state->GetDirection();
	const float v = state->GetPath().GetSpeed();
	// Velocity points along the state's direction at the path speed.
	SetLinearVelocity(dir[0] * v, dir[1] * v, dir[2] * v);
	SMCBodyState now = {};
	ReadBodyState(m_ChassisODEBody, &now);
	// The motion state is reset to the corrected body state, so its next update starts from where
	// the body now is.
	state->Reset(&now);
}

void CMCWheeledVehicle::Render()
{
	// The body's own user word holds its renderer (the host's choice per
	// body); the geometry drawer is the universe's.
	IMCUniverse* universe = GetWorld() ? GetWorld()->GetUniverse() : nullptr;
	auto* renderer = static_cast<IMCRenderer*>(GetUserData());
	// Marks are drawn only with the universe's render flag set, a renderer attached and the
	// vehicle built.
	if (!universe || !renderer || !universe->HasFlagBitsA(MCFLAGA_RENDER_BODIES) || !m_pChassisBody)
		return;
	float at[3];
	MCCopy3From(at, m_pChassisBody->GetPosition());
	renderer->MarkPoint(at, kMarkSize, kPositionColour);
	if (auto* drawer = static_cast<IMCGeometryDrawer*>(universe->GetHostWord()))
		if (IMCGeometry* chassis = GetChassisGeometry())
			drawer->DrawGeom(chassis->GetGeom(), kChassisColour, 0, 0);
	for (unsigned a = 0; a < m_AxleCount; ++a)
		for (unsigned w = 0; w < m_Axles[a].GetWheelCount(); ++w) {
			CMCWheelJoint* wheel = m_Axles[a].GetWheel(w);
			if (wheel->IsDisabled() || !wheel->GetODEBody())
				continue;
			float p[3];
			MCCopy3From(p, dBodyGetPosition(wheel->GetODEBody()));
			// Disabled or bodiless wheels are skipped. Each sphere is given twice the radius, and
			// the first wheel on each axle gets its own colour.
			renderer->DrawSphere(p, 2 * wheel->GetRadius(), w == 0 ? kFirstWheelColour : kWheelColour,
			                     static_cast<int>(0xffffffffu));
		}
	if (GetUpdateMode() == 0 && IsEnabled() && m_ChassisODEBody) {
		// The curve from where the chassis is to the state the body last
		// recorded, when that one is newer.
		SMCBodyState now = {};
		ReadBodyState(m_ChassisODEBody, &now);
		const SMCBodyState* recorded = GetCurrentState();
		if (now.timeMs < recorded->timeMs) {
			CMCMotionCurve curve;
			curve.SetEnds(&now, recorded);
			float previous[3];
			MCCopy3(previous, now.position);
			for (int i = 0; i < kCurvePoints; ++i) {
				float out[6];
				// Samples t = 0, 0.1, … 1.0. Each point is marked and joined to the previous one,
				// so the first segment starts at the chassis position.
				curve.Evaluate(static_cast<float>(i) * 0.1f, out);
				renderer->MarkPoint(out, kCurveMarkSize, kCurveColour);
				renderer->DrawLine(previous, out, kCurveColour);
				MCCopy3(previous, out);
			}
		}
	} else if (GetUpdateMode() == 1) {
		// Update mode 1 shows the motion path plus the target, midpoint and current position from
		// the last ApplyMotionState.
		GetMotionState()->DrawPath();
		renderer->MarkPoint(m_Interpolation.target, kMarkSize, kTargetColour);
		renderer->MarkPoint(m_Interpolation.midpoint, kMarkSize, kMidpointColour);
		renderer->MarkPoint(m_Interpolation.current, kMarkSize, kTargetColour);
	}
}
