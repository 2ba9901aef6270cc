// Bodies put together from descriptions: rigid bodies with a varied mass,
// free geometries, joints with the hinge-2 helpers, and the XML event sink.
#include "OdeExtension/CMCBody.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace {

// A body with nothing beyond the CMCBody base, so the base's handling of a null world can be
// tested.
class CTestBody : public CMCBody
{
public:
	explicit CTestBody(IMCWorld* world) : CMCBody(world) {}
};

// Reads the mass ODE holds for the rigid body's ODE body, which is what
// CreateRigidBodyFromDescription actually stored.
double MassOf(CMCRigidBody* rb)
{
	dMass mass;
	dBodyGetMass(rb->GetBody(), &mass);
	return mass.mass;
}

}  // namespace

TEST_F(WorldTest, DescriptionsGiveAMassOfFourFifthsToSixFifths)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	// A fixed seed gives the same varied masses on every run.
	srand(7);
	const float at[3] = {1, 2, 3};
	const float quaternion[4] = {0, 0, 1, 0};
	double lowest = 1e9, highest = 0;
	for (int i = 0; i < 40; ++i) {
		// Odd passes make a sphere and even passes a box, both of mass 10, so the bounds below are
		// 0.8 × 10 = 8 and 1.2 × 10 = 12.
		_SGeometryParameter d = i % 2 ? Sphere(0.5f, 10) : Box(1, 2, 3, 10);
		CMCRigidBody* rb = body->CreateRigidBodyFromDescription(at, quaternion, &d);
		ASSERT_NE(rb, nullptr);
		lowest = std::min(lowest, MassOf(rb));
		highest = std::max(highest, MassOf(rb));
		// The position comes from at unchanged (z = 3), and the quaternion is w first as given, so
		// index 2 is its y part.
		EXPECT_EQ(dBodyGetPosition(rb->GetBody())[2], 3);
		EXPECT_EQ(dBodyGetQuaternion(rb->GetBody())[2], 1);
		// A rigid body made from a description gets no geometry.
		EXPECT_EQ(rb->Geometry(), nullptr);
	}
	EXPECT_GE(lowest, 8 - 1e-4);
	EXPECT_LE(highest, 12 + 1e-4);
	// This fails if all forty bodies got the same mass, that is, if no variation was applied.
	EXPECT_LT(lowest, highest);

	// Sizes that would divide by 0 are reported; ODE's own mass stays.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Zero radius, NaN radius, a zero edge, a negative edge and zero mass, each made without a
	// quaternion.
	const _SGeometryParameter bad[] = {Sphere(0, 10), Sphere(nan, 10), Box(1, 0, 1, 10), Box(1, 1, -1, 10),
	                                   Box(1, 1, 1, 0)};
	for (const _SGeometryParameter& d : bad) {
		CMCRigidBody* rb = body->CreateRigidBodyFromDescription(at, nullptr, &d);
		ASSERT_NE(rb, nullptr);
		// 1 is the mass ODE gives a new body, so a bad description leaves it untouched.
		EXPECT_EQ(MassOf(rb), 1);
	}
	// The rejection is logged, and its wording is checked here.
	EXPECT_TRUE(m_Output.Saw("CMCBody::CreateRigidBodyFromDescription(...) kind 8 needs"));
	// Without a description nothing is made.
	EXPECT_EQ(body->CreateRigidBodyFromDescription(at, nullptr, nullptr), nullptr);
	// A body without a world makes no rigid body, even from a good sphere.
	auto* orphan = new CTestBody(nullptr);
	_SGeometryParameter d = Sphere(1, 1);
	EXPECT_EQ(orphan->CreateRigidBodyFromDescription(at, nullptr, &d), nullptr);
	// Freed with Delete, not delete.
	orphan->Delete();
}

TEST_F(WorldTest, GeometriesFromDescriptionsAttachToNothing)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	const float at[3] = {4, 5, 6};
	_SGeometryParameter box = Box(1, 2, 3, 1);
	IMCGeometry* g = body->CreateGeometryFromDescription(at, 0, &box);
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(dGeomGetClass(g->GetGeom()), dBoxClass);
	EXPECT_EQ(dGeomGetSpace(g->GetGeom()), world->GetSpace());
	EXPECT_EQ(dGeomGetPosition(g->GetGeom())[1], 5);
	// The geometry lands in the world's space at the given place (y = 5) and is bound to no ODE
	// body.
	EXPECT_EQ(dGeomGetBody(g->GetGeom()), nullptr);
	_SGeometryParameter sphere = Sphere(0.5f, 1);
	g = body->CreateGeometryFromDescription(at, 0, &sphere);
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(dGeomSphereGetRadius(g->GetGeom()), 0.5);
	_SGeometryParameter other = Box(1, 1, 1, 1);
	// A plane kind is refused even though the sizes are those of a valid box.
	other.kind = MCGEOM_PLANE;
	EXPECT_EQ(body->CreateGeometryFromDescription(at, 0, &other), nullptr);
}

