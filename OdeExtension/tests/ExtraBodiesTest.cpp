// The extra body classes: the class-22 composite, the class-21 spheres, the
// class-19 rope and the class-12 figure.
#include "OdeExtension/CMCExtraBodies.h"
#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <ode/mass.h>

#include <cmath>
#include <limits>

namespace {

// A body whose part factory makes free rigid bodies from the descriptions;
// with refuseAt set it gives no part from that call on.
class CFactoryBody : public CMCBody, public IMCPartFactory
{
public:
	// The class number under which SetUp registers the creator, so that CreateBody(kClassNumber)
	// returns this type.
	static constexpr int kClassNumber = 200;

	explicit CFactoryBody(IMCWorld* world) : CMCBody(world) {}

	// The parts are deleted while the body is still whole. The destructor is protected, so Delete
	// is the only way to destroy the body.
	void Delete() override
	{
		DeleteParts();
		delete this;
	}
	void* QueryInterface(int id) override
	{
		// The part-factory id yields the factory base; every other id goes through CMCBody.
		return id == MCIID_PARTFACTORY ? static_cast<IMCPartFactory*>(this) : CMCBody::QueryInterface(id);
	}
	CMCRigidBody* CreatePart(const float* position, const float* orientation, _SGeometryParameter* d) override
	{
		// calls is incremented before the comparison, so refuseAt = 4 lets three parts through and
		// refuses the fourth call and every later one. The default 1 << 30 is not reached in these
		// tests.
		if (++calls >= refuseAt)
			return nullptr;
		return CreateRigidBodyFromDescription(position, orientation, d);
	}
	IMCGeometry* CreatePartGeometry(const float* position, const float*, _SGeometryParameter* d) override
	{
		// Records the second size of every box geometry in call order, so a test can check the
		// connectors' lengths.
		if (d->kind == MCGEOM_BOX)
			boxLengths.push_back(d->size[1]);
		return CreateGeometryFromDescription(position, 0, d);
	}
	void AttachPartGeometry(CMCRigidBody* part, IMCGeometry* geometry) override { AttachGeometry(part, geometry); }

	static IMCBody* Create(IMCWorld* world) { return new CFactoryBody(world); }

	int calls = 0;
	int refuseAt = 1 << 30;
	std::vector<float> boxLengths;

protected:
	~CFactoryBody() override = default;
};

class ExtraBodiesTest : public WorldTest
{
protected:
	void SetUp() override
	{
		WorldTest::SetUp();
		// The creator is attached only while its slot is empty, so a repeated SetUp never attaches
		// it twice.
		if (!*m_pUniverse->GetBodyCreator(CFactoryBody::kClassNumber))
			m_pUniverse->AttachBodyCreator(CFactoryBody::kClassNumber, &CFactoryBody::Create);
	}

	// Counts the body's joints as the distance between its joint iterators.
	static int Joints(IMCBody* body) { return static_cast<int>(body->JointsEnd() - body->JointsBegin()); }
};

}  // namespace

TEST_F(ExtraBodiesTest, TheClass22BaseAndItsHangingWeight)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = world->CreateBody(22);
	auto* c22 = static_cast<IMCComposite22*>(body->QueryInterface(22));
	ASSERT_NE(c22, nullptr);
	EXPECT_EQ(body->QueryInterface(23), nullptr);
	EXPECT_NE(body->QueryInterface(11), nullptr);
	auto* object = static_cast<CMCComposite22Body*>(c22);
	// Mode 6 is refused and the mode stays 0. Before Build there is no base position.
	c22->SetMode(6);
	EXPECT_EQ(object->GetMode(), 0);
	EXPECT_EQ(c22->GetBasePosition(), nullptr);
	c22->SetDimensions(2, 1, 4);
	// Dimensions 2, 1, 4 fill geometry slots up to 2, leaving slot 3 empty. They give a base
	// sphere of radius 0.55 and a weight of mass 100 at height −10, hung by one joint.
	c22->Build();
	ASSERT_NE(object->GetGeometrySlot(2), nullptr);
	EXPECT_EQ(object->GetGeometrySlot(3), nullptr);
	const dGeomID sphere = MCGeomTransformGetGeom(object->GetGeometrySlot(1));
	EXPECT_FLOAT_EQ(static_cast<float>(dGeomSphereGetRadius(sphere)), 0.55f);
	CMCRigidBody* weight = object->GetWeightRigidBody();
	EXPECT_EQ(weight->GetPosition()[1], -10);
	dMass m;
	dBodyGetMass(weight->GetBody(), &m);
	EXPECT_FLOAT_EQ(static_cast<float>(m.mass), 100);
	EXPECT_EQ(Joints(body), 1);
	// The base spheres sit round the mass centre (x: (1 - 1 - 1) / 3).
	EXPECT_NEAR(static_cast<float>(dGeomGetPosition(sphere)[0]), -1 + 1.0f / 3, 1e-5);

	// A second build changes nothing.
	const int geometries = world->GetGeometryCount();
	// Build is idempotent: the geometry count, the single joint and the two rigid bodies all stay
	// the same.
	c22->Build();
	EXPECT_EQ(world->GetGeometryCount(), geometries);
	EXPECT_EQ(Joints(body), 1);
	EXPECT_EQ(body->GetRigidBodyCount(), 2);

	// Not a positive size: reported, nothing built.
	IMCBody* flat = world->CreateBody(22);
	auto* f22 = static_cast<IMCComposite22*>(flat->QueryInterface(22));
	// A zero size and a NaN size each block the build, and the report names
	// CMCComposite22Body::Build().
	f22->SetDimensions(2, 0, std::numeric_limits<float>::quiet_NaN());
	f22->Build();
	EXPECT_EQ(flat->GetRigidBodyCount(), 0);
	EXPECT_TRUE(m_Output.Saw("CMCComposite22Body::Build()"));
}

