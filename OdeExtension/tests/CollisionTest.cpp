// World collision: the pass over the static ground of a provider, the pair
// rules, friction classes, contact-only passes, cross-world pairs and the
// one-off collisions with the mesh buffers.
#include "OdeExtension/CMCBody.h"
#include "OdeExtension/CMCGeometryMapper.h"
#include "OdeExtension/CMCWorld.h"
#include "OdeExtension/MCAlloc.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>

namespace {

class CCountingObserver : public IMCContactObserver
{
public:
	void OnContacts(CMCRigidBody* rigidBody, int, int generated, dContact*) override
	{
		++calls;
		last = rigidBody;
		contacts += generated;
	}

	int calls = 0;
	int contacts = 0;
	CMCRigidBody* last = nullptr;
};

// Ground provider that also keeps what FilterContact was asked.
class CFilteringProvider : public CGroundProvider
{
public:
	bool FilterContact(dGeomID, dGeomID, SMCPairRecord* pair, int, dContact*) override
	{
		++filtered;
		seen = *pair;
		return !refuseFilter;
	}

	int filtered = 0;
	bool refuseFilter = false;
	SMCPairRecord seen = {};
};

IMCGeometry* RigidGeometryOf(CMCRigidBody* rb)
{
	return MCGeometryOf(rb->Geometry());
}

int PassContacts(IMCWorld* world)
{
	return static_cast<CMCWorld*>(world)->GetContactCaches().Current().GetCount();
}

}  // namespace

TEST_F(WorldTest, SphereRestsOnProviderGroundAndFallsThroughWhenRefused)
{
	IMCWorld* world = MakeWorld(true);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* rb = Add(body, Sphere(0.5f, 1), 0.3f, 2, 0.2f);
	for (int i = 0; i < 3; ++i)
		world->Step(1.0f, nullptr);
	EXPECT_NEAR(Height(rb), 0.5f, 0.01f);
	EXPECT_NE(world->GetCollisionSource(), nullptr);
	EXPECT_GT(m_Ground.asked, 0);
	// The last pass's triangle contact reached the body's table.
	ASSERT_GT(body->GetContactCount(), 0);
	EXPECT_EQ(body->GetContact(0)->flags, 1u);
	EXPECT_GT(rb->GetContactCount(), 0);
	EXPECT_GT(dBodyGetNumJoints(rb->GetBody()), 0);

	m_Ground.refuse = true;
	world->Step(1.0f, nullptr);
	EXPECT_LT(Height(rb), -1.0f);

	// Back on the ground, then somewhere the provider has nothing for: no
	// pass runs, and no contact joint of an earlier one holds the body.
	m_Ground.refuse = false;
	dBodySetPosition(rb->GetBody(), 0.3f, 0.6f, 0.2f);
	world->Step(1.0f, nullptr);
	ASSERT_GT(dBodyGetNumJoints(rb->GetBody()), 0);
	m_Ground.give = false;
	dBodySetPosition(rb->GetBody(), 3, 0.5f, 3);
	dBodySetLinearVel(rb->GetBody(), 0, 0, 0);
	world->Step(0.5f, nullptr);
	EXPECT_EQ(world->GetCollisionSource(), nullptr);
	EXPECT_EQ(dBodyGetNumJoints(rb->GetBody()), 0);
	EXPECT_LT(Height(rb), 0);
}

TEST_F(WorldTest, PairsWithoutAMovingSideOrOfOneBodyFollowTheRules)
{
	m_Ground.fill = false;
	IMCWorld* world = MakeWorld(true, 0);
	// Nothing moves: contacts would push the bodies apart.
	m_pUniverse->ClearFlagBitsB(MCFLAGB_PHYSICSSTEP);
	// Two static boxes in one place: no contacts.
	world->CreateBoxGeometry(1, 1, 1, false, nullptr);
	world->CreateBoxGeometry(1, 1, 1, false, nullptr);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* keep = Add(body, Sphere(0.2f, 1), 20, 0, 0);  // the world's sphere for the binding
	world->DoSteps(1, true, true);
	ASSERT_NE(world->GetCollisionSource(), nullptr);
	EXPECT_EQ(PassContacts(world), 0);

	// Two rigid bodies of one body collide while its flag is on.
	Add(body, Box(1, 1, 1, 1), 20, 0, 0.5f);
	world->DoSteps(1, true, true);
	EXPECT_GT(PassContacts(world), 0);
	body->SetFlagDefaultOn(false);
	world->DoSteps(1, true, true);
	EXPECT_EQ(PassContacts(world), 0);

	// Linked bodies of one world do not collide.
	body->SetFlagDefaultOn(true);
	IMCBody* other = SimpleBody(world);
	CMCRigidBody* near = Add(other, Sphere(0.2f, 1), 20, 0.3f, 0);
	body->SetFlagDefaultOn(false);
	world->DoSteps(1, true, true);
	EXPECT_GT(PassContacts(world), 0);
	body->LinkBody(other);
	EXPECT_TRUE(other->IsLinkedBody(body));
	world->DoSteps(1, true, true);
	EXPECT_EQ(PassContacts(world), 0);
	(void)keep;
	(void)near;
}

