// Geometry objects and lists, the geometry utility and the ghosts of
// geometries in other worlds.
#include "OdeExtension/CGeometryClone.h"
#include "OdeExtension/CMCGeometryList.h"
#include "OdeExtension/CMCGeometryMapper.h"
#include "OdeExtension/MCOde.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Records every call instead of drawing, so tests can count and compare what the host would be
// asked to draw. DrawGeometry keeps the description and wrapper pairs, and DrawGeom keeps raw ODE
// geoms with their colours.
class CRecordingDrawer : public IMCGeometryDrawer
{
public:
	void DrawGeometry(const _SGeometryParameter* description, IMCGeometry* geometry) override
	{
		described.push_back({description, geometry});
	}
	void DrawGeom(dGeomID geom, uint32_t colour, uintptr_t a, uintptr_t b) override
	{
		drawn.push_back(geom);
		colours.push_back(colour);
		// Summing both words into one field shows whether any call passed a non-zero word; the
		// ghost test expects the total to stay 0.
		words += a + b;
	}

	std::vector<std::pair<const _SGeometryParameter*, IMCGeometry*>> described;
	std::vector<dGeomID> drawn;
	std::vector<uint32_t> colours;
	uintptr_t words = 0;
};

// Each test gets an empty CMCGeometryList on top of the UniverseTest universe. Stdout is captured
// from SetUp until TearDown, so the objects' class messages do not reach the test log.
class GeometryTest : public UniverseTest
{
protected:
	void SetUp() override
	{
		UniverseTest::SetUp();
		testing::internal::CaptureStdout();  // the objects' class messages
	}
	void TearDown() override
	{
		// The list's geometries are deleted before the base TearDown runs. The host word is
		// cleared because several tests install a drawer that lives on their own stack.
		m_List.DeleteAll();
		m_pUniverse->SetHostWord(nullptr);
		UniverseTest::TearDown();
		// GetCapturedStdout ends the capture started in SetUp, so every test ends it exactly once.
		m_Messages = testing::internal::GetCapturedStdout();
	}

	CMCGeometryList m_List;
	std::string m_Messages;
};

// Linear search of MCGeometryRegistry. It shows which create calls register their ODE geom and
// that Remove takes it out again.
bool Registered(dGeomID geom)
{
	const std::vector<dGeomID>& all = MCGeometryRegistry();
	return std::find(all.begin(), all.end(), geom) != all.end();
}

}  // namespace

