// The scene renderer on the recording device: its managers in the object
// factory, the inert renderer, the opaque, pre-transformed and transparent
// passes, the visibility tests, the debug helpers and the vertex blocks.
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/VertexKernels.h"
#include "base/tests/AssertWatch.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameDataBase.h"
#include "render/device/DynamicVBIB.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/BufferPools.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace scenetest;

namespace {

// The interface ids of the managers the renderer registers: the first test expects every one of
// them to exist while the renderer lives and none after it is deleted.
constexpr base::EINTERFACEID kManagerIds[] = {base::IID_TEXTUREMANAGER, base::IID_MATERIALMANAGER,
                                              base::IID_GRANNYANIMATIONMANAGER, base::IID_RENDERERMANAGER16,
                                              base::IID_RENDERERMANAGER17};

// The material manager of the renderer, counting the materials asked for.
class CCountingMaterials : public CBrellMaterialManager
{
public:
	// Records every handle asked for, then defers to the base manager, so a test can see how often
	// a material was fetched.
	IBrellMaterial* GetMaterial(int32_t handle) override
	{
		asked.push_back(handle);
		return CBrellMaterialManager::GetMaterial(handle);
	}
	std::vector<int32_t> asked;
};

class SceneRenderer : public SceneTest
{
protected:
	void SetUp() override
	{
		SceneTest::SetUp();
		// The translation lands in the fourth row: draws with world[1] show m[3][1] equal to 2.
		world[0] = Translation(1, 0, 0);
		world[1] = Translation(0, 2, 0);
	}
	// A bucket item of the mesh.
	SRenderItem* Bucket(float key, const STestMesh& mesh, const base::_SMatrix* matrix, uint8_t pass = 0)
	{
		// When no bucket item is handed out, Bucket returns null and fills nothing.
		SRenderItem* item = Renderer().AddToMaterialBucket(key);
		if (item)
			*item = {&mesh.data, matrix, nullptr, nullptr, nullptr, 255, pass};
		return item;
	}
	std::vector<IBrellVertexBuffer*> DrawnBuffers() const
	{
		std::vector<IBrellVertexBuffer*> out;
		for (const auto& d : device->draws)
			out.push_back(d.vertexBuffer);
		return out;
	}
	// Counts the world-matrix sets the device recorded, to show how often the matrix actually
	// changed.
	size_t WorldSets() const { return std::count(device->transforms.begin(), device->transforms.end(), TT_WORLD); }

	base::_SMatrix world[2];
};

}  // namespace

TEST_F(SceneRenderer, RegistersItsManagersAndTakesThemAwayWhenItGoes)
{
	for (base::EINTERFACEID id : kManagerIds)
		EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(id)) << id;
	void* object = nullptr;
	// Each successful query hands back a reference that is released below; behind the texture
	// interface is the manager's singleton.
	base::InstanceMill.BComQueryInterface(base::IID_TEXTUREMANAGER, &object, "test");
	EXPECT_EQ(dynamic_cast<CBrellTextureManager*>(static_cast<base::IBComInterface*>(object)),
	          IBrellTextureManager::m_pSingleton);
	static_cast<base::IBComInterface*>(object)->Release();
	base::InstanceMill.BComQueryInterface(base::IID_RENDERERMANAGER16, &object, "test");
	auto* pool = dynamic_cast<CVertexBufferPool*>(static_cast<base::IBComInterface*>(object));
	ASSERT_NE(pool, nullptr);
	pool->Release();
	IBrellTextureManager* textures = nullptr;
	Renderer().GetTextureManager(&textures);
	EXPECT_EQ(textures, IBrellTextureManager::m_pSingleton);

	// Deleting the renderer takes away every registered interface and clears both manager
	// singletons.
	IBrell3D::DeleteSingleton();
	// No entry outlives what it names.
	for (base::EINTERFACEID id : kManagerIds)
		EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(id)) << id;
	EXPECT_EQ(IBrellTextureManager::m_pSingleton, nullptr);
	EXPECT_EQ(IBrellMaterialManager::m_pSingleton, nullptr);
}

