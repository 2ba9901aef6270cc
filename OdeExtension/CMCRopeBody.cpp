/*
 * Builds and runs a rope in an ODE world in one of two modes. In fixed mode, BuildFixed hangs a
 * top body held to the world by a fixed joint, then a chain of box pieces linked by ball joints,
 * then an end body carrying an end box and a load box. In carried mode, BuildCarried joins a top
 * sphere and the end body with one fixed joint. Each Step damps or kicks the end body, recomputes
 * how taut the rope is and moves the markers. Points along the rope blend the ball-joint anchors
 * with the straight top-to-end line, and a vehicle set as carrier follows the load box.
 */
#include "OdeExtension/CMCExtraBodies.h"

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCOde.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/MCVector.h"
#include "OdeExtension/MCVehicle.h"

#include <ode/mass.h>
#include <ode/rotation.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

constexpr float kFirstMarkerPeriod = 5.0f;
constexpr float kClimbPeriod = 5.0f;
constexpr float kDescentPeriod = 3.0f;
constexpr float kEndDrop = 0.5f;
constexpr float kSpinDamping = 0.1f;
constexpr uint32_t kNoPairsWithObjects = 4;
constexpr uint32_t kNoPairs = 2;
constexpr float kMarkerSize = 0.15f;
constexpr uint32_t kMarkerColour = 0xFFFF32AFu;
constexpr float kPointSize = 0.05f;
constexpr uint32_t kRopeColour = 0xFF00FF00u;
constexpr uint32_t kStraightColour = 0xFFFF0000u;
constexpr uint32_t kBlendColour = 0xFF0000FFu;
constexpr uint32_t kLineColour = 0xFF3C4132u;
constexpr uint32_t kEndColour = 0xFF0AFF0Au;
constexpr float kEndMarkRadius = 0.25f;

// Scales rand() by 32767 into the range starting at lo; used only for the one-off spin in Step.
float Random(float lo, float hi)
{
	return lo + static_cast<float>(rand()) * (hi - lo) / 32767.0f;
}

// Per-axis blend: t of 0 gives a, t of 1 gives b.
void Lerp(const float* a, const float* b, float t, float* out)
{
	for (int i = 0; i < 3; ++i)
		out[i] = a[i] + t * (b[i] - a[i]);
}

// The IMCGeometry wrapper is kept as the ODE geom's user data; a null geom gives null.
IMCGeometry* GeometryOf(dGeomID g)
{
	return g ? static_cast<IMCGeometry*>(dGeomGetData(g)) : nullptr;
}

}  // namespace

// Only the first marker's timer is given a period at construction.
CMCRopeBody::CMCRopeBody(IMCWorld* world) : CMCBody(world)
{
	m_Markers[0].timer.SetPeriod(kFirstMarkerPeriod);
	SetFlagDefaultOn(false);
}