TEST_F(WorldTest, AnOdeRayIsDroppedOnlyAgainstStaticGeometry)
{
	m_Ground.fill = false;
	IMCWorld* world = MakeWorld(true, 0);
	m_pUniverse->ClearFlagBitsB(MCFLAGB_PHYSICSSTEP);
	const dGeomID ray = dCreateRay(world->GetSpace(), 5);
	dGeomRaySet(ray, 0, 3, 0, 0, -1, 0);
	world->CreateBoxGeometry(1, 1, 1, false, nullptr);
	IMCBody* body = SimpleBody(world);
	Add(body, Sphere(0.1f, 1), 30, 0, 0);
	world->DoSteps(1, true, true);
	EXPECT_EQ(PassContacts(world), 0);

	// Against a body's geometry the ray side carries no geometry object, so
	// the kind test lets the pair through.
	dGeomRaySet(ray, 30, 3, 0, 0, -1, 0);
	world->DoSteps(1, true, true);
	EXPECT_GT(PassContacts(world), 0);
	dGeomDestroy(ray);
}

TEST_F(WorldTest, WheelFrictionFollowsTheSlope)
{
	m_Ground.fill = false;
	struct SRow
	{
		float up;   // vertical component of the plane's normal
		float mu;
	};
	const SRow rows[] = {{0.5f, 0}, {0.8f, 0.8f}};
	for (const SRow& row : rows) {
		IMCWorld* world = MakeWorld(true, 0);
		m_pUniverse->ClearFlagBitsB(MCFLAGB_PHYSICSSTEP);
		const float side = std::sqrt(1 - row.up * row.up);
		world->CreatePlaneGeometry(side, row.up, 0, 0, false, nullptr);
		dSurfaceParameters surface = {};
		surface.mode = dContactMu2;
		surface.mu = surface.mu2 = 1;
		_SGeometryParameter d = Sphere(0.5f, 1);
		CMCRigidBody* rb = SimpleBody(world)->CreateRigidBody(
		    d, base::SVector3D(side * 0.45f, row.up * 0.45f, 0), &surface);
		RigidGeometryOf(rb)->GetDescription()->ownerWord = 1;
		world->DoSteps(1, true, true);
		dContact* contacts = nullptr;
		auto& cache = static_cast<CMCWorld*>(world)->GetContactCaches().Current();
		cache.GetContacts(&contacts);
		ASSERT_EQ(cache.GetCount(), 1) << row.up;
		EXPECT_NEAR(contacts[0].surface.mu, row.mu, 1e-6) << row.up;
		EXPECT_NEAR(contacts[0].surface.mu2, row.mu, 1e-6) << row.up;
		EXPECT_EQ(contacts[0].fdir1[0], 1);  // the body's first axis
		EXPECT_EQ(RigidGeometryOf(rb)->GetDescription()->pairContactCount, 1);
		m_pUniverse->DestroyWorld(world);
	}
}

TEST_F(WorldTest, DefaultSurfaceIsCopiedForPairsWithoutAnActingGeometry)
{
	m_Ground.fill = false;
	IMCWorld* world = MakeWorld(true, 0);
	m_pUniverse->ClearFlagBitsB(MCFLAGB_PHYSICSSTEP);
	Add(SimpleBody(world), Sphere(0.1f, 1), 40, 0, 0);
	// An ODE geometry on an ODE body, without a geometry object.
	const dBodyID loose = dBodyCreate(world->GetODEWorld());
	const dGeomID sphere = dCreateSphere(world->GetSpace(), 0.5);
	dGeomSetBody(sphere, loose);
	world->CreateBoxGeometry(1, 1, 1, false, nullptr);
	world->DoSteps(1, true, true);
	dContact* contacts = nullptr;
	auto& cache = static_cast<CMCWorld*>(world)->GetContactCaches().Current();
	cache.GetContacts(&contacts);
	ASSERT_GT(cache.GetCount(), 0);
	EXPECT_EQ(contacts[0].surface.mu, CMCWorld::kDefaultSurfaceMu);
	dSurfaceParameters* surface = nullptr;
	world->GetDefaultSurface(&surface);
	EXPECT_EQ(surface->mu, 0);
	dGeomDestroy(sphere);
	dBodyDestroy(loose);
}