TEST_F(GeometryTest, CreatingOperationsFillTheRecord)
{
	// The create counter is global across tests, so the final check compares against this starting
	// value rather than an absolute count.
	const int32_t created = CMCGeometryMapper::g_CreateCount;
	const float start[3] = {0, 1, 0}, down[3] = {0, -1, 0};
	struct SRow
	{
		IMCGeometry* g;
		int kind;
		int odeClass;  // -1: no ODE geometry
		float radius;
		float size[3];
		float largest, smallest;
	};
	// The expected radius is half the box diagonal: 2×2×2 gives sqrt(12)/2 = 1.732, and 1×2×3
	// gives sqrt(1+4+9)/2 = 0.5·sqrt(14) ≈ 1.871. A sphere of radius 0.5 has size 1 on each axis.
	// Planes, transforms, rays and the empty geometry have no extent, so all their sizes are 0.
	const SRow rows[] = {
	    {m_List.Create(), MCGEOM_EMPTY, -1, 0, {0, 0, 0}, 0, 0},
	    {m_List.CreateBox(nullptr, 2, 2, 2), MCGEOM_BOX, dBoxClass, 1.7320508f, {2, 2, 2}, 2, 2},
	    {m_List.CreateBox(nullptr, 1, 2, 3), MCGEOM_BOX, dBoxClass, 0.5f * std::sqrt(14.0f), {1, 2, 3}, 3, 1},
	    {m_List.CreateSphere(nullptr, 0.5f), MCGEOM_SPHERE, dSphereClass, 0.5f, {1, 1, 1}, 1, 1},
	    {m_List.CreatePlane(nullptr, 0, 1, 0, 2), MCGEOM_PLANE, dPlaneClass, 0, {0, 0, 0}, 0, 0},
	    {m_List.CreateTransform(nullptr), MCGEOM_TRANSFORM, dGeomTransformClass, 0, {0, 0, 0}, 0, 0},
	    {m_List.CreateRay(nullptr, start, down, 5), MCGEOM_RAY, dRayClass, 0, {0, 0, 0}, 0, 0},
	};
	ASSERT_EQ(m_List.Count(), 7);
	// Indexing by list position relies on the list keeping creation order, so Get(i) must match
	// rows[i].
	for (int i = 0; i < m_List.Count(); ++i) {
		const SRow& row = rows[i];
		ASSERT_NE(row.g, nullptr) << i;
		EXPECT_EQ(m_List.Get(i), row.g) << i;
		const _SGeometryParameter* d = row.g->GetDescription();
		EXPECT_EQ(row.g->GetKind(), row.kind) << i;
		EXPECT_EQ(d->kind, row.kind) << i;
		// Every kind starts with collision mask 1 and active.
		EXPECT_EQ(d->collisionMask, 1u) << i;
		EXPECT_TRUE(row.g->IsActive()) << i;
		EXPECT_FLOAT_EQ(d->radius, row.radius) << i;
		for (int k = 0; k < 3; ++k)
			EXPECT_FLOAT_EQ(d->size[k], row.size[k]) << i << " " << k;
		EXPECT_FLOAT_EQ(d->largestSize, row.largest) << i;
		EXPECT_FLOAT_EQ(d->smallestSize, row.smallest) << i;
		EXPECT_FLOAT_EQ(d->halfLargestSize, row.largest / 2) << i;
		EXPECT_FLOAT_EQ(d->halfSmallestSize, row.smallest / 2) << i;
		// The empty geometry has no ODE geom, so only its description can be checked.
		if (row.odeClass < 0) {
			EXPECT_EQ(row.g->GetGeom(), nullptr) << i;
			continue;
		}
		ASSERT_NE(row.g->GetGeom(), nullptr) << i;
		EXPECT_EQ(dGeomGetClass(row.g->GetGeom()), row.odeClass) << i;
		// The ODE geom's user data is the wrapper itself, so a dGeomID leads back to its
		// IMCGeometry.
		EXPECT_EQ(dGeomGetData(row.g->GetGeom()), row.g) << i;
		// Rays are kept out of the registry and sit in their holder.
		EXPECT_EQ(Registered(row.g->GetGeom()), row.odeClass != dRayClass) << i;
		EXPECT_EQ(d->rayHolder != nullptr, row.odeClass == dRayClass) << i;
	}
	// The empty geometry counts as a creation too, so seven rows mean seven creations.
	EXPECT_EQ(CMCGeometryMapper::g_CreateCount, created + 7);
	EXPECT_EQ(MCGeomTransformGetInfo(rows[5].g->GetGeom()), 1);
	EXPECT_FLOAT_EQ(static_cast<float>(dGeomRayGetLength(rows[6].g->GetGeom())), 5);
	// An index outside 0 to Count-1, on either side, returns null instead of failing.
	EXPECT_EQ(m_List.Get(7), nullptr);
	EXPECT_EQ(m_List.Get(-1), nullptr);
	EXPECT_EQ(m_List.CreateUnsupported(0), nullptr);

	// What ODE would stop the process on is refused and reported.
	const float zero[3] = {0, 0, 0};
	EXPECT_EQ(m_List.CreateBox(nullptr, -1, 1, 1), nullptr);
	EXPECT_EQ(m_List.CreateSphere(nullptr, -0.5f), nullptr);
	EXPECT_EQ(m_List.CreateSphere(nullptr, NAN), nullptr);
	EXPECT_EQ(m_List.CreateRay(nullptr, start, zero, 1), nullptr);
	// The sphere geom of rows[3], cast to dSpaceID, is not a space, so the create must refuse it
	// rather than hand it to ODE. None of these refusals adds to the list.
	EXPECT_EQ(m_List.CreateSphere(reinterpret_cast<dSpaceID>(rows[3].g->GetGeom()), 1), nullptr);
	EXPECT_EQ(m_List.Count(), 7);
	// The refusal message names the method and the arguments it was given.
	EXPECT_TRUE(m_Output.Saw("CMCGeometryList::CreateBox(-1, 1, 1)"));

	const dGeomID box = rows[1].g->GetGeom();
	const int destroyed = CMCGeometryMapper::g_DestroyCount;
	// Remove by dGeomID destroys the wrapper, unregisters the geom and counts one destruction. A
	// second Remove of the same id returns false and changes nothing.
	EXPECT_TRUE(m_List.Remove(box));
	EXPECT_FALSE(Registered(box));
	EXPECT_EQ(CMCGeometryMapper::g_DestroyCount, destroyed + 1);
	EXPECT_EQ(m_List.Count(), 6);
	EXPECT_EQ(m_List.Get(1), rows[2].g);  // the others keep their order
	EXPECT_FALSE(m_List.Remove(box));
	EXPECT_EQ(m_List.Count(), 6);
}

