// The trimesh extension on small real meshes: the contact callback and the
// sphere-merging switch for spheres (also inside transforms) and rays, in both
// argument orders, and trimeshes without data.
#include "OdeExtension/MCOde.h"
#include "OdeExtension/tests/MCTestUtil.h"
#include "OdeExtension/trimesh/MCTriMesh.h"

#include <ode/rotation.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// Three separate triangles facing up at heights 0, 0.1 and 0.2 over the
// same corner of the xz plane; triangle i is at height 0.1 i.
constexpr int kTriangles = 3;
float g_Vertices[kTriangles * 3][3];
uint32_t g_Indices[kTriangles * 3];

// What the contact callback saw and how it answers.
struct SCallbackLog
{
	struct SCall
	{
		dGeomID triMesh;
		dGeomID other;
		int triangle;
		dContactGeom contact;
	};
	std::vector<SCall> calls;
	std::set<int> refused;  // triangles answered with 0
	int keep = 1;           // the answer for the others
	bool edit = false;      // sets the depth of the contact it is given to 42
	int perTriangle = 0;    // calls of ODE's own per-triangle callback
	int perRay = 0;         // calls of ODE's ray callback
};
SCallbackLog g_Log;

int OnContact(dGeomID triMesh, dGeomID other, int triangle, dContactGeom* contact)
{
	g_Log.calls.push_back({triMesh, other, triangle, *contact});
	if (g_Log.edit)
		contact->depth = 42;
	return g_Log.refused.count(triangle) ? 0 : g_Log.keep;
}

int OnTriangle(dGeomID, dGeomID, int)
{
	++g_Log.perTriangle;
	return 1;
}

int OnRay(dGeomID, dGeomID, int, dReal, dReal)
{
	++g_Log.perRay;
	return 1;
}

class TriMeshTest : public UniverseTest
{
protected:
	void SetUp() override
	{
		UniverseTest::SetUp();
		for (int t = 0; t < kTriangles; ++t) {
			const float y = 0.1f * static_cast<float>(t);
			const float corners[3][3] = {{0, y, 0}, {0, y, 1}, {1, y, 0}};
			for (int k = 0; k < 3; ++k) {
				for (int c = 0; c < 3; ++c)
					g_Vertices[t * 3 + k][c] = corners[k][c];
				g_Indices[t * 3 + k] = static_cast<uint32_t>(t * 3 + k);
			}
		}
		m_Data = dGeomTriMeshDataCreate();
		dGeomTriMeshDataBuildNoAlloc(m_Data, g_Vertices, 12, kTriangles * 3, g_Indices, kTriangles * 3, 12);
		m_TriMesh = dCreateTriMesh(nullptr, m_Data, &OnTriangle, nullptr, &OnRay);
		m_Sphere = dCreateSphere(nullptr, 0.4);
		dGeomSetPosition(m_Sphere, 0.25, 0.3, 0.25);
		m_Ray = dCreateRay(nullptr, 5);
		dGeomRaySet(m_Ray, 0.25, 1, 0.25, 0, -1, 0);
		g_Log = SCallbackLog();
	}

	void TearDown() override
	{
		dGeomDestroy(m_Ray);
		dGeomDestroy(m_Sphere);
		MCTriMeshDestroy(m_TriMesh);
		MCTriMeshDataDestroy(m_Data);
		UniverseTest::TearDown();
	}

	// ODE's own answer, one contact per triangle.
	std::vector<dContactGeom> Plain(dGeomID o1, dGeomID o2, int count = 16)
	{
		int none = dGeomColliderMergeContactsValue_None, size = sizeof none;
		dGeomLowLevelControl(m_TriMesh, dGeomColliderControlClass, dGeomColliderSetMergeSphereContactsControlCode,
		                     &none, &size);
		std::vector<dContactGeom> out(static_cast<size_t>(count));
		out.resize(static_cast<size_t>(dCollide(o1, o2, count, out.data(), sizeof(dContactGeom))));
		return out;
	}

