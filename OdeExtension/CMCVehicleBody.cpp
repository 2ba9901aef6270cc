/*
 * Implements the vehicle body. It routes the steering and throttle channels through two smoothers,
 * and on each Update it copies the chassis rigid body's axes, reference point, Euler angles and
 * local angular rates into the frame and attitude records. Stabilise pushes the pitch and roll
 * rates toward a target with clamped torques. LayoutHull computes the sizes, positions and
 * orientations of six hull part boxes into the vehicle data, and CreateHull turns the enabled
 * parts into boxes inside transforms bound to the chassis body, so LayoutHull must run first. The
 * drivetrain is made on the first GetDrivetrain call and deleted with the body.
 */
#include "OdeExtension/CMCVehicleBody.h"

#include "OdeExtension/MCAngleStabilisator.h"
#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/MCVector.h"

#include <ode/rotation.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Scales a torque term that is outside -1 to 1 down by one over two pi before the clamp.
constexpr float kVehicleInvTwoPi = 0.15915494f;
constexpr float kHalfPi = 1.5707964f;

void SetVector(float* out, float x, float y, float z)
{
	out[0] = x, out[1] = y, out[2] = z;
}

void SetIdentity(float* q)
{
	q[0] = 1, q[1] = 0, q[2] = 0, q[3] = 0;
}

}  // namespace

CMCVehicleBody::CMCVehicleBody(IMCWorld* world) : CMCBody(world)
{
	SetName("vehicle");
	// Every part starts enabled; LayoutHull and CreateHull may turn some off.
	for (uint8_t& on : m_Data.partEnabled)
		on = 1;
	for (CMCControlSmoother& smoother : m_Smoothers)
		smoother.SetOwner(this);
	m_Smoothers[1].SetHistoryAxis(1);
	// The default frame has forward along -z, right along +x and up along +y until MeasureAttitude
	// replaces them from the body.
	SetVector(m_Frame.points[SMCVehicleFrame::FORWARD], 0, 0, -1);
	SetVector(m_Frame.points[SMCVehicleFrame::RIGHT], 1, 0, 0);
	SetVector(m_Frame.points[SMCVehicleFrame::UP], 0, 1, 0);
}

CMCVehicleBody::~CMCVehicleBody()
{
	if (m_pDrivetrain)
		m_pDrivetrain->Delete();
}

