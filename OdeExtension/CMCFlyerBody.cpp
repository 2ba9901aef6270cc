/*
 * Flight model for a vehicle body. CMCAirframe turns local velocity into drag and lift, using face
 * areas scaled by the body's mass. CMCFlyerBody builds the chassis and sizes its thrust, then
 * applies forces and torques each step according to the flight model. Build or BuildBody first
 * checks the vehicle data. BuildWith then sets the airframe scales, adds the chassis rigid body
 * with its mass, attaches the gear spheres, hull box and extra parts, and derives thrust from drag
 * at the reference speed. Each step, Measure copies the chassis state into m_State, Step computes
 * drag and lift and dispatches to AeroplaneStep or HoverStep, and both of those end in TorqueSet;
 * Update then clamps height, refreshes frame points and normalised attitude, and drives the
 * camera.
 */
#include "OdeExtension/CMCFlyerBody.h"

#include "OdeExtension/MCAngleStabilisator.h"
#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/MCVector.h"

#include <ode/mass.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float kInvTwoPi = 0.1591549f;
constexpr float kSphereDensityFactor = 1.9098593f;  // 6 / pi
// With the density m * 6 / pi and this radius, dMassSetSphere gives a mass of exactly m, because a
// sphere of radius 0.5 has volume pi / 6.
constexpr float kHelicopterRadius = 0.5f;
constexpr float kCoupleArm = 0.1f;
// See ComputeLift: a factor above kLiftFull falls back to 1, and a factor otherwise above kLiftCap
// is held at kLiftCap.
constexpr float kLiftFull = 1.2f;
constexpr float kLiftCap = 1.1f;
constexpr float kCruiseFraction = 0.9f;
constexpr float kDragFraction = 0.8f;
constexpr float kGlideThrust = 0.25f;
constexpr float kAutoAltitudeStick = 0.7f;
constexpr float kYawRollMix = 0.35f;
constexpr float kRollFromYaw = 0.2f;
constexpr float kHullBoxHeight = 0.9f;
constexpr float kUpperSphere = 0.05f;
constexpr float kHullBoxLift = 0.1f;
constexpr float kFixedScaleLift = 0.05f;
constexpr uint32_t kRenderColour = 0xffff0000u;

float Clamp1(float a)
{
	return MCClamp(a, -1, 1);
}

// Angles in [0, 2 pi) as signed angles.
float Signed(float a)
{
	// For example, 3 pi / 2 becomes -pi / 2, and pi itself becomes -pi.
	return a < kMCPi ? a : a - kMCTwoPi;
}

bool ValidModel(int model)
{
	return model >= 0 && model < SMCFlightState::kModels;
}

}  // namespace

void CMCAirframe::SetDragScale(float v)
{
	m_fDragScale = v;
	// The two scales are kept reciprocal, so 0.1 gives 10. BuildWith also sets the length scale
	// explicitly afterwards.
	m_fLengthScale = 1.0f / v;
}

void CMCAirframe::SetCruiseSpeed(float v)
{
	// Non-positive and NaN speeds are ignored, so the stored inverse speed is never set from a
	// division by zero.
	if (!(v > 0))
		return;
	m_fCruiseSpeed = v;
	m_fInverseCruiseSpeed = 1.0f / v;
}

void CMCAirframe::SetDragCoefficients(float x, float y, float z)
{
	m_DragCoefficients[0] = x, m_DragCoefficients[1] = y, m_DragCoefficients[2] = z;
}

void CMCAirframe::SetDimensions(float x, float y, float z)
{
	const float l2 = m_fLengthScale * m_fLengthScale;
	// Each area is the face across its axis, scaled by the square of the length scale. For
	// example, a length scale of 10 and a 2 by 1 by 4 box give areas 400, 800 and 200.
	m_Areas[0] = l2 * y * z, m_Areas[1] = l2 * x * z, m_Areas[2] = l2 * x * y;
}

void CMCAirframe::AddDimensions(float x, float y, float z)
{
	const float l2 = m_fLengthScale * m_fLengthScale;
	// This adds to the existing areas, which is why BuildWith first zeroes them with
	// SetDimensions(0, 0, 0) and then adds the chassis and each extra part.
	m_Areas[0] += l2 * y * z, m_Areas[1] += l2 * x * z, m_Areas[2] += l2 * x * y;
}

const float* CMCAirframe::ComputeDrag(const float* v)
{
	for (int i = 0; i < 3; ++i)
		m_Drag[i] = -(std::fabs(v[i]) * m_Areas[i] * v[i] * kAirDensity * m_DragCoefficients[i]);
	return m_Drag;
}

const float* CMCAirframe::ComputeLift(const float* v, const float* gravity)
{
	// The factor is forward speed over cruise speed. With a cruise speed of 50: a speed of 25
	// gives 0.5, 57.5 gives 1.15 which is held at 1.1, and 65 gives 1.3 which falls back to 1.
	float factor = std::fabs(v[2]) * m_fInverseCruiseSpeed;
	if (factor > kLiftFull)
		factor = 1.0f;
	if (factor > kLiftCap)
		factor = kLiftCap;
	m_fLiftFactor = factor;
	for (int i = 0; i < 3; ++i)
		m_Lift[i] = -gravity[i] * m_fLiftGain * factor;
	return m_Lift;
}