TEST_F(GeometryTest, ListsGiveNewGeometriesTheirWorldsSurfaceAndOwnOneSpace)
{
	IMCWorld* world = m_pUniverse->CreateWorld();
	dSurfaceParameters* surface = nullptr;
	// The pointer filled in here refers to the world's own default surface, so these writes change
	// what new geometries of that world copy.
	world->GetDefaultSurface(&surface);
	surface->mode = dContactBounce;
	surface->mu = 0.25;
	surface->slip2 = 0.75;
	// SetWorld must come before the create, because the sphere copies the world's surface when it
	// is made.
	m_List.SetWorld(world);
	IMCGeometry* g = m_List.CreateSphere(nullptr, 1);
	dSurfaceParameters* copied = nullptr;
	// MCIID_SURFACE yields the surface interface. MCIID_GEOMETRY yields g itself, and MCIID_WORLD
	// yields null for a geometry.
	static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE))->GetSurface(&copied);
	EXPECT_EQ(copied->mode, dContactBounce);
	EXPECT_EQ(copied->mu, 0.25);
	EXPECT_EQ(copied->slip2, 0.75);
	EXPECT_EQ(g->QueryInterface(MCIID_GEOMETRY), g);
	EXPECT_EQ(g->QueryInterface(MCIID_WORLD), nullptr);
	m_List.SetWorld(nullptr);

	// Adding null with false is ignored. With true, a null slot is reserved that Count includes
	// and Get returns as null.
	m_List.Add(nullptr, false);
	EXPECT_EQ(m_List.Count(), 1);
	m_List.Add(nullptr, true);  // an empty place
	EXPECT_EQ(m_List.Count(), 2);
	EXPECT_EQ(m_List.Get(1), nullptr);

	// A second CreateSpace replaces the first, so GetSpace still yields a single hash space.
	m_List.CreateSpace(IMCGeometryList::kHashSpace);
	m_List.CreateSpace(IMCGeometryList::kHashSpace);
	ASSERT_NE(m_List.GetSpace(), nullptr);
	EXPECT_EQ(dGeomGetClass(reinterpret_cast<dGeomID>(*m_List.GetSpace())), dHashSpaceClass);
	// A sphere in the list's space survives the space.
	IMCGeometry* inside = m_List.CreateSphere(*m_List.GetSpace(), 1);
	// A kind that is neither hash nor simple drops the current space and leaves GetSpace null. The
	// sphere is taken out of the space rather than destroyed.
	m_List.CreateSpace(5);
	EXPECT_EQ(m_List.GetSpace(), nullptr);
	EXPECT_EQ(dGeomGetSpace(inside->GetGeom()), nullptr);
	m_List.CreateSpace(IMCGeometryList::kSimpleSpace);
	EXPECT_EQ(dGeomGetClass(reinterpret_cast<dGeomID>(*m_List.GetSpace())), dSimpleSpaceClass);
	m_List.DestroySpace();
	EXPECT_EQ(m_List.GetSpace(), nullptr);
}

// The ring holds kContactRing slots. When it wraps, one contact is dropped and writing resumes at
// slot 1, so slot 0 keeps the very first contact.
TEST_F(GeometryTest, ContactRingDropsTheSeventeenthAndRestartsAtOne)
{
	IMCGeometry* g = m_List.CreateSphere(nullptr, 1);
	dContactGeom contact = {};
	contact.g1 = g->GetGeom();
	contact.g2 = g->GetGeom();
	// Recording is off by default, so this contact is ignored and the zero-filled slots stay
	// empty.
	g->RecordContact(nullptr, &contact);
	EXPECT_EQ(g->GetContact(0)->contact.g1, nullptr);  // not recording

	g->SetContactRecording(true);
	_STriangleInfo info = {};
	// Contacts numbered 0 to kContactRing+1 go in, with depth and sgpId equal to their number.
	// Slots 0–15 take 0–15, number 16 is dropped at the wrap, and number 17 lands in slot 1.
	for (int i = 0; i < IMCGeometry::kContactRing + 2; ++i) {
		contact.depth = i;
		info.sgpId = static_cast<uint32_t>(i);
		g->RecordContact(&info, &contact);
	}
	EXPECT_EQ(g->GetContact(0)->contact.depth, 0);
	EXPECT_EQ(g->GetContact(15)->contact.depth, 15);
	EXPECT_EQ(g->GetContact(15)->info.sgpId, 15u);
	EXPECT_EQ(g->GetContact(1)->contact.depth, 17);  // the 17th was dropped
	EXPECT_EQ(g->GetContact(1)->info.sgpId, 17u);
	EXPECT_EQ(g->GetContact(IMCGeometry::kContactRing), nullptr);
	EXPECT_EQ(g->GetContact(-1), nullptr);

	// ClearContacts zeroes every slot and also resets the write position, so the next record lands
	// in slot 0. That record still carries depth 17 from the loop.
	g->ClearContacts();
	for (int i = 0; i < IMCGeometry::kContactRing; ++i) {
		EXPECT_EQ(g->GetContact(i)->contact.g1, nullptr) << i;
		EXPECT_EQ(g->GetContact(i)->contact.g2, nullptr) << i;
	}
	g->RecordContact(&info, &contact);
	EXPECT_EQ(g->GetContact(0)->contact.depth, 17);
}

