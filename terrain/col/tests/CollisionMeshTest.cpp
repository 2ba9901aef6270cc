// Collision meshes: filling in sequences, overruns, categories, boxes,
// appending meshes, copies and the triangle walk.
#include "base/tests/AssertWatch.h"
#include "terrain/col/CollisionMesh.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

namespace {

// A mesh with its buffers, released at the end of the test.
struct SMesh
{
	// Allocates vertex and index capacity up front; the destructor releases it because a mesh
	// destroyed with buffers still allocated raises an assert, as the copy test checks.
	SMesh(int maxVertex, int maxIndex) { mesh.AllocBuffer(maxVertex, maxIndex); }
	~SMesh() { mesh.ReleaseBuffer(); }
	col::CCollisionMesh mesh;
};

// The triangles a walk visits, as vertex positions relative to the buffer.
std::vector<std::vector<long>> Walk(const col::CCollisionMesh& mesh)
{
	// Each corner is stored as its offset from the mesh's own vertex buffer, so walks of meshes
	// whose buffers sit at different addresses compare equal; the append and copy tests rely on
	// this.
	std::vector<std::vector<long>> out;
	for (col::CCollisionMeshIterator it(mesh); !it.IsAtEnd(); it.Next())
		out.push_back({static_cast<long>(it.m_pVertex[0] - mesh.GetVertices()),
		               static_cast<long>(it.m_pVertex[1] - mesh.GetVertices()),
		               static_cast<long>(it.m_pVertex[2] - mesh.GetVertices())});
	return out;
}

// Indices 0 to 3 count from the open sequence's first vertex, so the quad lands after whatever
// vertices the mesh already holds. In the walk test, three vertices come first, so the first
// triangle (0, 2, 1) walks as (3, 5, 4). Each triangle takes four index words: a primitive word
// and three indices.
void AddQuad(col::CCollisionMesh& mesh, float y, col::ECollisionObjectType type, const char* name)
{
	mesh.BeginSequence();
	mesh.AddVertex(0.0f, y, 0.0f);
	mesh.AddVertex(1.0f, y, 0.0f);
	mesh.AddVertex(1.0f, y, 1.0f);
	mesh.AddVertex(0.0f, y, 1.0f);
	mesh.AddTriangle(0, 2, 1, type);
	mesh.AddTriangle(0, 3, 2, type);
	mesh.EndSequence(name, col::MATERIAL_WOOD);
}

// Type 3 is the only category these tests expect to be counted; in the category test, type 3 is
// the only one whose virtual vertex count rises.
const auto kType3 = static_cast<col::ECollisionObjectType>(3);

}  // namespace

// With 8 index words and 4 words per triangle, two triangles fill the buffer exactly. The third
// raises one assert, and every later triangle or index is dropped without another report until
// Reset.
TEST(CollisionMesh, IndexOverrunIsReportedOnceAndLatchedUntilReset)
{
	SMesh m(16, 8);
	col::CCollisionMesh& mesh = m.mesh;
	EXPECT_TRUE(mesh.IsEmpty());
	// On an empty mesh, the first sequence begins at 0.
	EXPECT_EQ(mesh.BeginSequence(), 0);
	for (int i = 0; i < 3; ++i)
		mesh.AddVertex(float(i), 0.0f, 0.0f);
	CAssertWatch watch;
	mesh.AddTriangle(0, 1, 2, kType3);
	mesh.AddTriangle(0, 2, 1, kType3);
	EXPECT_EQ(watch.Raised(), 0u);
	EXPECT_EQ(mesh.GetRemainingIndexDataCount(), 0);
	mesh.AddTriangle(0, 1, 2, kType3);
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"CCollisionMesh::AddTriangle array overrun (m_maxIndex:8)"});
	mesh.AddTriangle(0, 1, 2, kType3);
	mesh.AddIndex(0);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_TRUE(mesh.HasIndexOverrun());
	mesh.EndSequence("part", col::MATERIAL_STONE);
	EXPECT_EQ(mesh.GetIndexCnt(), 6u);
	EXPECT_EQ(mesh.GetVirtualVertexCount(kType3), 6u);
	EXPECT_EQ(Walk(mesh).size(), 2u);

	// Reset clears the overrun latch and the sequences. One bare index then uses 1 of the 8 words,
	// leaving 7.
	mesh.Reset();
	EXPECT_TRUE(mesh.IsEmpty());
	EXPECT_FALSE(mesh.HasIndexOverrun());
	EXPECT_EQ(mesh.GetSequences().GetSize(), 0u);
	mesh.BeginSequence();
	mesh.AddIndex(0);
	EXPECT_EQ(mesh.GetRemainingIndexDataCount(), 7);

	// Vertices latch the same way.
	SMesh small(2, 8);
	// The vertex limit works like the index limit: with room for 2 vertices, the third add asserts
	// once, the fourth is silent, and the count stays at 2.
	watch.Reset();
	for (int i = 0; i < 4; ++i)
		small.mesh.AddVertex(0.0f, 0.0f, 0.0f);
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"CCollisionMesh::AddVertex array overrun (m_maxVertex:2)"});
	EXPECT_EQ(small.mesh.GetVertexCount(), 2);
}