// Each call makes a handle of its own, empty (no model loaded), held once
// by the caller.
TEST_F(SceneRenderer, Create3DObjectMakesANewEmptyHandle)
{
	IBrell3DObject* first = nullptr;
	IBrell3DObject* second = nullptr;
	IBrell3D::m_pSingleton->Create3DObject(&first);
	IBrell3D::m_pSingleton->Create3DObject(&second);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_NE(first, second);
	EXPECT_EQ(first->GetLoadedObject(), nullptr);
	first->Release();
	second->Release();
	IBrell3D::m_pSingleton->Create3DObject(nullptr);  // nowhere to put it: nothing made
}

TEST_F(SceneRenderer, TheTextureManagerItMadeFollowsTheConfiguration)
{
	gdb::IGameDataBase::CreateSingleton();
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId folder = database->CreateFolder(0, "Config");
	const gdb::PropertyId id = database->CreateProperty(folder, "Config", gdb::fccT_CONFIG, 1);
	auto* record = static_cast<gdb::T_CONFIG*>(database->Lock(id, nullptr, nullptr, 0));
	ASSERT_NE(record, nullptr);
	// The MipMapLOD is written before the handler is registered; registering applies the current
	// value at once, giving 2.
	record->MipMapLOD = 2;
	database->Unlock(id);
	// The global config points at this record for the test and goes back to the fixture's config
	// after the renderer is gone.
	base::blGlobal.pConfig = record;
	auto* textures = static_cast<CBrellTextureManager*>(IBrellTextureManager::m_pSingleton);
	textures->RegisterConfigHandler();
	EXPECT_EQ(textures->GetAppliedMipMapLOD(), 2);
	// The record pointer from the first Lock is written again; the unlock runs the handler, which
	// applies 3.
	database->Lock(id, nullptr, nullptr, 0);
	record->MipMapLOD = 3;
	database->Unlock(id);
	EXPECT_EQ(textures->GetAppliedMipMapLOD(), 3);
	IBrell3D::DeleteSingleton();
	// The handler went with the texture manager.
	database->Lock(id, nullptr, nullptr, 0);
	// This unlock would reach the deleted manager if its handler were still registered.
	database->Unlock(id);
	base::blGlobal.pConfig = &config;
	gdb::IGameDataBase::DeleteSingleton();
}

TEST_F(SceneRenderer, WithoutOneTheSingletonIsReportedAndInert)
{
	EXPECT_EQ(&IBrell3D::GetSingleton(), IBrell3D::m_pSingleton);
	IBrell3D::DeleteSingleton();
	// From here the watch sees two assertions before the inert object is used, the last one naming
	// the absent singleton.
	CAssertWatch watch;
	IBrell3D& inert = IBrell3D::GetSingleton();
	EXPECT_EQ(IBrell3D::GetSingletonPtr(), nullptr);
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_EQ(watch.Last(), "Brell3D Singleton object does not exist");
	EXPECT_EQ(inert.AddToMaterialBucket(1.0f), nullptr);
	EXPECT_EQ(inert.AddDepthSortedObject(1.0f), nullptr);
	EXPECT_EQ(inert.GetBillboardRenderer(), nullptr);
	// A non-null marker is set beforehand so the check can see that the inert Create3DObject
	// writes null.
	IBrell3DObject* none = reinterpret_cast<IBrell3DObject*>(1);
	inert.Create3DObject(&none);
	EXPECT_EQ(none, nullptr);
	inert.RenderOpaque(0);
	inert.RenderTransparent();
	EXPECT_TRUE(device->draws.empty());
}