	std::vector<dContactGeom> Collide(dGeomID o1, dGeomID o2, int count = 16)
	{
		std::vector<dContactGeom> out(static_cast<size_t>(count));
		out.resize(static_cast<size_t>(MCCollide(o1, o2, count, out.data(), sizeof(dContactGeom))));
		return out;
	}

	// The triangle a contact names, whichever side the trimesh is on.
	int Triangle(const dContactGeom& c) const { return c.g1 == m_TriMesh ? c.side1 : c.side2; }

	dTriMeshDataID m_Data = nullptr;
	dGeomID m_TriMesh = nullptr;
	dGeomID m_Sphere = nullptr;
	dGeomID m_Ray = nullptr;
};

void ExpectSame(const dContactGeom& a, const dContactGeom& b, const char* what)
{
	for (int i = 0; i < 3; ++i) {
		EXPECT_NEAR(a.pos[i], b.pos[i], 1e-9) << what << " pos " << i;
		EXPECT_NEAR(a.normal[i], b.normal[i], 1e-9) << what << " normal " << i;
	}
	EXPECT_NEAR(a.depth, b.depth, 1e-9) << what;
	EXPECT_EQ(a.g1, b.g1) << what;
	EXPECT_EQ(a.g2, b.g2) << what;
	EXPECT_EQ(a.side1, b.side1) << what;
	EXPECT_EQ(a.side2, b.side2) << what;
}

}  // namespace

TEST_F(TriMeshTest, DataAccessorsAndBadArguments)
{
	EXPECT_EQ(dGeomTriMeshGetMeshData(m_TriMesh), m_Data);
	EXPECT_EQ(dGeomTriMeshDataGetVertCount(m_Data), kTriangles * 3);
	EXPECT_EQ(dGeomTriMeshDataGetFaceCount(m_Data), kTriangles);
	EXPECT_EQ(dGeomTriMeshGetContactCallback(m_TriMesh), nullptr);
	dGeomTriMeshSetContactCallback(m_TriMesh, &OnContact);
	EXPECT_EQ(dGeomTriMeshGetContactCallback(m_TriMesh), &OnContact);

	// An index past the vertices is refused; the data keeps its last build.
	uint32_t bad[3] = {0, 1, kTriangles * 3};
	dGeomTriMeshDataBuildNoAlloc(m_Data, g_Vertices, 12, kTriangles * 3, bad, 3, 12);
	EXPECT_TRUE(m_Output.Saw("dGeomTriMeshDataBuildNoAlloc(...) index 9 of triangle 0 is past the 9 vertices"));
	EXPECT_EQ(dGeomTriMeshDataGetFaceCount(m_Data), kTriangles);
	// Built again with fewer triangles it takes them; with more than its
	// last build it refuses (ODE would keep answering from the old tree).
	dGeomTriMeshDataBuildNoAlloc(m_Data, g_Vertices, 12, kTriangles * 3, g_Indices, 3, 12);
	EXPECT_EQ(dGeomTriMeshDataGetFaceCount(m_Data), 1);
	dGeomTriMeshDataBuildNoAlloc(m_Data, g_Vertices, 12, kTriangles * 3, g_Indices, kTriangles * 3, 12);
	EXPECT_TRUE(m_Output.Saw("dGeomTriMeshDataBuildNoAlloc(...) refused: the data was built with 1 triangles, not 3"));
	EXPECT_EQ(dGeomTriMeshDataGetFaceCount(m_Data), 1);
	dGeomTriMeshDataBuildNoAlloc(m_Data, g_Vertices, 8, kTriangles * 3, g_Indices, kTriangles * 3, 12);
	dGeomTriMeshDataBuildNoAlloc(nullptr, g_Vertices, 12, kTriangles * 3, g_Indices, kTriangles * 3, 12);
	EXPECT_EQ(dGeomTriMeshDataGetVertCount(nullptr), 0);

	// The setters take trimeshes only.
	dGeomTriMeshSetContactCallback(m_Sphere, &OnContact);
	dGeomTriMeshSetCombineSphereContacts(m_Sphere, false);
	EXPECT_TRUE(m_Output.Saw("dGeomTriMeshSetContactCallback(...) the geometry is not a trimesh"));
	EXPECT_EQ(dGeomTriMeshGetContactCallback(m_Sphere), nullptr);
	EXPECT_EQ(dGeomTriMeshGetMeshData(m_Sphere), nullptr);

	dContactGeom contacts[4];
	EXPECT_EQ(MCCollide(nullptr, m_Sphere, 4, contacts, sizeof(dContactGeom)), 0);
	EXPECT_EQ(MCCollide(m_TriMesh, m_Sphere, 0, contacts, sizeof(dContactGeom)), 0);
	EXPECT_EQ(MCCollide(m_TriMesh, m_Sphere, 4, contacts, sizeof(dContactGeom) - 8), 0);
	EXPECT_EQ(MCCollide(m_TriMesh, m_Sphere, 4, nullptr, sizeof(dContactGeom)), 0);
	EXPECT_TRUE(m_Output.Saw("MCCollide(...) needs two geometries"));
	const dSpaceID space = dSimpleSpaceCreate(nullptr);
	EXPECT_EQ(MCCollide(m_TriMesh, reinterpret_cast<dGeomID>(space), 4, contacts, sizeof(dContactGeom)), 0);
	dSpaceDestroy(space);
}