TEST(CollisionMesh, CategoriesAndIndicesOutsideWhatTheBufferReaches)
{
	SMesh m(4, 64);
	col::CCollisionMesh& mesh = m.mesh;
	mesh.BeginSequence();
	// A triangle of COLLISION_TYPE_NONE still takes four words but adds to no category's count.
	mesh.AddTriangle(0, 1, 2, col::COLLISION_TYPE_NONE);
	mesh.AddTriangle(0, 1, 2, kType3);
	for (int type = 0; type < col::kCollisionObjectTypes; ++type)
		EXPECT_EQ(mesh.GetVirtualVertexCount(static_cast<col::ECollisionObjectType>(type)), type == 3 ? 3u : 0u);

	CAssertWatch watch;
	// Type 8 asserts, yet the triangle is still stored: three triangles at 4 words each leave 64 -
	// 12.
	mesh.AddTriangle(0, 1, 2, static_cast<col::ECollisionObjectType>(8));
	EXPECT_EQ(watch.Last(), "CCollisionMesh::AddTriangle() [vessik]: invalid collision object type.");
	EXPECT_EQ(mesh.GetVirtualVertexCount(static_cast<col::ECollisionObjectType>(8)), 0u);
	EXPECT_EQ(watch.Last(), "CCollisionMesh::GetVirtualVertexCount() [vessik]: invalid collision object type.");
	EXPECT_EQ(mesh.GetRemainingIndexDataCount(), 64 - 12);  // stored, uncounted

	// Dropped silently: past the vertex capacity, negative, or beyond what a
	// 16-bit word holds (65536 would wrap to 0).
	watch.Reset();
	// Vertex capacity is 4, so index 4 is already outside. Each of these triangles is refused
	// before any word is written, so the remaining count does not change and no assert fires.
	const int dropped[][3] = {{0, 1, 4}, {-1, 0, 1}, {0, 65536, 1}, {65537, 0, 1}};
	for (const auto& t : dropped)
		mesh.AddTriangle(t[0], t[1], t[2], kType3);
	for (int index : {4, -1, 65536})
		mesh.AddIndex(index);
	EXPECT_EQ(mesh.GetRemainingIndexDataCount(), 64 - 12);
	EXPECT_EQ(watch.Raised(), 0u);
	// Index 3 is in range and takes one word.
	mesh.AddIndex(3);
	EXPECT_EQ(mesh.GetRemainingIndexDataCount(), 64 - 13);

	// The reach counts from the open sequence's first vertex.
	SMesh big(70000, 64);
	// The first sequence closes after 65540 vertices, so the second starts there. Index 4459
	// reaches 65540 + 4459 = 69999, the last slot; 4460 reaches 70000. Only the first triangle is
	// stored, leaving 64 - 4 = 60 words.
	for (int i = 0; i < 65540; ++i)
		big.mesh.AddVertex(0.0f, 0.0f, 0.0f);
	big.mesh.EndSequence(nullptr, col::MATERIAL_NONE);
	big.mesh.BeginSequence();
	big.mesh.AddTriangle(0, 1, 4459, kType3);  // vertex 69999: the last one
	big.mesh.AddTriangle(0, 1, 4460, kType3);  // vertex 70000: outside
	EXPECT_EQ(big.mesh.GetRemainingIndexDataCount(), 60);
}

