// Local worlds: contact surfaces from object definitions, the default world
// settings, bodies made from scene objects and model frames, poses written
// back, copies and stepping.
#include "base/Brell3DMath.h"
#include "base/tests/AssertWatch.h"
#include "effects/vector/VectorSystem.h"
#include "terrain/physics/tests/PhysicsFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using physicstest::CDefinitions;
using physicstest::CTestModel;

namespace {

using base::kPi;

// Every field is 7, so a field still at 7 after parsing shows that it was never written.
dSurfaceParameters Sevens()
{
	dSurfaceParameters s = {};
	s.mode = 7;
	s.mu = s.mu2 = s.bounce = s.bounce_vel = s.soft_erp = s.soft_cfm = 7;
	s.motion1 = s.motion2 = s.slip1 = s.slip2 = 7;
	return s;
}

const char* kSurfaces = R"(<RB_Surfaces>
  <SURFACE_Mixed sMode="dcontactbounce|dContactSoftERP|dContactWobble" fMu="5" fBounce="0.25" fSlip2="0.5"/>
  <SURFACE_Empty sMode="" fMu="3"/>
  <SURFACE_NoMu sMode="dContactBounce" fBounce="0.75"/>
  <SURFACE_NoMode fMu="3"/>
  <SURFACE_Bad sMode="dContactMu2" fMu="-1" fMu2="nan" fBounce="-0.5" fSoft_erp="inf" fSoft_cfm="0.25"/>
  <SURFACE_Approx sMode="dContactApprox1|dContactSlip1|dContactSlip2"/>
</RB_Surfaces>)";

}  // namespace

TEST(Surfaces, ModeNamesAndValuesOfADefinitionKey)
{
	// The inner block ends the definitions before the database singleton is deleted.
	gdb::IGameDataBase::CreateSingleton();
	{
		CDefinitions definitions("RB_Surfaces", kSurfaces);
		struct SRow
		{
			const char* key;
			int mode;
			double mu, mu2, bounce, softErp, softCfm, slip1, slip2;
			bool asserts;
		};
		// The mode an empty or missing sMode leaves; those rows also get mu and mu2 750, soft_erp
		// 0.05 and slip 1e-5 while bounce and soft_cfm stay at 7.
		const int fallback = dContactMu2 | dContactSoftERP | dContactSlip1 | dContactSlip2;
		const SRow rows[] = {
		    // Names in any case, unknown ones ignored; the values read.
		    {"Mixed", dContactBounce | dContactSoftERP, 5, 7, 0.25, 7, 7, 7, 0.5, false},
		    // An empty mode is the fallback surface; its values are not read.
		    {"Empty", fallback, 750, 750, 7, 0.05, 7, 1e-5, 1e-5, false},
		    // Without fMu nothing else is read.
		    {"NoMu", dContactBounce, 7, 7, 7, 7, 7, 7, 7, false},
		    {"NoMode", fallback, 750, 750, 7, 0.05, 7, 1e-5, 1e-5, true},
		    // Negative friction, bounce, values that are no numbers: kept.
		    {"Bad", dContactMu2, 7, 7, 7, 7, 0.25, 7, 7, false},
		    {"Approx", dContactApprox1 | dContactSlip1 | dContactSlip2, 7, 7, 7, 7, 7, 7, 7, false},
		};
		for (const SRow& row : rows) {
			const std::string path = std::string("RB_Surfaces\\SURFACE_") + row.key;
			const long key = CDefinitions::Key(path.c_str());
			// A key of 0 means the definition path was not found, which would make the row
			// meaningless.
			ASSERT_NE(key, 0) << row.key;
			// A fresh sentinel record for each row.
			dSurfaceParameters s = Sevens();
			CAssertWatch watch;
			CMCLocalWorld::SetupSurfaceParameters(key, &s);
			EXPECT_EQ(watch.Raised() > 0, row.asserts) << row.key;
			EXPECT_EQ(s.mode, row.mode) << row.key;
			EXPECT_FLOAT_EQ(float(s.mu), float(row.mu)) << row.key;
			EXPECT_FLOAT_EQ(float(s.mu2), float(row.mu2)) << row.key;
			EXPECT_FLOAT_EQ(float(s.bounce), float(row.bounce)) << row.key;
			EXPECT_FLOAT_EQ(float(s.soft_erp), float(row.softErp)) << row.key;
			EXPECT_FLOAT_EQ(float(s.soft_cfm), float(row.softCfm)) << row.key;
			EXPECT_FLOAT_EQ(float(s.slip1), float(row.slip1)) << row.key;
			EXPECT_FLOAT_EQ(float(s.slip2), float(row.slip2)) << row.key;
		}
		int mode = 99;
		// An empty mode string fails and leaves the output untouched.
		EXPECT_FALSE(CMCLocalWorld::ParseSurfaceMode(base::CString(""), &mode));
		EXPECT_EQ(mode, 99);
		// Empty segments between bars are skipped, so only dContactMu2 remains.
		EXPECT_TRUE(CMCLocalWorld::ParseSurfaceMode(base::CString("|dContactMu2||"), &mode));
		EXPECT_EQ(mode, dContactMu2);
	}
	gdb::IGameDataBase::DeleteSingleton();
}