TEST_F(GeometryTest, PoseRadiusAndTransforms)
{
	IMCGeometry* box = m_List.CreateBox(nullptr, 1, 1, 1);
	// SetRadius only changes spheres. The 1×1×1 box keeps its half diagonal sqrt(3)/2, and a
	// negative radius leaves the sphere at 2.
	box->SetRadius(5);
	EXPECT_FLOAT_EQ(box->GetRadius(), std::sqrt(3.0f) / 2);  // only spheres change
	IMCGeometry* sphere = m_List.CreateSphere(nullptr, 1);
	sphere->SetRadius(2);
	EXPECT_FLOAT_EQ(sphere->GetRadius(), 2);
	EXPECT_EQ(dGeomSphereGetRadius(sphere->GetGeom()), 2);
	sphere->SetRadius(-1);
	EXPECT_EQ(dGeomSphereGetRadius(sphere->GetGeom()), 2);

	// A rotation of 90 degrees about z, read column by column, and a position.
	const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
	// Flag 0 reads m column by column, with the position in m[12..14]. GetRotation returns ODE's
	// 3×4 row layout, so rot[4] is row 1, column 0, which is m[1] = 1.
	box->SetTransform(m, 0);
	const float* pos = box->GetPosition();
	EXPECT_FLOAT_EQ(pos[0], 4);
	EXPECT_FLOAT_EQ(pos[2], 6);
	const float* rot = box->GetRotation();
	EXPECT_FLOAT_EQ(rot[0], 0);   // rows (m0, m4, m8) ...
	EXPECT_FLOAT_EQ(rot[1], -1);
	EXPECT_FLOAT_EQ(rot[4], 1);
	// CopyPose takes both position and rotation from the box.
	sphere->CopyPose(box);
	EXPECT_FLOAT_EQ(sphere->GetPosition()[1], 5);
	EXPECT_FLOAT_EQ(sphere->GetRotation()[1], -1);
	// Planes and empty geometries have no pose, so GetPosition returns null.
	EXPECT_EQ(m_List.CreatePlane(nullptr, 0, 1, 0, 0)->GetPosition(), nullptr);
	EXPECT_EQ(m_List.Create()->GetPosition(), nullptr);

	// A sphere put into a transform at (1, 2, 3) turned 90 degrees about z.
	IMCGeometry* transform = m_List.CreateTransform(nullptr);
	IMCGeometry* inner = m_List.CreateSphere(nullptr, 0.25f);
	inner->SetPosition(1, 0, 0);
	// Attaching records the transform as the inner sphere's outerTransform. The transform takes
	// the inner's radius 0.25 and size 0.5.
	transform->AttachGeometry(inner->GetGeom());
	EXPECT_EQ(inner->GetDescription()->outerTransform, transform->GetGeom());
	EXPECT_FLOAT_EQ(transform->GetRadius(), 0.25f);
	EXPECT_FLOAT_EQ(transform->GetDescription()->size[0], 0.5f);
	transform->SetTransform(m, 0);
	transform->SetPosition(1, 2, 3);

	float column[16], row[16];
	// For a transform geometry the matrix is the inner sphere in world space: offset (1,0,0),
	// rotated and moved by the transform. Flag 0 writes column-major with the position in
	// column[12..14]; flag 1 writes row-major with the position in row[3], row[7] and row[11].
	m_pUniverse->GetGeomMatrix(transform->GetGeom(), column, 0);
	transform->GetTransform(row, 1);
	EXPECT_FLOAT_EQ(column[12], 1);  // (1, 0, 0) turned to (0, 1, 0), then moved
	EXPECT_FLOAT_EQ(column[13], 3);
	EXPECT_FLOAT_EQ(column[14], 3);
	EXPECT_FLOAT_EQ(column[15], 1);
	EXPECT_FLOAT_EQ(row[3], 1);
	EXPECT_FLOAT_EQ(row[7], 3);
	EXPECT_FLOAT_EQ(row[11], 3);
	EXPECT_FLOAT_EQ(row[12], 0);
	// The 3×3 rotation parts of the two layouts must be transposes of each other.
	for (int r = 0; r < 3; ++r)
		for (int c = 0; c < 3; ++c)
			EXPECT_FLOAT_EQ(column[c * 4 + r], row[r * 4 + c]) << r << c;
	EXPECT_FLOAT_EQ(row[1], -1);  // the inner sphere has no turn of its own

	// A plane has no pose: the matrix is left as it was.
	float untouched[16];
	// Filling with 7 makes any write by GetGeomMatrix visible.
	std::fill(untouched, untouched + 16, 7.0f);
	m_pUniverse->GetGeomMatrix(m_List.CreatePlane(nullptr, 0, 1, 0, 0)->GetGeom(), untouched, 0);
	EXPECT_EQ(untouched[0], 7.0f);
}