TEST(CollisionMesh, BoxIsOneSequenceOfTwelveTriangles)
{
	SMesh m(64, 256);
	COrientedBoundingBox3D box;
	box.Center = Mgc::Vector3(1.0f, 2.0f, 3.0f);
	box.Axis[0] = Mgc::Vector3(1.0f, 0.0f, 0.0f);
	box.Axis[1] = Mgc::Vector3(0.0f, 1.0f, 0.0f);
	box.Axis[2] = Mgc::Vector3(0.0f, 0.0f, 1.0f);
	box.Extent[0] = box.Extent[1] = box.Extent[2] = 0.5f;
	// The box is expected as its 8 corners and 12 triangles, at 4 words each for 48 words, with 12
	// × 3 = 36 referenced vertices.
	m.mesh.AddBox3D(box, col::MATERIAL_METAL, col::COLLISION_TYPE_FENCE);
	ASSERT_EQ(m.mesh.GetSequences().GetSize(), 1u);
	const col::SCollisionMeshSequence& s = m.mesh.GetSequences()[0];
	EXPECT_EQ(s.vertexCount, 8);
	EXPECT_EQ(s.indexCount, 48);
	EXPECT_EQ(s.referencedVertices, 36);
	EXPECT_EQ(s.name, nullptr);
	EXPECT_EQ(s.material, col::MATERIAL_METAL);
	// A box sequence carries no name, and value0 is -1.
	EXPECT_EQ(s.value0, -1);
	EXPECT_EQ(m.mesh.GetVirtualVertexCount(col::COLLISION_TYPE_FENCE), 36u);
	const auto triangles = Walk(m.mesh);
	ASSERT_EQ(triangles.size(), 12u);
	// The first and last triangles pin down the corner order and winding the box is built with.
	EXPECT_EQ(triangles[0], (std::vector<long>{0, 1, 5}));
	EXPECT_EQ(triangles[11], (std::vector<long>{5, 4, 7}));
}

TEST(CollisionMesh, AppendingAMeshTransformsItsVerticesAndAddsItsCountersOnce)
{
	SMesh source(16, 64);
	int owner = 0;
	// The int only supplies an address; the test compares the pointer and never reads through it.
	source.mesh.SetCollisionObject(reinterpret_cast<const col::ICollisionObject*>(&owner));
	AddQuad(source.mesh, 0.0f, kType3, "floor");
	source.mesh.SetCollisionObject(nullptr);
	AddQuad(source.mesh, 2.0f, col::COLLISION_TYPE_FENCE, "roof");
	// The dummy sequence adds no vertices or index words, so the target's 16 words come from the
	// two quads alone.
	source.mesh.AddDummySequence(source.mesh, 77);

	SMesh target(16, 64);
	CAssertWatch watch;
	// Without a matrix, nothing is appended and an assert is raised.
	target.mesh.AddCollisionMesh(source.mesh, nullptr);
	EXPECT_EQ(watch.Last(), "CCollisionMesh::AddCollisionMeshunsupported(): You must provide a matrix");
	EXPECT_TRUE(target.mesh.IsEmpty());

	// The translation sits in the last row. The roof's third vertex (1, 2, 1) becomes (11, 22, 31)
	// at slot 6, because the floor takes slots 0 to 3.
	base::_SMatrix move = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
	target.mesh.AddCollisionMesh(source.mesh, &move);
	EXPECT_EQ(target.mesh.GetVirtualVertexCount(kType3), 6u);
	EXPECT_EQ(target.mesh.GetVirtualVertexCount(col::COLLISION_TYPE_FENCE), 6u);
	EXPECT_EQ(target.mesh.GetIndexCnt(), 16u);  // copied word by word, primitive types included
	// Each appended sequence keeps its own collision object, while the target's current collision
	// object stays null.
	EXPECT_EQ(target.mesh.GetCollisionObject(), nullptr);
	const auto& sequences = target.mesh.GetSequences();
	ASSERT_EQ(sequences.GetSize(), 3u);
	EXPECT_STREQ(sequences[0].name, "floor");
	EXPECT_EQ(sequences[0].collisionObject, reinterpret_cast<const col::ICollisionObject*>(&owner));
	EXPECT_EQ(sequences[0].material, col::MATERIAL_WOOD);
	EXPECT_EQ(sequences[1].firstVertex, 4);
	EXPECT_TRUE(sequences[2].IsDummy());
	EXPECT_EQ(sequences[2].value1, 77);
	const base::SVector3D* v = target.mesh.GetVertices();
	EXPECT_EQ(base::SVector3D(v[6]), base::SVector3D(11.0f, 22.0f, 31.0f));
	EXPECT_EQ(Walk(target.mesh), Walk(source.mesh));
}