using LocalWorlds = physicstest::TLocalPhysicsScene<CTerrainWorld>;

TEST_F(LocalWorlds, DefaultSettingsWithAndWithoutADefaultSurface)
{
	const float gravity = m_pUniverse->GetGravityConstant(2);
	// Guards that a real gravity value is present, so the scaled check below is not trivially
	// zero.
	ASSERT_GT(gravity, 9.0f);
	// Zeroed first, so any field the setup does not write reads as zero.
	_SWorldCreateInfo info = {};
	CMCLocalWorld::SetupDefaultWorldCreateInfo(&info);
	EXPECT_EQ(info.frequency, 32.0f);
	EXPECT_FLOAT_EQ(info.erp, 0.9f);
	EXPECT_FLOAT_EQ(info.cfm, 0.01f);
	EXPECT_FLOAT_EQ(info.gravity[1], -0.1f * gravity);
	EXPECT_EQ(info.gravity[0], 0.0f);
	EXPECT_EQ(info.surface.mode, dContactSoftERP);
	EXPECT_EQ(info.surface.mu, 10000.0);
	EXPECT_FLOAT_EQ(float(info.surface.soft_erp), 0.05f);
	{
		CDefinitions definitions("RB_Surfaces",
		                         R"(<RB_Surfaces><SURFACE_Default sMode="dContactBounce" fMu="42" fBounce="0.5"/></RB_Surfaces>)");
		// With a Default surface defined, its values replace the built-in surface.
		CMCLocalWorld::SetupDefaultWorldCreateInfo(&info);
		EXPECT_EQ(info.surface.mode, dContactBounce);
		EXPECT_EQ(info.surface.mu, 42.0);
		EXPECT_EQ(info.surface.bounce, 0.5);
		EXPECT_EQ(info.surface.soft_erp, 0.0);  // the record starts from zero
		// A world made with the defaults takes that surface.
		CMCLocalWorld local("surface");
		// Passing null makes the world from the default create info, so it takes the Default
		// surface.
		local.CreateMCWorld(nullptr);
		dSurfaceParameters* surface = nullptr;
		local.GetMCWorld()->GetDefaultSurface(&surface);
		ASSERT_NE(surface, nullptr);
		EXPECT_EQ(surface->mu, 42.0);
		EXPECT_STREQ(local.GetMCWorld()->GetName(), "surface");
		// A new world starts inactive and without a contact callback on its trimesh binding.
		EXPECT_FALSE(local.GetMCWorld()->IsActive());
		EXPECT_EQ(local.GetMCWorld()->GetTrimeshBinding()->GetContactCallback(), nullptr);
	}
}