TEST_F(WorldTest, ContactOnlyPassesReportWithoutJoints)
{
	m_Ground.fill = false;
	IMCWorld* world = MakeWorld(true, 0);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* a = Add(body, Sphere(0.5f, 1), 0, 0, 0);
	IMCBody* second = SimpleBody(world);
	CMCRigidBody* b = Add(second, Sphere(0.5f, 1), 0.8f, 0, 0);
	// Apart on a diagonal: boxes overlap, spheres do not.
	CMCRigidBody* c = Add(SimpleBody(world), Sphere(0.5f, 1), 10, 0, 0);
	Add(SimpleBody(world), Sphere(0.5f, 1), 10.75f, 0.75f, 0);
	world->UpdateBounds(0);
	m_Ground.fill = false;
	CCountingObserver observer;
	EXPECT_EQ(world->StepContactsOnly(-1, nullptr), 1);  // finds the sphere
	world->CollideOnly(&observer, false);
	// One of the two acts and counts them.
	EXPECT_GT(a->GetContactCount() + b->GetContactCount(), 0);
	EXPECT_EQ(c->GetContactCount(), 0);
	EXPECT_GT(observer.calls, 0);
	EXPECT_NE(observer.last, c);
	EXPECT_EQ(dBodyGetNumJoints(a->GetBody()), 0);
	SMCContactRecord* records = nullptr;
	static_cast<CMCWorld*>(world)->GetContactCaches().Current().GetRecords(&records);
	EXPECT_EQ(records[0].flags & MCCONTACT_JOINT, 0u);

	// A real step joins them.
	m_pUniverse->ClearFlagBitsB(MCFLAGB_PHYSICSSTEP);
	world->DoSteps(1, true, true);
	EXPECT_GT(dBodyGetNumJoints(a->GetBody()), 0);
}

TEST_F(WorldTest, CrossWorldContactsBindTheOwnBodyToAStillGhost)
{
	CFilteringProvider provider;
	provider.fill = false;
	IMCWorld* own = MakeWorld(false, 0);
	own->SetMeshProvider(&provider);
	m_pUniverse->ClearFlagBitsB(MCFLAGB_PHYSICSSTEP);
	IMCWorld* other = MakeWorld(false, 0);
	own->EnableGhosts(true);
	CMCRigidBody* mine = Add(SimpleBody(own), Sphere(0.5f, 1), 0, 0, 0);
	CMCRigidBody* theirs = Add(SimpleBody(other), Box(1, 1, 1, 1), 0.6f, 0, 0);
	RigidGeometryOf(theirs)->SetGhosted(true);
	other->RecountGeometryGhosts();
	other->UpdateBounds(0);
	own->DoSteps(1, true, true);
	ASSERT_GT(PassContacts(own), 0);
	ASSERT_GT(provider.filtered, 0);
	EXPECT_EQ(provider.seen.side[0].odeBody, mine->GetBody());
	EXPECT_EQ(provider.seen.side[1].odeBody, nullptr);
	EXPECT_EQ(provider.seen.side[1].ghost, 1u);
	EXPECT_EQ(provider.seen.side[1].rigidBody, theirs);
	EXPECT_GT(dBodyGetNumJoints(mine->GetBody()), 0);
	EXPECT_EQ(dBodyGetNumJoints(theirs->GetBody()), 0);
	EXPECT_GT(mine->GetContactCount(), 0);

	// A refusing filter leaves the contacts without joints.
	provider.refuseFilter = true;
	own->DoSteps(1, true, true);
	EXPECT_EQ(dBodyGetNumJoints(mine->GetBody()), 0);
}