TEST_F(SceneRenderer, TheOpaquePassDrawsBucketsInOrderWithChangesOnlyWhereNeeded)
{
	const int32_t a = AddMaterial("aaaa"), b = AddMaterial("bbbb");
	// m1, m2 and late share material a; m3 has material b.
	STestMesh m1(VF_POSITION, 4, 2, a), m2(VF_POSITION, 4, 2, a), m3(VF_POSITION, 4, 2, b), late(VF_POSITION, 4, 2, a);
	// The items go in out of key order; late belongs to pass 1.
	Bucket(5.0f, m3, &world[1]);
	Bucket(1.0f, m1, &world[0]);
	Bucket(1.0f, late, &world[0], 1);  // the second pass's
	Bucket(3.0f, m2, &world[0]);
	device->Forget();
	Renderer().RenderOpaque(0);
	// Pass 0 draws in ascending key order, 1, 3 then 5, and leaves out late's item of pass 1.
	EXPECT_EQ(DrawnBuffers(), (std::vector<IBrellVertexBuffer*>{m1.data.vertexBuffer, m2.data.vertexBuffer,
	                                                            m3.data.vertexBuffer}));
	// m1 and m2 share world[0], so the world matrix is set for m1 and again for m3's world[1].
	EXPECT_EQ(WorldSets(), 2u);  // the matrix changes once
	// Two switches: one to a for m1 and m2, and one to b for m3.
	EXPECT_EQ(device->materialSwitches, 2u);
	EXPECT_EQ(Renderer().GetFrameStats().opaque, 3u);
	ASSERT_EQ(device->draws.size(), 3u);
	EXPECT_EQ(device->draws[2].world.m[3][1], 2.0f);
	EXPECT_EQ(device->draws[0].primitives, 2u);
	EXPECT_EQ(device->draws[0].zWrite, 1u);
	EXPECT_EQ(device->renderStates[RS_FOGENABLE], 1u);

	device->Forget();
	// Rendering pass 0 did not empty the lists: pass 1 still finds late.
	Renderer().RenderOpaque(1);
	EXPECT_EQ(DrawnBuffers(), std::vector<IBrellVertexBuffer*>{late.data.vertexBuffer});
	EXPECT_EQ(Renderer().GetFrameStats().opaque, 1u);

	device->Forget();
	config.RenderOpaqueMesh = 0;
	Renderer().RenderOpaque(0);
	EXPECT_TRUE(device->draws.empty());
	config.RenderOpaqueMesh = 1;
	// Once the flag is back on, nothing is drawn after ResetRenderLists, because the reset cleared
	// the items that were queued.
	EXPECT_EQ(Renderer().ResetRenderLists(), 0);
	Renderer().RenderOpaque(0);
	EXPECT_TRUE(device->draws.empty());
}

TEST_F(SceneRenderer, MeshesOfAMissingMaterialAreSkippedAndReportedOnce)
{
	const int32_t a = AddMaterial("aaaa");
	// lost names material -1 and other names 77, neither of which was added; only good has a real
	// material.
	STestMesh lost(VF_POSITION, 4, 2, -1), other(VF_POSITION, 4, 2, 77), good(VF_POSITION, 4, 2, a);
	Bucket(1.0f, lost, &world[0]);
	Bucket(2.0f, other, &world[0]);
	Bucket(3.0f, good, &world[0]);
	CAssertWatch watch;
	Renderer().RenderOpaque(0);
	EXPECT_EQ(DrawnBuffers(), std::vector<IBrellVertexBuffer*>{good.data.vertexBuffer});
	Renderer().RenderOpaque(0);
	// Over two passes only one assertion is raised, for -1; the handle 77 is skipped without one.
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_TRUE(watch.Contains("material -1 does not exist")) << watch.Last();
}

TEST_F(SceneRenderer, AfterCustomTexturesTheNextMeshAppliesItsMaterialAgain)
{
	// The swapped textures stay bound after the material's own are put back.
	auto* counting = new CCountingMaterials();
	IBrellMaterialManager* own = IBrellMaterialManager::m_pSingleton;
	IBrellMaterialManager::m_pSingleton = counting;
	const int32_t a = AddMaterial("aaaa");
	STestMesh m1(VF_POSITION, 4, 2, a), m2(VF_POSITION, 4, 2, a), m3(VF_POSITION, 4, 2, a);
	const SCustomTexture custom = {};
	Bucket(1.0f, m1, &world[0]);
	Bucket(2.0f, m2, &world[0])->customTextures = &custom;
	Bucket(3.0f, m3, &world[0]);
	Renderer().RenderOpaque(0);
	EXPECT_EQ(device->draws.size(), 3u);
	// Material a is asked for once per mesh, three times, including for m3 after m2's custom
	// textures.
	EXPECT_EQ(counting->asked, (std::vector<int32_t>{a, a, a}));
	IBrellMaterialManager::m_pSingleton = own;
	counting->Release();
}