TEST_F(LocalWorlds, BodiesOfSceneObjectsAreSizedByTheirBoxes)
{
	OpenFlat();
	CMCLocalWorld local("objects");
	local.CreateMCWorld(nullptr);
	struct SRow
	{
		const char* name;
		base::SVector3D half;
		int geometryClass;
		float radius;  // of the body's mass
		float largest, smallest;
	};
	const float r = std::sqrt(2.0f);
	const SRow rows[] = {
	    // Every side at the minimum: a sphere of radius 0.03 (0.03 sqrt 2 / 2 raised).
	    {"tiny", {0.001f, 0.002f, 0.0f}, dSphereClass, 0.03f, 0.06f, 0.06f},
	    // A thin box: its thin side raised to 0.03, the radius sqrt 2 / 2 of the longest.
	    {"thin", {1.0f, 0.5f, 0.005f}, dGeomTransformClass, r, 2.0f, 0.03f},
	};
	for (const SRow& row : rows) {
		CTestModel* model = nullptr;
		const gdb::PropertyId id = Place(row.name, 5, 12, 5, &model);
		model->collision.half = row.half;
		CMCRigidBody* body =
		    local.CreateRigidbodyFromSGPId(id, base::SVector3D(5.0f, 12.0f, 5.0f), 3.0f, nullptr, false);
		ASSERT_NE(body, nullptr) << row.name;
		// The world records the id of the object it last made a body from.
		EXPECT_EQ(local.GetMCWorld()->GetHostValue(), uint32_t(id)) << row.name;
		ASSERT_NE(body->Geometry(), nullptr) << row.name;
		EXPECT_EQ(dGeomGetClass(body->Geometry()), row.geometryClass) << row.name;
		// The given mass is replaced by a solid sphere's of density 5.
		dMass mass;
		dBodyGetMass(body->GetBody(), &mass);
		// For "thin", 5 times 4/3 pi times (sqrt 2) cubed is about 59.2.
		EXPECT_NEAR(mass.mass, 5.0 * 4.0 / 3.0 * kPi * row.radius * row.radius * row.radius, 1e-3) << row.name;
		auto* geometry = static_cast<IMCGeometry*>(dGeomGetData(body->Geometry()));
		ASSERT_NE(geometry, nullptr);
		EXPECT_FLOAT_EQ(geometry->GetDescription()->largestSize, row.largest) << row.name;
		EXPECT_FLOAT_EQ(geometry->GetDescription()->smallestSize, row.smallest) << row.name;
		// The last valid position starts at the height the body was made at.
		EXPECT_EQ(body->GetLastValidPosition()[1], 12.0f) << row.name;
	}

	// What makes no body: id 0 and a gone property (reported), a model
	// without collision interface, a scale that is no number.
	CAssertWatch watch;
	EXPECT_EQ(local.CreateRigidbodyFromSGPId(0, base::SVector3D(0, 0, 0), 1, nullptr, false), nullptr);
	EXPECT_TRUE(watch.Saw("You tried to create a physics object for an invalid sgp object!!!"));
	CTestModel* model = nullptr;
	const gdb::PropertyId blind = Place("blind", 5, 12, 5, &model);
	model->hasCollision = false;
	EXPECT_EQ(local.CreateRigidbodyFromSGPId(blind, base::SVector3D(0, 0, 0), 1, nullptr, false), nullptr);
	const gdb::PropertyId odd = Place("odd", 5, 12, 5);
	Change(odd, [](gdb::T_SGP3DOBJECT& r) { r.Scale.y = std::nanf(""); });
	EXPECT_EQ(local.CreateRigidbodyFromSGPId(odd, base::SVector3D(0, 0, 0), 1, nullptr, false), nullptr);
	const gdb::PropertyId gone = Place("gone", 5, 12, 5);
	gdb::IGameDataBase::m_pSingleton->DeleteProperty(gone, true);
	// From here two assertions are expected among the next three calls; the model without
	// collision interface and the odd scale raised none.
	watch.Reset();
	EXPECT_EQ(local.CreateRigidbodyFromSGPId(gone, base::SVector3D(0, 0, 0), 1, nullptr, false), nullptr);
	EXPECT_EQ(CMCLocalWorld::GetMeshInstanceID(gone), -1);
	EXPECT_EQ(CMCLocalWorld::GetMeshInstanceID(0), -1);
	EXPECT_EQ(watch.Raised(), 2u);
	// The record with the odd scale still exists and gives mesh instance 0.
	EXPECT_EQ(CMCLocalWorld::GetMeshInstanceID(odd), 0);
	// Only the "tiny" and "thin" rows made bodies.
	EXPECT_EQ(local.GetMCBody()->GetRigidBodyCount(), 2);
}