TEST_F(TriMeshTest, SphereContactsInBothOrders)
{
	for (bool trimeshFirst : {true, false}) {
		SCOPED_TRACE(trimeshFirst ? "trimesh first" : "sphere first");
		const dGeomID o1 = trimeshFirst ? m_TriMesh : m_Sphere;
		const dGeomID o2 = trimeshFirst ? m_Sphere : m_TriMesh;
		const std::vector<dContactGeom> plain = Plain(o1, o2);
		ASSERT_EQ(plain.size(), 3u);
		dGeomTriMeshSetContactCallback(m_TriMesh, &OnContact);

		// A callback that refuses every triangle leaves nothing, either way.
		for (bool combine : {true, false}) {
			dGeomTriMeshSetCombineSphereContacts(m_TriMesh, combine);
			g_Log = SCallbackLog();
			g_Log.keep = 0;
			EXPECT_TRUE(Collide(o1, o2).empty()) << combine;
			EXPECT_EQ(g_Log.calls.size(), 3u) << combine;
		}

		// Switch off, the middle contact refused: the first and the third,
		// in slots 0 and 1, unchanged.
		dGeomTriMeshSetCombineSphereContacts(m_TriMesh, false);
		g_Log = SCallbackLog();
		g_Log.refused = {Triangle(plain[1])};
		std::vector<dContactGeom> got = Collide(o1, o2);
		ASSERT_EQ(got.size(), 2u);
		ExpectSame(got[0], plain[0], "first");
		ExpectSame(got[1], plain[2], "third");
		// The callback saw each contact trimesh first, on a copy.
		ASSERT_EQ(g_Log.calls.size(), 3u);
		for (const SCallbackLog::SCall& call : g_Log.calls) {
			EXPECT_EQ(call.triMesh, m_TriMesh);
			EXPECT_EQ(call.other, m_Sphere);
			EXPECT_EQ(call.contact.g1, m_TriMesh);
			EXPECT_EQ(call.contact.g2, m_Sphere);
			EXPECT_EQ(call.contact.side1, call.triangle);
		}

		// Changes the callback makes to its copy are not used; a negative
		// answer keeps the contact.
		g_Log = SCallbackLog();
		g_Log.edit = true;
		g_Log.keep = -1;
		got = Collide(o1, o2);
		ASSERT_EQ(got.size(), 3u);
		for (size_t i = 0; i < 3; ++i)
			ExpectSame(got[i], plain[i], "kept");

		// A refused contact still counts against the room asked for.
		g_Log = SCallbackLog();
		g_Log.refused = {Triangle(plain[0])};
		got = Collide(o1, o2, 2);
		ASSERT_EQ(got.size(), 1u);
		ExpectSame(got[0], plain[1], "second of two");

		// Switch on, one contact kept: it comes back as it was.
		dGeomTriMeshSetCombineSphereContacts(m_TriMesh, true);
		g_Log = SCallbackLog();
		g_Log.refused = {0, 1};
		got = Collide(o1, o2);
		ASSERT_EQ(got.size(), 1u);
		for (const dContactGeom& c : plain)
			if (Triangle(c) == 2)
				ExpectSame(got[0], c, "single");

		// Switch on, depths 0.1 and 0.3 along the same normal: one contact of
		// that normal and depth sqrt(0.16 / 2), at the mean position.
		g_Log = SCallbackLog();
		g_Log.refused = {1};
		got = Collide(o1, o2);
		ASSERT_EQ(got.size(), 1u);
		EXPECT_NEAR(got[0].depth, 0.28284271, 1e-6);
		const double up = trimeshFirst ? -1 : 1;  // the normal points into the first geometry
		EXPECT_NEAR(got[0].normal[0], 0, 1e-9);
		EXPECT_NEAR(got[0].normal[1], up, 1e-9);
		EXPECT_NEAR(got[0].normal[2], 0, 1e-9);
		EXPECT_NEAR(got[0].pos[1], 0.1, 1e-6);
		EXPECT_EQ(got[0].g1, o1);
		EXPECT_EQ(got[0].g2, o2);

		// Without a callback, spheres are still merged while the switch is on.
		dGeomTriMeshSetContactCallback(m_TriMesh, nullptr);
		g_Log = SCallbackLog();
		got = Collide(o1, o2);
		ASSERT_EQ(got.size(), 1u);
		EXPECT_NEAR(got[0].depth, std::sqrt((0.1 + 0.2 + 0.3) * (0.1 + 0.2 + 0.3) / 3), 1e-6);
		EXPECT_TRUE(g_Log.calls.empty());
		dGeomTriMeshSetCombineSphereContacts(m_TriMesh, false);
		EXPECT_EQ(Collide(o1, o2).size(), 3u);
	}
}