TEST_F(SceneRenderer, ASphereStraddlingTheFirstPlaneTestedIsVisible)
{
	// Plane 5, tested first, cuts the sphere; plane 0 leaves its centre far
	// outside but is never reached.
	IBrell3D& r = Renderer();
	// A plane's distance is a*x + b*y + c*z + d; a sphere is culled when that distance is below
	// minus its radius. Every plane starts as y + 100, far from the spheres tested.
	for (base::SPlane& p : r.m_Planes)
		p = {{0, 0, 0}, 0, 1, 0, 100, 0};
	// Plane 5 is x = 0: the centre at x 0.5 with radius 1 straddles it, while x -2 lies 2 behind
	// it and is culled.
	r.m_Planes[5] = {{0, 0, 0}, 1, 0, 0, 0, 0};
	// Plane 0 is y - 1000: a centre at y 0 gives -1000, culled; at y 999.5 it gives -0.5, within
	// the radius.
	r.m_Planes[0] = {{0, 0, 0}, 0, 1, 0, -1000, 0};
	EXPECT_TRUE(r.IsSphereVisible(base::SVector3D(0.5f, 0, 0), 1.0f));
	EXPECT_FALSE(r.IsSphereVisible(base::SVector3D(-2.0f, 0, 0), 1.0f));
	EXPECT_FALSE(r.IsSphereVisible(base::SVector3D(5.0f, 0, 0), 1.0f));  // plane 0 decides
	EXPECT_TRUE(r.IsSphereVisible(base::SVector3D(5.0f, 999.5f, 0), 1.0f));
	// Boxes: every plane counts; the world form moves the centre by the offset.
	r.m_Planes[0] = {{0, 0, 0}, 0, 1, 0, 0, 0};
	EXPECT_TRUE(r.IsSceneBoxVisible(base::SVector3D(1, -1, 0), base::SVector3D(2, 0.5f, 1)));
	EXPECT_FALSE(r.IsSceneBoxVisible(base::SVector3D(1, -3, 0), base::SVector3D(2, -1, 1)));
	// IsBoxVisible subtracts the offset of (0, 10, 0): y 11 to 13 becomes 1 to 3 and is seen,
	// while y 1 to 3 becomes -9 to -7 and is culled. IsSceneBoxVisible ignores the offset.
	r.m_vSceneOffset = base::SVector3D(0, 10, 0);
	EXPECT_TRUE(r.IsBoxVisible(base::SVector3D(1, 11, 0), base::SVector3D(2, 13, 1)));
	EXPECT_FALSE(r.IsBoxVisible(base::SVector3D(1, 1, 0), base::SVector3D(2, 3, 1)));
	EXPECT_TRUE(r.IsSceneBoxVisible(base::SVector3D(1, 1, 0), base::SVector3D(2, 3, 1)));
}