float CMCAirframe::ScaledGravity(float* out, const float* gravity) const
{
	for (int i = 0; i < 3; ++i)
		out[i] = -gravity[i] * m_fLiftGain;
	return MCLength3(out);
}

CMCFlyerBody::CMCFlyerBody(IMCWorld* world) : CMCVehicleBody(world)
{
	// The defaults leave every model time non-zero. This matters because CanBuild refuses a zero
	// hover response time, and the thrust sizing divides by it.
	m_State.pitchLimit = m_State.rollLimit = kDefaultLimit;
	for (int i = 0; i < 3; ++i) {
		m_State.responseTimes[i] = kDefaultResponseTime;
		m_State.torqueGains[i] = 1.0f;
	}
	m_State.tuning[2] = 1.0f;
	m_State.thrustScale = 1.0f;
	for (int m = 0; m < SMCFlightState::kModels; ++m)
		for (int i = 0; i < 3; ++i)
			m_State.accelerationTimes[m][i] = m_State.hoverResponseTimes[m][i] = kDefaultModelTime;
	m_AeroControl.SetFlyer(this);
}

IMCBody* CMCFlyerBody::Create(IMCWorld* world)
{
	auto* body = new (std::nothrow) CMCFlyerBody(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}

void CMCFlyerBody::Delete()
{
	DeleteParts();
	delete this;
}

void* CMCFlyerBody::QueryInterface(int id)
{
	if (void* base = CMCVehicleBody::QueryInterface(id))
		return base;
	// Base interfaces are checked first. Both flyer ids give the same IMCFlyer pointer, and any
	// other id gives nullptr.
	return id == MCIID_FLYER || id == MCIID_FLYER2 ? static_cast<IMCFlyer*>(this) : nullptr;
}

const float* CMCFlyerBody::GetChassisVelocity()
{
	if (!m_ChassisBody)
		return nullptr;
	// The velocity is re-read from ODE on each call into m_State, so the returned pointer sees
	// later updates.
	MCCopy3From(m_State.velocity, dBodyGetLinearVel(m_ChassisBody));
	return m_State.velocity;
}

SMCFlightState** CMCFlyerBody::GetFlightState(SMCFlightState** out)
{
	if (out)
		*out = &m_State;
	return out;
}

void CMCFlyerBody::SetAutoAltitude(bool on)
{
	// On the ground auto altitude is always switched off, whatever is asked.
	if (!IsAirborne()) {
		m_State.autoAltitude = 0;
		return;
	}
	if ((m_State.autoAltitude != 0) == on)
		return;
	// The hold altitude is taken from the chassis y position only when the state flips. Switching
	// on therefore holds the height at that moment.
	m_State.autoAltitude = on;
	if (m_ChassisBody)
		m_State.holdAltitude = static_cast<float>(dBodyGetPosition(m_ChassisBody)[1]);
}

void CMCFlyerBody::SetModelSpeeds(int model, const float* maxSpeeds, const float* referenceSpeeds)
{
	if (!ValidModel(model) || !maxSpeeds || !referenceSpeeds)
		return;
	MCCopy3(m_State.maxSpeeds[model], maxSpeeds);
	MCCopy3(m_State.referenceSpeeds[model], referenceSpeeds);
	// The z entries are also kept in their own arrays for the SpeedZ getters.
	m_State.maxSpeedZ[model] = maxSpeeds[2];
	m_State.referenceSpeedZ[model] = referenceSpeeds[2];
}

void CMCFlyerBody::SetModelAccelerationTimes(int model, const float* times)
{
	if (ValidModel(model) && times)
		MCCopy3(m_State.accelerationTimes[model], times);
}

void CMCFlyerBody::SetModelResponseTimes(int model, const float* times)
{
	if (ValidModel(model) && times)
		MCCopy3(m_State.hoverResponseTimes[model], times);
}

float CMCFlyerBody::GetModelReferenceSpeedZ(int model)
{
	return ValidModel(model) ? m_State.referenceSpeedZ[model] : 0.0f;
}

float CMCFlyerBody::GetModelMaxSpeedZ(int model)
{
	return ValidModel(model) ? m_State.maxSpeedZ[model] : 0.0f;
}

void CMCFlyerBody::SetTuning3(float a, float b, float c)
{
	m_State.tuning[0] = a, m_State.tuning[1] = b, m_State.tuning[2] = c;
}

const float* CMCFlyerBody::GetModelReferenceSpeeds(int model)
{
	return ValidModel(model) ? m_State.referenceSpeeds[model] : nullptr;
}

const float* CMCFlyerBody::GetModelMaxSpeeds(int model)
{
	return ValidModel(model) ? m_State.maxSpeeds[model] : nullptr;
}

void CMCFlyerBody::GetNormalisedAttitude(float* pitch, float* roll)
{
	if (pitch)
		*pitch = m_State.normalisedPitch;
	if (roll)
		*roll = m_State.normalisedRoll;
}

SMCExtraPart* CMCFlyerBody::GetExtraPart(int index)
{
	return index >= 0 && index < kExtraParts ? &m_ExtraParts[index] : nullptr;
}

void CMCFlyerBody::GetAttitudeLimits(float* yaw, float* pitch, float* roll)
{
	if (yaw)
		*yaw = m_State.yawLimit;
	if (pitch)
		*pitch = m_State.pitchLimit;
	if (roll)
		*roll = m_State.rollLimit;
}

void CMCFlyerBody::GetAttitude(float* heading, float* pitch, float* roll)
{
	const float* a = CMCVehicleBody::GetAttitude();
	if (heading)
		*heading = a[0];
	if (pitch)
		*pitch = a[1];
	if (roll)
		*roll = a[2];
}

void CMCFlyerBody::SetAttitudeTargets(float yaw, float pitch, float roll)
{
	m_State.yawTarget = yaw;
	m_State.pitchTarget = pitch;
	m_State.rollTarget = roll;
}

float CMCFlyerBody::ThrustCurve(float t)
{
	const float a = std::fabs(t);
	// Blends t squared and t cubed by |t| and keeps the sign. For example, t = 0.5 gives 0.25 +
	// 0.5 * 0.125 = 0.3125, t = -0.5 gives -0.3125, and ±1 map to ±1.
	return a * t + (1 - a) * t * t * t;
}

void CMCFlyerBody::ApplyControls(float dt)
{
	CMCVehicleBody::ApplyControls(dt);
	// With the engine off, both control accelerations are set to 0 rather than to the channel
	// values.
	const bool engine = GetChannel(CHANNEL_ENGINE_ON) > 0;
	m_AeroControl.SetAcceleration(ACCELERATION_Z, engine ? GetChannel(CHANNEL_THROTTLE_REQUEST) : 0.0f);
	m_AeroControl.SetAcceleration(ACCELERATION_Y, engine ? GetChannel(CHANNEL_VERTICAL) : 0.0f);
}

bool CMCFlyerBody::CanBuild(bool fixedScale)
{
	const SMCVehicleData& d = Data();
	if (m_pChassis) {
		MC_REPORT("CMCFlyerBody::Build() the flyer is built already");
		return false;
	}
	const float x = d.chassisSize[0], y = d.chassisSize[1], z = d.chassisSize[2];
	if (!MCPositive(d.totalMass) || !MCPositive(x) || !MCPositive(y) || !MCPositive(z) || !MCPositive(x * y * z) ||
	    (!fixedScale && !MCPositive(y - kFixedScaleLift))) {
		MC_REPORT("CMCFlyerBody::Build() needs a mass and sizes above 0 (%g; %g %g %g)",
		          static_cast<double>(d.totalMass), static_cast<double>(x), static_cast<double>(y),
		          static_cast<double>(z));
		return false;
	}
	// The models that fly need a reference speed and a response time to size
	// their thrust.
	const int model = Model();
	// The fixed-scale path sizes thrust from the current model. The mass-scaled path uses the
	// second model slot, or model 0 when that slot is invalid. The hover response time always
	// comes from the current model, and BuildWith divides by it.
	const int thrustModel = fixedScale ? model : (ValidModel(m_Models[1]) ? m_Models[1] : 0);
	if (model != MODEL_NONE) {
		const float r = m_State.referenceSpeeds[thrustModel][2], t = m_State.hoverResponseTimes[model][2];
		if (r == 0 || !std::isfinite(r) || t == 0 || !std::isfinite(t)) {
			MC_REPORT("CMCFlyerBody::Build() flight model %d needs a reference speed and a response time (%g %g)",
			          model, static_cast<double>(r), static_cast<double>(t));
			return false;
		}
	}
	return true;
}

IMCGeometry* CMCFlyerBody::Attach(IMCGeometry* inner, const float* offset, bool ghosted)
{
	// Wraps inner in a transform, places inner at the given offset within it, and hands both to
	// the chassis with the world's default surface. Ghosting is set only after both have been
	// adopted.
	IMCGeometry* transform = MakeTransformed(inner);
	if (!transform)
		return nullptr;
	inner->SetPosition(offset[0], offset[1], offset[2]);
	dSurfaceParameters* surface = nullptr;
	GetWorld()->GetDefaultSurface(&surface);
	AdoptGeometry(transform, m_pChassis, surface);
	AdoptGeometry(inner, m_pChassis, surface);
	if (ghosted) {
		transform->SetGhosted(true);
		inner->SetGhosted(true);
	}
	return transform;
}

void CMCFlyerBody::BuildBody()
{
	if (CanBuild(true))
		BuildWith(true);
}

void CMCFlyerBody::Build()
{
	if (CanBuild(false))
		BuildWith(false);
}

void CMCFlyerBody::BuildWith(bool fixedScale)
{
	SMCVehicleData& d = Data();
	const float m = d.totalMass, x = d.chassisSize[0], y = d.chassisSize[1], z = d.chassisSize[2];
	const int model = Model();
	IMCWorld* world = GetWorld();
	IMCGeometryList* list = world ? world->GetGeometryList() : nullptr;
	if (!list)
		return;

	// 1, 2: airframe and control rates.
	if (fixedScale) {
		m_Airframe.SetDragScale(0.1f);
		m_Airframe.SetLengthScale(10.0f);
	} else {
		// Mass-scaled build: for m = 100 these are 0.1 and 10, the same values as the fixed-scale
		// path.
		m_Airframe.SetDragScale(std::sqrt(1.0f / m));
		m_Airframe.SetLengthScale(std::sqrt(m));
	}
	m_Airframe.SetLiftGain(m);
	m_Airframe.SetDimensions(0, 0, 0);
	m_Airframe.AddDimensions(x, y, z);
	// The cruise speed changes only for a positive max z speed; otherwise the airframe keeps its
	// previous cruise speed.
	if (m_State.maxSpeeds[model][2] > 0)
		m_Airframe.SetCruiseSpeed(m_State.maxSpeeds[model][2]);
	for (int i = 0; i < 3; ++i)
		m_AeroControl.SetCtrlAccelerationTime(static_cast<EAeroControl>(i), m_State.accelerationTimes[model][i]);

	// 3, 4: chassis and mass.
	m_ChassisBody = AddRigidBody(&m_pChassis);
	// On failure the chassis pointer is cleared, so CanBuild does not treat the flyer as built and
	// a later build can try again.
	if (!m_ChassisBody) {
		m_pChassis = nullptr;
		return;
	}
	dMass mass;
	if (model == MODEL_HELICOPTER)
		dMassSetSphere(&mass, m * kSphereDensityFactor, kHelicopterRadius);
	else
		dMassSetBox(&mass, m / (x * y * z), x, y, z);
	dBodySetMass(m_ChassisBody, &mass);

	// 5, 6: hull offset and geometry.
	float o[3];
	for (int i = 0; i < 3; ++i)
		o[i] = d.hullOffset[i] = d.hullOffsetFactors[i] * d.chassisSize[i] * 0.5f;
	const float* nose = m_State.noseGearOffset;
	const float* gear = m_State.mainGearOffset;
	// Four spheres of radius y / 2: the nose gear shifted by -z / 2, the two main gears mirrored
	// in x at +z / 2, and one at 0.05 y on the centre line.
	const float sphereAt[4][3] = {{nose[0], nose[1], nose[2] - z / 2},
	                              {x / 2 + gear[0], gear[1], gear[2] + z / 2},
	                              {-x / 2 - gear[0], gear[1], gear[2] + z / 2},
	                              {0, kUpperSphere * y, 0}};
	IMCGeometry* transforms[5] = {};
	for (int i = 0; i < 4; ++i) {
		const float at[3] = {sphereAt[i][0] - o[0], sphereAt[i][1] - o[1], sphereAt[i][2] - o[2]};
		transforms[i] = Attach(list->CreateSphere(nullptr, y / 2), at, false);
	}
	// With fixed scale the box is 0.9 y tall and raised 0.1 y; otherwise it is y - 0.05 tall and
	// raised 0.05. For example, y = 2 gives a box 1.8 tall raised 0.2, or 1.95 tall raised 0.05.
	const float boxY = fixedScale ? kHullBoxHeight * y : y - kFixedScaleLift;
	const float boxAt[3] = {-o[0], (fixedScale ? kHullBoxLift * y : kFixedScaleLift) - o[1], -o[2]};
	IMCGeometry* box = list->CreateBox(nullptr, x, boxY, z);
	transforms[4] = Attach(box, boxAt, true);
	// Both the transform and the box inside it become hull geoms. If Attach failed, neither is
	// added.
	if (transforms[4]) {
		AddHullGeom(transforms[4]->GetGeom());
		AddHullGeom(box->GetGeom());
	}
	const auto surfaceOf = [](IMCGeometry* g) -> dSurfaceParameters* {
		auto* s = g ? static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE)) : nullptr;
		dSurfaceParameters* record = nullptr;
		if (s)
			s->GetSurface(&record);
		return record;
	};
	// These surface records are kept so SetGearFriction can change mu later. The first one is also
	// copied onto each extra part.
	m_pFirstSurface = surfaceOf(transforms[0]);
	m_pGearSurfaces[0] = surfaceOf(transforms[1]);
	m_pGearSurfaces[1] = surfaceOf(transforms[2]);

	// 7: extra parts.
	for (SMCExtraPart& part : m_ExtraParts) {
		// A part that is absent, or has any dimension not above 0, gets no geometry and adds no
		// drag area.
		if (!part.present || !MCPositive(part.dimensions[0]) || !MCPositive(part.dimensions[1]) ||
		    !MCPositive(part.dimensions[2]))
			continue;
		const float at[3] = {part.position[0] - o[0], part.position[1] - o[1], part.position[2] - o[2]};
		part.box = list->CreateBox(nullptr, part.dimensions[0], part.dimensions[1], part.dimensions[2]);
		part.transform = Attach(part.box, at, true);
		// A failed attach clears the box pointer and leaves the part out of the airframe areas.
		if (!part.transform) {
			part.box = nullptr;
			continue;
		}
		if (m_pFirstSurface)
			if (auto* s = static_cast<IMCSurface*>(part.transform->QueryInterface(MCIID_SURFACE)))
				s->SetSurface(m_pFirstSurface);
		m_Airframe.AddDimensions(part.dimensions[0], part.dimensions[1], part.dimensions[2]);
	}

	// 8: thrust.
	float g[3];
	world->GetGravity(g);
	const float gravity = MCLength3(g);
	if (fixedScale) {
		const float* r = m_State.referenceSpeeds[model];
		// Drive is the force that reaches the reference z speed within the hover response time, m
		// * r / t, and scale makes the drag at that speed match it. For example, m = 100, r = 20
		// and t = 4 give a drive of 500; if the z drag there is -250, the scale is 2.
		const float drive = m * r[2] / m_State.hoverResponseTimes[model][2];
		const float v[3] = {0, r[1], r[2]};
		const float* drag = m_Airframe.ComputeDrag(v);
		float scale = drag[2] != 0 ? std::fabs(drive / drag[2]) : 0.0f;
		// A non-finite scale, or zero drag with a non-zero drive, is reported and the scale is set
		// to 0.
		if (!std::isfinite(scale) || (drag[2] == 0 && drive != 0)) {
			MC_REPORT("CMCFlyerBody::Build() no thrust scale for flight model %d: 0", model);
			scale = 0;
		}
		m_State.thrustScale = scale;
		// Vertical thrust carries the weight, m times |g|, less the scaled drag along y.
		m_State.thrust[1] = m * gravity - scale * drag[1];
		m_State.thrust[2] = scale * drag[2];
	} else {
		// On the mass-scaled path, thrust is the unscaled drag, and thrustScale keeps its previous
		// value.
		const float* r = m_State.referenceSpeeds[ValidModel(m_Models[1]) ? m_Models[1] : 0];
		const float v[3] = {0, r[1], r[2]};
		const float* drag = m_Airframe.ComputeDrag(v);
		m_State.thrust[1] = m * gravity - drag[1];
		m_State.thrust[2] = drag[2];
	}

	// 9: the chassis's own geometry.
	if (transforms[4]) {
		_SGeometryParameter* shape = transforms[4]->GetDescription();
		// The chassis description takes a radius of half its largest size before the start pose is
		// stored.
		shape->radius = 0.5f * std::max({x, y, z});
		m_pChassis->StoreStartPose();
		m_pChassis->SetGeometry(shape);
	} else {
		m_pChassis->StoreStartPose();
	}
	UpdateMass();
}