TEST_F(TriMeshTest, KeptContactsMoveForwardInWideRecords)
{
	// Contacts inside dContact records: the stride is the record's size.
	dGeomTriMeshSetContactCallback(m_TriMesh, &OnContact);
	dGeomTriMeshSetCombineSphereContacts(m_TriMesh, false);
	const std::vector<dContactGeom> plain = Plain(m_TriMesh, m_Sphere);
	ASSERT_EQ(plain.size(), 3u);
	g_Log.refused = {Triangle(plain[0])};
	dContact records[8] = {};
	ASSERT_EQ(MCCollide(m_TriMesh, m_Sphere, 8, &records[0].geom, sizeof(dContact)), 2);
	ExpectSame(records[0].geom, plain[1], "slot 0");
	ExpectSame(records[1].geom, plain[2], "slot 1");
}

TEST_F(TriMeshTest, SphereInsideATransformCollidesAsASphere)
{
	// A transform at (0.25, 0.2, 0.25) turned 90 degrees about z, holding the
	// sphere at (0.1, 0, 0): the sphere stands where the plain one does.
	const dGeomID inner = dCreateSphere(nullptr, 0.4);
	dGeomSetPosition(inner, 0.1, 0, 0);
	const dGeomID transform = MCCreateGeomTransform(nullptr);
	MCGeomTransformSetCleanup(transform, 0);
	MCGeomTransformSetGeom(transform, inner);
	dMatrix3 turn;
	dRFromAxisAndAngle(turn, 0, 0, 1, M_PI / 2);
	dGeomSetRotation(transform, turn);
	dGeomSetPosition(transform, 0.25, 0.2, 0.25);
	dGeomTriMeshSetContactCallback(m_TriMesh, &OnContact);
	dGeomTriMeshSetCombineSphereContacts(m_TriMesh, false);

	for (int info : {1, 0}) {
		MCGeomTransformSetInfo(transform, info);
		const dGeomID named = info ? transform : inner;
		for (bool trimeshFirst : {true, false}) {
			SCOPED_TRACE(std::string(trimeshFirst ? "trimesh first" : "transform first") + " info " +
			             std::to_string(info));
			const std::vector<dContactGeom> plain =
			    trimeshFirst ? Plain(m_TriMesh, m_Sphere) : Plain(m_Sphere, m_TriMesh);
			g_Log = SCallbackLog();
			g_Log.refused = {1};
			const std::vector<dContactGeom> got =
			    trimeshFirst ? Collide(m_TriMesh, transform) : Collide(transform, m_TriMesh);
			ASSERT_EQ(got.size(), 2u);
			for (const dContactGeom& c : got) {
				const int triangle = Triangle(c);
				EXPECT_NE(triangle, 1);
				for (dContactGeom expected : plain) {
					if (Triangle(expected) != triangle)
						continue;
					(trimeshFirst ? expected.g2 : expected.g1) = named;
					ExpectSame(c, expected, "transformed");
				}
			}
			ASSERT_EQ(g_Log.calls.size(), 3u);
			EXPECT_EQ(g_Log.calls[0].other, inner);
			// The sphere is back at its place inside the transform.
			EXPECT_NEAR(dGeomGetPosition(inner)[0], 0.1, 1e-12);
			EXPECT_NEAR(dGeomGetPosition(inner)[1], 0, 1e-12);
		}
	}
	dGeomDestroy(transform);
	dGeomDestroy(inner);
}

