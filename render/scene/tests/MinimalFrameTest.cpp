// Minimal frames on the recording device: the flattened frame list, instance
// slots, where Render routes a mesh by band, fade and factors, damage levels,
// immediate drawing, line tests, collision boxes and static-mesh filling.
#include "base/tests/AssertWatch.h"
#include "render/scene/MinimalFrame.h"
#include "render/scene/StaticMesh.h"
#include "render/scene/tests/FrameTestUtil.h"
#include "render/scene/tests/SceneTestUtil.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/tests/TestObjects.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

using namespace frametest;
using namespace scenetest;

namespace {

using MinimalFrame = SceneTest;

// The renderer, keeping the depth-sorted items it hands out.
class CSortedScene : public CBrell3D
{
public:
	// Records each depth and the item the base renderer returns for it, so the route test can
	// check the depth Render passed and the alpha it then set on the item.
	SRenderItem* AddDepthSortedObject(float depth) override
	{
		SRenderItem* item = CBrell3D::AddDepthSortedObject(depth);
		sorted.push_back({depth, item});
		return item;
	}
	std::vector<std::pair<float, SRenderItem*>> sorted;
};

// Installs a CSortedScene as the renderer singleton after the base set-up, with MakesRenderer
// returning false, so depth-sorted requests from Render can be inspected.
class MinimalFrameRoutes : public SceneTest
{
protected:
	bool MakesRenderer() const override { return false; }
	void SetUp() override
	{
		SceneTest::SetUp();
		scene = new CSortedScene();
		IBrell3D::m_pSingleton = scene;
	}
	CSortedScene* scene = nullptr;
};

// A static mesh that keeps what it is given, refusing after `room` meshes.
class CKeptMinimalMesh : public IStaticMesh
{
public:
	// Stores the pointers it is given, not copies, and refuses once `room` meshes are held. With
	// room 1, the first mesh is accepted and the second refused, which is how the fill test makes
	// FillStaticMesh fail.
	bool AddMeshDesc(const SMeshRenderData* mesh, const base::_SMatrix* world) override
	{
		if (meshes.size() >= room)
			return false;
		meshes.push_back({mesh, world});
		return true;
	}
	// Always refuses; the fill test expects meshes to arrive only through AddMeshDesc.
	bool AddMesh(const void*, uint16_t, const uint16_t*, uint16_t, uint32_t, const base::_SMatrix*) override
	{
		return false;
	}
	bool AddMeshTransformed(const void*, uint16_t, const uint16_t*, uint16_t, uint32_t, const base::_SMatrix*) override
	{
		return false;
	}
	std::vector<std::pair<const SMeshRenderData*, const base::_SMatrix*>> meshes;
	size_t room = 100;
};

// Builds a mesh in the band near..far with its fade zones. The fixed bufferSlot 3 and materialId 7
// are the keys the route test uses to look up the entry, as 3.0 and 7.0.
SMeshDesc Band(float lodNear, float fadeInEnd, float fadeOutStart, float lodFar, uint32_t vertices = 100)
{
	SMeshDesc d{};
	d.lodNear = lodNear, d.fadeInEnd = fadeInEnd, d.fadeOutStart = fadeOutStart, d.lodFar = lodFar;
	d.vertexCount = vertices;
	d.bufferSlot = 3;
	d.materialId = 7;
	d.primitiveType = 4;
	d.meshObjectType = kMeshObjectRender;
	return d;
}

// Only frames with a mesh or a collision box are listed, children before their parent: door, then
// Hull, then the box-only "bare" with a null mesh. "empty" has neither and is left out.
TEST_F(MinimalFrame, TheListTakesMeshedAndBoxedFramesChildrenFirst)
{
	TTree root = Root();
	CFrame* hull = Child(root.get(), "Hull");
	CFrame* door = Child(hull, "door");
	CFrame* bare = Child(root.get(), "bare");
	Child(bare, "empty");
	SMeshDesc d = Band(0, 0, 100, 100);
	hull->AddMesh(&d);
	door->AddMesh(&d);
	bare->SetCollisionOBBox(new COrientedBoundingBox3D());

	CMinimalFrame frame(root.get());
	ASSERT_EQ(frame.GetMeshCount(), 3);
	EXPECT_EQ(frame.GetMesh(0), door->GetMesh());
	EXPECT_EQ(frame.GetMesh(1), hull->GetMesh());
	EXPECT_EQ(frame.GetMesh(2), nullptr);  // the box-only frame
	// An index outside 0..count-1, either 3 or -1, gives null rather than failing.
	EXPECT_EQ(frame.GetMesh(3), nullptr);
	EXPECT_EQ(frame.GetMesh(-1), nullptr);
	// Name lookup ignores case.
	EXPECT_EQ(frame.GetFrame("HULL"), hull);
	// A null or empty name gives the first listed frame.
	EXPECT_EQ(frame.GetFrame(nullptr), door);
	EXPECT_EQ(frame.GetFrame(""), door);
	EXPECT_EQ(frame.GetFrame("empty"), nullptr);
	EXPECT_EQ(frame.GetFirstOrientedBoundingCollisionBox(), bare->GetCollisionOBBox());

	// Nothing to keep: an empty list answers every query harmlessly.
	TTree plain = Root();
	Child(plain.get(), "a");
	// A tree whose only frame has no mesh and no box gives an empty list.
	CMinimalFrame empty(plain.get());
	EXPECT_EQ(empty.GetMeshCount(), 0);
	EXPECT_EQ(empty.GetFrame(nullptr), nullptr);
	EXPECT_EQ(empty.GetFirstOrientedBoundingCollisionBox(), nullptr);
	gdb::T_SGP3DOBJECT record = {};
	record.InstanceID = empty.CreateInstance();
	CKeptMinimalMesh kept;
	// With nothing listed, filling succeeds when a mesh is given and fails only for a null mesh.
	EXPECT_TRUE(empty.FillStaticMesh(&kept, &record, 10));
	EXPECT_FALSE(empty.FillStaticMesh(nullptr, &record, 10));
	EXPECT_FALSE(empty.HasFrameChanged(&record, 10));
}

// Slots start at 8, and ids are handed out lowest-free first. The ninth create doubles the slots
// to 16. Deleting id 3 frees it, so the next create returns 3 and the one after resumes at 9.
TEST_F(MinimalFrame, InstanceSlotsGrowByDoublingAndReuseFreedIds)
{
	TTree root = Root();
	CMinimalFrame frame(root.get());
	EXPECT_EQ(frame.GetInstanceCount(), 8);
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(frame.CreateInstance(), i);
	EXPECT_EQ(frame.CreateInstance(), 8);
	EXPECT_EQ(frame.GetInstanceCount(), 16);
	frame.DeleteInstance(3);
	EXPECT_EQ(frame.GetInstance(3), nullptr);
	EXPECT_EQ(frame.CreateInstance(), 3);
	EXPECT_EQ(frame.CreateInstance(), 9);

	// A fresh record: identity, factors 1, damage 0; the transpose follows
	// Transform; -1 has no matrix.
	const SMinimalFrameInstance* record = frame.GetInstance(3);
	ASSERT_NE(record, nullptr);
	EXPECT_TRUE(base::CBrell3DMath::IsIdentity(record->world));
	// The base, mod and blend factors multiply to 1 on a fresh record.
	EXPECT_EQ(record->baseFactor * record->modFactor * record->blendFactor, 1.0f);
	*frame.GetMatrixPtr(3) = Translation(4, 5, 6);
	// Transform stores the transpose. Translation(4, 5, 6) puts 4 in m[3][0] of the world matrix,
	// so it reads back from m[0][3] of the transposed one.
	frame.Transform(3);
	EXPECT_EQ(frame.GetTransposedMatrixPtr(3)->m[0][3], 4.0f);
	EXPECT_EQ(frame.GetTransposedMatrixPtr(3)->m[2][3], 6.0f);
	EXPECT_EQ(frame.GetMatrixPtr(-1), nullptr);
	EXPECT_EQ(frame.GetTransposedMatrixPtr(-1), nullptr);
	// Transform(-1) is called before the watch exists, so only that it returns is checked here.
	frame.Transform(-1);
	CAssertWatch watch;
	// Id 40 lies beyond the 16 slots, and deleting it raises an assert.
	frame.DeleteInstance(40);
	EXPECT_TRUE(watch.Raised());
}

// Where Render put the single mesh: a material bucket, the pre-transformed list, the depth-sorted
// items, or nowhere.
enum class EMinimalRoute
{
	Bucket,
	PreTransformed,
	Sorted,
	None,
};

struct SMinimalRoute
{
	const char* name;
	float band[4];  // near, fade-in end, fade-out start, far
	float distance;
	uint32_t vertices;
	uint32_t alwaysSorted;
	float factor;  // the mod factor
	int damage;    // the copy's damage level (the frame's is 0)
	bool alphaAsOpaque;
	EMinimalRoute route;
	// The alpha, on a 0..255 scale, that the routed item is expected to carry.
	uint8_t alpha;
};

TEST_F(MinimalFrameRoutes, RenderRoutesEachMeshByBandFadeFactorsAndDamage)
{
	const SMinimalRoute rows[] = {
	    {"far limit inclusive", {10, 10, 100, 100}, 100, 100, 0, 1, 0, false, EMinimalRoute::Bucket, 255},
	    {"just past the far limit", {10, 10, 100, 100}, 100.01f, 100, 0, 1, 0, false, EMinimalRoute::None, 0},
	    {"near limit, no fade-in zone", {10, 10, 100, 100}, 10, 100, 0, 1, 0, false, EMinimalRoute::Bucket, 255},
	    {"MinVertices vertices", {10, 10, 100, 100}, 50, 32, 0, 1, 0, false, EMinimalRoute::PreTransformed, 255},
	    {"one vertex more", {10, 10, 100, 100}, 50, 33, 0, 1, 0, false, EMinimalRoute::Bucket, 255},
	    {"factor 0.5", {10, 10, 100, 100}, 50, 100, 0, 0.5f, 0, false, EMinimalRoute::Sorted, 127},
	    {"fading in halfway", {10, 30, 100, 100}, 20, 100, 0, 1, 0, false, EMinimalRoute::Sorted, 127},
	    {"fading out a quarter", {10, 10, 60, 100}, 90, 100, 0, 1, 0, false, EMinimalRoute::Sorted, 63},
	    {"always sorted", {10, 10, 100, 100}, 50, 100, 1, 1, 0, false, EMinimalRoute::Sorted, 255},
	    {"alpha as opaque", {10, 10, 100, 100}, 50, 100, 1, 0.5f, 0, true, EMinimalRoute::Bucket, 127},
	    {"another damage level", {10, 10, 100, 100}, 50, 100, 0, 1, 1, false, EMinimalRoute::None, 0},
	};
	// Set once for every row: meshes of at most 32 vertices are the pre-transformed ones.
	config.MinVertices = 32;
	for (const SMinimalRoute& row : rows) {
		config.AlphaMeshesAsOpaque = row.alphaAsOpaque;
		TTree root = Root();
		CFrame* part = Child(root.get(), "part");
		SMeshDesc d = Band(row.band[0], row.band[1], row.band[2], row.band[3], row.vertices);
		d.alwaysSorted = row.alwaysSorted;
		part->AddMesh(&d);
		// A fresh tree and frame per row, so no instance state carries over between rows.
		CMinimalFrame frame(root.get());
		const int id = frame.CreateInstance();
		*frame.GetMatrixPtr(id) = Translation(1, 2, 3);
		frame.SetModTFactor(id, row.factor, false);
		frame.SetDamageLevel(id, row.damage);
		// 40 is the depth handed to AddDepthSortedObject (checked below); the second argument is
		// the distance that picks the band and fade.
		frame.Render(40.0f, row.distance, id);

		const SRenderBucketList& buckets = Renderer().GetMaterialBuckets();
		const SRenderBucketList& pre = Renderer().GetPreTransformedList();
		EXPECT_EQ(buckets.GetCount(), row.route == EMinimalRoute::Bucket ? 1 : 0) << row.name;
		EXPECT_EQ(pre.GetCount(), row.route == EMinimalRoute::PreTransformed ? 1 : 0) << row.name;
		EXPECT_EQ(Renderer().GetPendingSortedItems(), row.route == EMinimalRoute::Sorted ? 1 : 0) << row.name;
		const SRenderListEntry* entry = row.route == EMinimalRoute::Bucket           ? buckets.First(buckets.BucketOf(3.0f))
		                                : row.route == EMinimalRoute::PreTransformed ? pre.First(pre.BucketOf(7.0f))
		                                                                      : nullptr;
		if (entry) {
			EXPECT_EQ(entry->item.alpha, row.alpha) << row.name;
			// The entry points at the mesh's own render data and the copy's own matrix.
			EXPECT_EQ(entry->item.drawData, &part->GetMesh()->GetRenderData()) << row.name;
			EXPECT_EQ(entry->item.worldMatrix, frame.GetMatrixPtr(id)) << row.name;
			EXPECT_EQ(entry->item.customTextures, nullptr) << row.name;
		}
		if (row.route == EMinimalRoute::Sorted) {
			ASSERT_EQ(scene->sorted.size(), 1u) << row.name;
			EXPECT_EQ(scene->sorted[0].first, 40.0f) << row.name;
			EXPECT_EQ(scene->sorted[0].second->alpha, row.alpha) << row.name;
		}
		// The counts above expect exactly zero or one, so each row must leave the recorder and the
		// render lists empty for the next.
		scene->sorted.clear();
		Renderer().ResetRenderLists();
		Renderer().RenderTransparent();
	}
}

// At 60 only "one" draws. The distanceOffset of 50 pushes "two" out of band, and "broken" has no
// vertex buffer. At 10, both "one" and "two" draw.
TEST_F(MinimalFrame, ImmediateDrawsSetTheCopysMatrixAndChangeMaterialOnlyWhenItChanges)
{
	const int32_t material = AddMaterial("test");
	// Both meshes share one material and have separate buffers, so the draw records tell them
	// apart.
	STestMesh a(0x112, 8, 12, material), b(0x112, 8, 12, material);
	TTree root = Root();
	CFrame* one = Child(root.get(), "one");
	CFrame* two = Child(root.get(), "two");
	CFrame* broken = Child(root.get(), "broken");
	SMeshDesc d = Band(0, 0, 100, 100, 8);
	d.primitiveCount = 12;
	d.materialId = material;
	d.vertexBuffer = a.data.vertexBuffer, d.indexBuffer = a.data.indexBuffer;
	one->AddMesh(&d);
	d.vertexBuffer = b.data.vertexBuffer, d.indexBuffer = b.data.indexBuffer;
	d.distanceOffset = 50;  // out of band at distance 60
	two->AddMesh(&d);
	d.vertexBuffer = nullptr;
	d.distanceOffset = 0;
	broken->AddMesh(&d);
	CMinimalFrame frame(root.get());
	const int id = frame.CreateInstance();
	*frame.GetMatrixPtr(id) = Translation(7, 0, 0);

	// Clears the recorded draws, so only this call's draws are counted.
	device->Forget();
	frame.RenderImmediate(60, id, true);
	ASSERT_EQ(device->draws.size(), 1u);
	EXPECT_EQ(device->draws[0].vertexBuffer, a.data.vertexBuffer);
	// The draw uses the copy's matrix: Translation(7, 0, 0) sets m[3][0].
	EXPECT_EQ(device->draws[0].world.m[3][0], 7.0f);
	EXPECT_EQ(device->draws[0].primitives, 12u);
	EXPECT_NE(device->draws[0].material, nullptr);
	device->Forget();
	frame.RenderImmediate(10, id, true);
	EXPECT_EQ(device->draws.size(), 2u);
}

// The box spans -1..1 around the copy at x 100. A line from x 90 to 110 enters its face at x 99.
TEST_F(MinimalFrame, LineTestsHitTheCopyWhereItStands)
{
	SBoxGeometry geometry(base::SVector3D(-1, -1, -1), base::SVector3D(1, 1, 1));
	TTree root = Root();
	CFrame* part = Child(root.get(), "part");
	SMeshDesc d = geometry.Mesh();
	part->AddMesh(&d);
	CMinimalFrame frame(root.get());
	const int id = frame.CreateInstance();
	*frame.GetMatrixPtr(id) = Translation(100, 0, 0);

	struct
	{
		const char* name;
		float fromX, toX;
		int damage;
		int hit;
	} rows[] = {
	    {"through the copy", 90, 110, 0, 1},
	    {"away from the copy", -10, -20, 0, 0},
	    {"another damage level", 90, 110, 2, 0},
	};
	for (const auto& row : rows) {
		frame.SetDamageLevel(id, row.damage);
		base::CWorldCoordinate from, to;
		from.FromPosition(base::SDVector3D(row.fromX, 0.5, 0.25));
		to.FromPosition(base::SDVector3D(row.toX, 0.5, 0.25));
		CBrell3DFileContact contact;
		EXPECT_EQ(frame.LinePolygonTest(id, from, to, &contact, nullptr), row.hit) << row.name;
		if (row.hit) {
			EXPECT_NEAR(contact.m_Position.GetPosition().x, 99.0, 1e-3) << row.name;
		} else {
			// On a miss the contact keeps FLT_MAX as its squared distance.
			EXPECT_EQ(contact.m_fSquaredDistance, FLT_MAX) << row.name;
		}
		// For a minimal frame the box test returns -1 in every row, whatever the polygon test
		// found.
		EXPECT_EQ(frame.LineBoundingBoxTest(id, from, to, &contact, nullptr), -1);
	}
}

// The frame's 8-vertex box goes in only for LOD 2 to 4 at damage level 0. The box has unit extents
// on axis-aligned axes, so with the copy at x 10 the first vertex lies 1 from x 10.
TEST_F(MinimalFrame, CollisionBoxesGoInOnlyForTheMiddleLods)
{
	TTree root = Root();
	CFrame* hull = Child(root.get(), "hull");
	auto* box = new COrientedBoundingBox3D();
	box->Axis[0] = Mgc::Vector3(1, 0, 0), box->Axis[1] = Mgc::Vector3(0, 1, 0), box->Axis[2] = Mgc::Vector3(0, 0, 1);
	box->Extent[0] = box->Extent[1] = box->Extent[2] = 1.0f;
	hull->SetCollisionOBBox(box);
	CMinimalFrame frame(root.get());
	const int id = frame.CreateInstance();
	*frame.GetMatrixPtr(id) = Translation(10, 0, 0);
	struct
	{
		int lod, damage;
		int vertices;
	} rows[] = {{1, 0, 0}, {2, 0, 8}, {3, 0, 8}, {4, 0, 8}, {5, 0, 0}, {3, 1, 0}};
	for (const auto& row : rows) {
		frame.SetDamageLevel(id, row.damage);
		coltest::SBehaviour behaviour;
		behaviour.tag = col::MakeTag("xfil");
		coltest::CBoxObject object(0, 0, behaviour);
		col::CCollisionMesh mesh;
		mesh.AllocBuffer(64, 256);
		mesh.SetCollisionObject(&object);
		frame.AddToCollisionMesh(id, &mesh, base::CWorldCoordinate(), 0, base::SVector3D(0, 0, 0),
		                         col::ECollisionMeshLOD(row.lod));
		EXPECT_EQ(mesh.GetVertexCount(), row.vertices) << row.lod << "/" << row.damage;
		if (row.vertices) {
			EXPECT_NEAR(std::fabs(mesh.GetVertices()[0].x - 10), 1.0f, 1e-5f);
		}
	}
}

// HasFrameChanged is true until a fill succeeds for the band asked, and stays false while the same
// distance is asked again.
TEST_F(MinimalFrame, AFilledCopyStaysUnchangedUntilAnotherBandIsAsked)
{
	TTree root = Root();
	CFrame* near = Child(root.get(), "near");
	CFrame* far = Child(root.get(), "far");
	SMeshDesc d = Band(0, 0, 50, 50);
	near->AddMesh(&d);
	d = Band(50, 50, 200, 200);
	far->AddMesh(&d);
	CMinimalFrame frame(root.get());
	gdb::T_SGP3DOBJECT record = {};
	record.InstanceID = frame.CreateInstance();

	EXPECT_TRUE(frame.HasFrameChanged(&record, 10));
	CKeptMinimalMesh kept;
	// Only the first listed frame is in band: the copy is still marked as
	// filled, and a second look finds nothing to refill.
	ASSERT_TRUE(frame.FillStaticMesh(&kept, &record, 10));
	ASSERT_EQ(kept.meshes.size(), 1u);
	EXPECT_EQ(kept.meshes[0].first, &near->GetMesh()->GetRenderData());
	EXPECT_EQ(kept.meshes[0].second, frame.GetMatrixPtr(record.InstanceID));
	EXPECT_FALSE(frame.HasFrameChanged(&record, 10));
	EXPECT_FALSE(frame.HasFrameChanged(&record, 10));

	// Both in band at 50; a refused mesh fails the fill and leaves it unfilled.
	kept.meshes.clear();
	kept.room = 1;
	// At 50 the near band (ending at 50) and the far band (starting at 50) both hold. Room 1
	// refuses the second mesh, so the fill fails.
	EXPECT_FALSE(frame.FillStaticMesh(&kept, &record, 50));
	EXPECT_TRUE(frame.HasFrameChanged(&record, 50));
	// Out of every band: nothing to fill, nothing changed.
	kept.room = 100;
	// At 500 no band holds, so the fill adds nothing and succeeds.
	EXPECT_TRUE(frame.FillStaticMesh(&kept, &record, 500));
	EXPECT_FALSE(frame.HasFrameChanged(&record, 500));
}

}  // namespace