bool CMCFlyerBody::Measure(float dt)
{
	// The base step and the aero control step run before any reading. The result is false while no
	// chassis exists, so Step skips everything after the measuring.
	CMCBody::Step(dt);
	m_AeroControl.Step(dt);
	if (!m_pChassis || !m_ChassisBody)
		return false;
	m_State.airborne = IsAirborne();
	const dReal* q = dBodyGetQuaternion(m_ChassisBody);
	// This is the conjugate of the chassis quaternion, which rotates world vectors into the
	// chassis frame; localVelocity is the world velocity turned by it.
	const float frame[4] = {static_cast<float>(q[0]), -static_cast<float>(q[1]), -static_cast<float>(q[2]),
	                        -static_cast<float>(q[3])};
	m_TargetDrive.SetFrameOrientation(frame);
	MCCopy3From(m_State.velocity, dBodyGetLinearVel(m_ChassisBody));
	m_State.speed = MCLength3(m_State.velocity);
	MCRotate3(frame, m_State.velocity, m_State.localVelocity);
	const float* reference = m_State.referenceSpeeds[Model()];
	for (int i = 0; i < 3; ++i)
		if (reference[i] > 0)
			m_State.normalisedSpeed[i] = m_State.localVelocity[i] / reference[i];
	return true;
}