TEST_F(SceneRenderer, DepthSortedItemsDrawBackToFrontAndGoWithTheFrame)
{
	const int32_t a = AddMaterial("aaaa");
	STestMesh near(VF_POSITION, 4, 2, a), middle(VF_POSITION, 4, 2, a), far(VF_POSITION, 4, 2, a);
	const STestMesh* meshes[] = {&near, &middle, &far};
	const float depths[] = {1.0f, 3.0f, 5.0f};
	std::vector<SRenderItem*> first;
	for (int i = 0; i < 3; ++i) {
		SRenderItem* item = Renderer().AddDepthSortedObject(depths[i]);
		ASSERT_NE(item, nullptr);
		*item = {&meshes[i]->data, &world[0], nullptr, nullptr, nullptr, static_cast<uint8_t>(100 + i), 0};
		first.push_back(item);
	}
	EXPECT_EQ(Renderer().GetPendingSortedItems(), 3);
	Renderer().RenderOpaque(0);  // resets the counters
	Renderer().RenderTransparent();
	// The transparent pass draws the greatest depth first, 5, 3 then 1, and empties the queue.
	EXPECT_EQ(DrawnBuffers(), (std::vector<IBrellVertexBuffer*>{far.data.vertexBuffer, middle.data.vertexBuffer,
	                                                            near.data.vertexBuffer}));
	EXPECT_EQ(Renderer().GetFrameStats().alpha, 3u);
	EXPECT_EQ(Renderer().GetPendingSortedItems(), 0);

	// With billboards off the queue is dropped and its items freed: the next
	// frame gets the same items again, nothing leaks.
	config.RenderBillboards = 0;
	device->Forget();
	std::vector<SRenderItem*> second;
	for (int i = 0; i < 3; ++i)
		second.push_back(Renderer().AddDepthSortedObject(depths[i]));
	// The new requests get back the same three items, though not necessarily in the same order.
	EXPECT_TRUE(std::is_permutation(first.begin(), first.end(), second.begin()));
	Renderer().RenderTransparent();
	EXPECT_TRUE(device->draws.empty());
	EXPECT_EQ(Renderer().GetPendingSortedItems(), 0);
	std::vector<SRenderItem*> third;
	for (int i = 0; i < 3; ++i)
		third.push_back(Renderer().AddDepthSortedObject(depths[i]));
	EXPECT_TRUE(std::is_permutation(first.begin(), first.end(), third.begin()));
	EXPECT_EQ(third[0]->drawData, nullptr) << "a reused item starts zeroed";

	// Refused by the billboard renderer (a batch is open): null, and the
	// item is kept for the next request.
	IBrellBillboardRenderer* billboards = Renderer().GetBillboardRenderer();
	// An open billboard batch makes the two-pass request fail with an assertion.
	ASSERT_TRUE(billboards->BeginBatch(kBillboardNoMaterial, nullptr, IBrellBillboardRenderer::EBillboardFaceType_Quad));
	CAssertWatch watch;
	EXPECT_EQ(Renderer().AddDepthSortedObjectTwoPass(2.0f), nullptr);
	EXPECT_EQ(watch.Last(), "this->m_bBeginBatchCalled == false");
	billboards->EndBatch();
	// The three items of the latest request are still pending; the transparent pass below clears
	// them.
	EXPECT_EQ(Renderer().GetPendingSortedItems(), 3);
	Renderer().RenderTransparent();
}

TEST_F(SceneRenderer, ATwoPassItemWritesDepthThenColourWhereItIsNearest)
{
	const int32_t a = AddMaterial("aaaa");
	STestMesh mesh(VF_POSITION, 4, 2, a);
	*Renderer().AddDepthSortedObjectTwoPass(4.0f) = {&mesh.data, &world[1], nullptr, nullptr, nullptr, 200, 0};
	Renderer().RenderTransparent();
	ASSERT_EQ(device->draws.size(), 2u);
	// The first draw writes only depth, with a colour mask of 0; the second writes all four
	// channels without depth writes, at world[1].
	EXPECT_EQ(device->draws[0].colourWrite, 0u);
	EXPECT_EQ(device->draws[0].zWrite, 1u);
	EXPECT_EQ(device->draws[1].colourWrite, 0xFu);
	EXPECT_EQ(device->draws[1].zWrite, 0u);
	EXPECT_EQ(device->draws[1].world.m[3][1], 2.0f);
	EXPECT_EQ(device->renderStates[RS_ZWRITEENABLE], 1u);  // the pass ends with z-writes on
}