IMCBody* CMCRopeBody::Create(IMCWorld* world)
{
	auto* body = new (std::nothrow) CMCRopeBody(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}

void CMCRopeBody::Delete()
{
	DeleteParts();
	delete this;
}

// Base-class interfaces are answered first; only ids the base does not answer reach the rope and
// body-control casts.
void* CMCRopeBody::QueryInterface(int id)
{
	if (void* base = CMCBody::QueryInterface(id))
		return base;
	switch (id) {
	case MCIID_ROPE:
		return static_cast<IMCRope*>(this);
	case MCIID_BODYCONTROLS:
		return static_cast<CMCBodyControls*>(this);
	default:
		return nullptr;
	}
}

// A length of 0 or less is stored but leaves the old inverse in place, so UpdateStretch keeps
// dividing by the last positive length; CanBuild refuses such a length.
void CMCRopeBody::SetLength(float length)
{
	m_fLength = length;
	if (length > 0)
		m_fInverseLength = 1.0f / length;
}

void CMCRopeBody::SetEndSize(float x, float y, float z)
{
	m_EndSize[0] = x, m_EndSize[1] = y, m_EndSize[2] = z;
}

void CMCRopeBody::SetTopSize(float x, float y, float z)
{
	m_TopSize[0] = x, m_TopSize[1] = y, m_TopSize[2] = z;
}

// Null until the end body exists; the pointer is ODE's own body state, so it reflects later moves.
const dReal* CMCRopeBody::GetEndPosition()
{
	return m_pEnd && m_pEnd->GetBody() ? dBodyGetPosition(m_pEnd->GetBody()) : nullptr;
}

const dReal* CMCRopeBody::GetEndQuaternion()
{
	return m_pEnd && m_pEnd->GetBody() ? dBodyGetQuaternion(m_pEnd->GetBody()) : nullptr;
}

const dReal* CMCRopeBody::GetTopPosition()
{
	return m_pTop && m_pTop->GetBody() ? dBodyGetPosition(m_pTop->GetBody()) : nullptr;
}

// Indices outside 0 to kMarkers - 1 give null.
const float* CMCRopeBody::GetMarkerPoint(int i)
{
	return i >= 0 && i < kMarkers ? m_Markers[i].point : nullptr;
}

// Shared check for both builds: a rope is built only once, since MakeTop and MakeEnd set m_pTop
// and m_pEnd and nothing here clears them. With pieces, the per-piece length must also be
// positive.
bool CMCRopeBody::CanBuild(bool pieces)
{
	if (m_pTop || m_pEnd) {
		MC_REPORT("CMCRopeBody::Build() the rope is built already");
		return false;
	}
	bool sizes = MCPositive(m_fTopMass) && MCPositive(m_fEndMass) && MCPositive(m_TopSize[0]) &&
	             MCPositive(m_TopSize[1]) && MCPositive(m_TopSize[2]) && MCPositive(m_EndSize[0]) &&
	             MCPositive(m_EndSize[1]) && MCPositive(m_EndSize[2]) && MCPositive(m_fLength);
	if (pieces)
		sizes = sizes && MCPositive(m_fPieceWidth) && MCPositive(m_fPieceMass) &&
		        MCPositive(m_fLength / static_cast<float>(m_SegmentCount));
	if (!sizes) {
		MC_REPORT("CMCRopeBody::Build() needs a length, sizes and masses above 0 (length %g)",
		          static_cast<double>(m_fLength));
		return false;
	}
	// The geometry list is needed by MakeTop, MakeEnd and the piece loop.
	return GetWorld() && GetWorld()->GetGeometryList();
}

// m_Mode must be set before this call, since it picks a sphere for carried ropes and a box
// otherwise.
bool CMCRopeBody::MakeTop(const float* p)
{
	IMCWorld* world = GetWorld();
	const dBodyID body = AddRigidBody(&m_pTop);
	if (!body) {
		m_pTop = nullptr;
		return false;
	}
	dBodySetPosition(body, p[0], p[1], p[2]);
	dMass mass;
	IMCGeometry* g = nullptr;
	if (m_Mode == MODE_CARRIED) {
		// The sphere covers the largest top dimension: sizes 2, 1 and 0.5 give radius 1.
		const float r = 0.5f * std::max({m_TopSize[0], m_TopSize[1], m_TopSize[2]});
		// Density 1 fixes only the mass distribution; dMassAdjust then scales it to m_fTopMass.
		dMassSetSphere(&mass, 1, r);
		g = world->GetGeometryList()->CreateSphere(world->GetSpace(), r);
	} else {
		dMassSetBox(&mass, 1, m_TopSize[0], m_TopSize[1], m_TopSize[2]);
		g = world->GetGeometryList()->CreateBox(world->GetSpace(), m_TopSize[0], m_TopSize[1], m_TopSize[2]);
	}
	dMassAdjust(&mass, m_fTopMass);
	dBodySetMass(body, &mass);
	if (g) {
		g->SetGhosted(false);
		AdoptGeometry(g, m_pTop, nullptr);
		m_pTop->SetGeometry(g->GetDescription());
	}
	m_pTop->StoreStartPose();
	return true;
}

// Places the end body kEndDrop below the given point and records that drop in m_EndOffset.
// Geometries are then placed at minus the offset inside their transforms, so they sit back at the
// given point.
bool CMCRopeBody::MakeEnd(float x, float y, float z)
{
	IMCWorld* world = GetWorld();
	IMCGeometryList* list = world->GetGeometryList();
	const dBodyID body = AddRigidBody(&m_pEnd);
	if (!body) {
		m_pEnd = nullptr;
		return false;
	}
	dBodySetPosition(body, x, y - kEndDrop, z);
	m_EndOffset[0] = 0, m_EndOffset[1] = -kEndDrop, m_EndOffset[2] = 0;
	dMass mass;
	dMassSetBox(&mass, 1, m_EndSize[0], m_EndSize[1], m_EndSize[2]);
	dMassAdjust(&mass, m_fEndMass);
	dBodySetMass(body, &mass);

	dSurfaceParameters* surface = nullptr;
	world->GetDefaultSurface(&surface);
	// Both boxes are made with no space; the transforms made from them carry them on the end body.
	IMCGeometry* endBox = list->CreateBox(nullptr, m_EndSize[0], m_EndSize[1], m_EndSize[2]);
	IMCGeometry* loadBox = list->CreateBox(nullptr, 1, 1, 1);
	IMCGeometry* endTransform = endBox ? MakeTransformed(endBox) : nullptr;
	IMCGeometry* loadTransform = loadBox ? MakeTransformed(loadBox) : nullptr;
	// Each created geometry, wrapped or not, gets the world's default surface where it takes one,
	// and the kNoPairsWithObjects collision mask.
	for (IMCGeometry* g : {endBox, loadBox, endTransform, loadTransform}) {
		if (!g)
			continue;
		g->SetGhosted(false);
		if (auto* s = static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE)); s && surface)
			s->SetSurface(surface);
		g->GetDescription()->collisionMask = kNoPairsWithObjects;
	}
	if (endTransform) {
		// endBox is non-null here, since endTransform was made from it.
		endBox->SetPosition(-m_EndOffset[0], -m_EndOffset[1], -m_EndOffset[2]);
		AdoptGeometry(endTransform, m_pEnd, nullptr);
		AdoptGeometry(endBox, m_pEnd, nullptr);
	}
	if (loadTransform) {
		// Puts the unit load box right under the end box. With end height 1, its centre is at
		// -0.5*(1+1)+0.5 = -0.5 from the body, one unit below the end box centre, so their faces
		// touch.
		loadBox->SetPosition(-m_EndOffset[0], -0.5f * (m_EndSize[1] + 1) - m_EndOffset[1], -m_EndOffset[2]);
		AdoptGeometry(loadTransform, m_pEnd, nullptr);
		AdoptGeometry(loadBox, m_pEnd, nullptr);
	}
	// A failed box leaves its pointer null; LoadBox, SetCarrier, FollowCarrier and
	// UpdateBoundingSphere check m_pLoadGeometry.
	m_pEndGeometry = endTransform;
	m_pLoadGeometry = loadTransform;
	m_pEnd->StoreStartPose();
	return true;
}