TEST_F(GeometryTest, ClassifyPointOnBoxAndTies)
{
	CMCGeometryUtility* utility = m_pUniverse->GetGeometryUtility();
	// Identity in ODE's 3×4 row layout, with a padding zero after each row.
	const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
	const float size[3] = {2, 2, 2};
	struct SRow
	{
		float p[3];
		int face;
	};
	// Axis faces come first. When the largest coordinate is shared between axes, the result is a z
	// face chosen by the sign of z, with 0 counting as positive, so even the centre gives +Z. With
	// identity the local point equals p.
	const SRow rows[] = {
	    {{1, 0, 0}, MCFACE_POS_X},   {{-1, 0, 0}, MCFACE_NEG_X}, {{0, 1, 0}, MCFACE_POS_Y},
	    {{0, -1, 0}, MCFACE_NEG_Y},  {{0, 0, 1}, MCFACE_POS_Z},  {{0, 0, -1}, MCFACE_NEG_Z},
	    {{1, 1, 0.5f}, MCFACE_POS_Z},  // ax = ay > az: decided by z
	    {{1, -1, -0.5f}, MCFACE_NEG_Z}, {{1, 0, 1}, MCFACE_POS_Z}, {{0, 0, 0}, MCFACE_POS_Z},
	};
	for (const SRow& row : rows) {
		float local[3] = {};
		EXPECT_EQ(utility->ClassifyPointOnBox(identity, row.p, size, local), row.face)
		    << row.p[0] << " " << row.p[1] << " " << row.p[2];
		EXPECT_FLOAT_EQ(local[1], row.p[1]);
	}
	const float p[3] = {1, 0, 0};
	// Without a size no face can be measured, and 0 is returned.
	EXPECT_EQ(utility->ClassifyPointOnBox(identity, p, nullptr, nullptr), 0);
	const float flat[3] = {4, 1, 1};  // x counts relative to the size
	const float q[3] = {1, 0.5f, 0};
	// Scaled by the size on each axis, x's 1 against 4 ranks below y's 0.5 against 1, so the +Y
	// face wins.
	EXPECT_EQ(utility->ClassifyPointOnBox(identity, q, flat, nullptr), MCFACE_POS_Y);

	// Through a geometry's pose: a box at (5, 0, 0) turned 90 degrees about z.
	IMCGeometry* box = m_List.CreateBox(nullptr, 2, 2, 2);
	const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
	// The box's first column (0,1,0) is its local x axis in world space. The point (5,1,0) is
	// offset (0,1,0) from the centre, which is local (1,0,0), so +X with local[0] = 1. The contact
	// at (5,-1,0) gives −X the same way.
	box->SetTransform(m, 0);
	const float above[3] = {5, 1, 0};
	float local[3];
	EXPECT_EQ(utility->ClassifyPointOnGeom(box->GetGeom(), above, size, local), MCFACE_POS_X);
	EXPECT_FLOAT_EQ(local[0], 1);
	dContact contact = {};
	contact.geom.pos[0] = 5;
	contact.geom.pos[1] = -1;
	EXPECT_EQ(utility->ClassifyContactOnGeom(box->GetGeom(), &contact, size, nullptr), MCFACE_NEG_X);
	EXPECT_EQ(utility->ClassifyPoint(box->GetGeom(), above, size, nullptr), MCFACE_POS_X);
}