TEST_F(SceneRenderer, ThePreTransformedPassBatchesWhatItCanTransform)
{
	const int32_t a = AddMaterial("aaaa");
	constexpr uint32_t kFormat = VF_POSITION | VF_NORMAL | VF_DIFFUSE | VF_SPECULAR | VF_TEX0 | VF_TEX1;
	ASSERT_EQ(VertexSizeOfFormat(kFormat), 48u);
	// One block of four vertices: x 0..3, y 10, z 20, normals (0, 1, 0).
	float grouped[48] = {};
	for (int k = 0; k < 4; ++k) {
		grouped[k] = static_cast<float>(k);
		grouped[4 + k] = 10.0f;
		grouped[8 + k] = 20.0f;
		grouped[16 + k] = 1.0f;
	}
	uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
	// narrow has only a position, a 12-byte vertex; bare has no grouped vertices; huge has too
	// many for a batch.
	STestMesh good(kFormat, 4, 2, a), narrow(VF_POSITION, 4, 2, a), bare(kFormat, 4, 2, a), huge(kFormat, 4, 2, a);
	good.data.groupedVertices = narrow.data.groupedVertices = huge.data.groupedVertices = grouped;
	good.data.systemIndices = narrow.data.systemIndices = huge.data.systemIndices = indices;
	// More vertices than a batch window holds: refused by the batch, and
	// nothing is read from its (short) copies.
	huge.data.vertexCount = g_fence_num_vertices + 1;
	for (STestMesh* m : {&good, &narrow, &bare, &huge})
		*Renderer().AddToPreTransformedList(1.0f) = {&m->data, &world[0], nullptr, nullptr, nullptr, 255, 0};
	CAssertWatch watch;
	device->Forget();
	Renderer().RenderPreTransformedList();
	// All four are counted in the stats, but only good is drawn: one draw of 4 vertices and 2
	// triangles. bare raises no assertion.
	EXPECT_EQ(Renderer().GetFrameStats().preTransformed, 4u);
	ASSERT_EQ(device->draws.size(), 1u);
	EXPECT_EQ(device->draws[0].vertices, 4u);
	EXPECT_EQ(device->draws[0].primitives, 2u);
	EXPECT_EQ(device->draws[0].world.m[3][0], 0.0f);  // identity: the vertices are moved already
	const std::vector<uint8_t>& bytes = BufferBytes(device->draws[0].vertexBuffer);
	ASSERT_GE(bytes.size(), 48u * 4);
	float v3[6];
	// Vertex 3 is read at the 48-byte stride from the draw's base vertex: floats 0 to 2 are its
	// position and 3 to 5 its normal.
	std::memcpy(v3, bytes.data() + 48 * (device->draws[0].baseVertex + 3), sizeof v3);
	EXPECT_EQ(v3[0], 4.0f);  // x 3 moved by 1
	EXPECT_EQ(v3[1], 10.0f);
	EXPECT_EQ(v3[4], 1.0f);
	EXPECT_EQ(watch.Raised(), 2u);  // the 12-byte vertex, and the batch's refusal
	EXPECT_TRUE(watch.Contains("a vertex of 12 bytes cannot be transformed")) << watch.Last();
	EXPECT_TRUE(watch.Contains("num vertices above g_fence_num_vertices")) << watch.Last();
	// The pre-transformed pass leaves fog off.
	EXPECT_EQ(device->renderStates[RS_FOGENABLE], 0u);
}

namespace {

// The live lines of the vector system as "from, to, colour, expiry".
std::vector<std::string> Lines(const C2DVectorSystem& vectors)
{
	std::vector<std::string> out;
	for (const SLineRecord& r : vectors.LiveLines()) {
		char text[160];
		// A line whose mode is zero is marked " screen"; %g keeps numbers short, as in 4.4641.
		snprintf(text, sizeof text, "%g %g %g, %g %g %g, %08x, %d%s", r.p1[0], r.p1[1], r.p1[2], r.p2[0], r.p2[1],
		         r.p2[2], r.colour, static_cast<int>(r.expiry), r.mode ? "" : " screen");
		out.push_back(text);
	}
	return out;
}

}  // namespace