TEST(CollisionMesh, WalkSkipsDummiesAndEndsASequenceAtAnUnknownPrimitive)
{
	SMesh m(16, 64);
	m.mesh.AddDummySequence(m.mesh, 5);
	// A mesh holding only a dummy sequence, or only sequences without triangles, starts its walk
	// already at the end.
	EXPECT_TRUE(col::CCollisionMeshIterator(m.mesh).IsAtEnd());
	m.mesh.BeginSequence();
	m.mesh.EndSequence("empty", col::MATERIAL_NONE);
	EXPECT_TRUE(col::CCollisionMeshIterator(m.mesh).IsAtEnd());

	// A bare index word of 2 where a primitive starts: the rest of that
	// sequence is skipped, the next one is walked.
	m.mesh.BeginSequence();
	for (int i = 0; i < 3; ++i)
		m.mesh.AddVertex(float(i), 0.0f, 0.0f);
	m.mesh.AddTriangle(0, 1, 2, kType3);
	// The bare word 2 sits where the next primitive word is expected. The walk asserts once, skips
	// the rest of "odd" (so the reversed triangle is never visited), and resumes at the quad.
	m.mesh.AddIndex(2);
	m.mesh.AddTriangle(2, 1, 0, kType3);
	m.mesh.EndSequence("odd", col::MATERIAL_NONE);
	AddQuad(m.mesh, 1.0f, kType3, "quad");
	CAssertWatch watch;
	EXPECT_EQ(Walk(m.mesh), (std::vector<std::vector<long>>{{0, 1, 2}, {3, 5, 4}, {3, 6, 5}}));
	EXPECT_EQ(watch.Texts(), std::vector<std::string>{"unknown primitive-type"});

	// A triangle cut off at the end of its sequence is not read.
	SMesh cut(16, 6);
	cut.mesh.AddVertex(0.0f, 0.0f, 0.0f);
	cut.mesh.AddIndex(0);
	cut.mesh.AddIndex(0);
	cut.mesh.AddIndex(0);
	cut.mesh.EndSequence(nullptr, col::MATERIAL_NONE);
	EXPECT_TRUE(Walk(cut.mesh).empty());
}

TEST(CollisionMesh, CopyHasBuffersOfItsOwn)
{
	auto source = std::make_unique<col::CCollisionMesh>();
	source->AllocBuffer(8, 16);
	AddQuad(*source, 3.0f, kType3, "wall");
	col::CCollisionMesh copy(*source);
	col::CCollisionMesh assigned;
	assigned = *source;
	// The copies hold buffer addresses of their own, so releasing and destroying the source must
	// leave them readable.
	EXPECT_NE(copy.GetVertices(), source->GetVertices());
	source->ReleaseBuffer();
	source.reset();
	// Reading the copies after the source is gone is what ASan watches.
	for (col::CCollisionMesh* mesh : {&copy, &assigned}) {
		EXPECT_EQ(Walk(*mesh), (std::vector<std::vector<long>>{{0, 2, 1}, {0, 3, 2}}));
		EXPECT_EQ(mesh->GetVertices()[2].y, 3.0f);
		EXPECT_EQ(mesh->GetVirtualVertexCount(kType3), 6u);
		// The copy has room for 8 vertices; the quad used 4, and this add brings the count to 5.
		mesh->AddVertex(0.0f, 0.0f, 0.0f);  // writes into its own buffer
		EXPECT_EQ(mesh->GetVertexCount(), 5);
	}
	col::CCollisionMesh& same = assigned;
	// Self-assignment must keep the mesh's contents; the count stays 5.
	assigned = same;
	EXPECT_EQ(assigned.GetVertexCount(), 5);

	// Destroyed with buffers: reported, and the buffers are freed.
	CAssertWatch watch;
	{
		col::CCollisionMesh scratch;
		scratch.AllocBuffer(4, 4);
	}
	EXPECT_EQ(watch.Last(), "CCollisionMesh::~CCollisionMesh\nBuffer not released");
	// Both copies release their buffers so their destructors raise no assert.
	copy.ReleaseBuffer();
	assigned.ReleaseBuffer();
}