void CMCFlyerBody::Step(float dt)
{
	if (!Measure(dt))
		return;
	float g[3];
	GetWorld()->GetGravity(g);
	m_Airframe.ComputeDrag(m_State.localVelocity);
	m_Airframe.ComputeLift(m_State.localVelocity, g);
	// Drag and lift are computed even when the body is inactive. AeroplaneStep then reads this
	// step's values through GetDrag and GetLift.
	if (!IsActive())
		return;
	// Dispatch goes by the first model slot; any other model applies no force and no torque.
	switch (m_Models[0]) {
	case MODEL_AEROPLANE:
	case MODEL_AEROPLANE_2:
		AeroplaneStep(dt, false);
		break;
	case MODEL_HELICOPTER:
	case MODEL_HOVER:
		HoverStep(dt);
		break;
	case MODEL_VERTICAL_THRUST:
		AeroplaneStep(dt, GetChannel(CHANNEL_VERTICAL_THRUST) != 0);
		break;
	default:
		break;
	}
}

void CMCFlyerBody::PostStep(float dt)
{
	// Measure runs again after the world step, including its base step and aero control step, so
	// m_State holds the new velocity.
	Measure(dt);
	CMCBody::PostStep(dt);
}

void CMCFlyerBody::SetGearFriction(float scale)
{
	// Each gear's mu is set from its mu2: 0 removes that friction and 1 restores it in full.
	for (dSurfaceParameters* s : m_pGearSurfaces)
		if (s)
			s->mu = scale * s->mu2;
}