TEST_F(SceneRenderer, DebugShapesReachTheVectorSystemInSceneCoordinates)
{
	scenetest::SLinesOnAtTimeZero linesOn;
	C2DVectorSystem vectors;
	// The local vector system is registered under its interface id for the drawing calls, and
	// unregistered with null at the end.
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, &vectors);
	IBrell3D& r = Renderer();
	r.m_vSceneOffset = base::SVector3D(100, 0, -50);
	// DrawBox takes scene coordinates: its lines stay between 0 and 1, 2 and 3 despite the offset
	// of (100, 0, -50). Sixteen lines are listed, several edges twice.
	r.DrawBox(base::SVector3D(0, 0, 0), base::SVector3D(1, 2, 3), 0xFF00FF00, -1);
	const std::vector<std::string> box = {
	    "0 0 0, 1 0 0, ff00ff00, -1", "1 0 0, 1 2 0, ff00ff00, -1", "1 2 0, 0 2 0, ff00ff00, -1",
	    "0 2 0, 0 0 0, ff00ff00, -1", "0 0 3, 1 0 3, ff00ff00, -1", "1 0 3, 1 2 3, ff00ff00, -1",
	    "1 2 3, 0 2 3, ff00ff00, -1", "0 2 3, 0 0 3, ff00ff00, -1", "0 0 0, 0 2 0, ff00ff00, -1",
	    "0 2 0, 0 2 3, ff00ff00, -1", "0 2 3, 0 0 3, ff00ff00, -1", "0 0 3, 0 0 0, ff00ff00, -1",
	    "1 0 0, 1 2 0, ff00ff00, -1", "1 2 0, 1 2 3, ff00ff00, -1", "1 2 3, 1 0 3, ff00ff00, -1",
	    "1 0 3, 1 0 0, ff00ff00, -1",
	};
	EXPECT_EQ(Lines(vectors), box);
	vectors.DeleteAllLines();

	base::CWorldCoordinate from, to;
	// World points have the scene offset subtracted: (101.5, 2, -48) becomes (1.5, 2, 2), and (90,
	// 0.25, -50) becomes (-10, 0.25, 0).
	from.FromDoubles(101.5, 2.0, -48.0);
	to.FromDoubles(90.0, 0.25, -50.0);
	r.DrawWorldLine(from, to, 0xFFFF0000, 500);
	r.MarkWorldPoint(from, 0.1f, 0xFFFF00FF, -1);
	const Mgc::Sphere sphere = {Mgc::Vector3(1, 2, 3), 4.0f};
	// The sphere gives 36 lines, three circles of 12. The x-z circle starts at the centre plus 4
	// on x, (5, 2, 3), and its next point lies 30 degrees on, at (1 + 4 cos 30, 2, 3 + 4 sin 30) =
	// (4.4641, 2, 5).
	r.RenderSphere(sphere, 12, 0xFF0000FF, 0);
	const Mgc::Box3 obb = {Mgc::Vector3(1, 1, 1), {Mgc::Vector3(1, 0, 0), Mgc::Vector3(0, 1, 0), Mgc::Vector3(0, 0, 1)},
	                       {0.5f, 1.5f, 2.5f}};
	// The box's 12 lines start at index 40, which is 1 + 3 + 36, from its centre minus its
	// extents, (0.5, -0.5, -1.5).
	r.RenderOBB(obb, 0xFFFFFFFF, 7);
	// Edges of one triangle moved by position - offset; a strip is reported.
	const base::SVector3D positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	const uint16_t list[3] = {0, 1, 2}, outside[3] = {0, 1, 9};
	// The first group is a triangle list and gives three edges. The second has primitive type 1
	// and raises the assertion. The third indexes position 9 of 3 and adds no lines.
	const SPrimitiveGroup groups[3] = {{0, 3, list}, {1, 3, list}, {0, 3, outside}};
	CAssertWatch watch;
	// The position (101, 0, -50) minus the scene offset of (100, 0, -50) moves the triangle by 1
	// on x.
	r.DrawTriangleEdges({positions, 3, groups, 3}, base::SVector3D(101, 0, -50), 0xFF123456, -1);
	EXPECT_EQ(watch.Last(), "unknown primitivetype");
	const std::vector<std::string> lines = Lines(vectors);
	ASSERT_EQ(lines.size(), 1u + 3u + 36u + 12u + 3u);
	EXPECT_EQ(lines[0], "1.5 2 2, -10 0.25 0, ffff0000, 500");
	EXPECT_EQ(lines[1], "1.4 2 2, 1.6 2 2, ffff00ff, -1");  // the point's marker, x first
	EXPECT_EQ(lines[4], "5 2 3, 4.4641 2 5, ff0000ff, 0");  // the sphere's x-z circle
	EXPECT_EQ(lines[40], "0.5 -0.5 -1.5, 1.5 -0.5 -1.5, ffffffff, 7");  // the box's first corner
	EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
	          (std::vector<std::string>{"1 0 0, 2 0 0, ff123456, -1", "2 0 0, 1 1 0, ff123456, -1",
	                                    "1 1 0, 1 0 0, ff123456, -1"}));
	base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
	// A count of 1 shows that every drawing call gave back the reference it took.
	EXPECT_EQ(vectors.GetRefCnt(), 1);  // each call gave its reference back
}