// Rigid body 0 is the top, 1 to m_SegmentCount are the pieces and the last is the end, because
// they are added in that order; GetPointAt, Reset and the joint loop rely on it.
void CMCRopeBody::BuildFixed(float x, float y, float z)
{
	if (m_SegmentCount == 0 || !CanBuild(true))
		return;
	IMCWorld* world = GetWorld();
	world->EnableGhosts(false);
	m_AnchorPosition[0] = x, m_AnchorPosition[1] = y, m_AnchorPosition[2] = z;
	m_Mode = MODE_FIXED;
	if (!MakeTop(m_AnchorPosition))
		return;
	// Example: length 10 with 4 segments gives pieces 2.5 long and a half length of 1.25.
	m_fPieceLength = m_fLength / static_cast<float>(m_SegmentCount);
	m_fHalfPieceLength = m_fPieceLength / 2;
	IMCGeometryList* list = world->GetGeometryList();
	// A failed body stops the build with what was made so far kept; CanBuild then refuses a
	// rebuild because m_pTop is set.
	for (unsigned i = 0; i < m_SegmentCount; ++i) {
		CMCRigidBody* piece = nullptr;
		const dBodyID body = AddRigidBody(&piece);
		if (!body)
			return;
		// Every piece starts at the same spot, half a piece along z from the anchor, with its long
		// side along z.
		dBodySetPosition(body, x, y, z + m_fHalfPieceLength);
		dMass mass;
		dMassSetBox(&mass, 1, m_fPieceWidth, m_fPieceWidth, m_fPieceLength);
		dMassAdjust(&mass, m_fPieceMass);
		dBodySetMass(body, &mass);
		if (IMCGeometry* g = list->CreateBox(world->GetSpace(), m_fPieceWidth, m_fPieceWidth, m_fPieceLength)) {
			g->SetGhosted(false);
			AdoptGeometry(g, piece, nullptr);
			g->GetDescription()->active = 1;
			g->GetDescription()->collisionMask = kNoPairs;
			piece->SetGeometry(g->GetDescription());
		}
		piece->StoreStartPose();
	}
	// The end is placed half its height lower, and MakeEnd drops it a further kEndDrop.
	if (!MakeEnd(x, y - 0.5f * m_EndSize[1], z))
		return;
	// A null second body fixes the top to the world; MoveTop re-records this joint after shifting
	// the top.
	m_TopJoint = CreateFixedJoint(m_pTop->GetBody(), nullptr, nullptr);
	// Links each body to the next: top to piece 1, each piece to the next, and the last piece to
	// the end, m_SegmentCount + 1 ball joints in all. Anchors alternate between z and z plus a
	// piece length.
	for (int i = 0; i + 1 < GetRigidBodyCount(); ++i) {
		const float anchor[3] = {x, y, (i % 2 == 0) ? z : z + m_fPieceLength};
		CreateBallJoint(GetRigidBodyODEBody(i), GetRigidBodyODEBody(i + 1), nullptr, anchor);
	}
}