TEST_F(WorldTest, JointsAreMadeInTheWorldAndKeptByTheBody)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	// a sits at the origin and b at (0, -1, 2), where the hinge-2 set-up below puts its anchor.
	CMCRigidBody* a = Add(body, Sphere(0.5f, 1), 0, 0, 0);
	CMCRigidBody* b = Add(body, Sphere(0.5f, 1), 0, -1, 2);

	const float anchor[3] = {0, 0, 1};
	const dJointID ball = body->CreateBallJoint(a->GetBody(), b->GetBody(), nullptr, anchor);
	ASSERT_NE(ball, nullptr);
	dVector3 got;
	dJointGetBallAnchor(ball, got);
	EXPECT_NEAR(got[2], 1, 1e-6);
	const dJointID universal = body->CreateUniversalJoint(a->GetBody(), b->GetBody(), nullptr, anchor);
	dJointGetUniversalAnchor(universal, got);
	EXPECT_NEAR(got[2], 1, 1e-6);
	const dJointID fixed = body->CreateFixedJoint(a->GetBody(), b->GetBody(), nullptr);
	EXPECT_EQ(dJointGetType(fixed), dJointTypeFixed);

	const dJointID hinge = body->CreateHinge2Joint(a->GetBody(), b->GetBody(), nullptr);
	ASSERT_NE(hinge, nullptr);
	// This takes the anchor from b's position (0, -1, 2), with axis 1 along +y and axis 2 along
	// +x, as read back below.
	body->SetupHinge2Joint(hinge, b->GetBody());
	dJointGetHinge2Anchor(hinge, got);
	EXPECT_NEAR(got[1], -1, 1e-6);
	EXPECT_NEAR(got[2], 2, 1e-6);
	dJointGetHinge2Axis1(hinge, got);
	EXPECT_NEAR(got[1], 1, 1e-6);
	dJointGetHinge2Axis2(hinge, got);
	EXPECT_NEAR(got[0], 1, 1e-6);
	// ERP and CFM reach ODE's suspension parameters unchanged, as do the stops below.
	body->SetHinge2Suspension(hinge, 0.3f, 0.01f);
	EXPECT_FLOAT_EQ(static_cast<float>(dJointGetHinge2Param(hinge, dParamSuspensionERP)), 0.3f);
	EXPECT_FLOAT_EQ(static_cast<float>(dJointGetHinge2Param(hinge, dParamSuspensionCFM)), 0.01f);
	body->SetHinge2Stops(hinge, -0.5f, 0.5f);
	EXPECT_FLOAT_EQ(static_cast<float>(dJointGetHinge2Param(hinge, dParamLoStop)), -0.5f);
	EXPECT_FLOAT_EQ(static_cast<float>(dJointGetHinge2Param(hinge, dParamHiStop)), 0.5f);
	// The helpers leave anything but a hinge-2 alone.
	body->SetHinge2Stops(nullptr, 0, 1);
	body->SetHinge2Suspension(ball, 0.3f, 0.01f);
	body->SetupHinge2Joint(fixed, a->GetBody());
	// A hinge-2 with no body is passed too; these calls are only checked for returning.
	body->SetupHinge2Joint(hinge, nullptr);

	// The four are the ball, universal, fixed and hinge-2 joints; the body keeps every joint it
	// creates in one contiguous range, which AddJoint extends.
	EXPECT_EQ(body->JointsEnd() - body->JointsBegin(), 4);
	EXPECT_NE(body->AddJoint(), nullptr);
	EXPECT_EQ(body->JointsEnd() - body->JointsBegin(), 5);

	auto* orphan = new CTestBody(nullptr);
	// Without a world no joint is created.
	EXPECT_EQ(orphan->CreateHinge2Joint(nullptr, nullptr, nullptr), nullptr);
	EXPECT_EQ(orphan->CreateBallJoint(nullptr, nullptr, nullptr, anchor), nullptr);
	orphan->Delete();
}

TEST_F(WorldTest, TheXMLSinkTracesOneLinePerEvent)
{
	IMCWorld* world = MakeWorld(false, 0);
	// The sink is the CMCBody behind the simple body's object.
	auto* sink = static_cast<IMCXMLEventSink*>(static_cast<CMCBody*>(SimpleBody(world)->GetObject()));
	testing::internal::CaptureStdout();
	sink->OnStartDocument("vehicle", 0, 0);
	sink->OnStartTag("wheel", 1, 2);
	// Character data prints no line, and the numeric arguments never show; only names are traced.
	sink->OnCharacterData(3, 4);
	sink->OnEndTag("wheel");
	sink->OnEndDocument();
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
	          "CMCBody::OnStartDocument(vehicle)\nCMCBody::OnStartTag(wheel)\nCMCBody::OnEndTag(wheel)\n"
	          "CMCBody::OnEndDocument()\n");
}