TEST_F(LocalWorlds, FramesMakeBoxesSmallOrLinedFramesDisappear)
{
	OpenFlat();
	physicstest::TModel root = physicstest::MakeRoot();
	CFrame* part = physicstest::AddPart(root.get(), "part", base::SVector3D(5, 12, 5), 0.2f);
	CFrame* small = physicstest::AddPart(root.get(), "small", base::SVector3D(6, 12, 5), 0.01f);
	CFrame* lines = physicstest::AddPart(root.get(), "lines", base::SVector3D(7, 12, 5), 0.2f, PRIM_LINELIST);
	CFrame* linked = physicstest::AddPart(root.get(), "linked", base::SVector3D(8, 12, 5), 0.2f);
	linked->SetFrameLink(part);
	CFrame* turned = physicstest::AddPart(root.get(), "turned", base::SVector3D(9, 12, 5), 0.2f);
	base::_SMatrix pivot;
	base::CBrell3DMath::SetRotationMatrix(pivot, base::SVector3D(0, 1, 0), 0.5f * kPi);
	pivot.m[3][0] = 9.0f, pivot.m[3][1] = 12.0f, pivot.m[3][2] = 5.0f;
	turned->SetPivotMatrix(pivot);
	physicstest::FinishModel(root.get());

	CMCLocalWorld local("frames");
	local.CreateMCWorld(nullptr);
	ASSERT_NE(local.GetMCSimpleBody(), nullptr);
	IMCBody* body = local.GetMCBody();
	auto make = [&](CFrame* frame) {
		return CMCLocalWorld::CreateRigidBodyFromFrame(body, 0, frame, 0, 0.03f, 1.0f, nullptr);
	};
	CMCRigidBody* box = make(part);
	ASSERT_NE(box, nullptr);
	// Making a body switches the frame to absolute placement.
	EXPECT_TRUE(part->GetInstanceData(0)->m_bAbsolute);
	EXPECT_EQ(dGeomGetClass(box->Geometry()), dBoxClass);
	EXPECT_NEAR(box->GetPosition()[0], 5.0, 1e-5);
	dMass mass;
	dBodyGetMass(box->GetBody(), &mass);
	// Half edge 0.2 makes a box of side 0.4, so the mass is 100 times 0.4 cubed, 6.4.
	EXPECT_NEAR(mass.mass, 100.0 * 0.4 * 0.4 * 0.4, 1e-4);  // density 100

	// A part of half edge 0.01 is too small for a body and is hidden instead.
	EXPECT_EQ(make(small), nullptr);
	EXPECT_FALSE(small->GetInstanceData(0)->m_bVisible);
	// The second attempt also returns null because the frame is now hidden.
	EXPECT_EQ(make(small), nullptr);  // hidden now
	// A line list frame gets no body and is hidden as well.
	EXPECT_EQ(make(lines), nullptr);
	EXPECT_FALSE(lines->GetInstanceData(0)->m_bVisible);
	// A linked frame gets no body but keeps its visibility.
	EXPECT_EQ(make(linked), nullptr);
	EXPECT_TRUE(linked->GetInstanceData(0)->m_bVisible);

	// The body turns with its frame: its x axis is the frame's.
	CMCRigidBody* turnedBody = make(turned);
	ASSERT_NE(turnedBody, nullptr);
	COrientedBoundingBox3D placed;
	turned->CalcTransformedOBBox(placed, 0);
	const dReal* rotation = dBodyGetRotation(turnedBody->GetBody());
	// The body's rotation is a 3 by 4 row-major matrix, so element row * 4 is the body x axis
	// component in that row.
	for (int row = 0; row < 3; ++row)
		EXPECT_NEAR(rotation[row * 4], (&placed.Axis[0].x)[row], 1e-5) << row;
	// Only "part" and "turned" made bodies.
	EXPECT_EQ(body->GetRigidBodyCount(), 2);
}