TEST_F(WorldTest, CollideWithoutGeometrySumsTheMeshBuffers)
{
	IMCWorld* world = MakeWorld(true, 0);
	Add(SimpleBody(world), Sphere(0.2f, 1), 0, 5, 0);
	world->UpdateBounds(0);
	world->GetTrimeshBinding()->Refresh();
	CMCCollisionSphere* sphere = world->GetCollisionSource();
	ASSERT_NE(sphere, nullptr);
	// Buffer 0 holds the ground at 0, buffer 1 nothing, buffer 2 ground at 0.1.
	IMCMeshBufferList* list = sphere->GetMeshBufferList();
	list->GetBuffer(1, true);
	m_Ground.height = 0.1f;
	m_Ground.Fill(list->GetBuffer(2, true));
	list->Rebuild();
	IMCGeometry* probe = world->GetGeometryList()->CreateSphere(nullptr, 0.5f);
	probe->SetPosition(0.5f, 0.3f, 0.5f);
	EXPECT_EQ(world->Collide(nullptr, probe->GetGeom()), 2);
	// The array holds the last buffer's contact, the sphere's contacts with
	// its triangles merged into one.
	const dContactGeom& last = CMCWorld::CollideContacts()[0].geom;
	EXPECT_EQ(last.g1, list->GetBuffer(2, false)->GetTriMeshGeom());
	EXPECT_NEAR(last.normal[1], -1, 1e-5);
	EXPECT_EQ(world->Collide(probe->GetGeom(), nullptr), 0);
}

TEST_F(WorldTest, RaysMeetTheWorldAndItsMeshBuffers)
{
	IMCWorld* world = MakeWorld(true, 0);
	// Inside one ground triangle, away from its edges.
	CMCRigidBody* rb = Add(SimpleBody(world), Sphere(0.5f, 1), 1.3f, 2, 1.6f);
	world->UpdateBounds(0);
	world->GetTrimeshBinding()->Refresh();
	const float start[3] = {1.3f, 5, 1.6f};
	const float down[3] = {0, -1, 0};
	dContact hits[8];
	const int asked = m_Ground.asked;
	EXPECT_EQ(world->RayTestAll(start, down, 10, hits, 8, nullptr, nullptr, 0, true, false, false), 2);
	EXPECT_EQ(m_Ground.asked, asked + 1);  // the triangle hit passed the provider
	world->SortContacts(IMCWorld::SORT_BY_DISTANCE, hits, 2, start);
	EXPECT_NEAR(hits[0].geom.pos[1], 2.5, 1e-5);  // the sphere first
	EXPECT_NEAR(hits[1].geom.pos[1], 0, 1e-5);    // then the ground
	world->SortContacts(IMCWorld::SORT_BY_DEPTH, hits, 2, nullptr);
	EXPECT_LE(hits[0].geom.depth, hits[1].geom.depth);

	// Meshes only, and with the sphere left out.
	EXPECT_EQ(world->RayTestAll(start, down, 10, hits, 8, nullptr, nullptr, 0, true, false, true), 1);
	EXPECT_EQ(world->RayTestAll(start, down, 10, hits, 8, nullptr, &rb->Geometry(), 1, true, false, false), 1);
	EXPECT_EQ(world->RayTestAll(start, down, 10, hits, 8, nullptr, nullptr, 0, true, true, false), 0);
	// A bad direction is refused, and the probe ray waits below the world.
	const float none[3] = {0, 0, 0};
	EXPECT_EQ(world->RayTestAll(start, none, 10, hits, 8, nullptr, nullptr, 0, true, false, false), 0);
	dVector3 parked, dir;
	dGeomRayGet(*world->GetProbeRay(), parked, dir);
	EXPECT_EQ(parked[1], 0);
	EXPECT_EQ(parked[2], CMCWorld::kProbeParkHeight);
}

namespace {

class CRecordingSink : public IMCContactReportSink
{
public:
	void ReportContact(const char* name, const dContactGeom*) override
	{
		++reports;
		lastName = name;
	}

	int reports = 0;
	std::string lastName;
};

bool RefuseAll(size_t)
{
	return false;
}

}  // namespace