// The top goes m_fLength above the given point and the end kEndDrop below it. One fixed joint
// makes them a single rigid unit, and m_TopJoint stays unset.
void CMCRopeBody::BuildCarried(float x, float y, float z)
{
	if (!CanBuild(false))
		return;
	m_AnchorPosition[0] = x, m_AnchorPosition[1] = y + m_fLength, m_AnchorPosition[2] = z;
	m_Mode = MODE_CARRIED;
	if (!MakeTop(m_AnchorPosition) || !MakeEnd(x, y, z))
		return;
	CreateFixedJoint(m_pTop->GetBody(), m_pEnd->GetBody(), nullptr);
}

// Gives the rope's lower end. This is the anchor of the last joint when it is a ball joint (the
// piece-to-end link of a fixed rope); otherwise it is the end body's centre, as in a carried rope
// whose only joint is fixed.
bool CMCRopeBody::LowerEnd(float* out)
{
	if (!m_pEnd || !m_pEnd->GetBody())
		return false;
	const int joints = static_cast<int>(JointsEnd() - JointsBegin());
	const dJointID* last = joints >= 2 && JointsBegin()[joints - 1] ? JointsBegin()[joints - 1]->GetJointHandle() : nullptr;
	if (last && *last && dJointGetType(*last) == dJointTypeBall) {
		dVector3 anchor;
		dJointGetBallAnchor(*last, anchor);
		MCCopy3From(out, anchor);
		return true;
	}
	MCCopy3From(out, dBodyGetPosition(m_pEnd->GetBody()));
	return true;
}

void CMCRopeBody::UpdateStretch()
{
	if (!m_pTop || !m_pTop->GetBody())
		return;
	float lower[3], top[3];
	if (!LowerEnd(lower))
		return;
	MCCopy3From(top, dBodyGetPosition(m_pTop->GetBody()));
	const float d[3] = {lower[0] - top[0], lower[1] - top[1], lower[2] - top[2]};
	// Straight top-to-end distance over the rope length, capped at 1: length 10 with the ends 7
	// apart gives 0.7. A NaN result counts as fully taut.
	const float s = MCLength3(d) * m_fInverseLength;
	m_fStretch = std::isnan(s) ? 1.0f : std::min(s, 1.0f);
}