TEST(CollisionMesh, TriangleTestsAndPlaneHelpers)
{
	const base::SVector3D a(0.0f, 0.0f, 0.0f), b(0.0f, 0.0f, 2.0f), c(2.0f, 0.0f, 0.0f);
	col::CTriangle triangle(&a, &b, &c);
	base::SPlane plane;
	triangle.GetPlane(plane);
	// Worked example: (0, 0, 2) × (2, 0, 0) = (0, 4, 0), so the normalized normal is (0, 1, 0),
	// and a point at height 3 lies at distance 3.
	EXPECT_FLOAT_EQ(plane.b, 1.0f);  // (b - a) x (c - a) points up
	EXPECT_FLOAT_EQ(col::PlaneDistance(plane, base::SVector3D(5.0f, 3.0f, 5.0f)), 3.0f);

	base::SVector3D point;
	// The segment drops through y = 0 at (0.5, 0.5), where x + z = 1 ≤ 2, so the crossing lies
	// inside the triangle.
	EXPECT_EQ(triangle.FindLineIntersection(base::SVector3D(0.5f, 1.0f, 0.5f), base::SVector3D(0.5f, -1.0f, 0.5f),
	                                        point),
	          1);
	EXPECT_EQ(point, base::SVector3D(0.5f, 0.0f, 0.5f));
	// Parallel in the plane and outside the triangle: no crossing.
	EXPECT_EQ(triangle.FindLineIntersection(base::SVector3D(0.1f, 0.0f, 0.1f), base::SVector3D(0.5f, 0.0f, 0.5f),
	                                        point),
	          0);
	// (3, 3) has x + z = 6, outside the triangle, so the plane crossing does not count.
	EXPECT_EQ(triangle.FindLineIntersection(base::SVector3D(3.0f, 1.0f, 3.0f), base::SVector3D(3.0f, -1.0f, 3.0f),
	                                        point),
	          0);
	const base::SVector3D above(0.5f, 1.0f, 0.5f);
	// The centre is 1 above an inside point, so radius 1 just touches the triangle and 0.99 falls
	// short.
	EXPECT_EQ(triangle.SphereIntersection(&above, 1.0f), 1);  // touching counts
	EXPECT_EQ(triangle.SphereIntersection(&above, 0.99f), 0);

	// The result is the fraction along the segment: going from y = 2 to y = -2, the plane lies
	// halfway, at 0.5.
	EXPECT_FLOAT_EQ(col::PlaneLineIntersection(plane, base::SVector3D(0.0f, 2.0f, 0.0f),
	                                           base::SVector3D(0.0f, -2.0f, 0.0f), point),
	                0.5f);
	EXPECT_EQ(point, base::SVector3D(0.0f, 0.0f, 0.0f));
	// A line parallel to the plane returns FLT_MAX and fills the point with FLT_MAX.
	EXPECT_EQ(col::PlaneLineIntersection(plane, base::SVector3D(0.0f, 2.0f, 0.0f), base::SVector3D(1.0f, 2.0f, 0.0f),
	                                     point),
	          FLT_MAX);
	EXPECT_EQ(point, base::SVector3D(FLT_MAX, FLT_MAX, FLT_MAX));
}