TEST_F(LocalWorlds, AFrameFallsOntoTheHeightfieldAndItsPoseIsWrittenBack)
{
	OpenFlat();
	physicstest::TModel root = physicstest::MakeRoot();
	CFrame* part = physicstest::AddPart(root.get(), "wall", base::SVector3D(8, 11, 8), 0.2f);
	physicstest::FinishModel(root.get());
	CMCLocalWorld* local = CMCLocalSystem::m_pSingleton->CreateMCLocalWorld("falling");
	local->CreateMCWorld(nullptr);
	local->SetEnablePhysics(true);
	ASSERT_NE(local->GetMCSimpleBody(), nullptr);
	CMCRigidBody* body = CMCLocalWorld::CreateRigidBodyFromFrame(local->GetMCBody(), 0, part, 0, 0.03f, 1.0f, nullptr);
	ASSERT_NE(body, nullptr);
	for (uint32_t t = 1; t <= 8 * 32; ++t)
		CMCLocalSystem::m_pSingleton->PhysicsTick(1000 + t * 1000 / 32);
	// The box rests with its centre half its edge, 0.2, above the ground.
	EXPECT_NEAR(body->GetPosition()[1], kGround + 0.2, 0.03);
	const dReal* v = dBodyGetLinearVel(body->GetBody());
	EXPECT_LT(std::fabs(v[1]), 0.05);

	const gdb::PropertyId id = Place("wall", 0, 0, 0);
	CMCLocalWorld::UpdateSGPFromRigidbody(id, body);
	const gdb::T_SGP3DOBJECT record = Read(id);
	const base::SVector3D offset = CurrentSceneOffset();
	// The position written back is the body position plus the current scene offset.
	EXPECT_NEAR(record.Position.y, offset.y + body->GetPosition()[1], 1e-6);
	EXPECT_NEAR(record.Position.x, offset.x + 8.0, 1e-3);
	const dReal* q = dBodyGetQuaternion(body->GetBody());
	// The quaternion goes into the record w first, as the body stores it.
	EXPECT_EQ(record.Rotation.w, float(q[0]));
	EXPECT_EQ(record.Rotation.x, float(q[1]));
}