void CMCRopeBody::Step(float dt)
{
	if (m_Mode == MODE_FIXED && m_pEnd && m_pEnd->GetBody() && m_pTop && m_pTop->GetBody()) {
		const dBodyID end = m_pEnd->GetBody();
		const dReal* w = dBodyGetAngularVel(end);
		const dReal damp = kSpinDamping * dt;
		dBodySetAngularVel(end, w[0] * damp, w[1] * damp, w[2] * damp);
		// dy is how far the top is above the end.
		const dReal dy = dBodyGetPosition(m_pTop->GetBody())[1] - dBodyGetPosition(end)[1];
		const dReal* v = dBodyGetLinearVel(end);
		// An end above the top loses all vertical speed. An end less than half the rope length
		// below the top that is still rising keeps a tenth of that speed, pointed downward, so v_y
		// of 2 becomes -0.2.
		if (dy < 0)
			dBodySetLinearVel(end, v[0], 0, v[2]);
		else if (dy < 0.5 * m_fLength && v[1] > 0)
			dBodySetLinearVel(end, v[0], -0.1 * std::fabs(v[1]), v[2]);
	}
	// m_bSpun limits this to one random spin, at the end body's first contact in carried mode.
	if (m_Mode == MODE_CARRIED && m_pEnd && m_pEnd->GetBody() && !m_bSpun && m_pEnd->HasContact()) {
		m_bSpun = true;
		const float x = Random(kMCPi / 2, kMCPi), y = Random(0, kMCPi / 2), z = Random(kMCPi / 2, kMCPi);
		dBodySetAngularVel(m_pEnd->GetBody(), x, y, z);
	}
	// Markers read m_fStretch through GetRopePoint, so the stretch is updated first.
	UpdateStretch();
	StepMarkers(dt);
}

// Each marker runs a two-state cycle: state 0 climbs over kClimbPeriod and state 1 descends over
// kDescentPeriod. When Advance reports a positive value, the state flips, the other period is set
// and value restarts at 0.
void CMCRopeBody::StepMarkers(float dt)
{
	for (SMarker& m : m_Markers) {
		if (m.timer.Advance(dt) > 0) {
			if (m.state == 0) {
				m.state = 1;
				m.timer.SetPeriod(kDescentPeriod);
			} else {
				m.state = 0;
				m.timer.SetPeriod(kClimbPeriod);
			}
			m.value = 0;
			m.timer.Reset();
		}
		const float phase = m.timer.GetPhase();
		// value only follows the phase upward. If the phase falls below it, value is pinned at 1
		// and the timer is given period -1 and reset.
		if (m.value > phase) {
			m.value = 1.0f;
			m.timer.SetPeriod(-1);
			m.timer.Reset();
		} else {
			m.value = phase;
		}
		// distance runs from 0 to the length while climbing and back while descending: length 10
		// at value 0.3 gives 3 when climbing and 7 when descending.
		m.distance = m.state == 0 ? m_fLength * m.value : m_fLength * (1 - m.value);
		// Climbing samples the rope at t = 1 - phase and descending at t = phase; GetRopePoint
		// ignores the first argument.
		GetRopePoint(5, m.state == 0 ? 1 - phase : phase, m.point);
	}
}

void CMCRopeBody::GetPointAt(float t, float* out)
{
	if (!out)
		return;
	t = std::fabs(std::min(t, 1.0f));
	const float u = static_cast<float>(m_SegmentCount) * t;
	const int i = static_cast<int>(u);
	const float f = u - static_cast<float>(i);
	const int joints = static_cast<int>(JointsEnd() - JointsBegin());
	const auto anchor = [&](int k, dVector3 a) {
		if (k >= joints || !JointsBegin()[k])
			return false;
		const dJointID* handle = JointsBegin()[k]->GetJointHandle();
		if (!handle || !*handle || dJointGetType(*handle) != dJointTypeBall)
			return false;
		dJointGetBallAnchor(*handle, a);
		return true;
	};
	dVector3 a, b;
	// t of 1 gives the last ball joint's anchor, where the last piece meets the end.
	if (i == static_cast<int>(m_SegmentCount)) {
		if (anchor(i + 1, a))
			MCCopy3From(out, a);
		return;
	}
	// i + 2 must stay below the body count so that both joints exist.
	if (i < static_cast<int>(m_SegmentCount) && i + 2 < GetRigidBodyCount() && anchor(i + 1, a) && anchor(i + 2, b))
		for (int k = 0; k < 3; ++k)
			out[k] = static_cast<float>(a[k] + f * (b[k] - a[k]));
}

