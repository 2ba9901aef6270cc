// Mesh buffers: capacities, what Build refuses, the triangle contact path
// and the trimesh binding's reuse of its sphere.
#include "OdeExtension/CMCBody.h"
#include "OdeExtension/CMCCollisionSphereList.h"
#include "OdeExtension/CMCGeometryMapper.h"
#include "OdeExtension/CMCMeshBufferList.h"
#include "OdeExtension/tests/MCTestUtil.h"
#include "OdeExtension/trimesh/MCTriMesh.h"

namespace {

// A list the test owns, deleted through its interface.
struct SList
{
	// The list is made with new and freed through Delete when the holder goes out of scope. Each
	// test's list is released even if an ASSERT ends the test early.
	SList() : list(new CMCMeshBufferList()) {}
	~SList() { list->Delete(); }
	CMCMeshBufferList* list;
};

// One triangle under the origin, its attribute naming handler.
void OneTriangle(IMCMeshBuffer* buffer, IMCCollisionMeshProvider* handler)
{
	// Reserving keeps or grows the arrays and empties the counts, so OneTriangle can refill a
	// buffer that was built before.
	buffer->Reserve(3, 3);
	const float v[9] = {-2, 0, -2, 0, 0, 3, 2, 0, -2};
	memcpy(buffer->GetVertices(), v, sizeof v);
	const uint32_t i[3] = {0, 1, 2};
	memcpy(buffer->GetIndices(), i, sizeof i);
	// The 1 here is what the contact test reads back later as the recorded contact's sgpId.
	buffer->GetTriangleInfo()[0] = {handler, 1, 2, nullptr, 0, 0, 0};
	buffer->SetVertexCount(3);
	buffer->SetIndexCount(3);
	// Build runs once per call of OneTriangle. This counts towards GetBuildCount checked in the
	// Build test.
	buffer->Build();
}

}  // namespace

TEST_F(UniverseTest, BufferCapacitiesDoubleAndNeverShrink)
{
	SList owner;
	CMCMeshBufferList* list = owner.list;
	// Index 256 with create on gives null and adds no buffer. Index 0 creates one buffer, and
	// asking again returns the same one.
	EXPECT_EQ(list->GetBuffer(256, true), nullptr);
	EXPECT_EQ(list->GetBufferCount(), 0);
	auto* buffer = static_cast<CMCMeshBuffer*>(list->GetBuffer(0, true));
	ASSERT_NE(buffer, nullptr);
	EXPECT_EQ(list->GetBuffer(0, true), buffer);
	EXPECT_EQ(list->GetBufferCount(), 1);
	EXPECT_EQ(buffer->GetVertices(), nullptr);

	buffer->Reserve(60, 150);
	EXPECT_EQ(buffer->GetVertexCapacity(), 60);
	EXPECT_EQ(buffer->GetIndexCapacity(), 150);
	// Asking 100 vertices of a capacity of 60 grows it to 120, double the old size. Indices go
	// from 150 to exactly 300, and triangle info follows at 300 / 3 = 100.
	buffer->Reserve(100, 300);
	EXPECT_EQ(buffer->GetVertexCapacity(), 120);
	EXPECT_EQ(buffer->GetIndexCapacity(), 300);
	EXPECT_EQ(buffer->GetTriangleInfoCapacity(), 100);
	float* vertices = buffer->GetVertices();
	buffer->SetVertexCount(5);
	buffer->Reserve(10, 30);  // smaller: same arrays, emptied
	EXPECT_EQ(buffer->GetVertices(), vertices);
	EXPECT_EQ(buffer->GetVertexCount(), 0);
	EXPECT_EQ(buffer->GetVertexCapacity(), 120);

	const float v[3] = {1, 2, 3};
	buffer->AddVertex(v);
	float out[3] = {};
	buffer->GetVertex(0, out);
	EXPECT_EQ(out[2], 3);
	EXPECT_EQ(buffer->GetVertexCount(), 1);
	// AddTri only writes a report to the universe's output. The vertex count stays at 1.
	buffer->AddTri(0, 1, 2);
	EXPECT_TRUE(m_Output.Saw("CMCMeshBuffer::AddTri(...) not implemented"));
	// GetVertexTotal sums vertex counts over the list's buffers. ClearAll brings it back to 0.
	EXPECT_EQ(list->GetVertexTotal(), 1);
	list->ClearAll();
	EXPECT_EQ(list->GetVertexTotal(), 0);
}