TEST_F(GeometryTest, StepTowards)
{
	CMCGeometryUtility* utility = m_pUniverse->GetGeometryUtility();
	struct SRow
	{
		float to[3];
		float maxStep;
		const float* dir;
		int result;
		float out[3];
	};
	const float up[3] = {0, 1, 0};
	// The first row steps to the point it is already at, returning 0 with out zeroed. Row two is
	// within the tolerance, returns 0 and copies to into out. Row three is 5 away with a step of
	// 1, so out = (3,4,0)/5 = (0.6,0.8,0). Row four steps 2 along the given direction instead of
	// toward the target.
	const SRow rows[] = {
	    {{0, 0, 0}, 1, nullptr, 0, {0, 0, 0}},
	    {{1.005f, 0, 0}, 1, nullptr, 0, {1.005f, 0, 0}},  // 1.010025 is within 1 + 0.02
	    {{3, 4, 0}, 1, nullptr, 1, {0.6f, 0.8f, 0}},
	    {{3, 4, 0}, 2, up, 1, {0, 2, 0}},
	};
	const float from[3] = {0, 0, 0};
	for (const SRow& row : rows) {
		// out starts at 9 so that rows returning 0 must still write it.
		float out[3] = {9, 9, 9};
		SMCStepInfo info = {};
		EXPECT_EQ(utility->StepTowards(out, from, row.to, row.maxStep, row.dir, &info), row.result) << row.to[0];
		for (int i = 0; i < 3; ++i)
			EXPECT_NEAR(out[i], row.out[i], 1e-6) << row.to[0] << " " << i;
		// info keeps the pointers passed in, and distance is always |to − from|, 5 for (3,4,0),
		// even when a direction is given.
		EXPECT_EQ(info.out, out);
		EXPECT_EQ(info.to, row.to);
		EXPECT_FLOAT_EQ(info.maxStep, row.maxStep);
		EXPECT_NEAR(info.distance, std::sqrt(row.to[0] * row.to[0] + row.to[1] * row.to[1]), 1e-6);
	}
}

TEST_F(GeometryTest, RenderGoesToTheHostsDrawer)
{
	CRecordingDrawer drawer;
	IMCGeometry* g = m_List.CreateSphere(nullptr, 1);
	m_List.Create();  // no ODE geometry: not drawn
	// With no drawer set as host word, RenderAll does nothing. With one, only active geometries
	// that have an ODE geom are described.
	m_List.RenderAll();  // no drawer: nothing
	m_pUniverse->SetHostWord(static_cast<IMCGeometryDrawer*>(&drawer));
	m_List.RenderAll();
	ASSERT_EQ(drawer.described.size(), 1u);
	EXPECT_EQ(drawer.described[0].first, g->GetDescription());
	EXPECT_EQ(drawer.described[0].second, g);
	g->SetActive(false);
	m_List.RenderAll();
	EXPECT_EQ(drawer.described.size(), 1u);
}

namespace {

// Two worlds that take ghosts, and a source world.
class GhostTest : public GeometryTest
{
protected:
	// Both worlds get a simple space for ghost geoms to land in, but only the target accepts
	// ghosts.
	void SetUp() override
	{
		GeometryTest::SetUp();
		m_pSource = m_pUniverse->CreateWorld();
		m_pTarget = m_pUniverse->CreateWorld();
		m_pSource->GetGeometryList()->CreateSpace(IMCGeometryList::kSimpleSpace);
		m_pTarget->GetGeometryList()->CreateSpace(IMCGeometryList::kSimpleSpace);
		m_pTarget->EnableGhosts(true);
		m_pSourceList = m_pSource->GetGeometryList();
	}
	void TearDown() override
	{
		// Tests flip the global suppression switch, and it is set back to true so the next test
		// starts suppressed, as SuppressedDistributionOnlyCounts asserts.
		MCGhostSuppression() = true;
		GeometryTest::TearDown();
	}

	IMCWorld* m_pSource = nullptr;
	IMCWorld* m_pTarget = nullptr;
	IMCGeometryList* m_pSourceList = nullptr;
};

}  // namespace