TEST_F(ExtraBodiesTest, TheClass21SpheresFollowEachOther)
{
	IMCWorld* world = MakeWorld(false, 0);
	auto* body = static_cast<CMCTwoSphereBody*>(world->CreateBody(21));
	ASSERT_NE(body, nullptr);
	// The class-21 body answers id 9 with itself but gives nothing for id 21.
	EXPECT_EQ(body->QueryInterface(21), nullptr);
	EXPECT_EQ(body->QueryInterface(9), static_cast<IMCBody*>(body));
	const float at[3] = {0, 0, 0};
	// Built at the origin with lower radius 2, it puts an upper sphere of radius 1 at height 1 and
	// the lower sphere at 0, with one rigid body for both.
	body->Build(at, 2);
	ASSERT_NE(body->GetUpper(), nullptr);
	EXPECT_EQ(body->GetUpper()->GetRadius(), 1);
	EXPECT_EQ(body->GetUpper()->GetPosition()[1], 1);
	EXPECT_EQ(body->GetLower()->GetRadius(), 2);
	EXPECT_EQ(body->GetLower()->GetPosition()[1], 0);
	EXPECT_EQ(body->GetRigidBodyCount(), 1);
	body->Render();
	EXPECT_EQ(body->GetLower()->GetPosition()[1], 0);
	const int geometries = world->GetGeometryCount();
	// Radius 0 is refused and reported, and the spheres of the earlier build stay.
	body->Build(at, 0);  // refused
	EXPECT_EQ(body->GetUpper()->GetRadius(), 1);
	EXPECT_TRUE(m_Output.Saw("CMCTwoSphereBody::Build()"));
	// Destroying the body removes its two geometries from the world's count.
	world->DestroyBody(body);
	EXPECT_EQ(world->GetGeometryCount(), geometries - 2);
}

TEST_F(ExtraBodiesTest, ARopeOfFourPiecesHangsFromItsTop)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = world->CreateBody(19);
	auto* rope = static_cast<IMCRope*>(body->QueryInterface(19));
	ASSERT_NE(rope, nullptr);
	EXPECT_EQ(body->QueryInterface(22), nullptr);
	auto* object = static_cast<CMCRopeBody*>(rope);
	// The inverse length stays 0 until a positive length is set; a length of 0 also leaves it 0.
	EXPECT_EQ(object->GetInverseLength(), 0);  // no length yet
	rope->SetSegmentCount(3);
	// A request for 3 segments yields 4.
	EXPECT_EQ(object->GetSegmentCount(), 4u);
	rope->SetLength(0);
	EXPECT_EQ(object->GetInverseLength(), 0);
	// Stepping an unbuilt rope leaves its stretch at 0. BuildFixed without a length is refused,
	// and the mode stays 0.
	body->Step(0.1f);
	EXPECT_EQ(object->GetStretch(), 0);
	rope->BuildFixed(0, 5, 0);  // no length: refused
	EXPECT_EQ(object->GetMode(), 0);
	EXPECT_EQ(body->GetRigidBodyCount(), 0);

	rope->SetLength(2);
	EXPECT_EQ(object->GetInverseLength(), 0.5f);
	// A length of 2 over 4 pieces gives a piece length of 0.5. The fixed build makes 6 rigid
	// bodies and 6 joints and switches to mode 1.
	rope->BuildFixed(0, 5, 0);
	EXPECT_EQ(object->GetMode(), 1);
	EXPECT_EQ(body->GetRigidBodyCount(), 6);
	EXPECT_EQ(Joints(body), 6);
	EXPECT_EQ(object->GetPieceLength(), 0.5f);
	float top[3] = {9, 9, 9}, end[3] = {9, 9, 9};
	// Parameter 0 is the top, here the (0, 5, 0) given to BuildFixed. Parameter 1 is the end,
	// whose z matches the anchor of the last of the six joints.
	rope->GetPointAt(0, top);
	EXPECT_EQ(top[1], 5);
	EXPECT_EQ(top[2], 0);
	rope->GetPointAt(1, end);
	const dJointID last = *body->JointsBegin()[5]->GetJointHandle();
	dVector3 anchor;
	dJointGetBallAnchor(last, anchor);
	EXPECT_FLOAT_EQ(end[2], static_cast<float>(anchor[2]));

	// Two seconds of steps at 1/32: the top stays at 5 within 0.01, the end hangs lower, and the
	// stretch stays between 0 and 1.
	for (int i = 0; i < 64; ++i)
		world->Step(1.0f / 32, nullptr);
	EXPECT_NEAR(rope->GetTopPosition()[1], 5, 0.01);  // fixed to the world
	EXPECT_LT(rope->GetEndPosition()[1], 5);
	EXPECT_GE(object->GetStretch(), 0);
	EXPECT_LE(object->GetStretch(), 1);

	// Detaching without a carrier changes nothing; after one it resets the box.
	rope->DetachCarrier();
	dVector3 lengths;
	dGeomBoxGetLengths(MCGeomTransformGetGeom(rope->GetLoadGeometry()->GetGeom()), lengths);
	// Without a carrier the load box keeps its x length of 1. After a carrier is set and then
	// detached, the box becomes 0.3 by 0.1.
	EXPECT_EQ(lengths[0], 1);
	IMCBody* other = world->CreateBody(10);
	rope->SetCarrier(other);
	rope->DetachCarrier();
	dGeomBoxGetLengths(MCGeomTransformGetGeom(rope->GetLoadGeometry()->GetGeom()), lengths);
	EXPECT_FLOAT_EQ(static_cast<float>(lengths[0]), 0.3f);
	EXPECT_FLOAT_EQ(static_cast<float>(lengths[1]), 0.1f);
}