TEST_F(UniverseTest, BuildRefusesCountsAndIndicesOutsideTheArrays)
{
	SList owner;
	IMCMeshBuffer* buffer = owner.list->GetBuffer(0, true);
	OneTriangle(buffer, nullptr);
	EXPECT_TRUE(MCIsCollidable(buffer));
	// After a valid build the trimesh geom carries the buffer's own mesh data.
	EXPECT_EQ(dGeomTriMeshGetMeshData(buffer->GetTriMeshGeom()), buffer->GetTriMeshData());

	struct SRow
	{
		int vertices;
		int indices;
		uint32_t index;  // the third index
		const char* says;
	};
	// Capacity is 3 vertices and 3 indices from OneTriangle. Row one asks for 4 vertices, row two
	// for 6 indices, row three for 2 indices, and row four points index 3 at three vertices.
	const SRow rows[] = {
	    {4, 3, 2, "vertex count is past"},
	    {3, 6, 2, "index count is past"},
	    {3, 2, 2, "not a multiple of 3"},
	    {3, 3, 3, "index is past the vertex count"},
	    {3, 0, 2, nullptr},  // vertices but no indices: no data, no report
	};
	for (const SRow& row : rows) {
		// Each row starts from a freshly built valid triangle, so only the one broken value
		// decides the outcome.
		OneTriangle(buffer, nullptr);
		buffer->GetIndices()[2] = row.index;
		buffer->SetVertexCount(row.vertices);
		buffer->SetIndexCount(row.indices);
		m_Output.lines.clear();
		// The recorded lines are cleared and the report limits reset, as SetUp does, so each row's
		// message is checked on its own.
		MCReportResetLimits();
		buffer->Build();
		EXPECT_EQ(dGeomTriMeshGetMeshData(buffer->GetTriMeshGeom()), nullptr) << row.vertices << row.indices;
		EXPECT_FALSE(MCIsCollidable(buffer));
		if (row.says)
			EXPECT_TRUE(m_Output.Saw(row.says)) << row.says;
		else
			EXPECT_TRUE(m_Output.lines.empty());
	}
	// One build from the first OneTriangle plus two per row (OneTriangle and the explicit Build)
	// over five rows gives 1 + 10 = 11.
	EXPECT_EQ(buffer->GetBuildCount(), 11);
}

TEST_F(UniverseTest, ABufferFilledAgainWithMoreTrianglesIsHitAtEachOfThem)
{
	// One triangle, then (as a collision sphere is reused elsewhere) twelve
	// stacked ones over another spot: a ray down through them hits all twelve.
	SList owner;
	IMCMeshBuffer* buffer = owner.list->GetBuffer(0, true);
	OneTriangle(buffer, nullptr);
	constexpr int kStacked = 12;
	// The bigger reserve (36) grows the arrays and resets the vertex count, so AddVertex writes
	// from index 0. Indices are written straight into the array, so their count must be set by
	// hand.
	buffer->Reserve(3 * kStacked, 3 * kStacked);
	for (int t = 0; t < kStacked; ++t) {
		// The heights run from 15.0 down to 13.9 in steps of 0.1. Each triangle spans x 20 to 21
		// and z 17 to 18.
		const float y = 15.0f - 0.1f * static_cast<float>(t);
		const float corners[9] = {20, y, 17, 20, y, 18, 21, y, 17};
		for (int k = 0; k < 3; ++k) {
			buffer->AddVertex(&corners[3 * k]);
			buffer->GetIndices()[3 * t + k] = static_cast<uint32_t>(3 * t + k);
		}
	}
	buffer->SetIndexCount(3 * kStacked);
	buffer->Build();
	ASSERT_TRUE(MCIsCollidable(buffer));
	const dGeomID ray = dCreateRay(nullptr, 10);
	// The ray starts at y 16 and is 10 long, so it reaches y 6 and crosses all twelve heights. At
	// x 20.25, z 17.5, (x - 20) + (z - 17) = 0.75 ≤ 1, so the point lies inside each triangle.
	dGeomRaySet(ray, 20.25, 16, 17.5, 0, -1, 0);
	dContactGeom hits[2 * kStacked];
	// Room for 24 contacts keeps the result from being capped. Twelve hits show the rebuilt data
	// holds every stacked triangle, not only the first.
	EXPECT_EQ(MCCollide(buffer->GetTriMeshGeom(), ray, 2 * kStacked, hits, sizeof(dContactGeom)), kStacked);
	dGeomDestroy(ray);
}

