// Bodies: interfaces by id, ids and links, the contact table, the simple
// body's rigid bodies made from descriptions, and what a deleted body leaves.
#include "OdeExtension/CMCBody.h"
#include "OdeExtension/CMCGeometryMapper.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>
#include <limits>

namespace {

// Counts OnContact calls and keeps the last record pointer for comparison with the body's table.
class CCountingContactListener : public IMCBodyContactListener
{
public:
	void OnContact(SMCBodyContact* record) override
	{
		++calls;
		last = record;
	}

	int calls = 0;
	// This points at the body's stored entry, not at the record passed to AddContact.
	SMCBodyContact* last = nullptr;
};

// A generic body: the body base as it stands.
class CBareTestBody : public CMCBody
{
public:
	explicit CBareTestBody(IMCWorld* world) : CMCBody(world) {}
};

// Maps the rigid body's ODE geometry back to its IMCGeometry wrapper.
IMCGeometry* GeometryOf(CMCRigidBody* rb)
{
	return MCGeometryOf(rb->Geometry());
}

}  // namespace

TEST_F(WorldTest, BodiesAnswerTheirInterfaces)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* simple = SimpleBody(world);
	auto* object = static_cast<CMCObject*>(simple->GetObject());
	// The body answers its own id with itself, MCIID_OBJECT with its CMCObject, and MCIID_RESET
	// with a reset part.
	EXPECT_EQ(simple->QueryInterface(MCIID_BODY), simple);
	EXPECT_EQ(simple->QueryInterface(MCIID_OBJECT), object);
	auto* reset = static_cast<IMCReset*>(simple->QueryInterface(MCIID_RESET));
	EXPECT_NE(reset, nullptr);
	auto* simplePart = static_cast<IMCSimpleBody*>(simple->QueryInterface(MCIID_SIMPLEBODY));
	ASSERT_NE(simplePart, nullptr);
	EXPECT_EQ(simplePart->GetBody(), simple);
	// The simple body answers nullptr for controls and rigid-body ids.
	EXPECT_EQ(simple->QueryInterface(MCIID_BODYCONTROLS), nullptr);
	EXPECT_EQ(simple->QueryInterface(MCIID_RIGIDBODY), nullptr);

	IMCBody* generic = new CBareTestBody(world);
	EXPECT_EQ(generic->QueryInterface(MCIID_BODY), generic);
	EXPECT_NE(generic->QueryInterface(MCIID_RESET), nullptr);
	EXPECT_EQ(generic->QueryInterface(MCIID_SIMPLEBODY), nullptr);
	// Ids follow creation order, so the generic body made after the simple one gets the next id.
	EXPECT_EQ(generic->GetBodyId(), simple->GetBodyId() + 1);
	EXPECT_EQ(generic->GetPathRecord(0), nullptr);
	// Activity depends on rigid bodies: with none, IsActive is false and SetActive(true) fails.
	EXPECT_FALSE(generic->IsActive());  // no rigid bodies
	EXPECT_FALSE(generic->SetActive(true));
	int count = 5;
	// count starts at 5 to show GetClassData writes 0 rather than leaving it.
	EXPECT_EQ(generic->GetClassData(&count), nullptr);
	EXPECT_EQ(count, 0);

	// Links are mutual, and linking again changes nothing.
	generic->LinkBody(simple);
	EXPECT_TRUE(generic->IsLinkedBody(simple));
	EXPECT_TRUE(simple->IsLinkedBody(generic));
	generic->LinkBody(simple);
	simple->LinkBody(generic);
	EXPECT_TRUE(generic->IsLinkedBody(simple));
	generic->Delete();

	// A rigid body answers 2 and 7 with itself.
	CMCRigidBody* rb = Add(simple, Sphere(0.5f, 1), 0, 0, 0);
	EXPECT_EQ(rb->QueryInterface(MCIID_RIGIDBODY), rb);
	EXPECT_EQ(rb->QueryInterface(MCIID_RIGIDBODY2), rb);
	EXPECT_EQ(rb->QueryInterface(MCIID_BODY), nullptr);
	// A rigid body has no CMCObject of its own.
	EXPECT_EQ(rb->GetObject(), nullptr);
}