void CMCFlyerBody::AeroplaneStep(float dt, bool vertical)
{
	if (!m_ChassisBody)
		return;
	const float m = Data().totalMass;
	const float* vb = m_State.localVelocity;
	const float* thrust = m_State.thrust;
	const float maxZ = m_State.maxSpeeds[Model()][2];
	const bool airborne = IsAirborne();
	float f[3] = {0, 0, 0};
	// With the engine off there is no thrust force and the gears get full friction; only drag and
	// lift act.
	if (!(GetChannel(CHANNEL_ENGINE_ON) > 0)) {
		SetGearFriction(1.0f);
	} else {
		const float t = m_AeroControl.GetForceFactor(ACCELERATION_Z);
		const float h = ThrustCurve(t);
		// With positive throttle, forward thrust follows the curve; in vertical mode, lift thrust
		// is instead scaled by t directly. Gear friction is dropped.
		if (h > 0) {
			if (vertical)
				f[0] = thrust[0], f[1] = t * thrust[1], f[2] = 0;
			else
				f[0] = thrust[0], f[1] = 0, f[2] = h * thrust[2];
			SetGearFriction(0);
			// On the ground, a drive toward zero velocity with 1 s times brakes the chassis. The z
			// brake is removed while the z velocity is negative.
			if (!airborne) {
				static const float kZero[3] = {0, 0, 0};
				static const float kSecond[3] = {1, 1, 1};
				float brake[3];
				m_TargetDrive.DriveVectorPerAxis(brake, m, vb, kZero, nullptr, kSecond);
				if (vb[2] < 0)
					brake[2] = 0;
				for (int i = 0; i < 3; ++i)
					f[i] += brake[i];
			}
		} else {
			if (airborne && vertical) {
				f[0] = thrust[0], f[1] = t * thrust[1];
				m_TargetDrive.DriveScalar(&f[2], m, vb[0], 0, 0, 1);
			} else if (airborne) {
				// Airborne and faster than 90% of the max z speed, a quarter of the curve thrust
				// applies. Since h is not above 0 here, that thrust is not forward.
				if (std::fabs(vb[2]) > kCruiseFraction * maxZ)
					f[0] = thrust[0], f[1] = 0, f[2] = kGlideThrust * h * thrust[2];
			} else if (m_State.speed > 0) {
				for (int i = 0; i < 3; ++i)
					f[i] = -m * vb[i];
			}
			// The gear friction follows the magnitude of the curved throttle.
			SetGearFriction(std::fabs(h));
		}
	}
	MCCopy3(m_State.thrustForce, f);
	float drag[3];
	MCCopy3(drag, m_Airframe.GetDrag());
	// Below 80% of the max z speed, drag is scaled down by the normalised z speed.
	if (std::fabs(vb[2]) < kDragFraction * maxZ)
		MCScale3(drag, std::fabs(m_State.normalisedSpeed[2]));
	const float* lift = m_Airframe.GetLift();
	for (int i = 0; i < 3; ++i)
		m_State.totalForce[i] = f[i] + drag[i] + lift[i];
	// All forces act in the chassis frame at its centre, so they add no torque; turning comes from
	// TorqueSet.
	dBodyAddRelForceAtRelPos(m_ChassisBody, m_State.totalForce[0], m_State.totalForce[1], m_State.totalForce[2], 0, 0,
	                         0);
	TorqueSet(dt);
}