namespace {

// The handler's accept flag decides AcceptContact, and asked counts the calls. DescribeContact
// always gives 11 and 22, which show up as the body contact's word1 and word2.
class CVetoHandler : public CProviderBase
{
public:
	bool AcceptContact(const _STriangleInfo*, dContactGeom*) override
	{
		++asked;
		return accept;
	}
	bool DescribeContact(const _STriangleInfo*, uint32_t* a, uint32_t* b) override
	{
		*a = 11, *b = 22;
		return true;
	}

	bool accept = true;
	int asked = 0;
};

}  // namespace

TEST_F(WorldTest, TriangleContactsAskTheHandlerOfAnActiveOwner)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* rb = Add(body, Sphere(0.5f, 1), 0, 0.4f, 0);
	IMCGeometry* g = MCGeometryOf(rb->Geometry());
	// With recording on, every contact passed to MCOnTriMeshContact is kept on the geometry,
	// including ones later refused.
	g->SetContactRecording(true);
	SList owner;
	IMCMeshBuffer* buffer = owner.list->GetBuffer(0, true);
	CVetoHandler handler;
	OneTriangle(buffer, &handler);
	dContactGeom contact = {};
	contact.normal[1] = 1;
	const dGeomID mesh = buffer->GetTriMeshGeom();

	// Without owner: kept, nobody asked, the geometry records it.
	EXPECT_EQ(MCOnTriMeshContact(mesh, rb->Geometry(), 0, &contact), 1);
	EXPECT_EQ(handler.asked, 0);
	EXPECT_EQ(g->GetContact(0)->info.sgpId, 1u);
	// An inactive owner: the same.
	buffer->SetOwner(world);
	world->SetActive(false);
	EXPECT_EQ(MCOnTriMeshContact(mesh, rb->Geometry(), 0, &contact), 1);
	EXPECT_EQ(handler.asked, 0);
	world->SetActive(true);
	// Accepted: the body gets it with the handler's words.
	EXPECT_EQ(MCOnTriMeshContact(mesh, rb->Geometry(), 0, &contact), 1);
	EXPECT_EQ(handler.asked, 1);
	ASSERT_EQ(body->GetContactCount(), 1);
	EXPECT_EQ(body->GetContact(0)->flags, 1u);
	EXPECT_EQ(body->GetContact(0)->word1, 11u);
	EXPECT_EQ(body->GetContact(0)->word2, 22u);
	// Refused: 0, recorded before the veto, the body gets nothing.
	handler.accept = false;
	EXPECT_EQ(MCOnTriMeshContact(mesh, rb->Geometry(), 0, &contact), 0);
	EXPECT_EQ(body->GetContactCount(), 1);
	// Index 3 is the fourth recorded contact, one per call so far, which shows the refused call
	// was recorded too.
	EXPECT_EQ(g->GetContact(3)->info.sgpId, 1u);
	// A triangle the attributes do not hold: kept, unasked.
	EXPECT_EQ(MCOnTriMeshContact(mesh, rb->Geometry(), 5, &contact), 1);
	// Two counts the accepted and the refused calls. Triangle index 5, outside the single
	// triangle's attributes, added none.
	EXPECT_EQ(handler.asked, 2);
	// A trimesh that lost the buffer's data: kept.
	buffer->SetIndexCount(0);
	// Building with zero indices leaves the trimesh with no data, as in the Build test's last row,
	// so no attributes can be looked up.
	buffer->Build();
	EXPECT_EQ(MCOnTriMeshContact(mesh, rb->Geometry(), 0, &contact), 1);
	EXPECT_EQ(handler.asked, 2);
	buffer->SetOwner(nullptr);
}