TEST_F(WorldTest, TheContactTableHoldsOneSubStep)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = SimpleBody(world);
	CCountingContactListener listener;
	body->SetContactListener(&listener);
	SMCBodyContact record = {};
	record.word1 = 7;
	for (int i = 0; i < IMCBody::kContactTable + 1; ++i)
		body->AddContact(&record);
	// The extra record is dropped: the count stops at kContactTable and the listener is not called
	// for it.
	EXPECT_EQ(body->GetContactCount(), IMCBody::kContactTable);
	EXPECT_EQ(listener.calls, IMCBody::kContactTable);
	EXPECT_EQ(listener.last, body->GetContact(IMCBody::kContactTable - 1));
	EXPECT_EQ(body->GetContact(0)->word1, 7u);
	EXPECT_EQ(body->GetContact(IMCBody::kContactTable), nullptr);
	// Indices outside 0 to kContactTable - 1, negative ones included, give nullptr.
	EXPECT_EQ(body->GetContact(-1), nullptr);
	// A step empties the table, so it only ever holds one sub-step's contacts.
	body->Step(0.01f);
	EXPECT_EQ(body->GetContactCount(), 0);
	EXPECT_EQ(body->GetContact(0), nullptr);
}

TEST_F(WorldTest, RigidBodiesFromDescriptions)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = SimpleBody(world);
	const int geometries = world->GetGeometryCount();

	// A box of mass 8 and edges 2.
	_SGeometryParameter box = Box(2, 2, 2, 8);
	CMCRigidBody* b = body->CreateRigidBody(box, base::SVector3D(1, 2, 3), nullptr);
	ASSERT_NE(b, nullptr);
	dMass mass;
	dBodyGetMass(b->GetBody(), &mass);
	EXPECT_FLOAT_EQ(static_cast<float>(mass.mass), 8);
	IMCGeometry* g = GeometryOf(b);
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(dGeomGetClass(g->GetGeom()), dBoxClass);
	dVector3 lengths;
	dGeomBoxGetLengths(g->GetGeom(), lengths);
	EXPECT_EQ(lengths[0], 2);
	EXPECT_EQ(dGeomGetBody(g->GetGeom()), b->GetBody());
	// The geometry's owner is the rigid body, its body is the IMCBody, and it keeps the
	// description with mass 8.
	EXPECT_EQ(g->GetOwner(), static_cast<IMCUnknown*>(b));
	EXPECT_EQ(g->GetBody(), body);
	EXPECT_FLOAT_EQ(g->GetDescription()->mass, 8);
	EXPECT_EQ(b->GetStartPosition()[2], 3);

	// A sphere of radius 0.5: sizes 1.
	_SGeometryParameter sphere = Sphere(0.5f, 1);
	CMCRigidBody* s = body->CreateRigidBody(sphere, base::SVector3D(0, 0, 0), nullptr);
	// The description passed in is written back: a sphere of radius 0.5 gets sizes of 1 on each
	// axis, while the geometry size stays the radius.
	EXPECT_EQ(sphere.size[0], 1);
	EXPECT_EQ(sphere.size[2], 1);
	EXPECT_EQ(s->GetGeometrySize(), 0.5f);

	// A point mass of edges 3, 4, 12.
	_SGeometryParameter point = Box(3, 4, 12, 2);
	point.kind = MCGEOM_POINTMASS;
	CMCRigidBody* p = body->CreateRigidBody(point, base::SVector3D(0, 0, 0), nullptr);
	// For edges 3, 4, 12 the radius 6.5 is half the diagonal sqrt(9 + 16 + 144) = 13; the smallest
	// edge is 3 and half of it, 1.5, becomes the sweep threshold.
	EXPECT_FLOAT_EQ(point.radius, 6.5f);
	EXPECT_EQ(point.largestSize, 12);
	EXPECT_EQ(point.smallestSize, 3);
	EXPECT_EQ(point.halfSmallestSize, 1.5f);
	EXPECT_EQ(p->GetSweepThreshold(), 1.5f);
	EXPECT_FLOAT_EQ(point.mass, 2);
	// Only the box and the sphere added geometries; a point mass gets none.
	EXPECT_EQ(world->GetGeometryCount(), geometries + 2);  // no geometry for the point

	// Another kind, and sizes that are no positive numbers: a rigid body at
	// the place, without geometry, keeping ODE's own mass.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const _SGeometryParameter odd[] = {Box(1, 1, 1, 1), Box(1, 0, 1, 1), Box(1, 1, 1, -1), Sphere(nan, 1),
	                                   Sphere(1, 0)};
	for (int i = 0; i < 5; ++i) {
		_SGeometryParameter d = odd[i];
		// Kind 16 is one no branch handles; the other four have a zero edge, negative mass, NaN
		// radius or zero mass.
		if (i == 0)
			d.kind = 16;
		CMCRigidBody* rb = body->CreateRigidBody(d, base::SVector3D(4, 5, 6), nullptr);
		ASSERT_NE(rb, nullptr) << i;
		EXPECT_EQ(dBodyGetPosition(rb->GetBody())[1], 5) << i;
		EXPECT_EQ(rb->Geometry(), nullptr) << i;
		dBodyGetMass(rb->GetBody(), &mass);
		// Each still becomes a rigid body at (4, 5, 6) with no geometry and ODE's default mass of
		// 1.
		EXPECT_EQ(mass.mass, 1) << i;
	}
	EXPECT_TRUE(m_Output.Saw("CMCBody::CreateRigidBody(...) kind 4 needs sizes"));
	EXPECT_EQ(world->GetGeometryCount(), geometries + 2);

	// Out-of-range indices and a null ODE body find nothing; a known ODE body finds its rigid
	// body.
	EXPECT_EQ(body->GetRigidBody(-1), nullptr);
	EXPECT_EQ(body->GetRigidBody(body->GetRigidBodyCount()), nullptr);
	EXPECT_EQ(body->GetRigidBodyODEBody(body->GetRigidBodyCount()), nullptr);
	EXPECT_EQ(body->FindRigidBody(s->GetBody()), s);
	EXPECT_EQ(body->FindRigidBody(nullptr), nullptr);
}