TEST_F(ExtraBodiesTest, ACarriedRopeAndBadSizes)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = world->CreateBody(19);
	auto* rope = static_cast<IMCRope*>(body->QueryInterface(19));
	rope->SetLength(3);
	// A carried rope of length 3 built from (1, 0, 0) has two rigid bodies and one joint, with its
	// top at height 3.
	rope->BuildCarried(1, 0, 0);
	EXPECT_EQ(body->GetRigidBodyCount(), 2);
	EXPECT_EQ(Joints(body), 1);
	EXPECT_EQ(rope->GetTopPosition()[1], 3);
	float out[3] = {7, 7, 7};
	// The 7s show that GetRopePoint leaves the output untouched for a carried rope.
	rope->GetRopePoint(0, 0.5f, out);  // only a fixed rope has points
	EXPECT_EQ(out[0], 7);

	IMCBody* bad = world->CreateBody(19);
	auto* badRope = static_cast<IMCRope*>(bad->QueryInterface(19));
	badRope->SetLength(2);
	badRope->SetSegmentCount(2);
	// An end mass of 0 refuses the whole build, which is reported through CMCRopeBody::Build().
	badRope->SetEndMass(0);
	badRope->BuildFixed(0, 5, 0);
	EXPECT_EQ(bad->GetRigidBodyCount(), 0);
	EXPECT_TRUE(m_Output.Saw("CMCRopeBody::Build()"));
}

TEST_F(ExtraBodiesTest, TheFigureNeedsItsTargetsPartFactory)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = world->CreateBody(12);
	auto* figure = static_cast<IMCFigure*>(body->QueryInterface(12));
	ASSERT_NE(figure, nullptr);
	const float radius = 0.3f;
	// Kind 3 is ignored. Kind 1, part 0, radius 0.3 shows up later as the first part's geometry
	// size.
	figure->SetPartParameter(3, 0, &radius);  // no such kind
	figure->SetPartParameter(1, 0, &radius);

	IMCBody* plain = world->CreateBody(10);
	// A class-10 body offers no part factory, so BuildOnto returns the figure but adds no rigid
	// body and no joint.
	EXPECT_EQ(figure->BuildOnto(plain, true), figure);
	EXPECT_EQ(plain->GetRigidBodyCount(), 0);
	EXPECT_EQ(Joints(plain), 0);

	auto* target = static_cast<CFactoryBody*>(world->CreateBody(CFactoryBody::kClassNumber));
	ASSERT_NE(target, nullptr);
	EXPECT_EQ(figure->BuildOnto(target, true), figure);
	// 14 parts and 8 connectors; every connector a box of 0.5.
	EXPECT_EQ(target->GetRigidBodyCount(), 22);
	ASSERT_EQ(target->boxLengths.size(), 8u);
	for (float l : target->boxLengths)
		EXPECT_FLOAT_EQ(l, 0.5f);
	// Two joints per connector, two for the pelvis, three for the top.
	EXPECT_EQ(Joints(target), 21);
	EXPECT_EQ(figure->GetParts()[0]->GetGeometrySize(), 0.3f);

	// A factory that gives no part stops the build.
	auto* failing = static_cast<CFactoryBody*>(world->CreateBody(CFactoryBody::kClassNumber));
	// With refuseAt 4, three parts are made and joined by two joints before the fourth call fails.
	// The build stops there and reports the missing part.
	failing->refuseAt = 4;
	m_Output.lines.clear();
	figure->BuildOnto(failing, true);
	EXPECT_EQ(failing->GetRigidBodyCount(), 3);
	EXPECT_EQ(Joints(failing), 2);
	EXPECT_TRUE(m_Output.Saw("the part factory gave no part"));
}