void CMCFlyerBody::HoverStep(float dt)
{
	if (!m_ChassisBody || !(GetChannel(CHANNEL_ENGINE_ON) > 0))
		return;
	const float m = m_Airframe.GetLiftGain();
	const float p = Clamp1(m_State.normalisedPitch), r = Clamp1(m_State.normalisedRoll);
	const float* ref = m_State.referenceSpeeds[MODEL_HELICOPTER];
	// Stick inputs give a target velocity: roll maps to x, the vertical control to y and pitch to
	// z, each times the helicopter reference speeds.
	float u[3] = {ref[0] * r, ref[1] * m_AeroControl.GetForceFactor(ACCELERATION_Y), ref[2] * p};
	// Unless the second model slot is 2, pitch cuts the climb: p = 0.5 halves it.
	if (m_Models[1] != 2)
		u[1] *= 1 - std::fabs(p);
	IMCUniverse* universe = GetWorld()->GetUniverse();
	if (universe && universe->HasFlagBitsA(MCFLAGA_DEBUG_HELIAUTOALTITUDE))
		SetAutoAltitude(std::fabs(p) > kAutoAltitudeStick || std::fabs(r) > kAutoAltitudeStick);
	const float limit = m_State.referenceSpeedZ[MODEL_HELICOPTER];
	const float length = MCLength3(u);
	// The target is clamped to the helicopter's reference z speed. For example, a target of length
	// 20 with a limit of 10 is halved.
	if (length > limit && length > 0)
		MCScale3(u, limit / length);
	MCCopy3(m_State.hoverTarget, u);
	float g[3];
	GetWorld()->GetGravity(g);
	const float vertical[3] = {0, u[1], 0};
	const float offset[3] = {u[0], 0, u[2]};
	float force[3] = {};
	m_TargetDrive.DriveInFramePerAxis(force, m, m_State.velocity, vertical, g, m_State.hoverResponseTimes[Model()],
	                                  offset);
	// On the ground only the vertical part of the hover force is kept, and the gears get full
	// friction.
	if (!IsAirborne()) {
		force[0] = force[2] = 0;
		SetGearFriction(1.0f);
	}
	MCCopy3(m_State.hoverForce, force);
	dBodyAddRelForceAtRelPos(m_ChassisBody, force[0], force[1], force[2], 0, 0, 0);
	TorqueSet(dt);
}