TEST(VertexBlocks, SSEAndPortableGiveTheSameBitsOnPartialBlocks)
{
	// The fixed seed makes the inputs the same on every run; the matrix entries fall between -10
	// and 10.
	std::mt19937 random(39);
	std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
	base::_SMatrix m;
	for (auto& row : m.m)
		for (float& f : row)
			f = value(random) / 100.0f;
	for (int extra : {0, 2, 6}) {
		// A block holds 96 bytes of position and normal for four vertices, plus 16 bytes per extra
		// word; an output vertex is 24 bytes plus 4 per extra word.
		const int blockBytes = 96 + 16 * extra;
		const int vertexBytes = 24 + 4 * extra;
		// Counts 1 to 9 cover full and partial blocks: 5 vertices use two blocks, the second
		// holding one vertex.
		for (int count = 1; count <= 9; ++count) {
			const int blocks = (count + 3) / 4;
			std::vector<float> source(static_cast<size_t>(blocks * blockBytes / 4));
			for (float& f : source)
				f = value(random);
			// 16 bytes of slack filled with 0xAB past the output catch any write beyond the last
			// vertex.
			std::vector<uint8_t> sse(static_cast<size_t>(count * vertexBytes) + 16, 0xAB);
			std::vector<uint8_t> portable = sse;
			sse3dnow::transform_Pos_Norm_Extra_SSE(source.data(), sse.data(), count, m, blockBytes / 4, extra);
			sse3dnow::transform_Pos_Norm_Extra_Portable(source.data(), portable.data(), count, m, blockBytes / 4, extra);
			EXPECT_EQ(sse, portable) << "extra " << extra << ", count " << count;
			// Nothing past the last vertex is written.
			EXPECT_EQ(sse[static_cast<size_t>(count * vertexBytes)], 0xAB);
			// The last vertex: its position moved, its words copied.
			const int k = (count - 1) % 4, b = (count - 1) / 4;
			const float* block = source.data() + b * blockBytes / 4;
			float out[3];
			std::memcpy(out, sse.data() + (count - 1) * vertexBytes, sizeof out);
			const float x = block[k], y = block[4 + k], z = block[8 + k];
			// The position is transformed as a row vector with the translation in the fourth row,
			// and the result must match bit for bit.
			EXPECT_EQ(out[0], x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0]);
			if (extra > 0) {
				// Vertex k's extra words start at float 24 + k * extra of its block and are copied
				// right after its 24 bytes.
				EXPECT_EQ(std::memcmp(sse.data() + (count - 1) * vertexBytes + 24, block + 24 + k * extra, 4u * extra), 0);
			}
		}
	}
}

TEST_F(SceneRenderer, TransformVertexBlocksFollowsTheProcessorFlag)
{
	float source[48] = {};
	source[0] = 1.0f;  // x of vertex 0
	const base::_SMatrix move = Translation(0, 0, 5);
	float out[2][12] = {};
	const bool saved = base::osGlobal.bSSE;
	for (int sse = 0; sse < 2; ++sse) {
		base::osGlobal.bSSE = sse != 0;
		// One block with 6 extra words: a stride of 48 floats in, and 12 floats out for the single
		// vertex.
		Renderer().TransformVertexBlocks(source, out[sse], 1, move, 48, 6);
	}
	base::osGlobal.bSSE = saved;
	EXPECT_EQ(std::memcmp(out[0], out[1], sizeof out[0]), 0);
	EXPECT_EQ(out[0][0], 1.0f);
	// The translation of 5 on z shows up in the vertex's third float, while x stays 1.
	EXPECT_EQ(out[0][2], 5.0f);
}