IMCBody* CMCVehicleBody::Create(IMCWorld* world)
{
	// With nothrow, a failed allocation yields null, which the caller receives.
	auto* body = new (std::nothrow) CMCVehicleBody(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}

void CMCVehicleBody::Delete()
{
	// The parts go first; then the destructor deletes the drivetrain if one was made.
	DeleteParts();
	delete this;
}

void* CMCVehicleBody::QueryInterface(int id)
{
	switch (id) {
	case MCIID_BODYCONTROLS:
		return static_cast<CMCBodyControls*>(this);
	case MCIID_VEHICLE:
		return static_cast<IMCVehicle*>(this);
	case MCIID_DRIVETRAIN:
		// Returns the drivetrain only if it already exists; unlike GetDrivetrain, this never
		// creates one.
		return m_pDrivetrain ? static_cast<IMCDrivetrain*>(m_pDrivetrain) : nullptr;
	default:
		return CMCBody::QueryInterface(id);
	}
}

void* CMCVehicleBody::GetClassData(int* count)
{
	// The count covers only the filled slots, at most kHullGeoms (34).
	if (count)
		*count = m_HullGeomCount;
	return m_HullGeoms;
}

void CMCVehicleBody::PreStep(float dt)
{
	CMCBody::PreStep(dt);
	// Interpolation runs only in update mode 1, after the base pre-step.
	if (GetUpdateMode() == 1)
		ApplyInterpolation();
}

void CMCVehicleBody::Update(float dt)
{
	// The attitude and frame are refreshed before the base update runs.
	MeasureAttitude();
	CMCBody::Update(dt);
}

IMCDrivetrain* CMCVehicleBody::GetDrivetrain()
{
	if (!m_pDrivetrain)
		m_pDrivetrain = new (std::nothrow) CMCDrivetrain();
	return m_pDrivetrain;
}

void CMCVehicleBody::GetData(SMCVehicleData** out)
{
	if (out)
		*out = &m_Data;
}

float* CMCVehicleBody::GetFramePoint(int i)
{
	// An index outside the frame gives null, and SetFramePoint depends on that.
	return i >= 0 && i < SMCVehicleFrame::POINTS ? m_Frame.points[i] : nullptr;
}

float* CMCVehicleBody::SetFramePoint(int i, const float* point)
{
	float* p = GetFramePoint(i);
	// A null point leaves the frame point unchanged but still returns its address.
	if (p && point)
		MCCopy3(p, point);
	return p;
}

float CMCVehicleBody::GetSmoothedChannel(int channel)
{
	if (channel == CHANNEL_STEER)
		return m_Smoothers[0].GetValue();
	if (channel == CHANNEL_THROTTLE)
		return m_Smoothers[1].GetValue();
	// Any other channel, such as CHANNEL_BRAKE, has no smoother and reads as 0.
	return 0;
}

bool CMCVehicleBody::SetChannel(unsigned channel, int raw)
{
	// Throttle and engine writes are refused (false) only while a drivetrain exists and is not
	// running; with no drivetrain they pass through.
	if (m_pDrivetrain && !m_pDrivetrain->IsRunning() && (channel == CHANNEL_THROTTLE || channel == CHANNEL_ENGINE))
		return false;
	return CMCBodyControls::SetChannel(channel, raw);
}

void CMCVehicleBody::ApplyControls(float dt)
{
	m_Smoothers[0].SetInput(GetChannel(CHANNEL_STEER));
	m_Smoothers[0].Step(dt);
	m_Smoothers[1].SetInput(GetChannel(CHANNEL_THROTTLE));
	m_Smoothers[1].Step(dt);
}

void CMCVehicleBody::DrawControlHistory(uintptr_t word)
{
	IMCUniverse* universe = GetWorld() ? GetWorld()->GetUniverse() : nullptr;
	if (!universe)
		return;
	// The user data and host word go to each smoother as integers, together with the options
	// record that word points to.
	const auto user = reinterpret_cast<uintptr_t>(universe->GetObject()->GetUserData());
	const auto host = reinterpret_cast<uintptr_t>(universe->GetHostWord());
	const auto* options = reinterpret_cast<const IMCRecordGraph::SMCRecordGraphOptions*>(word);
	for (CMCControlSmoother& smoother : m_Smoothers)
		smoother.DrawHistory(user, host, options);
}

void CMCVehicleBody::MeasureAttitude()
{
	CMCRigidBody* rb = GetRigidBody(0);
	const dBodyID body = rb ? rb->GetBody() : nullptr;
	if (!body)
		return;
	// ODE stores the rotation as three rows of four, so r[0], r[4], r[8] is the first column,
	// which is the body's local x axis in world terms. The third column is negated so that forward
	// is local -z, matching the default frame.
	const dReal* r = dBodyGetRotation(body);
	SetVector(m_Frame.points[SMCVehicleFrame::RIGHT], static_cast<float>(r[0]), static_cast<float>(r[4]),
	          static_cast<float>(r[8]));
	SetVector(m_Frame.points[SMCVehicleFrame::UP], static_cast<float>(r[1]), static_cast<float>(r[5]),
	          static_cast<float>(r[9]));
	SetVector(m_Frame.points[SMCVehicleFrame::FORWARD], -static_cast<float>(r[2]), -static_cast<float>(r[6]),
	          -static_cast<float>(r[10]));
	dVector3 ref;
	// The reference point is stored relative to the hull offset, so the offset is subtracted
	// before the point is turned into a world position.
	dBodyGetRelPointPos(body, m_Data.refPoint[0] - m_Data.hullOffset[0], m_Data.refPoint[1] - m_Data.hullOffset[1],
	                    m_Data.refPoint[2] - m_Data.hullOffset[2], ref);
	MCCopy3From(m_Frame.points[SMCVehicleFrame::REFERENCE], ref);
	float e[3];
	if (GetEulerFromBody(body, e)) {
		// Slot 0 takes Euler component 1 and slot 1 takes component 0. If the angles cannot be
		// read, the old values stay.
		m_Attitude[0] = e[1];
		m_Attitude[1] = e[0];
		m_Attitude[2] = e[2];
	}
	const dReal* w = dBodyGetAngularVel(body);
	dVector3 local;
	// The angular velocity is turned into the body frame and stored in the same order in slots 3
	// to 5, so slot 3+k is the rate of angle k.
	dBodyVectorFromWorld(body, w[0], w[1], w[2], local);
	m_Attitude[3] = static_cast<float>(local[1]);
	m_Attitude[4] = static_cast<float>(local[0]);
	m_Attitude[5] = static_cast<float>(local[2]);
}

void CMCVehicleBody::Stabilise(uintptr_t, float pitchPeriod, float rollPeriod)
{
	// No correction is made while the step's contact sum is above 0.
	if (GetStepContactSum() > 0)
		return;
	CMCRigidBody* rb = GetMainRigidBody();
	const dBodyID body = rb ? rb->GetBody() : nullptr;
	if (!body)
		return;
	const struct
	{
		float angle, rate, period;
		int axis;
	} rows[] = {{m_Attitude[1], m_Attitude[4], pitchPeriod, 0}, {m_Attitude[2], m_Attitude[5], rollPeriod, 2}};
	for (const auto& row : rows) {
		// A period that is not a positive number has no rate to aim for.
		if (!MCPositive(row.period))
			continue;
		float t = CMCAngleStabilisator::GetTargetFactor(row.angle, 0, -1.0f, true) * (kMCTwoPi / row.period) -
		          row.rate;
		// For example, t = 3 becomes about 0.477 and t = -10 becomes about -1.59, which the clamp
		// makes -1; t = 0.5 is left as it is. The result is then scaled by the total mass.
		if (t > 1 || t < -1)
			t *= kVehicleInvTwoPi;
		t = MCClamp(t, -1, 1) * m_Data.totalMass;
		dBodyAddRelTorque(body, row.axis == 0 ? t : 0, 0, row.axis == 2 ? t : 0);
	}
}

void CMCVehicleBody::LayoutHull(float zMin, float zMax)
{
	SMCVehicleData& d = m_Data;
	const float a = d.chassisSize[0], b = d.chassisSize[1], c = d.chassisSize[2];
	for (int i = 0; i < SMCVehicleData::kParts; ++i) {
		SetVector(d.partSize[i], a, b, c);
		SetVector(d.partPosition[i], 0, 0, 0);
		SetIdentity(d.partOrientation[i]);
	}
	// kNoWheels as zMin means no wheel range, and zMax is then ignored.
	const bool wheels = zMin != kNoWheels;
	if (!wheels) {
		// The hull spans the chassis.
		zMin = -c / 2;
		zMax = c / 2;
	}
	const float length = wheels ? zMax - zMin : c;
	SetVector(d.partSize[3], a, b, length);
	const float zc = zMin + length / 2;

	const float ends[2] = {zMin, zMax};
	// Starts huge, so after both ends m is b minus the larger slope height.
	float m = kNoWheels;
	for (int p = 0; p < 2; ++p) {
		const float z = ends[p];
		const float dz = c / 2 - std::fabs(z);
		// The slope factor is capped at kMaxSlopeFactor (0.8) and written back to the data.
		const float f = std::min(d.slopeFactors[p], kMaxSlopeFactor);
		d.slopeFactors[p] = f;
		const float h = f * b;
		d.slopeHeights[p] = h;
		const float hyp = std::sqrt(h * h + dz * dz);
		// When h and dz are both 0, the angle is 0 instead of 0/0.
		const float angle = hyp > 0 ? std::asin(h / hyp) : 0.0f;
		m = std::min(m, b - h);
		const float turn = p == 0 ? angle : -angle;
		// A turn about x by plus the angle at the zMin end and minus the angle at the zMax end, in
		// w, x, y, z order.
		d.partOrientation[p][0] = std::cos(turn / 2);
		d.partOrientation[p][1] = std::sin(turn / 2);
		d.partOrientation[p][2] = 0;
		d.partOrientation[p][3] = 0;
		const float s = std::sin(kHalfPi - angle);
		// Example: b = 1, h = 0.5 and dz = 0.5 give hyp 0.707 and an angle of 45 degrees, so the
		// height is 0.5 / 0.707 = 0.707. If dz is 0 the angle is 90 degrees, s is 0 and the height
		// is b - h.
		d.partSize[p][1] = std::fabs(s != 0 ? (b - h) / s : b - h);
		d.partSize[p][2] = hyp;
	}
	// If a slope takes more than a tenth of b, part 2 is a slab of height m spanning y from b/2-m
	// to b/2, and part 3 fills the rest below it. Otherwise both are split at half height.
	if (b * 0.9f > m) {
		d.partSize[2][1] = m;
		d.partPosition[2][1] = (b - m) / 2;
		d.partSize[3][1] = b - m;
	} else {
		SetVector(d.partSize[2], a, b / 2, c);
		d.partPosition[2][1] = b / 4;
		d.partSize[0][1] = d.partSize[1][1] = d.partSize[3][1] = b / 2;
		m = b / 2;
	}
	d.partPosition[3][2] = zc;
	d.partPosition[3][1] = -m / 2;
	SetVector(d.partSize[4], a, b / 2, length);
	SetVector(d.partPosition[4], 0, 0.75f * b, zc);
	SetVector(d.partSize[5], 0.02f, b / 2, c / 2);
	SetVector(d.partPosition[5], 0, 0.75f * b, -c / 4);
	// Part 5 is laid out but starts disabled.
	d.partEnabled[5] = 0;

	for (int p = 0; p < 2; ++p) {
		const float sign = p == 0 ? -1.0f : 1.0f;
		if (d.partSize[2][2] >= c && d.partSize[p][1] + d.partSize[2][1] > b)
			d.partSize[p][1] = b - d.partSize[2][1];
		const float v[3] = {0, d.partSize[p][1] / 2, sign * d.partSize[p][2] / 2};
		float turned[3];
		MCRotate3(d.partOrientation[p], v, turned);
		// The box centre is the rotated half-extent vector away from the anchor (0, -b/2, end z),
		// so one lower edge sits at the wheel end, with the box reaching outward (toward -z at the
		// zMin end and +z at the zMax end).
		SetVector(d.partPosition[p], turned[0], turned[1] - b / 2, ends[p] + turned[2]);
	}
	// With every slope factor at 0, parts 0 to 2 are turned off and part 3 becomes the whole
	// chassis box at the origin.
	if (std::all_of(std::begin(d.slopeFactors), std::end(d.slopeFactors), [](float f) { return f == 0; })) {
		d.partEnabled[0] = d.partEnabled[1] = d.partEnabled[2] = 0;
		SetVector(d.partSize[3], a, b, c);
		SetVector(d.partPosition[3], 0, 0, 0);
		SetIdentity(d.partOrientation[3]);
	}
}

void CMCVehicleBody::CreateHull(bool hasWheels)
{
	// Works only for bodies that answer MCIID_WHEELEDVEHICLE.
	if (!QueryInterface(MCIID_WHEELEDVEHICLE))
		return;
	IMCWorld* world = GetWorld();
	IMCGeometryList* list = world ? world->GetGeometryList() : nullptr;
	if (!list)
		return;
	SMCVehicleData& d = m_Data;
	// Part 4 is always left out of the hull here.
	d.partEnabled[4] = 0;
	CMCRigidBody* chassis = GetChassisBody();
	const dBodyID chassisBody = chassis ? chassis->GetBody() : nullptr;
	void* owner = chassis ? static_cast<IMCUnknown*>(chassis) : nullptr;
	for (int i = 0; i < SMCVehicleData::kParts; ++i) {
		d.partGeoms[i] = nullptr;
		if (!d.partEnabled[i] || !MCPositive(d.partSize[i][0]) || !MCPositive(d.partSize[i][1]) ||
		    !MCPositive(d.partSize[i][2])) {
			// Each part adds exactly one list entry (null when it is skipped or fails), so entries
			// stay in part order.
			m_HullList.Add(nullptr, true);
			continue;
		}
		IMCGeometry* transform = list->CreateTransform(world->GetSpace());
		IMCGeometry* box = transform ? list->CreateBox(nullptr, d.partSize[i][0], d.partSize[i][1], d.partSize[i][2])
		                             : nullptr;
		if (!box) {
			// A transform whose box could not be made is removed from the list again.
			if (transform)
				list->Remove(transform->GetGeom());
			m_HullList.Add(nullptr, true);
			continue;
		}
		d.partGeoms[i] = transform;
		for (IMCGeometry* g : {transform, box}) {
			g->SetGhosted(true);
			AddHullGeom(g->GetGeom());
		}
		transform->AttachGeometry(box->GetGeom());
		// The box sits at its part position, relative to the hull offset, inside the transform.
		dGeomSetPosition(box->GetGeom(), d.partPosition[i][0] - d.hullOffset[0], d.partPosition[i][1] - d.hullOffset[1],
		                 d.partPosition[i][2] - d.hullOffset[2]);
		const dQuaternion q = {d.partOrientation[i][0], d.partOrientation[i][1], d.partOrientation[i][2],
		                       d.partOrientation[i][3]};
		dGeomSetQuaternion(box->GetGeom(), q);
		for (IMCGeometry* g : {box, transform}) {
			g->SetOwner(owner);
			g->SetBody(this);
		}
		// Only the transform is bound to the chassis body; the box moves with it through the
		// transform.
		world->SetGeomBody(transform->GetGeom(), chassisBody);
		m_HullList.Add(transform, true);
	}
	const bool sloped = std::any_of(std::begin(d.slopeFactors), std::end(d.slopeFactors), [](float f) { return f != 0; });
	// Face bits are added per part, and only when some slope factor is not 0.
	static const uint32_t kFaces[4] = {0x10 | 2, 0x10 | 1, 0x20, 0x10 | 1 | 2};
	for (int i = 0; sloped && i < 4; ++i)
		if (d.partGeoms[i])
			d.partGeoms[i]->GetDescription()->faceMask |= kFaces[i];
	if (hasWheels && d.partGeoms[3])
		d.partGeoms[3]->GetDescription()->faceMask |= 0x40;
}