TEST_F(WorldTest, DeletingRigidBodiesKeepsTheOthersInOrder)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* first = Add(body, Sphere(0.5f, 1), 0, 0, 0);
	CMCRigidBody* middle = Add(body, Box(1, 1, 1, 1), 0, 0, 0);
	CMCRigidBody* last = Add(body, Sphere(0.5f, 1), 0, 0, 0);
	const int geometries = world->GetGeometryCount();
	// Removing the middle one keeps the others in order and drops its single geometry.
	EXPECT_TRUE(body->DeleteRigidBody(middle));
	EXPECT_EQ(body->GetRigidBodyCount(), 2);
	EXPECT_EQ(body->GetRigidBody(0), first);
	EXPECT_EQ(body->GetRigidBody(1), last);
	EXPECT_EQ(world->GetGeometryCount(), geometries - 1);
	EXPECT_FALSE(body->DeleteRigidBody(nullptr));

	// The four-sphere composite, last in the list: all its geometries go.
	_SGeometryParameter composite = Box(1, 1, 3, 4);
	composite.kind = MCGEOM_TRANSFORM;
	CMCRigidBody* c = body->CreateRigidBody(composite, base::SVector3D(0, 1, 0), nullptr);
	ASSERT_NE(c, nullptr);
	// Eight geometries come in: four transforms and the four spheres inside them.
	EXPECT_EQ(world->GetGeometryCount(), geometries - 1 + 8);
	IMCGeometry* transform = GeometryOf(c);
	ASSERT_NE(transform, nullptr);
	EXPECT_EQ(transform->GetKind(), MCGEOM_TRANSFORM);
	EXPECT_EQ(transform->GetDescription()->largestSize, 3);
	EXPECT_EQ(transform->GetDescription()->halfSmallestSize, 0.5f);
	// The sweep threshold 0.5 is half the smallest edge of 1, and the largest size is 3.
	EXPECT_EQ(c->GetSweepThreshold(), 0.5f);
	EXPECT_FLOAT_EQ(transform->GetDescription()->mass, 4);
	// The transforms move with the ODE body; their spheres sit inside.
	const dGeomID inner = MCGeomTransformGetGeom(transform->GetGeom());
	EXPECT_EQ(dGeomGetBody(transform->GetGeom()), c->GetBody());
	EXPECT_EQ(dGeomGetBody(inner), nullptr);
	// Each inner sphere has radius sqrt(2)/2, about 0.707, and is bound to no ODE body; only the
	// transform is.
	EXPECT_FLOAT_EQ(static_cast<float>(dGeomSphereGetRadius(inner)), std::sqrt(2.0f) / 2);
	EXPECT_TRUE(body->DeleteRigidBody(c));
	EXPECT_EQ(world->GetGeometryCount(), geometries - 1);

	// Another body's rigid body: its geometries go from this world's list,
	// the other body keeps it.
	IMCBody* other = SimpleBody(world);
	CMCRigidBody* foreign = Add(other, Sphere(0.5f, 1), 0, 0, 0);
	// Add brought the count to geometries. The refused delete still takes that geometry out of
	// this world's list, back to geometries - 1, while other keeps the rigid body.
	EXPECT_FALSE(body->DeleteRigidBody(foreign));
	EXPECT_EQ(other->GetRigidBodyCount(), 1);
	EXPECT_EQ(world->GetGeometryCount(), geometries - 1);
}

