/*
 * Builds one compound rigid body from two layers of three spheres each, the upper layer raised by
 * the height, with a scaled box at the centre. The box is only made in the second pass. Build
 * checks the dimensions, adds two rigid bodies and calls BuildCompound, which returns early if any
 * slot is already filled, so the geometry is made only once. Masses for all parts are summed into
 * one, the inner geometries are shifted by the running centre of mass, and the total is moved to
 * the body origin. Render draws a marker at every ball-joint anchor and each filled slot geometry.
 */
#include "OdeExtension/CMCComposite23Body.h"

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

// Pass 0 builds the three spheres, pass 1 the three spheres again, raised by
// the height, and the box.
constexpr int kPasses = 2;
constexpr int kSpheres = 3;
constexpr float kBoxWidth = 0.9f;
constexpr float kBoxHeight = 0.8f;
constexpr float kBoxDepth = 0.9f;

}  // namespace

void CMCComposite23Body::Delete()
{
	DeleteParts();
	delete this;
}

void* CMCComposite23Body::QueryInterface(int id)
{
	if (void* base = CMCBody::QueryInterface(id))
		return base;
	switch (id) {
	case MCIID_BODYCONTROLS:
		return static_cast<CMCBodyControls*>(this);
	case MCIID_COMPOSITE23:
		return static_cast<IMCComposite23*>(this);
	default:
		return nullptr;
	}
}