// Blends the straight top-to-end point with the chain point by m_fStretch: a taut rope (1) follows
// the chain and a slack one is drawn toward the straight line. rope is seeded with the straight
// point, so a failed lookup in GetPointAt yields the straight point.
void CMCRopeBody::GetRopePoint(int, float t, float* out)
{
	if (m_Mode != MODE_FIXED || !out || !m_pTop || !m_pTop->GetBody() || !m_pEnd)
		return;
	float top[3], lower[3];
	MCCopy3From(top, dBodyGetPosition(m_pTop->GetBody()));
	if (!LowerEnd(lower))
		return;
	float straight[3], rope[3];
	Lerp(top, lower, t, straight);
	MCCopy3(rope, straight);
	GetPointAt(t, rope);
	Lerp(straight, rope, m_fStretch, out);
}

// Shifts the bodies by the top's move. Once the end has a contact, only the top moves, so the rope
// is left lying from the landed end.
void CMCRopeBody::MoveTop(float x, float y, float z)
{
	if (!m_pTop || !m_pTop->GetBody())
		return;
	const dReal* top = dBodyGetPosition(m_pTop->GetBody());
	const dReal d[3] = {x - top[0], y - top[1], z - top[2]};
	const bool landed = m_pEnd && m_pEnd->GetContactCount() != 0;
	for (CMCRigidBody* const* it = RigidBodiesBegin(); it != RigidBodiesEnd(); ++it) {
		if (!*it || !(*it)->GetBody() || (landed && *it != m_pTop))
			continue;
		const dReal* p = dBodyGetPosition((*it)->GetBody());
		dBodySetPosition((*it)->GetBody(), p[0] + d[0], p[1] + d[1], p[2] + d[2]);
	}
	// Re-records the fixed joint at the top's new place; otherwise the joint would hold the top to
	// its old position.
	if (m_TopJoint)
		dJointSetFixed(m_TopJoint);
}

// The load box is the geom held inside the load transform.
IMCGeometry* CMCRopeBody::LoadBox() const
{
	return m_pLoadGeometry ? GeometryOf(MCGeomTransformGetGeom(m_pLoadGeometry->GetGeom())) : nullptr;
}

// World centre of the load box: the transform's position plus its rotation times the box's local
// offset. ODE rotation matrices have rows of four, hence r[i*4 + j]. Callers check m_pLoadGeometry
// first.
void CMCRopeBody::LoadBoxPosition(float* out)
{
	const dGeomID transform = m_pLoadGeometry->GetGeom();
	const dGeomID box = MCGeomTransformGetGeom(transform);
	const dReal* p = dGeomGetPosition(transform);
	const dReal* r = dGeomGetRotation(transform);
	const dReal* local = box ? dGeomGetPosition(box) : nullptr;
	for (int i = 0; i < 3; ++i)
		out[i] = static_cast<float>(p[i] + (local ? r[i * 4] * local[0] + r[i * 4 + 1] * local[1] +
		                                                r[i * 4 + 2] * local[2]
		                                          : 0));
}

// The default load box is 1.5 times the end box's width and depth and half its height; a
// description supplies its own size when useDescription is set.
void CMCRopeBody::ResizeLoadBox(const _SGeometryParameter* description, bool useDescription)
{
	IMCGeometry* box = LoadBox();
	if (!box)
		return;
	float size[3] = {1.5f * m_EndSize[0], 0.5f * m_EndSize[1], 1.5f * m_EndSize[2]};
	if (useDescription && description)
		MCCopy3(size, description->size);
	// ODE refuses box lengths below 0.
	for (float& s : size)
		if (!(s >= 0))
			s = 0;
	dGeomBoxSetLengths(box->GetGeom(), size[0], size[1], size[2]);
	MCCopy3(box->GetDescription()->size, size);
	// Puts the load box's top face against the end box's bottom. End height 1 and load height 2
	// give -1 - 0.5 + 0.5 = -1, so the load top at 0 meets the end box bottom at 0.
	box->SetPosition(-m_EndOffset[0], -0.5f * size[1] - 0.5f * m_EndSize[1] - m_EndOffset[1], -m_EndOffset[2]);
}

