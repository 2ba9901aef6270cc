/*
 * Builds a figure of spheres with the help of another body. BuildOnto asks the target for its part
 * factory and makes each sphere part from the stored position, radius and mass. It links
 * neighbouring parts with small connector bodies held by fixed and ball joints that the target
 * creates. SetPartParameter fills the per-part tables beforehand, and setDefaultLayout overwrites
 * each part's position from kDefaultLayout as that part is built. The result is four three-part
 * chains, a part fixed to the tops of the first two chains, and a last part fixed to three others;
 * the first failure stops the build and leaves what was made in place.
 */
#include "OdeExtension/CMCExtraBodies.h"

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCVector.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace {

// The position table copied into m_Positions when BuildOnto is asked for the default layout; row i
// belongs to part i.
constexpr float kDefaultLayout[IMCFigure::kParts][3] = {
    {1.7f, 3.0f, 4.0f}, {1.7f, 3.5f, 4.0f}, {1.7f, 4.0f, 4.0f}, {2.0f, 4.0f, 4.0f}, {2.4f, 3.0f, 4.0f},
    {2.4f, 3.5f, 4.0f}, {2.4f, 4.0f, 4.0f}, {1.5f, 4.0f, 4.0f}, {1.5f, 4.5f, 4.0f}, {1.5f, 5.0f, 4.0f},
    {2.0f, 5.0f, 4.0f}, {2.5f, 4.0f, 4.0f}, {2.5f, 4.5f, 4.0f}, {2.5f, 5.0f, 4.0f}};
// Identity quaternion in ODE's w, x, y, z order, so every part and connector starts unrotated.
constexpr float kIdentity[4] = {1, 0, 0, 0};
constexpr float kConnectorRadius = 0.01f;

// A chain link: the connector between two parts, fixed or ball-jointed to
// each end.
struct SLink
{
	int a, b;
	bool fixedToA;
};

}  // namespace

CMCFigureBody::CMCFigureBody(IMCWorld* world) : CMCBody(world)
{
	std::fill(std::begin(m_Radii), std::end(m_Radii), kDefaultRadius);
	std::fill(std::begin(m_Masses), std::end(m_Masses), kDefaultMass);
}