TEST_F(WorldTest, ADeletedBodyLeavesItsGeometriesWithoutOwner)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* rb = Add(body, Sphere(0.5f, 1), 0, 0, 0);
	IMCGeometry* g = GeometryOf(rb);
	SMCGeometryInfo info;
	// Resolves a raw dGeomID to its wrapper, owner, IMCBody, rigid body, ODE body and ODE class.
	MCGetGeometryInfo(g->GetGeom(), &info);
	EXPECT_EQ(info.geometry, g);
	EXPECT_EQ(info.owner, static_cast<IMCUnknown*>(rb));
	EXPECT_EQ(info.body, body);
	EXPECT_EQ(info.rigidBody, rb);
	EXPECT_EQ(info.odeBody, rb->GetBody());
	EXPECT_EQ(info.geomClass, dSphereClass);
	// A null geom yields class -1 and no geometry.
	MCGetGeometryInfo(nullptr, &info);
	EXPECT_EQ(info.geomClass, -1);
	EXPECT_EQ(info.geometry, nullptr);

	// The rigid-body tally drops by exactly the one rigid body of the destroyed body.
	const int rigidBodies = Counters()->GetRigidBodyCount();
	EXPECT_TRUE(world->DestroyBody(body));
	EXPECT_EQ(Counters()->GetRigidBodyCount(), rigidBodies - 1);
	// The sphere's geometry outlives the body as the world's only geometry, with its owner, body
	// and ODE body cleared.
	ASSERT_EQ(world->GetGeometryCount(), 1);
	EXPECT_EQ(g->GetOwner(), nullptr);
	EXPECT_EQ(g->GetBody(), nullptr);
	EXPECT_EQ(dGeomGetBody(g->GetGeom()), nullptr);
	MCGetGeometryInfo(g->GetGeom(), &info);
	EXPECT_EQ(info.rigidBody, nullptr);
}