// Clearing the carrier shrinks the load box back to its default size. Setting a vehicle gives the
// load box the vehicle's extents, turns the end body to the chassis rotation, and moves the end so
// the load box centre lands on the vehicle's reference frame point.
void CMCRopeBody::SetCarrier(IMCBody* carrier)
{
	if (carrier == m_pCarrier)
		return;
	m_pCarrier = carrier;
	if (!carrier) {
		const _SGeometryParameter none = {};
		ResizeLoadBox(&none, false);
		return;
	}
	auto* vehicle = static_cast<IMCVehicle*>(carrier->QueryInterface(MCIID_VEHICLE));
	CMCRigidBody* chassis = vehicle ? vehicle->GetChassisBody() : nullptr;
	if (!chassis || !chassis->GetBody() || !m_pEnd || !m_pEnd->GetBody() || !m_pLoadGeometry)
		return;
	SMCVehicleData* data = nullptr;
	vehicle->GetData(&data);
	_SGeometryParameter shape = {};
	MCCopy3(shape.size, data->extents);
	ResizeLoadBox(&shape, true);
	const float* p = vehicle->GetFramePoint(SMCVehicleFrame::REFERENCE);
	// Rotation is set first, since LoadBoxPosition reads the transform's rotation.
	dBodySetRotation(m_pEnd->GetBody(), dBodyGetRotation(chassis->GetBody()));
	float q[3];
	LoadBoxPosition(q);
	const dReal* e = dBodyGetPosition(m_pEnd->GetBody());
	dBodySetPosition(m_pEnd->GetBody(), e[0] + p[0] - q[0], e[1] + p[1] - q[1], e[2] + p[2] - q[2]);
}