IMCBody* CMCFigureBody::Create(IMCWorld* world)
{
	auto* body = new (std::nothrow) CMCFigureBody(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}

void CMCFigureBody::Delete()
{
	DeleteParts();
	delete this;
}

void* CMCFigureBody::QueryInterface(int id)
{
	switch (id) {
	case MCIID_BODY:
		return static_cast<IMCBody*>(this);
	case MCIID_FIGURE:
		return static_cast<IMCFigure*>(this);
	default:
		return CMCBody::QueryInterface(id);
	}
}

void CMCFigureBody::SetPartParameter(int kind, int index, const float* value)
{
	// A bad index, a null value or an unknown kind is ignored. A position reads three floats from
	// value, while a radius or a mass reads one.
	if (index < 0 || index >= kParts || !value)
		return;
	switch (kind) {
	case PARAMETER_POSITION:
		MCCopy3(m_Positions[index], value);
		break;
	case PARAMETER_RADIUS:
		m_Radii[index] = *value;
		break;
	case PARAMETER_MASS:
		m_Masses[index] = *value;
		break;
	default:
		break;
	}
}

CMCRigidBody* CMCFigureBody::Part(IMCPartFactory* factory, int i, bool setDefaultLayout)
{
	if (setDefaultLayout)
		MCCopy3(m_Positions[i], kDefaultLayout[i]);
	// A radius or mass not above 0, or a position that is not finite, refuses the part before the
	// factory is called.
	if (!MCPositive(m_Radii[i]) || !MCPositive(m_Masses[i]) || !MCFinite3(m_Positions[i])) {
		MC_REPORT("CMCFigureBody::BuildOnto() part %d needs a radius and a mass above 0", i);
		return nullptr;
	}
	_SGeometryParameter d = {};
	d.kind = MCGEOM_SPHERE;
	d.radius = m_Radii[i];
	d.mass = m_Masses[i];
	d.collisionMask = 1;
	d.active = 1;
	IMCGeometry* g = factory->CreatePartGeometry(m_Positions[i], kIdentity, &d);
	CMCRigidBody* rb = factory->CreatePart(m_Positions[i], kIdentity, &d);
	if (!rb) {
		MC_REPORT("CMCFigureBody::BuildOnto() the part factory gave no part %d", i);
		return nullptr;
	}
	// Geometry is optional: a part whose geometry creation returned nothing is still kept as a
	// bare rigid body.
	if (g)
		factory->AttachPartGeometry(rb, g);
	// The part is recorded before returning, so the joints made next can find it by index.
	m_Parts[i] = rb;
	return rb;
}

CMCRigidBody* CMCFigureBody::Connector(IMCPartFactory* factory, int a, int b)
{
	const dReal* pa = m_Parts[a]->GetPosition();
	const dReal* pb = m_Parts[b]->GetPosition();
	const float d[3] = {static_cast<float>(pb[0] - pa[0]), static_cast<float>(pb[1] - pa[1]),
	                    static_cast<float>(pb[2] - pa[2])};
	const float mid[3] = {static_cast<float>(pa[0]) + d[0] / 2, static_cast<float>(pa[1]) + d[1] / 2,
	                      static_cast<float>(pa[2]) + d[2] / 2};
	IMCGeometry* box = nullptr;
	// The connector sits midway between the two parts. A box is added only when both parts share x
	// and z, and the box's height is the distance between them. For example, parts at (1.7, 3, 4)
	// and (1.7, 3.5, 4) give a box 0.5 high centred at (1.7, 3.25, 4); otherwise the connector is
	// just its small sphere.
	if (pa[0] == pb[0] && pa[2] == pb[2]) {
		_SGeometryParameter shape = {};
		shape.kind = MCGEOM_BOX;
		shape.size[0] = m_fConnectorWidth;
		shape.size[1] = MCLength3(d);
		shape.size[2] = m_fConnectorDepth;
		shape.mass = m_fConnectorMass;
		box = factory->CreatePartGeometry(mid, kIdentity, &shape);
	}
	_SGeometryParameter ball = {};
	ball.kind = MCGEOM_SPHERE;
	ball.radius = kConnectorRadius;
	ball.mass = m_fConnectorMass;
	CMCRigidBody* rb = factory->CreatePart(mid, kIdentity, &ball);
	if (!rb) {
		MC_REPORT("CMCFigureBody::BuildOnto() the part factory gave no connector %d-%d", a, b);
		return nullptr;
	}
	if (box)
		factory->AttachPartGeometry(rb, box);
	return rb;
}

IMCFigure* CMCFigureBody::BuildOnto(IMCBody* target, bool setDefaultLayout)
{
	auto* factory = target ? static_cast<IMCPartFactory*>(target->QueryInterface(MCIID_PARTFACTORY)) : nullptr;
	// Without a target, or without a part factory, nothing is built and this is returned as it is.
	if (!factory)
		return this;
	const auto ball = [&](CMCRigidBody* x, int part) {
		target->CreateBallJoint(x->GetBody(), m_Parts[part]->GetBody(), nullptr, m_Positions[part]);
	};
	const auto fixed = [&](CMCRigidBody* x, int part) {
		target->CreateFixedJoint(x->GetBody(), m_Parts[part]->GetBody(), nullptr);
	};
	const auto part = [&](int i) { return Part(factory, i, setDefaultLayout) != nullptr; };
	// A connector from a to b; the first link of a chain is fixed to a.
	const auto link = [&](const SLink& l) {
		CMCRigidBody* c = Connector(factory, l.a, l.b);
		if (!c)
			return false;
		if (l.fixedToA)
			fixed(c, l.a);
		else
			ball(c, l.a);
		// The far end is always ball-jointed, at part b's stored position.
		ball(c, l.b);
		return true;
	};
	// The two legs and the two limbs: three parts each, two links.
	const int chains[4][3] = {{0, 1, 2}, {4, 5, 6}, {7, 8, 9}, {11, 12, 13}};
	for (int c = 0; c < 4; ++c) {
		const int* p = chains[c];
		// Order matters here: each link needs both of its parts already in m_Parts, hence part,
		// part, link, part, link. The first failure returns with the partial build.
		if (!part(p[0]) || !part(p[1]) || !link({p[0], p[1], true}) || !part(p[2]) || !link({p[1], p[2], false}))
			return this;
		// After the legs: the pelvis, fixed to the top of both.
		if (c == 1) {
			if (!part(3))
				return this;
			fixed(m_Parts[3], 2);
			fixed(m_Parts[3], 6);
		}
	}
	if (!part(10))
		return this;
	for (int other : {13, 9, 3})
		fixed(m_Parts[10], other);
	return static_cast<IMCFigure*>(QueryInterface(MCIID_FIGURE));
}
