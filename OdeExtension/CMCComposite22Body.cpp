/*
 * Builds a two-body compound: a base rigid body made of three spheres near its bottom corners, and
 * a weight body hung below it and joined to it by a ball joint. Dimensions and mass scale are set
 * beforehand through SetDimensions and the inherited controls, and Build turns them into ODE
 * geometry and masses. Build does nothing once the first slot is filled, so it runs only once per
 * body. The base geometries are shifted so the body's origin is its combined centre of mass, and
 * Render draws the slot geometries.
 */
#include "OdeExtension/CMCExtraBodies.h"

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCOde.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/MCVector.h"

#include <ode/mass.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kBaseSpheres = 3;
constexpr float kSphereGrowth = 1.1f;
constexpr float kWeightDrop = 10.0f;
constexpr uint32_t kSlotColour = 0xFFFF0000u;

}  // namespace

IMCBody* CMCComposite22Body::Create(IMCWorld* world)
{
	auto* body = new (std::nothrow) CMCComposite22Body(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}

void CMCComposite22Body::Delete()
{
	DeleteParts();
	delete this;
}

void* CMCComposite22Body::QueryInterface(int id)
{
	if (void* base = CMCBody::QueryInterface(id))
		return base;
	switch (id) {
	case MCIID_BODYCONTROLS:
		return static_cast<CMCBodyControls*>(this);
	case MCIID_COMPOSITE22:
		return static_cast<IMCComposite22*>(this);
	default:
		return nullptr;
	}
}

const float* CMCComposite22Body::GetBasePosition()
{
	// thread_local storage: the returned pointer is overwritten by the next call on the same
	// thread and is null before Build has made the base.
	static thread_local float s_Position[3];
	if (!m_BaseBody)
		return nullptr;
	MCCopy3From(s_Position, dBodyGetPosition(m_BaseBody));
	return s_Position;
}

void CMCComposite22Body::SetEnd(int index, float first, uint32_t second, float third)
{
	// Any other index is ignored.
	if (index == 0 || index == 1)
		m_Ends[index] = {first, second, third};
}

void CMCComposite22Body::SetDimensions(float width, float height, float length)
{
	m_fWidth = width;
	m_fHeight = height;
	m_fLength = length;
}

void CMCComposite22Body::Move(float x, float y, float z)
{
	const float at[3] = {x, y, z};
	SetPosition(at);
}

void CMCComposite22Body::SetMode(int mode)
{
	// Out-of-range modes are ignored and the current mode stays.
	if (mode != m_Mode && mode >= 0 && mode < kModes)
		m_Mode = mode;
}

IMCBody* CMCComposite22Body::Build()
{
	const float w = m_fWidth, h = m_fHeight, l = m_fLength;
	if (m_Slots[0])
		return this;
	// ODE stops the process on masses that are not positive numbers.
	if (!MCPositive(w) || !MCPositive(h) || !MCPositive(l) || !MCPositive(m_fMassScale)) {
		MC_REPORT("CMCComposite22Body::Build() needs dimensions above 0 (%g %g %g)", static_cast<double>(w),
		          static_cast<double>(h), static_cast<double>(l));
		return this;
	}
	IMCGeometryList* list = GetWorld() ? GetWorld()->GetGeometryList() : nullptr;
	if (!list)
		return this;
	// The weight body is added only when adding the base succeeds.
	if (!m_pBase && AddRigidBody(&m_pBase))
		AddRigidBody(&m_pWeight);
	if (!m_pBase || !m_pWeight || !m_pBase->GetBody() || !m_pWeight->GetBody())
		return this;
	m_BaseBody = m_pBase->GetBody();

	// The base: three spheres near the bottom corners, centred on their mass.
	const float s = kSphereGrowth * std::fabs(0.5f * std::min({w, h, l}));
	// One sphere at the bottom centre of the +x side, two at the −x bottom corners at ±l/2.
	const float at[kBaseSpheres][3] = {{w / 2, -h / 2, 0}, {-w / 2, -h / 2, l / 2}, {-w / 2, -h / 2, -l / 2}};
	IMCGeometry* inners[kBaseSpheres] = {};
	IMCGeometry* transforms[kBaseSpheres] = {};
	dMass total;
	dMassSetZero(&total);
	int made = 0;
	for (int i = 0; i < kBaseSpheres; ++i) {
		IMCGeometry* inner = list->CreateSphere(nullptr, s);
		IMCGeometry* transform = MakeTransformed(inner);
		if (!transform)
			continue;
		// Slots are indexed by i, so a sphere whose transform fails leaves its slot null.
		m_Slots[i] = transform->GetGeom();
		inner->SetPosition(at[i][0], at[i][1], at[i][2]);
		dMass mass;
		dMassSetSphere(&mass, kSphereDensity * m_fMassScale, s);
		dMassTranslate(&mass, at[i][0], at[i][1], at[i][2]);
		dMassAdd(&total, &mass);
		inners[made] = inner;
		transforms[made++] = transform;
	}
	for (int k = 0; k < made; ++k) {
		const float* p = inners[k]->GetPosition();
		// Each inner geometry moves by the combined centre of mass, so the body's origin lands on
		// that centre.
		const float moved[3] = {p[0] - static_cast<float>(total.c[0]), p[1] - static_cast<float>(total.c[1]),
		                        p[2] - static_cast<float>(total.c[2])};
		inners[k]->SetPosition(moved[0], moved[1], moved[2]);
		AdoptGeometry(transforms[k], m_pBase, nullptr);
		AdoptGeometry(inners[k], m_pBase, nullptr);
	}
	if (total.mass > 0) {
		// The mass is moved to the origin to match the shifted geometry, since ODE needs a body's
		// centre of mass at its origin.
		dMassTranslate(&total, -total.c[0], -total.c[1], -total.c[2]);
		m_pBase->SetMass(&total);
	}

	// The weight hangs ten heights below; its sphere sits back up at the base.
	dMass weight;
	dMassSetSphereTotal(&weight, kWeightMass, w / 2);
	m_pWeight->SetMass(&weight);
	const float hang[3] = {0, -kWeightDrop * h, 0};
	dBodySetPosition(m_pWeight->GetBody(), hang[0], hang[1], hang[2]);
	m_pWeight->SetBuildOffset(hang);
	IMCGeometry* sphere = list->CreateSphere(nullptr, w / 2);
	if (IMCGeometry* transform = MakeTransformed(sphere)) {
		// The sphere is offset 11 heights above a body that sits 10 heights down: with h = 1, the
		// body is at y = −10 and the sphere at y = 1.
		sphere->SetPosition(0, (kWeightDrop + 1) * h, 0);
		AdoptGeometry(transform, m_pWeight, nullptr);
		AdoptGeometry(sphere, m_pWeight, nullptr);
		m_pWeightGeometry = transform;
	}
	static const float kOrigin[3] = {0, 0, 0};
	CreateBallJoint(m_BaseBody, m_pWeight->GetBody(), nullptr, kOrigin);
	return this;
}

void CMCComposite22Body::Render()
{
	IMCUniverse* universe = GetWorld() ? GetWorld()->GetUniverse() : nullptr;
	auto* drawer = universe ? static_cast<IMCGeometryDrawer*>(universe->GetHostWord()) : nullptr;
	if (!drawer)
		return;
	for (int rb = 0; rb < GetRigidBodyCount(); ++rb)
		for (dGeomID slot : m_Slots) {
			if (!slot)
				continue;
			// Transforms are unwrapped so that only boxes, and transforms around a sphere or a
			// box, are drawn.
			const int cls = dGeomGetClass(slot);
			const dGeomID inner = cls == dGeomTransformClass ? MCGeomTransformGetGeom(slot) : nullptr;
			const int innerClass = inner ? dGeomGetClass(inner) : -1;
			if (cls == dBoxClass || innerClass == dSphereClass || innerClass == dBoxClass)
				drawer->DrawGeom(slot, kSlotColour, 0, 0);
		}
}