TEST_F(TriMeshTest, RayContactsInBothOrders)
{
	for (bool trimeshFirst : {true, false}) {
		SCOPED_TRACE(trimeshFirst ? "trimesh first" : "ray first");
		const dGeomID o1 = trimeshFirst ? m_TriMesh : m_Ray;
		const dGeomID o2 = trimeshFirst ? m_Ray : m_TriMesh;
		const std::vector<dContactGeom> plain = Plain(o1, o2);
		ASSERT_EQ(plain.size(), 3u);

		// Without the contact callback rays are ODE's; ODE asks its ray and
		// per-triangle callbacks once for each face.
		dGeomTriMeshSetContactCallback(m_TriMesh, nullptr);
		g_Log = SCallbackLog();
		std::vector<dContactGeom> got = Collide(o1, o2);
		ASSERT_EQ(got.size(), 3u);
		for (size_t i = 0; i < 3; ++i)
			ExpectSame(got[i], plain[i], "plain");
		EXPECT_EQ(g_Log.perRay, 3);
		EXPECT_EQ(g_Log.perTriangle, 3);

		// A refused face takes no slot: with room for one, the next face.
		dGeomTriMeshSetContactCallback(m_TriMesh, &OnContact);
		g_Log = SCallbackLog();
		g_Log.refused = {Triangle(plain[0])};
		got = Collide(o1, o2, 1);
		ASSERT_EQ(got.size(), 1u);
		ExpectSame(got[0], plain[1], "next face");
		EXPECT_EQ(g_Log.perTriangle, 3);
		EXPECT_EQ(g_Log.calls[0].triMesh, m_TriMesh);
		EXPECT_EQ(g_Log.calls[0].other, m_Ray);
		EXPECT_EQ(g_Log.calls[0].contact.g1, m_TriMesh);

		// What the callback changes stays.
		g_Log = SCallbackLog();
		g_Log.edit = true;
		got = Collide(o1, o2);
		ASSERT_EQ(got.size(), 3u);
		for (size_t i = 0; i < 3; ++i) {
			EXPECT_EQ(got[i].depth, 42);
			EXPECT_EQ(Triangle(got[i]), Triangle(plain[i]));
			EXPECT_NEAR(got[i].normal[1], plain[i].normal[1], 1e-9);
			EXPECT_EQ(got[i].g1, o1);
		}

		g_Log = SCallbackLog();
		g_Log.keep = 0;
		EXPECT_TRUE(Collide(o1, o2).empty());
	}
}