TEST_F(LocalWorlds, ACopyTakesTheNameAndTheSwitchButNeverTheWorld)
{
	const uint32_t made = CMCLocalWorld::g_CreateCount, gone = CMCLocalWorld::g_DestroyCount;
	CMCLocalWorld original("original");
	original.CreateMCWorld(nullptr);
	original.SetEnablePhysics(true);
	IMCWorld* world = original.GetMCWorld();
	ASSERT_NE(world, nullptr);
	{
		// A copy takes the name and the physics switch but makes no world of its own.
		CMCLocalWorld copy(original);
		EXPECT_STREQ(copy.GetName(), "original");
		EXPECT_TRUE(copy.IsEnablePhysics());
		EXPECT_EQ(copy.GetMCWorld(), nullptr);
		CMCLocalWorld assigned("other");
		assigned.CreateMCWorld(nullptr);
		IMCWorld* own = assigned.GetMCWorld();
		// Assignment copies the name but keeps the target's own world.
		assigned = original;
		EXPECT_STREQ(assigned.GetName(), "original");
		EXPECT_EQ(assigned.GetMCWorld(), own);
	}
	// Neither copy destroyed the original's world; the assigned object's own world went with it,
	// leaving one.
	EXPECT_TRUE(m_pUniverse->HasWorld(world));
	EXPECT_EQ(m_pUniverse->GetWorldCount(), 1);
	// Three constructions, the original, the copy and the assigned object, and two destructions as
	// the block closed.
	EXPECT_EQ(CMCLocalWorld::g_CreateCount - made, 3u);
	EXPECT_EQ(CMCLocalWorld::g_DestroyCount - gone, 2u);
	// Freeing null is accepted without effect.
	CMCLocalWorld::Free(nullptr);
	original.SetName("renamed");
	// Renaming passes through to the world in the universe.
	EXPECT_STREQ(world->GetName(), "renamed");
	// Clear destroys the world and turns physics off.
	original.Clear();
	EXPECT_EQ(original.GetMCWorld(), nullptr);
	EXPECT_FALSE(original.IsEnablePhysics());
	EXPECT_EQ(m_pUniverse->GetWorldCount(), 0);
}

TEST_F(LocalWorlds, StepsAboveTwoSecondsSlowMotionAndNoDrawingInANetworkSession)
{
	OpenFlat();
	auto* vectors = new C2DVectorSystem();
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, vectors);
	void* const savedConfig = base::blGlobal.pConfig;
	base::blGlobal.pConfig = nullptr;  // lines are drawn
	const bool savedSession = base::blGlobal.bInNetworkSession;
	// Two spheres falling in two worlds from the same height.
	CMCLocalWorld a("a"), b("b");
	CMCRigidBody* bodies[2] = {};
	CMCLocalWorld* worlds[2] = {&a, &b};
	for (int i = 0; i < 2; ++i) {
		bodies[i] = physicstest::AddSphere(*worlds[i], base::SVector3D(8.0f + i, 30.0f, 8.0f), 0.25f);
		ASSERT_NE(bodies[i], nullptr);
	}
	a.Step(2.5f);
	// A step of 2.5 s is skipped, leaving the body at its start height.
	EXPECT_EQ(bodies[0]->GetPosition()[1], 30.0);  // skipped
	m_pUniverse->SetFlagBitsA(CMCLocalWorld::kSlowMotionFlag);
	a.Step(1.0f);
	m_pUniverse->ClearFlagBitsA(CMCLocalWorld::kSlowMotionFlag);
	b.Step(0.1f);
	EXPECT_LT(bodies[0]->GetPosition()[1], 30.0);
	// The equal heights show that under the slow motion flag a 1 s step moved as far as a plain
	// 0.1 s step.
	EXPECT_EQ(bodies[0]->GetPosition()[1], bodies[1]->GetPosition()[1]);

	// Body marks: three lines a rigid body, none in a network session; a
	// world without physics is still drawn.
	m_pUniverse->SetFlagBitsA(MCFLAGA_RENDER_BODIES);
	vectors->DeleteAllLines();
	b.SetEnablePhysics(false);
	b.Step(0.1f);
	// Three lines for the one rigid body, though this world has physics off.
	EXPECT_EQ(vectors->LinesInUse(), 3);
	base::blGlobal.bInNetworkSession = true;
	b.Step(0.1f);
	// In a network session the step draws nothing more, so the count stays at 3.
	EXPECT_EQ(vectors->LinesInUse(), 3);
	base::blGlobal.bInNetworkSession = savedSession;
	m_pUniverse->ClearFlagBitsA(MCFLAGA_RENDER_BODIES);
	// The worlds are destroyed before the vector system is unregistered and the globals restored.
	a.DestroyMCWorld();
	b.DestroyMCWorld();
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
	vectors->Release();
	base::blGlobal.pConfig = savedConfig;
}