TEST_F(GhostTest, SuppressedDistributionOnlyCounts)
{
	IMCGeometry* box = m_pSourceList->CreateBox(m_pSource->GetSpace(), 1, 2, 3);
	IMCGeometry* sphere = m_pSourceList->CreateSphere(m_pSource->GetSpace(), 1);
	m_pSourceList->CreateSphere(m_pSource->GetSpace(), 1);
	box->SetGhosted(true);
	sphere->SetGhosted(true);
	ASSERT_TRUE(MCGhostSuppression());
	// Suppressed distribution counts the ghosted geometries, 2 of 3, and logs them, but creates no
	// ghost.
	m_pSourceList->DistributeGhosts(m_pUniverse);
	EXPECT_EQ(m_pSourceList->GetGhostCount(), 2);
	EXPECT_EQ(static_cast<CMCGeometryMapper*>(box)->GhostCount(), 0);
	EXPECT_EQ(dSpaceGetNumGeoms(m_pTarget->GetSpace()), 0);
	EXPECT_TRUE(m_Output.Saw("  distribute ghosts for IMCGeometryList "));

	// Without the switch each world that takes the kind gets one ghost.
	MCGhostSuppression() = false;
	// Distributing twice still leaves one ghost per geometry per accepting world.
	m_pSourceList->DistributeGhosts(m_pUniverse);
	m_pSourceList->DistributeGhosts(m_pUniverse);
	EXPECT_EQ(static_cast<CMCGeometryMapper*>(box)->GhostCount(), 1);
	EXPECT_EQ(static_cast<CMCGeometryMapper*>(sphere)->GhostCount(), 1);
	EXPECT_EQ(dSpaceGetNumGeoms(m_pTarget->GetSpace()), 2);
	EXPECT_TRUE(m_Output.Saw(std::string("    Distribute Ghost to world '") + m_pTarget->GetName() + "' "));
	EXPECT_TRUE(m_Output.Saw("    CMCGeometryMapper::DistributeGost() id('"));

	// Recounting from the world reproduces the same count of 2.
	m_pSource->RecountGeometryGhosts();
	EXPECT_EQ(m_pSourceList->GetGhostCount(), 2);
}

TEST_F(GhostTest, GhostsCopyTheirSourceAndGoWithIt)
{
	IMCGeometry* box = m_pSourceList->CreateBox(m_pSource->GetSpace(), 1, 2, 3);
	auto* source = static_cast<CMCGeometryMapper*>(box);
	IMCBody* body = reinterpret_cast<IMCBody*>(&m_Output);
	box->SetBody(body);
	box->SetGhosted(true);
	// The repeated call adds no ghost, since a world keeps at most one ghost of a source.
	box->DistributeGhost(m_pTarget);
	box->DistributeGhost(m_pTarget);  // one per world
	ASSERT_EQ(source->GhostCount(), 1);
	IMCGeometry* ghost = source->Ghost(0)->Ghost();
	EXPECT_TRUE(ghost->IsGhost());
	EXPECT_FALSE(box->IsGhost());
	EXPECT_EQ(ghost->GetSource(), box);
	EXPECT_EQ(ghost->GetBody(), body);
	EXPECT_EQ(source->Ghost(0)->World(), m_pTarget);
	EXPECT_EQ(source->Ghost(0)->Universe(), m_pUniverse);
	// The ghost's geom sits in the target's space and has the source's box lengths.
	EXPECT_EQ(dGeomGetSpace(ghost->GetGeom()), m_pTarget->GetSpace());
	dVector3 lengths;
	dGeomBoxGetLengths(ghost->GetGeom(), lengths);
	EXPECT_EQ(lengths[2], 3);
	// A ghost answers with its source's record, through a chain of ghosts too.
	EXPECT_EQ(ghost->GetDescription(), box->GetDescription());
	IMCGeometry* second = ghost->CreateGhostObject();
	EXPECT_EQ(second->GetDescription(), box->GetDescription());
	second->Delete();

	// A world without the kind's bit gets none.
	IMCWorld* other = m_pUniverse->CreateWorld();
	box->DistributeGhost(other);
	EXPECT_EQ(source->GhostCount(), 1);

	// Ghosts follow their source when it is synchronised.
	box->SetPosition(7, 8, 9);
	// After SyncGhosts the ghost shows the source's new position.
	source->SyncGhosts();
	EXPECT_FLOAT_EQ(ghost->GetPosition()[1], 8);

	CRecordingDrawer drawer;
	m_pUniverse->SetHostWord(static_cast<IMCGeometryDrawer*>(&drawer));
	// RenderGhosts passes each ghost's raw geom to DrawGeom with this colour and both words 0.
	m_pSourceList->RenderGhosts();
	ASSERT_EQ(drawer.drawn.size(), 1u);
	EXPECT_EQ(drawer.drawn[0], ghost->GetGeom());
	EXPECT_EQ(drawer.colours[0], 0xff00ff00u);
	EXPECT_EQ(drawer.words, 0u);

	// A new ODE geometry for the source deletes its ghosts.
	box->SetGeom(dCreateBox(m_pSource->GetSpace(), 1, 1, 1), true);
	EXPECT_EQ(source->GhostCount(), 0);
	EXPECT_EQ(dSpaceGetNumGeoms(m_pTarget->GetSpace()), 0);
}

