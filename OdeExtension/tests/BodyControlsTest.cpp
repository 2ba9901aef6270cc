// The body control channels, the generic body and the class-23 composite.
#include "OdeExtension/CMCComposite23Body.h"
#include "OdeExtension/MCOde.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cstring>
#include <limits>
#include <string>

namespace {

// A body whose controls count their steps.
class CControlledBody : public CMCBody, public CMCBodyControls
{
public:
	// Being both a body and its own controls, it lets the world's step find the controls through
	// QueryInterface and call ApplyControls with the step's dt.
	explicit CControlledBody(IMCWorld* world) : CMCBody(world) {}

	void* QueryInterface(int id) override
	{
		if (id == MCIID_BODYCONTROLS)
			return static_cast<CMCBodyControls*>(this);
		return CMCBody::QueryInterface(id);
	}
	void ApplyControls(float dt) override
	{
		++applied;
		lastDt = dt;
	}

	int applied = 0;
	float lastDt = 0;

protected:
	~CControlledBody() override = default;
};

class CCountingDrawer : public IMCGeometryDrawer
{
public:
	void DrawGeometry(const _SGeometryParameter*, IMCGeometry*) override {}
	void DrawGeom(dGeomID, uint32_t colour, uintptr_t, uintptr_t) override
	{
		++geoms;
		lastColour = colour;
	}

	int geoms = 0;
	uint32_t lastColour = 0;
};

// A concrete controls object the test can hold on the stack without a body.
class CBareControls : public CMCBodyControls
{
public:
	~CBareControls() override = default;
};

}  // namespace

TEST(BodyControlsTest, ChannelsHoldStepsOfOneHundredTwentySeventh)
{
	CBareControls controls;
	// 200 is clamped to 127, the full value, which reads back as 1; setting 127 again reports no
	// change.
	EXPECT_TRUE(controls.SetChannel(3, 200));
	EXPECT_EQ(controls.GetChannel(3), 1.0f);
	EXPECT_FALSE(controls.SetChannel(3, 127));  // the same value
	struct SRow
	{
		int raw;
		int back;
	};
	// Stored in float and read back truncated: 64 and 1 come back one less.
	const SRow rows[] = {{127, 127}, {64, 63}, {-64, -63}, {0, 0}, {-300, -127}, {1, 0}};
	for (const SRow& row : rows) {
		controls.SetChannel(5, row.raw);
		EXPECT_EQ(controls.GetChannelRaw(5), row.back) << row.raw;
	}
	controls.SetChannel(5, 0);
	EXPECT_EQ(controls.GetChannel(5), 0.0f);

	// Channel 15 is the user word; SetAllChannels leaves it.
	controls.SetUserWord(0xDEADBEEFu);
	// Returns true only when some channel changed, so the same call repeated returns false.
	EXPECT_TRUE(controls.SetAllChannels(127));
	EXPECT_EQ(controls.GetUserWord(), 0xDEADBEEFu);
	EXPECT_EQ(controls.GetChannel(14), 1.0f);
	EXPECT_FALSE(controls.SetAllChannels(127));

	// 16 is past the last channel: the set fails and both reads give 0.
	EXPECT_FALSE(controls.SetChannel(16, 10));
	EXPECT_EQ(controls.GetChannel(16), 0);
	EXPECT_EQ(controls.GetChannelRaw(16), 0);

	controls.SetFlagBits(5);
	// HasFlagBits needs every bit of the mask: 5 holds 4 but not the 2 in 6.
	EXPECT_TRUE(controls.HasFlagBits(4));
	EXPECT_FALSE(controls.HasFlagBits(6));
	controls.ClearFlagBits(1);
	EXPECT_EQ(controls.GetFlags(), 4u);

	controls.SetName("tank");
	EXPECT_STREQ(controls.GetName(), "tank");
	const std::string longName(300, 'n');
	controls.SetName(longName.c_str());
	// A 300-character name is cut to kMaxName; a null name leaves it empty.
	EXPECT_EQ(strlen(controls.GetName()), static_cast<size_t>(CMCBodyControls::kMaxName));
	controls.SetName(nullptr);
	EXPECT_STREQ(controls.GetName(), "");
}

TEST_F(WorldTest, StepAppliesTheControlsOfABodyThatHasThem)
{
	IMCWorld* world = MakeWorld(false, 0);
	auto* body = new CControlledBody(world);
	body->Step(0.02f);
	body->Step(0.02f);
	EXPECT_EQ(body->applied, 2);
	EXPECT_EQ(body->lastDt, 0.02f);
	body->Delete();

	// The generic body of class 9 has none.
	IMCBody* generic = world->CreateBody(CMCBody::kClassNumber);
	ASSERT_NE(generic, nullptr);
	// The class-9 body answers to the body interface but has no controls, so its step has nothing
	// to apply.
	EXPECT_EQ(generic->QueryInterface(MCIID_BODYCONTROLS), nullptr);
	EXPECT_EQ(generic->QueryInterface(MCIID_BODY), generic);
}