// Drags the carrier with the rope end. The load transform's matrix, shifted by the vehicle's hull
// offset minus its reference point (turned into world axes by the end body), becomes the carrier's
// transform. The carrier also takes the end body's linear velocity.
void CMCRopeBody::FollowCarrier(IMCBody* carrier)
{
	auto* vehicle = carrier ? static_cast<IMCVehicle*>(carrier->QueryInterface(MCIID_VEHICLE)) : nullptr;
	CMCRigidBody* chassis = vehicle ? vehicle->GetChassisBody() : nullptr;
	if (!chassis || !m_pEnd || !m_pEnd->GetBody() || !m_pLoadGeometry)
		return;
	SMCVehicleData* data = nullptr;
	vehicle->GetData(&data);
	dVector3 d;
	dBodyVectorToWorld(m_pEnd->GetBody(), data->hullOffset[0] - data->refPoint[0],
	                   data->hullOffset[1] - data->refPoint[1], data->hullOffset[2] - data->refPoint[2], d);
	float m[16];
	m_pLoadGeometry->GetTransform(m, 0);
	// Entries 12 to 14 hold the translation in this matrix layout.
	for (int i = 0; i < 3; ++i)
		m[12 + i] += static_cast<float>(d[i]);
	carrier->SetTransformMatrix(m, true, 0);
	const dReal* v = dBodyGetLinearVel(m_pEnd->GetBody());
	carrier->SetLinearVelocity(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// ODE quaternions put w first, so {1, 0, 0, 0} is no rotation.
void CMCRopeBody::ClearMotion(dBodyID body)
{
	const dQuaternion identity = {1, 0, 0, 0};
	dBodySetQuaternion(body, identity);
	dBodySetForce(body, 0, 0, 0);
	dBodySetTorque(body, 0, 0, 0);
	dBodySetLinearVel(body, 0, 0, 0);
	dBodySetAngularVel(body, 0, 0, 0);
}

// Restacks a fixed rope from the top's current place. All motion is cleared, the anchor updated,
// each piece put half a piece along z from the top, and the end placed below the last piece. The
// loop stops at the end body or at the body count.
void CMCRopeBody::Reset()
{
	if (!m_pTop || !m_pTop->GetBody())
		return;
	const dBodyID top = m_pTop->GetBody();
	ClearMotion(top);
	const dReal* t = dBodyGetPosition(top);
	MCCopy3From(m_AnchorPosition, t);
	dReal p[3] = {t[0], t[1], t[2]};
	for (unsigned i = 1; i <= m_SegmentCount && static_cast<int>(i) < GetRigidBodyCount(); ++i) {
		const dBodyID piece = GetRigidBodyODEBody(static_cast<int>(i));
		if (!piece || piece == (m_pEnd ? m_pEnd->GetBody() : nullptr))
			break;
		dBodySetPosition(piece, t[0], t[1], t[2] + m_fHalfPieceLength);
		ClearMotion(piece);
		const dReal* q = dBodyGetPosition(piece);
		p[0] = q[0], p[1] = q[1], p[2] = q[2];
	}
	if (m_pEnd && m_pEnd->GetBody()) {
		// With no pieces, p is still the top's position.
		dBodySetPosition(m_pEnd->GetBody(), p[0], p[1] - m_EndSize[1], p[2] - m_fHalfPieceLength);
		ClearMotion(m_pEnd->GetBody());
	}
}

// A radius of -1 marks that there is no sphere. Otherwise the sphere is centred half a step ahead
// of the load box and grows by half the step, covering both ends of it. For example, r 1, velocity
// (2, 0, 0) and dt 0.5 give a step of 1, a centre moved 0.5 along x and a radius of 1.5.
void CMCRopeBody::UpdateBoundingSphere(float dt)
{
	SMCSphere* sphere = GetBoundingSphere();
	sphere->radius = -1;
	if (!m_pEnd || !m_pEnd->GetBody() || !m_pLoadGeometry)
		return;
	// A zero load radius also leaves the sphere marked absent.
	const float r = m_pLoadGeometry->GetDescription()->radius;
	if (r == 0)
		return;
	float q[3];
	LoadBoxPosition(q);
	const dReal* v = dBodyGetLinearVel(m_pEnd->GetBody());
	const float step[3] = {static_cast<float>(v[0]) * dt, static_cast<float>(v[1]) * dt,
	                       static_cast<float>(v[2]) * dt};
	for (int i = 0; i < 3; ++i)
		sphere->centre[i] = q[i] + 0.5f * step[i];
	sphere->radius = r + 0.5f * MCLength3(step);
}

// The stretch is refreshed here so drawing uses the current pose even without a Step. A fixed rope
// is drawn as lines through six samples at t 0, 0.2 and so on up to 1. Debug mode also marks the
// markers, the sample points, the end body and each rigid body.
void CMCRopeBody::Render()
{
	CMCBody::Render();
	UpdateStretch();
	// The renderer comes from the body's user data; without one, only the base render runs.
	IMCRenderer* renderer = static_cast<IMCRenderer*>(GetUserData());
	if (!renderer)
		return;
	IMCUniverse* universe = GetWorld() ? GetWorld()->GetUniverse() : nullptr;
	const bool debug = universe && universe->HasFlagBitsA(MCFLAGA_DEBUG_ROPE);
	if (debug)
		for (const SMarker& m : m_Markers)
			if (m.timer.IsEnabled())
				renderer->MarkPoint(m.point, kMarkerSize, kMarkerColour);
	if (m_Mode == MODE_FIXED && m_pTop && m_pTop->GetBody()) {
		float previous[3], top[3], lower[3];
		MCCopy3From(top, dBodyGetPosition(m_pTop->GetBody()));
		MCCopy3(previous, top);
		if (LowerEnd(lower))
			for (int k = 0; k <= 5; ++k) {
				const float t = 0.2f * static_cast<float>(k);
				float straight[3], rope[3], blend[3];
				Lerp(top, lower, t, straight);
				MCCopy3(rope, straight);
				GetPointAt(t, rope);
				Lerp(straight, rope, m_fStretch, blend);
				if (debug) {
					renderer->MarkPoint(rope, kPointSize, kRopeColour);
					renderer->MarkPoint(straight, kPointSize, kStraightColour);
					renderer->MarkPoint(blend, kPointSize, kBlendColour);
				}
				renderer->DrawLine(previous, blend, kLineColour);
				MCCopy3(previous, blend);
			}
		if (debug && m_pEnd && m_pEnd->GetBody()) {
			float end[3];
			MCCopy3From(end, dBodyGetPosition(m_pEnd->GetBody()));
			renderer->DrawSphere(end, kEndMarkRadius, kEndColour, static_cast<int>(0xFFFFFFFFu));
		}
	}
	if (debug)
		for (int i = 0; i < GetRigidBodyCount(); ++i)
			if (CMCRigidBody* rb = GetRigidBody(i))
				rb->Render(renderer);
}