TEST_F(WorldTest, TheBindingKeepsASphereThatStillHoldsTheWorld)
{
	IMCWorld* world = MakeWorld(true);
	EXPECT_NE(world->GetTrimeshBinding()->GetTriMeshGeom(), nullptr);
	EXPECT_EQ(world->GetTrimeshBinding()->GetContactCallback(), world->GetDefaultTrimeshCallback());
	// The sphere centred at (1, 2, 3) with radius 1 leads to one query. The sphere handed back has
	// radius 1.5, larger than asked, and the next request fits inside it.
	const SMCSphere around = {{1, 2, 3, 0}, 1};
	world->SetSphere(&around);
	IMCTrimeshBinding* binding = world->GetTrimeshBinding();
	binding->Refresh();
	EXPECT_EQ(m_Ground.queries, 1);
	// Flag is 1 for a request made through Refresh. Update with an explicit sphere gives 0.
	EXPECT_EQ(m_Ground.last.flag, 1);
	EXPECT_EQ(m_Ground.last.world, world);
	// The list index is the fixture's kList, the list whose largest radius SetUp set to 7.
	EXPECT_EQ(m_Ground.last.listIndex, 1);
	EXPECT_EQ(m_Ground.last.radius, 1);
	CMCCollisionSphere* sphere = world->GetCollisionSource();
	ASSERT_NE(sphere, nullptr);
	EXPECT_EQ(binding->GetMeshBufferList(), sphere->GetMeshBufferList());
	EXPECT_EQ(sphere->GetRadius(), 1.5f);

	m_pUniverse->SetCollisionSphereParam(m_pList->GetTime() + 500);
	// The new centre is 0.1 away and the radius 0.5, so 0.6 ≤ 1.5: it lies inside the kept sphere.
	// There is no new query, and only the last-used time is refreshed.
	const SMCSphere smaller = {{1.1f, 2, 3, 0}, 0.5f};
	world->SetSphere(&smaller);
	binding->Refresh();
	EXPECT_EQ(m_Ground.queries, 1);
	EXPECT_EQ(world->GetCollisionSource(), sphere);
	EXPECT_EQ(sphere->GetLastUsed(), m_pList->GetTime());

	// An explicit sphere clears the flag; one outside asks again.
	const SMCSphere away = {{20, 2, 3, 0}, 1};
	// A centre 19 away falls outside the 1.5 sphere, so the provider is asked again and a
	// different sphere is used.
	binding->Update(&away);
	EXPECT_EQ(m_Ground.queries, 2);
	EXPECT_EQ(m_Ground.last.flag, 0);
	EXPECT_NE(world->GetCollisionSource(), sphere);
	// The request radius is cut to the list's largest.
	const SMCSphere huge = {{50, 2, 3, 0}, 100};
	binding->Update(&huge);
	// The requested radius of 100 is cut to 7, the largest radius WorldTest::SetUp gave the list.
	EXPECT_EQ(m_Ground.last.radius, 7.0f);

	// Setting a null callback on the world clears the binding's contact callback as well.
	world->SetTrimeshCallback(nullptr);
	EXPECT_EQ(binding->GetContactCallback(), nullptr);
}