void CMCFlyerBody::TorqueSet(float dt)
{
	// Helicopters get attitude-based torques. Every other model gets rate control, or Stabilise
	// while the level channel is set.
	if (m_Models[0] == MODEL_HELICOPTER) {
		HelicopterTorques(dt);
		return;
	}
	RateControlYaw();
	if (GetChannel(CHANNEL_LEVEL) == 0)
		RateControlPitchRoll();
	else
		Stabilise(static_cast<uintptr_t>(dt), m_State.responseTimes[1], m_State.responseTimes[2]);
}

void CMCFlyerBody::RateControlYaw()
{
	const float m = Data().totalMass;
	const float* attitude = CMCVehicleBody::GetAttitude();
	const float nz = m_State.normalisedSpeed[2];
	const float target = GetChannel(CHANNEL_YAW);
	const float k = IsAirborne() ? nz * nz * m_State.torqueGains[0] : 1.0f;
	m_State.yawRateTarget = target;
	float out = 0;
	m_TargetDrive.DriveScalar(&out, k * m, attitude[3], target, 0, m_State.responseTimes[0]);
	// Equal and opposite x forces at ±0.1 along z make a pure yaw couple, with no net force.
	dBodyAddRelForceAtRelPos(m_ChassisBody, out / 2, 0, 0, 0, 0, kCoupleArm);
	dBodyAddRelForceAtRelPos(m_ChassisBody, -out / 2, 0, 0, 0, 0, -kCoupleArm);
}

void CMCFlyerBody::RateControlPitchRoll()
{
	// No pitch or roll control is applied while any contact is counted this step.
	if (GetStepContactSum() > 0)
		return;
	const float m = Data().totalMass;
	const float* attitude = CMCVehicleBody::GetAttitude();
	// The torque gain grows with the square of the normalised forward speed, so at zero speed
	// pitch and roll get no torque.
	const float nz2 = m_State.normalisedSpeed[2] * m_State.normalisedSpeed[2];
	float out = 0;
	m_State.pitchCommand = -GetChannel(CHANNEL_PITCH);
	m_State.pitchRateTarget = m_State.pitchCommand;
	m_TargetDrive.DriveScalar(&out, nz2 * m_State.torqueGains[1] * m, attitude[4], m_State.pitchCommand, 0,
	                          m_State.responseTimes[1]);
	dBodyAddRelForceAtRelPos(m_ChassisBody, 0, out / 2, 0, 0, 0, -kCoupleArm);
	dBodyAddRelForceAtRelPos(m_ChassisBody, 0, -out / 2, 0, 0, 0, kCoupleArm);

	// The yaw input adds 0.2 of itself to the roll command.
	m_State.rollCommand = kRollFromYaw * GetChannel(CHANNEL_YAW) - GetChannel(CHANNEL_ROLL);
	m_State.rollRateTarget = m_State.rollCommand;
	m_TargetDrive.DriveScalar(&out, nz2 * m_State.torqueGains[2] * m, attitude[5], m_State.rollCommand, 0,
	                          m_State.responseTimes[2]);
	dBodyAddRelForceAtRelPos(m_ChassisBody, 0, out / 2, 0, kCoupleArm, 0, 0);
	dBodyAddRelForceAtRelPos(m_ChassisBody, 0, -out / 2, 0, -kCoupleArm, 0, 0);
}

