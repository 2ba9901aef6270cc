// Frame trees on the recording device: instance ids, transforms, where
// RenderFrame routes a mesh (buckets, pre-transformed list, depth-sorted,
// nothing), hidden subtrees, frame links, static meshes, billboards and
// shadow volumes.
#include "base/tests/AssertWatch.h"
#include "render/scene/ShadowVolume.h"
#include "render/scene/StaticMesh.h"
#include "render/scene/tests/FrameTestUtil.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace frametest;
using namespace scenetest;

namespace {

using FrameTree = SceneTest;

// Ids 0..7 fill a capacity of 8 that every frame in the tree shares. The ninth id doubles the
// capacity to 16 on each frame. Freed ids come back last freed first: 5, then 2.
TEST_F(FrameTree, InstanceIdsComeFromTheFreeStackAndGrowTheWholeTree)
{
	TTree root = Root();
	CFrame* child = Child(root.get(), "child");
	CFrame* leaf = Child(child, "leaf");
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(root->CreateInstance(), i);
	EXPECT_EQ(leaf->GetInstanceCapacity(), 8);
	EXPECT_EQ(root->CreateInstance(), 8);  // the ninth: the capacity doubled
	for (CFrame* f : {root.get(), child, leaf}) {
		EXPECT_EQ(f->GetInstanceCapacity(), 16) << f->GetFrameName();
		EXPECT_NE(f->GetInstanceData(8), nullptr) << f->GetFrameName();
		EXPECT_EQ(f->GetInstanceData(9), nullptr) << f->GetFrameName();
	}
	EXPECT_TRUE(root->DeleteInstance(2));
	EXPECT_TRUE(root->DeleteInstance(5));
	// A deleted id has no data on any frame of the tree, not just on the root.
	EXPECT_EQ(leaf->GetInstanceData(5), nullptr);
	EXPECT_EQ(root->CreateInstance(), 5);
	EXPECT_EQ(root->CreateInstance(), 2);

	// An id not in use is refused, so that none is handed out twice.
	CAssertWatch watch;
	// Id 7 is freed once, so the loop's 7 is a second delete. The loop's -1, 16 and 1000 lie
	// outside the capacity of 16, and all four raise an assertion.
	EXPECT_TRUE(root->DeleteInstance(7));
	for (int bad : {7, -1, 16, 1000})
		EXPECT_FALSE(root->DeleteInstance(bad)) << bad;
	EXPECT_EQ(watch.Raised(), 4u);
	EXPECT_EQ(root->CreateInstance(), 7);
	// With 7 taken back, the next id is 9, because 8 is still in use.
	EXPECT_EQ(root->CreateInstance(), 9);
	// Deleting through a child returns false, even for an id that the root handed out.
	EXPECT_FALSE(child->DeleteInstance(1));  // off the root
}

TEST_F(FrameTree, TransformCombinesLocalPivotAndParentPerInstance)
{
	TTree root = Root();
	CFrame* arm = Child(root.get(), "arm", base::SVector3D(1, 0, 0));
	CFrame* hand = Child(arm, "hand", base::SVector3D(0, 2, 0));
	root->SetPivotMatrix(Translation(10, 0, 0));
	// Instance -1 is transformed here. For the hand, x is the root pivot's 10 plus the arm's 1,
	// giving 11, and y is the hand's own 2.
	root->SelectInstance(-1);
	root->TransformFrame(nullptr);
	EXPECT_EQ(hand->GetCombinedMatrix(-1)->m[3][0], 11.0f);
	EXPECT_EQ(hand->GetCombinedMatrix(-1)->m[3][1], 2.0f);

	const int a = root->CreateInstance(), b = root->CreateInstance();
	*arm->GetMatrixPtr(b, base::MATRIX_WRITE) = Translation(0, 0, 5);  // marks b's arm changed
	// Writing instance b's arm matrix leaves instance a's changed flag at 0.
	EXPECT_EQ(arm->GetInstanceData(a)->m_bChanged, 0);
	for (int id : {a, b}) {
		root->SelectInstance(id);
		root->TransformFrame(nullptr);
	}
	// Only b picked up the arm's z of 5. Its x stays at 11 because the write replaced only the
	// arm's local matrix.
	EXPECT_EQ(hand->GetCombinedMatrix(a)->m[3][2], 0.0f);
	EXPECT_EQ(hand->GetCombinedMatrix(b)->m[3][2], 5.0f);
	EXPECT_EQ(hand->GetCombinedMatrix(b)->m[3][0], 11.0f);

	// An absolute record keeps what its owner wrote.
	hand->GetInstanceData(a)->m_CombinedMatrix = Translation(7, 7, 7);
	// With the absolute flag set, TransformFrame leaves the combined matrix as written, so x stays
	// 7 and not 11.
	hand->GetInstanceData(a)->m_bAbsolute = 1;
	root->SelectInstance(a);
	root->TransformFrame(nullptr);
	EXPECT_EQ(hand->GetCombinedMatrix(a)->m[3][0], 7.0f);

	// A rotation list replaces the local rotation, the translation kept.
	base::SQuaternion quarter(base::SVector3D(0, 0, 1), 3.14159265f / 2);
	// The local matrix here is a pure translation, so after the rotation replaces its rotation
	// part, the combined z of 1 comes from this matrix.
	arm->GetInstanceData(a)->m_LocalMatrix = Translation(0, 0, 1);
	arm->GetInstanceData(a)->AddQuaternion(&quarter);
	arm->GetInstanceData(a)->AddQuaternion(&quarter);  // once only
	EXPECT_EQ(arm->GetInstanceData(a)->m_pRotationList->GetSize(), 1u);
	root->TransformFrame(nullptr);
	// A quarter turn about z moves the x axis onto y, so the magnitude of m[0][1] is 1 (within
	// 1e-5) whatever the sign.
	EXPECT_NEAR(std::fabs(arm->GetCombinedMatrix(a)->m[0][1]), 1.0f, 1e-5f);
	EXPECT_EQ(arm->GetCombinedMatrix(a)->m[3][2], 1.0f);
	// Applying a rotation list sets the frame's changed flag for that instance.
	EXPECT_EQ(arm->GetInstanceData(a)->m_bChanged, 1);
	arm->GetInstanceData(a)->RemoveQuaternion(&quarter);
	EXPECT_EQ(arm->GetInstanceData(a)->m_pRotationList->GetSize(), 0u);
}

TEST_F(FrameTree, LookupByNameAndBranchName)
{
	TTree root = Root("Root");
	CFrame* body = Child(root.get(), "Body");
	CFrame* unnamed = Child(body, "");
	SFrameDesc longName = Desc("");
	// The name fills all kFrameNameChars bytes with no terminator. The frame still comes back with
	// a name of exactly that length.
	std::memset(longName.name, 'x', kFrameNameChars);
	CFrame* cut = body->AddChildFrame(&longName);
	EXPECT_EQ(root->GetFrame("body"), body);  // without regard to case
	EXPECT_EQ(root->GetFrame("nothing"), nullptr);
	// A frame with an empty name reports its named parent's name as its branch name.
	EXPECT_STREQ(unnamed->GetBranchName(), "Body");
	EXPECT_EQ(std::strlen(cut->GetFrameName()), size_t{kFrameNameChars});
	CAssertWatch watch;
	// A missing name returns null and raises an assertion that names the frame.
	EXPECT_EQ(root->GetCombinedMatrix("nothing", 0), nullptr);
	EXPECT_TRUE(watch.Contains("Frame nothing not found"));
}

// --- Routing ---

enum class ERoute
{
	// The mesh lands in a material bucket.
	Bucket,
	// The mesh lands in the pre-transformed list, which is keyed by material.
	PreTransformed,
	// The mesh waits among the depth-sorted transparent items.
	Sorted,
	// The mesh lands in no list.
	None,
};

// One routing case: the mesh's band and settings, the instance's factor, the configuration flag,
// and the route and bucket alpha that are expected.
struct SRoute
{
	const char* name;
	float band[4];  // near, fade-in end, fade-out start, far
	// Added to the distance in the band test only.
	float offset;
	// The camera distance given to RenderFrame.
	float distance;
	uint32_t vertices;
	uint32_t alwaysSorted;
	// Written to the instance's m_fModTFactor. A factor below 1 sorts the mesh, and 0 drops it.
	float factor;
	bool alphaAsOpaque;
	// The buffer slot. A slot of -1 sends the mesh nowhere, and the bucket entry is found under
	// slot 3.
	int32_t slot;
	ERoute route;
	uint8_t alpha;  // of a bucket item
};

// Fading 15 into 10..20 gives half of 255, which is 127 when alpha is drawn as opaque. Without
// that flag a fading, factored or always-sorted mesh waits sorted instead.
TEST_F(FrameTree, RenderFrameRoutesEachMeshByBandFadeAndSize)
{
	const SRoute rows[] = {
	    {"near limit inclusive", {10, 10, 100, 100}, 0, 10, 100, 0, 1, false, 3, ERoute::Bucket, 255},
	    {"far limit inclusive", {10, 10, 100, 100}, 0, 100, 100, 0, 1, false, 3, ERoute::Bucket, 255},
	    {"past the far limit", {10, 10, 100, 100}, 0, 100.5f, 100, 0, 1, false, 3, ERoute::None, 0},
	    {"before the near limit", {10, 10, 100, 100}, 0, 9.5f, 100, 0, 1, false, 3, ERoute::None, 0},
	    {"MinVertices vertices", {10, 10, 100, 100}, 0, 50, 32, 0, 1, false, 3, ERoute::PreTransformed, 0},
	    {"one vertex more", {10, 10, 100, 100}, 0, 50, 33, 0, 1, false, 3, ERoute::Bucket, 255},
	    {"no buffer slot", {10, 10, 100, 100}, 0, 50, 33, 0, 1, false, -1, ERoute::None, 0},
	    {"fading in", {10, 20, 80, 100}, 0, 15, 100, 0, 1, false, 3, ERoute::Sorted, 0},
	    {"fading out", {10, 20, 80, 100}, 0, 90, 100, 0, 1, false, 3, ERoute::Sorted, 0},
	    {"half a factor", {10, 20, 80, 100}, 0, 50, 100, 0, 0.5f, false, 3, ERoute::Sorted, 0},
	    {"always sorted", {10, 20, 80, 100}, 0, 50, 100, 1, 1, false, 3, ERoute::Sorted, 0},
	    {"a = 0", {10, 20, 80, 100}, 0, 50, 100, 0, 0, false, 3, ERoute::None, 0},
	    {"fading, alpha as opaque", {10, 20, 80, 100}, 0, 15, 100, 0, 1, true, 3, ERoute::Bucket, 127},
	    {"sorted, alpha as opaque", {10, 20, 80, 100}, 0, 50, 100, 1, 1, true, 3, ERoute::Bucket, 255},
	    {"the offset moves the band", {10, 20, 80, 100}, 5, 96, 100, 0, 1, false, 3, ERoute::None, 0},
	    // The band test adds the offset, the fade does not: an empty fade-in
	    // range gives full fade instead of a division by zero.
	    {"fade-in end = near, offset", {10, 10, 80, 100}, 2, 9, 100, 0, 1, false, 3, ERoute::Bucket, 255},
	};
	// With the threshold at 32, a mesh of 32 vertices goes to the pre-transformed list and one of
	// 33 goes to a bucket.
	config.MinVertices = 32;
	for (const SRoute& row : rows) {
		config.AlphaMeshesAsOpaque = row.alphaAsOpaque;
		// A new tree for each row keeps one row's mesh from reaching the next.
		TTree root = Root();
		CFrame* part = Child(root.get(), "part");
		SMeshDesc desc{};
		desc.lodNear = row.band[0];
		desc.fadeInEnd = row.band[1];
		desc.fadeOutStart = row.band[2];
		desc.lodFar = row.band[3];
		desc.distanceOffset = row.offset;
		desc.vertexCount = row.vertices;
		desc.alwaysSorted = row.alwaysSorted;
		desc.bufferSlot = row.slot;
		// The pre-transformed entry is looked up under this material id, 7.
		desc.materialId = 7;
		part->AddMesh(&desc);
		const int id = root->CreateInstance();
		part->GetInstanceData(id)->m_fModTFactor = row.factor;
		root->SelectInstance(id);
		root->TransformFrame(nullptr);
		// Only the fourth argument, the distance, changes from row to row.
		root->RenderFrame(0, nullptr, 40.0f, row.distance, 0, false);

		const SRenderBucketList& buckets = Renderer().GetMaterialBuckets();
		const SRenderBucketList& pre = Renderer().GetPreTransformedList();
		EXPECT_EQ(buckets.GetCount(), row.route == ERoute::Bucket ? 1 : 0) << row.name;
		EXPECT_EQ(pre.GetCount(), row.route == ERoute::PreTransformed ? 1 : 0) << row.name;
		EXPECT_EQ(Renderer().GetPendingSortedItems(), row.route == ERoute::Sorted ? 1 : 0) << row.name;
		if (row.route == ERoute::Bucket) {
			// Bucket entries are keyed by the mesh's buffer slot, 3 here.
			const SRenderListEntry* entry = buckets.First(buckets.BucketOf(3.0f));
			ASSERT_NE(entry, nullptr) << row.name;
			EXPECT_EQ(entry->item.alpha, row.alpha) << row.name;
			// The item points at the mesh's own render data and at the instance's combined matrix,
			// not at copies, and carries no channel data.
			EXPECT_EQ(entry->item.drawData, &part->GetMesh()->GetRenderData()) << row.name;
			EXPECT_EQ(entry->item.worldMatrix, part->GetCombinedMatrix(id)) << row.name;
			EXPECT_EQ(entry->item.channelData, nullptr) << row.name;
		}
		if (row.route == ERoute::PreTransformed) {
			EXPECT_NE(pre.First(pre.BucketOf(7.0f)), nullptr) << row.name;
		}
		// Clearing the lists and drawing the transparent items leaves nothing pending, so the next
		// row's counts start at 0.
		Renderer().ResetRenderLists();
		Renderer().RenderTransparent();
	}
}

TEST_F(FrameTree, AHiddenFrameHidesItsSubtreeAndALinkLendsItsMatrix)
{
	// With no vertex threshold, the 10-vertex meshes go to buckets.
	config.MinVertices = 0;
	TTree root = Root();
	CFrame* body = Child(root.get(), "body");
	CFrame* turret = Child(body, "turret");
	CFrame* anchor = Child(root.get(), "anchor", base::SVector3D(0, 0, 9));
	SMeshDesc desc{};
	// The band runs from 0 to 100 with no fade-in, so a distance of 10 draws both meshes at full
	// alpha.
	desc.lodFar = desc.fadeOutStart = 100;
	desc.vertexCount = 10;
	desc.bufferSlot = 1;
	body->AddMesh(&desc);
	turret->AddMesh(&desc);
	// The turret keeps its place in the tree but is drawn with the anchor's combined matrix.
	turret->SetFrameLink(anchor);
	const int id = root->CreateInstance();
	root->SelectInstance(id);
	root->TransformFrame(nullptr);

	// The pass given as the fifth argument, 1, is carried into each bucket item.
	root->RenderFrame(0, nullptr, 10, 10, 1, false);
	const SRenderBucketList& buckets = Renderer().GetMaterialBuckets();
	ASSERT_EQ(buckets.GetCount(), 2);
	std::vector<const base::_SMatrix*> worlds;
	buckets.ForEach([&](const SRenderListEntry& e) {
		worlds.push_back(e.item.worldMatrix);
		EXPECT_EQ(e.item.pass, 1);
	});
	// Children first: the turret with the anchor's matrix, then the body.
	EXPECT_EQ(worlds[0], anchor->GetCombinedMatrix(id));
	EXPECT_EQ(worlds[1], body->GetCombinedMatrix(id));
	Renderer().ResetRenderLists();

	root->SetVisible("body", id, false);
	root->RenderFrame(0, nullptr, 10, 10, 0, false);
	// Hiding the body for this instance also hides the turret below it.
	EXPECT_EQ(buckets.GetCount(), 0);
	// Another damage level draws nothing either.
	root->SetVisible("body", id, true);
	root->RenderFrame(1, nullptr, 10, 10, 0, false);
	EXPECT_EQ(buckets.GetCount(), 0);
}

// A static mesh that keeps what it is given.
class CKeptStaticMesh : public IStaticMesh
{
public:
	// Records each mesh, even when full, and reports failure once full is set.
	bool AddMeshDesc(const SMeshRenderData* mesh, const base::_SMatrix* world) override
	{
		meshes.push_back({mesh, world});
		return !full;
	}
	// Refuses every mesh offered this way. The test expects only description meshes.
	bool AddMesh(const void*, uint16_t, const uint16_t*, uint16_t, uint32_t, const base::_SMatrix*) override
	{
		return false;
	}
	// Refuses every mesh offered this way.
	bool AddMeshTransformed(const void*, uint16_t, const uint16_t*, uint16_t, uint32_t, const base::_SMatrix*) override
	{
		return false;
	}
	// Each taken mesh's render data and world matrix, in the order they arrived.
	std::vector<std::pair<const SMeshRenderData*, const base::_SMatrix*>> meshes;
	// When true, AddMeshDesc returns false, as if the static mesh had no room left.
	bool full = false;
};

TEST_F(FrameTree, StaticMeshesTakeEachMeshOnceUntilTheFrameChanges)
{
	SBoxGeometry geometry(base::SVector3D(0, 0, 0), base::SVector3D(1, 1, 1));
	TTree root = Root();
	CFrame* wall = Child(root.get(), "wall", base::SVector3D(3, 0, 0));
	CFrame* roof = Child(wall, "roof");
	SMeshDesc d = geometry.Mesh();
	wall->AddMesh(&d);
	roof->AddMesh(&d);
	const int id = root->CreateInstance();
	root->SelectInstance(id);
	root->TransformFrame(nullptr);
	// A tree that has never been filled counts as changed.
	EXPECT_TRUE(root->HasFrameChanged(0, nullptr, 10));
	CKeptStaticMesh kept;
	// A null static mesh is refused.
	EXPECT_FALSE(root->FillStaticMesh(nullptr, 0, nullptr, 10));
	EXPECT_TRUE(root->FillStaticMesh(&kept, 0, nullptr, 10));
	ASSERT_EQ(kept.meshes.size(), 2u);  // children first
	EXPECT_EQ(kept.meshes[0].first, &roof->GetMesh()->GetRenderData());
	EXPECT_EQ(kept.meshes[1].second, wall->GetCombinedMatrix(id));
	// A successful fill clears the changed state.
	EXPECT_FALSE(root->HasFrameChanged(0, nullptr, 10));
	// At distance 2000, outside the meshes' 0..1000 band, the tree does not count as changed
	// either.
	EXPECT_FALSE(root->HasFrameChanged(0, nullptr, 2000));  // out of the band
	kept.full = true;
	EXPECT_FALSE(root->FillStaticMesh(&kept, 0, nullptr, 10));
	// A refused fill leaves the tree changed, so a later fill tries again.
	EXPECT_TRUE(root->HasFrameChanged(0, nullptr, 10));
}

// --- Billboards ---

// The billboard renderer of the scene, keeping each quad it hands out.
class CKeepingBillboards : public CBrellBillboardRenderer
{
public:
	CKeepingBillboards() : CBrellBillboardRenderer(1000, EBillboardSort_Depth, false) {}
	using CBrellBillboardRenderer::RenderBillboard;
	// Copies the four vertices as they are handed out, before the caller fills them, and remembers
	// where they are.
	SBillboardVertex* RenderBillboard(float depth) override
	{
		SBillboardVertex* room = CBrellBillboardRenderer::RenderBillboard(depth);
		if (room)
			quads.push_back({depth, std::vector<SBillboardVertex>(room, room + 4)});
		last = room;
		return room;
	}
	bool EndBatch() override
	{
		// By the end of the batch the caller has filled the last quad, so it is copied again with
		// its final values.
		if (last)
			quads.back().second.assign(last, last + 4);
		last = nullptr;
		return CBrellBillboardRenderer::EndBatch();
	}
	// The depth and four vertices of each quad, in the order they were handed out.
	std::vector<std::pair<float, std::vector<SBillboardVertex>>> quads;
	// Only this most recent quad is copied again at EndBatch.
	SBillboardVertex* last = nullptr;
};

// Sends the frames' billboards to the recording renderer and records each shadow volume before the
// base class registers it.
class CBillboardScene : public CBrell3D
{
public:
	IBrellBillboardRenderer* GetBillboardRenderer() override { return &billboards; }
	void AddShadowVolume(shadow::CShadowVolumeInstance* volume) override
	{
		shadowVolumes.push_back(volume);
		CBrell3D::AddShadowVolume(volume);
	}
	CKeepingBillboards billboards;
	std::vector<shadow::CShadowVolumeInstance*> shadowVolumes;
};

class FrameScene : public SceneTest
{
protected:
	bool MakesRenderer() const override { return false; }
	// Installs the recording scene as the singleton that frames render through, in place of the
	// renderer the base fixture would make.
	void SetUp() override
	{
		SceneTest::SetUp();
		scene = new CBillboardScene();
		IBrell3D::m_pSingleton = scene;
	}
	CBillboardScene* scene = nullptr;
};

// The fade-in 0..10 and fade-out 50..60 set the alpha: at 5 or 55 the alpha is half of 255,
// rounded to 128. The 0x80 alpha in the corner colour is replaced, and its RGB is kept.
TEST_F(FrameScene, AlphaRampsInAndOutAndCornersFaceTheCamera)
{
	TTree root = Root();
	CFrame* tree = Child(root.get(), "tree", base::SVector3D(5, 1, 2));
	SBillboardDesc b = {};
	for (int k = 0; k < 4; ++k)
		b.corners[k] = {k < 2 ? -2.0f : 2.0f, (k & 1) ? 3.0f : 0.0f, 0, 0, 1, 0, 0x80112233u, float(k), 0.5f};
	b.fadeInStart = 0;
	b.fadeInEnd = 10;
	b.fadeOutStart = 50;
	b.fadeOutEnd = 60;
	b.materialId = kBillboardNoMaterial;
	tree->AddBillboard(b);
	const int id = root->CreateInstance();
	root->SelectInstance(id);
	root->TransformFrame(nullptr);
	// The view's first row is (0.6, 0, 0.8), so a corner offset h lands at x = 5 - 0.6h and z = 2
	// + 0.8h around the frame's (5, 1, 2).
	base::_SMatrix view = Translation(0, 0, 0);
	view.m[0][0] = 0.6f;
	view.m[0][2] = 0.8f;
	device->SetTransform(TT_VIEW, &view);

	struct
	{
		float distance;
		int alpha;  // -1: not drawn
	} rows[] = {{0, 0}, {5, 128}, {10, 255}, {30, 255}, {50, 255}, {55, 128}, {60, 0}, {60.5f, -1}, {-1, -1}};
	for (const auto& row : rows) {
		scene->billboards.quads.clear();
		// The third argument, 12.4, comes back as a quad depth of 12.
		root->RenderFrame(0, nullptr, 12.4f, row.distance, 0, false);
		if (row.alpha < 0) {
			EXPECT_TRUE(scene->billboards.quads.empty()) << row.distance;
			continue;
		}
		ASSERT_EQ(scene->billboards.quads.size(), 1u) << row.distance;
		const auto& [depth, v] = scene->billboards.quads[0];
		EXPECT_EQ(depth, 12.0f);
		for (int k = 0; k < 4; ++k) {
			EXPECT_EQ(v[k].colour, (uint32_t(row.alpha) << 24) | 0x112233u) << row.distance << " " << k;
			const float h = k < 2 ? -2.0f : 2.0f;
			EXPECT_NEAR(v[k].x, 5 - 0.6f * h, 1e-5f);
			EXPECT_NEAR(v[k].y, 1 + ((k & 1) ? 3.0f : 0.0f), 1e-5f);
			EXPECT_NEAR(v[k].z, 2 + 0.8f * h, 1e-5f);
			EXPECT_EQ(v[k].u, float(k));
			EXPECT_EQ(v[k].ny, 1.0f);
		}
		// Flushing between rows keeps the renderer's batch from carrying quads into the next row.
		scene->billboards.Flush(false);
	}
}

TEST_F(FrameScene, ShadowMeshesRegisterTheirVolumesUnlessSwitchedOff)
{
	auto* mesh = new shadow::CShadowVolumeMesh(3, 1);
	TTree root = Root();
	root->AddShadowMesh(mesh);
	// The root's own hold keeps the mesh alive for the checks below.
	mesh->Release();
	const int id = root->CreateInstance();
	root->SelectInstance(id);
	struct
	{
		uint8_t config;
		uint32_t flags;
		bool registered;
	} rows[] = {{1, 0, true}, {0, 0, false}, {1, CFrameInstanceData::kNoStencilShadow, false}};
	for (const auto& row : rows) {
		config.RenderStencilShadows = row.config;
		root->GetInstanceData(id)->m_uFlags = row.flags;
		scene->shadowVolumes.clear();
		root->RenderFrame(0, nullptr, 1, 1, 0, false);
		ASSERT_EQ(scene->shadowVolumes.size(), row.registered ? 1u : 0u);
		if (row.registered) {
			EXPECT_EQ(scene->shadowVolumes[0]->GetMesh(), mesh);
			// The volume follows the root's combined matrix for this instance by pointer.
			EXPECT_EQ(scene->shadowVolumes[0]->GetMatrixPtr(), root->GetCombinedMatrix(id));
		}
	}
}

}  // namespace