IMCBody* CMCComposite23Body::Create(IMCWorld* world)
{
	auto* body = new (std::nothrow) CMCComposite23Body(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}

void CMCComposite23Body::SetEnd(int index, uint32_t first, float second, uint32_t third)
{
	if (index == 0 || index == 1)
		m_Ends[index] = {first, second, third};
}

void CMCComposite23Body::SetDimensions(float width, float height, float depth)
{
	m_fWidth = width;
	m_fHeight = height;
	m_fDepth = depth;
}

void CMCComposite23Body::Move(float x, float y, float z)
{
	const float at[3] = {x, y, z};
	SetPosition(at);
}

void CMCComposite23Body::SetMode(int mode)
{
	if (mode != m_Mode && mode >= 0 && mode < kModes)
		m_Mode = mode;
}

bool CMCComposite23Body::HasSlots() const
{
	// True once BuildCompound has stored any geometry, which blocks a second build.
	return std::any_of(std::begin(m_Slots), std::end(m_Slots), [](dGeomID g) { return g != nullptr; });
}

IMCBody* CMCComposite23Body::Build()
{
	const float w = m_fWidth, h = m_fHeight, d = m_fDepth;
	// ODE stops the process on masses that are not positive numbers.
	if (!MCPositive(w) || !MCPositive(h) || !MCPositive(d) || !MCPositive(w * h * d) ||
	    !MCPositive(w * w + h * h + d * d)) {
		MC_REPORT("CMCComposite23Body::Build() needs dimensions above 0 (%g %g %g)", static_cast<double>(w),
		          static_cast<double>(h), static_cast<double>(d));
		return this;
	}
	// The second rigid body is added only when the first is newly added; BuildCompound uses only
	// the first.
	if (!m_pRigidBodies[0] && AddRigidBody(&m_pRigidBodies[0]))
		AddRigidBody(&m_pRigidBodies[1]);
	BuildCompound();
	return this;
}

void CMCComposite23Body::BuildCompound()
{
	CMCRigidBody* rb = m_pRigidBodies[0];
	IMCGeometryList* list = GetWorld() ? GetWorld()->GetGeometryList() : nullptr;
	if (HasSlots() || !rb || !rb->GetBody() || !list)
		return;
	const float w = m_fWidth, h = m_fHeight, d = m_fDepth;
	const float r = 0.5f * std::min(w, std::min(h, d));
	// Positions use the uncapped r, while the sphere size is capped at kMaxSphereRadius.
	const float radius = std::min(std::fabs(r), kMaxSphereRadius);
	const float box[3] = {kBoxWidth * w, kBoxHeight * h, kBoxDepth * d};
	// One sphere on +x, one at the −x edge at d/2, one toward −z, all at the bottom of the body.
	const float sphereAt[kSpheres][3] = {{r, -h / 2, 0}, {-r, -h / 2, d / 2}, {0, -h / 2, -r}};

	dMass total;
	dMassSetZero(&total);
	int slot = 0;
	for (int pass = 0; pass < kPasses; ++pass) {
		IMCGeometry* inners[kSpheres + 1] = {};
		IMCGeometry* transforms[kSpheres + 1] = {};
		float at[kSpheres + 1][3] = {};
		int made = 0;
		// Pass 0 makes parts 0–2 (spheres); pass 1 adds part 3, the box at the centre.
		for (int part = 0; part < kSpheres + pass; ++part) {
			const bool isBox = part == kSpheres;
			float* p = at[made];
			static const float kCentre[3] = {0, 0, 0};
			MCCopy3(p, isBox ? kCentre : sphereAt[part]);
			if (pass == 1)
				p[1] += h;
			IMCGeometry* inner =
			    isBox ? list->CreateBox(nullptr, box[0], box[1], box[2]) : list->CreateSphere(nullptr, radius);
			IMCGeometry* transform = MakeTransformed(inner);
			if (!transform)
				continue;
			// Parts beyond kGeometrySlots still get geometry and mass but are not stored in a
			// slot.
			if (slot < kGeometrySlots)
				m_Slots[slot++] = transform->GetGeom();
			inner->SetPosition(p[0], p[1], p[2]);
			dMass mass;
			if (isBox)
				dMassSetBox(&mass, kBoxDensity * m_fMassScale, box[0], box[1], box[2]);
			else
				dMassSetSphere(&mass, kSphereDensity * m_fMassScale, radius);
			dMassTranslate(&mass, p[0], p[1], p[2]);
			dMassAdd(&total, &mass);
			inners[made] = inner;
			transforms[made++] = transform;
		}
		for (int k = 0; k < made; ++k) {
			const float* p = at[k];
			// This uses the running total, so pass 0 shifts by the centre of its own three spheres
			// and pass 1 by the centre of all parts so far.
			inners[k]->SetPosition(p[0] - static_cast<float>(total.c[0]), p[1] - static_cast<float>(total.c[1]),
			                       p[2] - static_cast<float>(total.c[2]));
			AdoptGeometry(transforms[k], rb, nullptr);
			AdoptGeometry(inners[k], rb, nullptr);
		}
	}
	// With no parts made the mass stays zero and is never set, which keeps invalid masses away
	// from ODE.
	if (!(total.mass > 0))
		return;
	dMassTranslate(&total, -total.c[0], -total.c[1], -total.c[2]);
	rb->SetMass(&total);
}

void CMCComposite23Body::Render()
{
	IMCUniverse* universe = GetWorld() ? GetWorld()->GetUniverse() : nullptr;
	if (!universe)
		return;
	if (IMCRenderer* renderer = GetUniverseRenderer())
		for (CMCJoint* const* it = JointsBegin(); it != JointsEnd(); ++it) {
			const dJointID* handle = *it ? (*it)->GetJointHandle() : nullptr;
			// Only ball joints with a live handle get an anchor marker.
			if (!handle || !*handle || dJointGetType(*handle) != dJointTypeBall)
				continue;
			dVector3 anchor;
			dJointGetBallAnchor(*handle, anchor);
			float at[3];
			MCCopy3From(at, anchor);
			renderer->DrawSphere(at, kAnchorRadius, kAnchorColour, static_cast<int>(0xffffffffu));
		}
	if (auto* drawer = static_cast<IMCGeometryDrawer*>(universe->GetHostWord()))
		for (dGeomID slot : m_Slots)
			if (slot)
				drawer->DrawGeom(slot, kSlotColour, 0, 0);
}