TEST_F(TriMeshTest, TrimeshWithoutDataNeverReachesODE)
{
	const dGeomID empty = dCreateTriMesh(nullptr, nullptr, nullptr, nullptr, nullptr);
	dGeomTriMeshSetContactCallback(empty, &OnContact);
	EXPECT_EQ(dGeomTriMeshGetMeshData(empty), nullptr);
	EXPECT_TRUE(Collide(empty, m_Sphere).empty());
	EXPECT_TRUE(Collide(m_Sphere, empty).empty());
	EXPECT_TRUE(Collide(m_Ray, empty).empty());
	EXPECT_TRUE(Collide(empty, m_TriMesh).empty());
	EXPECT_TRUE(g_Log.calls.empty());

	dReal box[6];
	MCGeomGetAABB(empty, box);
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(box[i], i % 2 ? dInfinity : -dInfinity) << i;
	MCGeomGetAABB(m_TriMesh, box);
	EXPECT_NEAR(box[3], 0.2, 1e-6);  // the highest triangle

	// Inside a transform it is unbounded too, and collides with nothing.
	const dGeomID transform = MCCreateGeomTransform(nullptr);
	MCGeomTransformSetCleanup(transform, 0);
	MCGeomTransformSetGeom(transform, empty);
	MCGeomGetAABB(transform, box);
	EXPECT_EQ(box[1], dInfinity);
	EXPECT_TRUE(Collide(transform, m_Sphere).empty());

	// The pair search skips it; a trimesh with data is searched.
	const dSpaceID space = dSimpleSpaceCreate(nullptr);
	dSpaceSetCleanup(space, 0);
	dSpaceAdd(space, m_Sphere);
	int pairs = 0;
	auto count = [](void* data, dGeomID, dGeomID) { ++*static_cast<int*>(data); };
	MCSpaceCollide2(empty, reinterpret_cast<dGeomID>(space), &pairs, count);
	MCSpaceCollide2(reinterpret_cast<dGeomID>(space), transform, &pairs, count);
	EXPECT_EQ(pairs, 0);
	MCSpaceCollide2(m_TriMesh, reinterpret_cast<dGeomID>(space), &pairs, count);
	EXPECT_EQ(pairs, 1);
	dSpaceRemove(space, m_Sphere);
	dSpaceDestroy(space);

	// Giving it data lets it collide; taking the data away stops it again.
	dGeomTriMeshSetData(empty, m_Data);
	EXPECT_FALSE(Collide(empty, m_Sphere).empty());
	dGeomTriMeshSetData(empty, nullptr);
	EXPECT_TRUE(Collide(empty, m_Sphere).empty());

	dGeomDestroy(transform);
	MCTriMeshDestroy(empty);
}

TEST_F(TriMeshTest, AMergedSphereContactLiesOnTheSpheresCentreLine)
{
	// A flat square of two triangles; the sphere off its diagonal touches both
	// and ODE puts each contact on its own triangle.
	const float square[4][3] = {{0, 0, 0}, {0, 0, 2}, {2, 0, 0}, {2, 0, 2}};
	const uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
	const dTriMeshDataID data = dGeomTriMeshDataCreate();
	dGeomTriMeshDataBuildNoAlloc(data, square, 12, 4, indices, 6, 12);
	const dGeomID ground = dCreateTriMesh(nullptr, data, nullptr, nullptr, nullptr);
	dGeomSetPosition(m_Sphere, 0.9, 0.3, 0.8);
	EXPECT_EQ(Plain(m_Sphere, ground).size(), 2u);
	for (bool sphereFirst : {true, false}) {
		const std::vector<dContactGeom> got = sphereFirst ? Collide(m_Sphere, ground) : Collide(ground, m_Sphere);
		ASSERT_EQ(got.size(), 1u);
		EXPECT_NEAR(got[0].pos[0], 0.9, 1e-9);
		EXPECT_NEAR(got[0].pos[1], 0, 1e-9);
		EXPECT_NEAR(got[0].pos[2], 0.8, 1e-9);
	}
	MCTriMeshDestroy(ground);
	MCTriMeshDataDestroy(data);
}