TEST_F(GhostTest, PlaneGhostHasNoGeometryAndWorldsTakeTheirGhostsAlong)
{
	IMCGeometry* plane = m_pSourceList->CreatePlane(m_pSource->GetSpace(), 0, 1, 0, 0);
	IMCGeometry* sphere = m_pSourceList->CreateSphere(m_pSource->GetSpace(), 1);
	IMCWorld* planes = m_pUniverse->CreateWorld();
	// Setting only the plane bit makes this world accept planes, which the ghost kinds of
	// m_pTarget exclude.
	planes->SetFlagBits(MCGEOM_PLANE);
	plane->DistributeGhost(planes);
	auto* source = static_cast<CMCGeometryMapper*>(plane);
	ASSERT_EQ(source->GhostCount(), 1);
	EXPECT_EQ(source->Ghost(0)->Ghost()->GetGeom(), nullptr);
	EXPECT_EQ(source->Ghost(0)->Ghost()->GetKind(), MCGEOM_PLANE);

	CRecordingDrawer drawer;
	m_pUniverse->SetHostWord(static_cast<IMCGeometryDrawer*>(&drawer));
	// The plane ghost is still drawn, with a null geom.
	m_pSourceList->RenderGhosts();
	ASSERT_EQ(drawer.drawn.size(), 1u);
	EXPECT_EQ(drawer.drawn[0], nullptr);

	// Clearing a world removes the ghosts other worlds keep in it.
	sphere->DistributeGhost(m_pTarget);
	EXPECT_EQ(static_cast<CMCGeometryMapper*>(sphere)->GhostCount(), 1);
	// Destroying the target removes the sphere's ghost there, but the plane's ghost in another
	// world remains until RemoveGhostsInWorld.
	m_pUniverse->DestroyWorld(m_pTarget);
	EXPECT_EQ(static_cast<CMCGeometryMapper*>(sphere)->GhostCount(), 0);
	EXPECT_EQ(source->GhostCount(), 1);
	m_pSourceList->RemoveGhostsInWorld(planes);
	EXPECT_EQ(source->GhostCount(), 0);

	// A world's clearing deletes its geometries, last first.
	EXPECT_EQ(m_pSource->GetGeometryCount(), 2);
	// The plane is at index 0 and the sphere at 1; index 2 is out of range.
	EXPECT_EQ(m_pSource->GetGeometry(1), sphere);
	EXPECT_EQ(m_pSource->GetGeometry(2), nullptr);
	m_pSource->Clear();
	EXPECT_EQ(m_pSource->GetGeometryCount(), 0);
}

TEST_F(GhostTest, WorldsTakeGhostKinds)
{
	IMCGeometry* box = m_pSourceList->CreateBox(nullptr, 1, 1, 1);
	IMCGeometry* sphere = m_pSourceList->CreateSphere(nullptr, 1);
	IMCGeometry* transform = m_pSourceList->CreateTransform(nullptr);
	IMCGeometry* inner = m_pSourceList->CreateSphere(nullptr, 1);
	transform->AttachGeometry(inner->GetGeom());
	IMCGeometry* plane = m_pSourceList->CreatePlane(nullptr, 0, 1, 0, 0);
	// EnableGhosts sets the box and sphere kinds but not planes. A transform is judged by its
	// inner geometry, so clearing the sphere bit rejects the transform while the box is still
	// accepted.
	EXPECT_TRUE(m_pTarget->HasFlagBits(IMCWorld::kGhostKinds));
	EXPECT_TRUE(m_pTarget->AcceptsGeometry(box->GetGeom()));
	EXPECT_TRUE(m_pTarget->AcceptsGeometry(sphere->GetGeom()));
	EXPECT_TRUE(m_pTarget->AcceptsGeometry(transform->GetGeom()));
	EXPECT_FALSE(m_pTarget->AcceptsGeometry(plane->GetGeom()));
	m_pTarget->ClearFlagBits(MCGEOM_SPHERE);
	EXPECT_FALSE(m_pTarget->AcceptsGeometry(transform->GetGeom()));
	EXPECT_TRUE(m_pTarget->AcceptsGeometry(box->GetGeom()));
	// Disabling ghosts clears the kind bits, and a null geom is never accepted.
	m_pTarget->EnableGhosts(false);
	EXPECT_FALSE(m_pTarget->HasFlagBits(MCGEOM_BOX));
	EXPECT_FALSE(m_pTarget->AcceptsGeometry(nullptr));
}