void CMCFlyerBody::HelicopterTorques(float)
{
	if (!m_ChassisBody)
		return;
	const float m = Data().totalMass;
	const float* attitude = CMCVehicleBody::GetAttitude();
	const float* t = m_State.responseTimes;
	// A time that is not above 0 asks for no turn.
	const auto rateFor = [](float a, float time) { return time > 0 ? a * kMCTwoPi / time : 0.0f; };
	const auto torque = [&](float rateTarget, float rate, int axis) {
		float e = rateTarget - rate;
		// An error beyond 1 is divided by 2 pi before clamping to ±1, then scaled by mass. For
		// example, an error of 3 becomes about 0.48.
		if (std::fabs(e) > 1)
			e *= kInvTwoPi;
		e = Clamp1(e) * m;
		dBodyAddRelTorque(m_ChassisBody, axis == 0 ? e : 0, axis == 1 ? e : 0, axis == 2 ? e : 0);
	};
	const float yaw = GetChannel(CHANNEL_YAW);
	const float r = Clamp1(m_State.normalisedRoll);
	// Roll feeds back into the yaw target at 0.35.
	m_State.yawRateTarget = rateFor(yaw - kYawRollMix * r, t[0]);
	torque(m_State.yawRateTarget, attitude[3], 1);
	if (GetStepContactSum() > 0)
		return;
	const float limit = m_State.rollLimit;
	m_State.pitchCommand =
	    CMCAngleStabilisator::GetForceFactor(attitude[1], m_State.pitchTarget, m_State.pitchLimit, false);
	m_State.pitchRateTarget = rateFor(m_State.pitchCommand, t[1]);
	torque(m_State.pitchRateTarget, attitude[4], 0);
	if (yaw != 0) {
		float& target = m_State.rollTarget;
		// Yaw moves the roll target by half the limit per unit of input, kept within the limit on
		// either side of zero in [0, 2 pi). With a limit of 0.5, a target of 0.7 becomes 0.5, and
		// 5.0 becomes 2 pi - 0.5.
		target += yaw * limit * 0.5f;
		if (target < kMCPi && target > limit)
			target = limit;
		else if (target >= kMCPi && target < kMCTwoPi - limit)
			target = kMCTwoPi - limit;
	}
	m_State.rollCommand = CMCAngleStabilisator::GetForceFactor(attitude[2], m_State.rollTarget, limit, true);
	m_State.rollRateTarget = rateFor(m_State.rollCommand, t[2]);
	torque(m_State.rollRateTarget, attitude[5], 2);
}

void CMCFlyerBody::Update(float dt)
{
	if (m_ChassisBody) {
		const dReal* p = dBodyGetPosition(m_ChassisBody);
		const dReal* v = dBodyGetLinearVel(m_ChassisBody);
		// A ceiling of 0 means no ceiling. Above a ceiling, the position is put back and the
		// vertical speed is zeroed.
		if (m_State.ceiling != 0 && p[1] > m_State.ceiling) {
			dBodySetLinearVel(m_ChassisBody, v[0], 0, v[2]);
			dBodySetPosition(m_ChassisBody, p[0], m_State.ceiling, p[2]);
		}
		// Auto altitude pins the height and zeroes the vertical speed on every update while
		// airborne.
		if (IsAirborne() && m_State.autoAltitude) {
			dBodySetPosition(m_ChassisBody, p[0], m_State.holdAltitude, p[2]);
			dBodySetLinearVel(m_ChassisBody, v[0], 0, v[2]);
		}
		SMCVehicleFrame& frame = Frame();
		// Frame points 7 to 13 hold chassis-local positions, and points 0 to 6 receive their world
		// positions.
		for (int i = 0; i <= 6; ++i) {
			const float* local = frame.points[i + 7];
			dVector3 world;
			dBodyGetRelPointPos(m_ChassisBody, local[0], local[1], local[2], world);
			MCCopy3From(frame.points[i], world);
		}
	}
	CMCVehicleBody::Update(dt);
	if (m_ChassisBody) {
		const float* a = CMCVehicleBody::GetAttitude();
		// Normalised attitude is the signed angle over its limit, with roll's sign flipped. For
		// example, a pitch of 0.25 with a limit of 0.5 gives 0.5.
		if (m_State.pitchLimit != 0)
			m_State.normalisedPitch = Signed(a[1]) / m_State.pitchLimit;
		if (m_State.rollLimit != 0)
			m_State.normalisedRoll = -Signed(a[2]) / m_State.rollLimit;
	}
	// The camera is updated only in update mode 0.
	if (GetUpdateMode() == 0)
		UpdateExtension(dt);
}

void CMCFlyerBody::UpdateExtension(float dt)
{
	if (!m_ChassisBody)
		return;
	float point[3];
	// With a follow-point provider, the camera tracks that chassis-local point in world space;
	// otherwise it tracks the chassis centre.
	if (auto* follow = reinterpret_cast<IMCFollowPoint*>(GetClientWord())) {
		float local[3] = {};
		follow->GetFollowPoint(local);
		dVector3 world;
		dBodyGetRelPointPos(m_ChassisBody, local[0], local[1], local[2], world);
		MCCopy3From(point, world);
	} else {
		MCCopy3From(point, dBodyGetPosition(m_ChassisBody));
	}
	float velocity[3];
	MCCopy3From(velocity, dBodyGetLinearVel(m_ChassisBody));
	m_Camera.SetObjectPositionAndVelocity(point, velocity);
	m_Camera.Step3D(dt, false);
}

void CMCFlyerBody::Render()
{
	// The world's geometries first and its ghosts last, around the marks of
	// the rigid bodies, which go to the renderer in the body's own user word.
	IMCWorld* world = GetWorld();
	if (world)
		world->RenderGeometries();
	if (auto* renderer = static_cast<IMCRenderer*>(GetUserData()))
		for (int i = 0; i < GetRigidBodyCount(); ++i)
			if (const dBodyID body = GetRigidBodyODEBody(i)) {
				float at[3];
				MCCopy3From(at, dBodyGetPosition(body));
				// Each rigid body gets a point mark and a sphere of radius 0.1 in kRenderColour.
				renderer->MarkPoint(at, 1.0f, kRenderColour);
				renderer->DrawSphere(at, 0.1f, kRenderColour, static_cast<int>(0xffffffffu));
			}
	if (world)
		world->RenderGeometryGhosts();
}