TEST_F(WorldTest, ThePassReportsFirstContactsAndSkipsPairsWithoutRoom)
{
	m_Ground.fill = false;
	IMCWorld* world = MakeWorld(true, 0);
	m_pUniverse->ClearFlagBitsB(MCFLAGB_PHYSICSSTEP);
	Add(SimpleBody(world), Sphere(0.5f, 1), 0, 0, 0);
	Add(SimpleBody(world), Sphere(0.5f, 1), 0.8f, 0, 0);
	CRecordingSink sink;
	m_pUniverse->SetContactReportSink(&sink);
	world->DoSteps(1, true, true);
	EXPECT_EQ(sink.reports, PassContacts(world));
	EXPECT_EQ(sink.lastName, "DefaultContact");
	world->DoSteps(1, true, true);  // the pass before had contacts: no report
	EXPECT_EQ(sink.reports, PassContacts(world));
	m_pUniverse->SetContactReportSink(nullptr);

	// A second pair needs room past every capacity so far, and there is no
	// memory: that pair is left out, nothing is written past the arrays.
	Add(SimpleBody(world), Sphere(0.5f, 1), 1.6f, 0, 0);
	auto& caches = static_cast<CMCWorld*>(world)->GetContactCaches();
	ASSERT_EQ(caches.Current().GetCapacity(), IMCWorld::kPairContacts);
	MCReportResetLimits();
	MCSetAllocHook(&RefuseAll);
	world->DoSteps(1, true, true);
	MCSetAllocHook(nullptr);
	EXPECT_EQ(caches.Current().GetCapacity(), IMCWorld::kPairContacts);
	EXPECT_EQ(PassContacts(world), 1);
	EXPECT_TRUE(m_Output.Saw("CMCContactCache::Reserve(...) no more memory available"));
}

TEST_F(WorldTest, RayTestHandsEveryCandidateToTheCallback)
{
	IMCWorld* world = MakeWorld(true, 0);
	Add(SimpleBody(world), Sphere(0.5f, 1), 1.3f, 2, 1.6f);
	world->CreateBoxGeometry(1, 1, 1, false, nullptr)->SetPosition(30, 0, 0);
	world->UpdateBounds(0);
	world->GetTrimeshBinding()->Refresh();
	int pairs = 0;
	auto count = [](void* data, dGeomID, dGeomID) { ++*static_cast<int*>(data); };
	const float start[3] = {1.3f, 5, 1.6f};
	const float down[3] = {0, -1, 0};
	SMCSphere before;
	world->GetSphere(before.centre, &before.radius);
	world->RayTest(start, down, 10, &pairs, count, false);
	EXPECT_EQ(pairs, 2);  // the sphere and the ground; the box is off the ray
	float centre[3], radius;
	world->GetSphere(centre, &radius);
	EXPECT_EQ(radius, before.radius);
	EXPECT_EQ(centre[1], before.centre[1]);
}

TEST_F(WorldTest, ContactsAndMeshesAreDrawnThroughTheRenderer)
{
	IMCWorld* world = MakeWorld(false);
	CRecordingRenderer renderer;
	dContactGeom contact = {};
	contact.normal[1] = 1;
	world->DrawContact(&contact, false, 0xFF00FFFFu);  // no renderer yet
	EXPECT_EQ(renderer.lines, 0);
	world->GetObject()->SetUserData(static_cast<IMCRenderer*>(&renderer));
	world->DrawContact(&contact, false, 0xFF00FFFFu);
	EXPECT_EQ(renderer.lines, 2);
	EXPECT_EQ(renderer.points, 1);
	world->DrawContact(&contact, true, 0xFF00FFFFu);
	EXPECT_EQ(renderer.lines, 3);
	EXPECT_EQ(renderer.lineColour, 0xFFFFFFFFu);
	world->GetObject()->SetUserData(nullptr);

	CMCCollisionSphere* sphere = m_pList->Require(0, 0, 0, 1);
	sphere->SetUserData(static_cast<IMCRenderer*>(&renderer));
	m_Ground.cells = 2;
	m_Ground.Fill(sphere->GetBuffer(0, true));
	sphere->Rebuild();
	IMCMeshBufferList* switches = m_pUniverse->GetMeshBufferList();
	renderer = CRecordingRenderer();
	renderer.normals = true;
	sphere->Render();
	EXPECT_EQ(renderer.triangles, 0);  // switches off
	switches->SetRenderFlags(MCMESH_RENDER_TRIANGLES | MCMESH_RENDER_AABB);
	sphere->Render();
	switches->ClearRenderFlags(~0u);
	EXPECT_EQ(renderer.triangles, 8);
	EXPECT_EQ(renderer.lines, 8 + 12);  // a normal per triangle, the box's edges
}