TEST_F(WorldTest, TheClass23CompositeIsBuiltOnce)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = world->CreateBody(CMCComposite23Body::kClassNumber);
	ASSERT_NE(body, nullptr);
	auto* composite = static_cast<IMCComposite23*>(body->QueryInterface(MCIID_COMPOSITE23));
	ASSERT_NE(composite, nullptr);
	EXPECT_NE(body->QueryInterface(MCIID_BODYCONTROLS), nullptr);
	EXPECT_NE(body->QueryInterface(MCIID_RESET), nullptr);
	EXPECT_EQ(body->QueryInterface(MCIID_BODY), body);
	EXPECT_EQ(body->QueryInterface(MCIID_SIMPLEBODY), nullptr);

	// Without dimensions, or with one that is no positive number, nothing.
	const int geometries = world->GetGeometryCount();
	// Build returns the body even when it builds nothing: no dimensions, a NaN or a negative one
	// each leave the world's geometry count and the rigid bodies untouched and log the message
	// checked below.
	EXPECT_EQ(composite->Build(), body);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	composite->SetDimensions(1, nan, 2);
	composite->Build();
	composite->SetDimensions(1, 0.5f, -2);
	composite->Build();
	EXPECT_EQ(body->GetRigidBodyCount(), 0);
	EXPECT_EQ(world->GetGeometryCount(), geometries);
	EXPECT_TRUE(m_Output.Saw("CMCComposite23Body::Build() needs dimensions above 0"));

	composite->SetDimensions(1, 0.5f, 2);
	EXPECT_EQ(composite->Build(), body);
	ASSERT_EQ(body->GetRigidBodyCount(), 2);
	// Seven transforms, each with its inner geometry; the first six are kept.
	EXPECT_EQ(world->GetGeometryCount(), geometries + 14);
	auto* object = static_cast<CMCComposite23Body*>(body->GetObject());
	for (int i = 0; i < CMCComposite23Body::kGeometrySlots; ++i) {
		const dGeomID slot = object->GetGeometrySlot(i);
		ASSERT_NE(slot, nullptr) << i;
		EXPECT_EQ(dGeomGetClass(slot), dGeomTransformClass);
		// Both passes' spheres; r = 0.25 is capped.
		const dGeomID inner = MCGeomTransformGetGeom(slot);
		ASSERT_EQ(dGeomGetClass(inner), dSphereClass) << i;
		EXPECT_FLOAT_EQ(static_cast<float>(dGeomSphereGetRadius(inner)), 0.2f) << i;
		EXPECT_EQ(dGeomGetBody(slot), body->GetRigidBodyODEBody(0));
	}
	dMass mass;
	dBodyGetMass(body->GetRigidBodyODEBody(0), &mass);
	// ODE wants a body's centre of mass at its origin, so the first rigid body's mass is expected
	// centred there.
	EXPECT_GT(mass.mass, 0);
	EXPECT_NEAR(mass.c[0], 0, 1e-9);
	dBodyGetMass(body->GetRigidBodyODEBody(1), &mass);
	// The second rigid body has no geometry and keeps the unit mass ODE gives a new body.
	EXPECT_EQ(mass.mass, 1);  // ODE's own
	EXPECT_EQ(body->GetRigidBody(1)->Geometry(), nullptr);

	// A second build changes nothing.
	composite->Build();
	EXPECT_EQ(body->GetRigidBodyCount(), 2);
	EXPECT_EQ(world->GetGeometryCount(), geometries + 14);

	// Its Step leaves the contact table and the rigid bodies alone.
	SMCBodyContact record = {};
	body->AddContact(&record);
	body->Step(0.02f);
	EXPECT_EQ(body->GetContactCount(), 1);

	composite->Move(1, 2, 3);
	EXPECT_EQ(dBodyGetPosition(body->GetRigidBodyODEBody(0))[1], 2);
	// Mode 6 is refused and the mode stays 0; mode 3 is taken.
	composite->SetMode(6);
	EXPECT_EQ(object->GetMode(), 0);
	composite->SetMode(3);
	EXPECT_EQ(object->GetMode(), 3);
	composite->SetEnd(2, 1, 1, 1);
	composite->SetEnd(1, 7, 0.5f, 9);
	// End 1 takes the value 7 given for it; end 0 stays 0.
	EXPECT_EQ(object->GetEnd(1).first, 7u);
	EXPECT_EQ(object->GetEnd(0).first, 0u);

	// Drawn: every slot, and the anchors of its ball joints.
	CRecordingRenderer renderer;
	CCountingDrawer drawer;
	// The renderer rides in the universe's user data and the drawer in its host word; both are
	// cleared before the checks so neither stack object stays reachable from the universe.
	m_pUniverse->GetObject()->SetUserData(&renderer);
	m_pUniverse->SetHostWord(&drawer);
	const float anchor[3] = {0, 0, 0};
	body->CreateBallJoint(body->GetRigidBodyODEBody(0), body->GetRigidBodyODEBody(1), nullptr, anchor);
	body->Render();
	m_pUniverse->GetObject()->SetUserData(nullptr);
	m_pUniverse->SetHostWord(nullptr);
	// One DrawGeom per slot, all in the slot colour, and one sphere for the single ball joint's
	// anchor.
	EXPECT_EQ(drawer.geoms, CMCComposite23Body::kGeometrySlots);
	EXPECT_EQ(drawer.lastColour, CMCComposite23Body::kSlotColour);
	EXPECT_EQ(renderer.spheres, 1);
}
