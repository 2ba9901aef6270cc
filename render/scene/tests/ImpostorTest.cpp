// Impostors on the recording device: the manager's ids and tiles, the
// pictures drawn again only when the view turns, the quads, and the
// driver's choice of an impostor by the object's flags and projected size.
#include "render/scene/ImpostorMgr.h"

#include "base/tests/AssertWatch.h"
#include "render/scene/ImpostorSurface.h"
#include "render/scene/StaticMeshPool.h"
#include "render/scene/tests/SceneObjectTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class Impostors : public sceneobject::SceneObjects
{
protected:
	void SetUp() override
	{
		SceneObjects::SetUp();
		manager = IImpostorManager::m_pSingleton;  // the renderer made it
		ASSERT_NE(manager, nullptr);
		surface = manager->GetSurface(0);
		box = AddBox("box.x");
	}
	gdb::PropertyId PlaceNamed(int i, base::SVector3D at, uint16_t flags = 0)
	{
		const std::string name = "object" + std::to_string(i);
		return Place(box, at, flags, 0, name.c_str());
	}
	// One frame of the manager with the camera at the point (scene
	// coordinates, the offset being 0); the ids are touched first.
	void Frame(const base::SVector3D& camera, std::initializer_list<uint32_t> touched, bool forceAll = false)
	{
		Renderer().m_SceneOrigin.FromDoubles(camera.x, camera.y, camera.z);
		for (uint32_t id : touched)
			manager->TouchImpostor(id);
		manager->Update(forceAll);
	}

	IImpostorManager* manager = nullptr;
	CImpostorSurface* surface = nullptr;
	gdb::PropertyId box = 0;
};

TEST_F(Impostors, OneSurfaceOf256TilesHandsThemOutFromZeroUpwards)
{
	ASSERT_EQ(manager->GetSurfaceCount(), 1);
	EXPECT_EQ(surface->GetEdgeLength(), 512);
	EXPECT_EQ(surface->GetTileEdge(), 32);
	EXPECT_EQ(surface->GetTileCount(), 256);
	const gdb::PropertyId id = PlaceNamed(0, {0, 0, 20});
	std::vector<uint32_t> ids;
	for (int i = 0; i < 256; ++i)
		ids.push_back(manager->AddImpostor(id, 32, 1.0f));
	EXPECT_EQ(ids[0], 0x80000000u);
	EXPECT_EQ(ids[17], 0x80000011u);
	const SImpostorTile* tile = surface->GetTile(17);
	ASSERT_NE(tile, nullptr);
	EXPECT_FLOAT_EQ(tile->s0, 0.0625f);
	EXPECT_FLOAT_EQ(tile->t0, 0.0625f);
	EXPECT_FLOAT_EQ(tile->s1, 0.125f);
	EXPECT_FLOAT_EQ(tile->t1, 0.125f);
	EXPECT_EQ(surface->GetFreeTileCount(), 0);
	// The 257th finds no tile until one is given back.
	EXPECT_EQ(manager->AddImpostor(id, 32, 1.0f), 0u);
	manager->RemoveImpostor(ids[5]);
	EXPECT_EQ(manager->AddImpostor(id, 32, 1.0f), ids[5]);
	for (uint32_t i : ids)
		manager->RemoveImpostor(i);
	EXPECT_EQ(surface->GetFreeTileCount(), 256);
}

TEST_F(Impostors, RefusedAndInvalidIdsGiveNothingAndAreReportedOnlyWhenRemoved)
{
	const gdb::PropertyId id = PlaceNamed(0, {0, 0, 20});
	const gdb::PropertyId modelless = db->CreateProperty(sceneFolder, "modelless", gdb::fccT_SGP3DOBJECT, 1);
	CAssertWatch watch;
	// Larger tiles than a surface has, a record without a model or no record
	// at all: no impostor, and no tile is lost.
	EXPECT_EQ(manager->AddImpostor(id, 33, 1.0f), 0u);
	EXPECT_EQ(manager->AddImpostor(modelless, 16, 1.0f), 0u);
	EXPECT_EQ(manager->AddImpostor(0x7FFFF, 16, 1.0f), 0u);
	EXPECT_EQ(surface->GetFreeTileCount(), 256);
	manager->RemoveImpostor(0);
	EXPECT_EQ(watch.Raised(), 0u) << watch.Last();

	const uint32_t live = manager->AddImpostor(id, 16, 1.0f);
	ASSERT_EQ(live, 0x80000000u);  // tile 0 is a real tile
	const struct
	{
		uint32_t id;
		bool valid;
	} rows[] = {
	    {live, true},
	    {0x00000000u | 3, false},  // bit 31 clear
	    {0x80000100u, false},      // tile 256 of 256
	    {0x80010000u, false},      // surface 1 of 1
	    {0x80100000u, false},      // bits 20..30 set
	};
	for (const auto& row : rows) {
		EXPECT_EQ(manager->IsValidId(row.id), row.valid) << std::hex << row.id;
		EXPECT_FALSE(manager->NeedSizeChange(row.id, 16)) << std::hex << row.id;
		manager->TouchImpostor(row.id);
		if (row.valid)
			continue;
		watch.Reset();
		manager->RemoveImpostor(row.id);
		EXPECT_TRUE(watch.Contains("Try to remove invalid impostorID")) << std::hex << row.id << watch.Last();
	}
	EXPECT_EQ(surface->GetFreeTileCount(), 255);
	manager->RemoveImpostor(live);
}

TEST_F(Impostors, WithoutAManagerTheReferenceIsInertAfterTheReport)
{
	IImpostorManager::m_pSingleton = nullptr;
	CAssertWatch watch;
	IImpostorManager& inert = IImpostorManager::GetSingleton();
	EXPECT_TRUE(watch.Contains("Brell3D Singleton object does not exist")) << watch.Last();
	EXPECT_EQ(inert.AddImpostor(PlaceNamed(0, {0, 0, 20}), 16, 1.0f), 0u);
	inert.Update(true);
	inert.RemoveImpostor(0x80000000u);
	EXPECT_EQ(IImpostorManager::GetSingletonPtr(), nullptr);
	IImpostorManager::m_pSingleton = manager;
}

TEST_F(Impostors, PicturesAreDrawnAgainOnlyWhenTheViewTurnsPastElevenDegrees)
{
	const gdb::PropertyId id = PlaceNamed(0, {0, 0, 20});
	const uint32_t impostor = manager->AddImpostor(id, 32, 2.0f);
	Object(id).ImpostorID = impostor;
	const uint32_t first = surface->GetPicturesDrawn();
	const base::SVector3D centre(Object(id).SphereCenter.x, Object(id).SphereCenter.y, Object(id).SphereCenter.z);
	// The camera on a circle of 20 around the object, at an angle in degrees.
	const auto at = [&](float degrees) {
		const float a = degrees * 3.14159265f / 180.0f;
		return base::SVector3D(centre.x + 20.0f * std::sin(a), centre.y, centre.z - 20.0f * std::cos(a));
	};
	const struct
	{
		float degrees;
		bool forceAll;
		uint32_t pictures;
	} rows[] = {
	    {0, false, 1},    // the first picture
	    {5, false, 1},
	    {10, false, 1},   // cos 10 degrees is above 0.98
	    {12, false, 2},   // past the limit
	    {12, true, 3},    // all again
	    {12, false, 3},
	};
	for (const auto& row : rows) {
		Frame(at(row.degrees), {impostor}, row.forceAll);
		EXPECT_EQ(surface->GetPicturesDrawn() - first, row.pictures) << row.degrees;
	}
	// The quad faces the camera at the sphere's centre moved towards it by
	// half the offset radius, half as wide as the sphere.
	const SImpostorTile* tile = surface->GetTile(int(impostor & 0xFFFF));
	EXPECT_NEAR(tile->halfWidth, Object(id).SphereRadius, 1e-5f);
	EXPECT_NEAR(tile->centre.z, centre.z - std::cos(12 * 3.14159265f / 180) * 1.0f, 1e-4f);
	// Its quad went through the batcher with the "impo" material.
	bool quad = false;
	for (const auto& draw : device->draws)
		quad = quad || (draw.material && draw.material->GetDescPtr()->entries[0].effectCode == MakeFourCC("impo") &&
		                draw.primitives == 2 && draw.vertices == 4);
	EXPECT_TRUE(quad);
	// After a device reset the render target is empty: all are drawn again.
	base::blGlobal.m_iResetMask |= kImpostorResetBit;
	Frame(at(12), {impostor});
	EXPECT_EQ(surface->GetPicturesDrawn() - first, 4u);
	EXPECT_EQ(base::blGlobal.m_iResetMask & kImpostorResetBit, 0u);

	// A frame that does not touch it takes the tile back and clears the id.
	Frame(at(12), {});
	EXPECT_EQ(Object(id).ImpostorID, 0u);
	EXPECT_EQ(surface->GetFreeTileCount(), 256);
	EXPECT_FALSE(manager->IsValidId(0x80000100u));
}

TEST_F(Impostors, UpdateLeavesTheSceneStateAsItFoundIt)
{
	const gdb::PropertyId id = PlaceNamed(0, {0, 0, 20});
	const uint32_t impostor = manager->AddImpostor(id, 32, 1.0f);
	for (bool inScene : {false, true}) {
		if (inScene)
			device->BeginScene();
		Frame({0, 0, 0}, {impostor});
		EXPECT_EQ(device->IsInScene(), inScene);
		if (inScene)
			device->EndScene();
	}
	manager->RemoveImpostor(impostor);
}

TEST_F(Impostors, OneModelIsDrawnIntoARectangleOfASurface)
{
	// Mesh records are found by path: a name without a full stop.
	const gdb::PropertyId icon = db->CreateProperty(meshFolder, "icon", gdb::fccT_SGPMESH, 1);
	db->SetObject(icon, db->GetObject(box));
	IBrellSurface* destination = device->GetBackBuffer();
	const tagRECT rectangle = {100, 50, 164, 114};
	const base::SVector3D direction(0, 0, 1);
	const struct
	{
		const char* what;
		int fit;
		const char* model;
		tagRECT visible;
		bool drawn, shown;
		const char* report;
	} rows[] = {
	    {"fitted to its sphere", IMPOSTOR_FIT_SPHERE, "icon", {0, 0, 800, 600}, true, true, nullptr},
	    {"a small window", IMPOSTOR_FIT_SMALL, "icon", {0, 0, 800, 600}, true, true, nullptr},
	    {"without gun-fire frames", IMPOSTOR_FIT_MUZZLE, "icon", {0, 0, 800, 600}, true, true, nullptr},
	    {"another fit: only cleared", 7, "icon", {0, 0, 800, 600}, false, true, nullptr},
	    {"no such mesh", IMPOSTOR_FIT_SPHERE, "none.x", {0, 0, 800, 600}, false, true, "Mesh \\SceneGraph\\Data\\Mesh\\none.x not found"},
	    {"touching edges overlap", IMPOSTOR_FIT_SPHERE, "icon", {0, 0, 100, 600}, true, true, nullptr},
	    {"wholly left of it", IMPOSTOR_FIT_SPHERE, "icon", {0, 0, 99, 600}, false, false, nullptr},
	};
	for (const auto& row : rows) {
		device->Forget();
		CAssertWatch watch;
		manager->RenderSingleObjectTexture(row.fit, row.model, "", direction, destination, rectangle, row.visible,
		                                   0xFF000000u, 1.0f, nullptr, nullptr);
		EXPECT_EQ(!device->draws.empty(), row.drawn) << row.what;
		ASSERT_EQ(device->displayed.size(), row.shown ? 1u : 0u) << row.what;
		if (row.shown) {
			EXPECT_EQ(device->displayed[0].left, 100.0f) << row.what;
			EXPECT_EQ(device->displayed[0].bottom, 114.0f) << row.what;
		}
		if (row.report) {
			EXPECT_TRUE(watch.Contains(row.report)) << row.what << ": " << watch.Last();
		}
		EXPECT_FALSE(device->IsInScene()) << row.what;
	}
	destination->Release();
}

// The driver's choice, on a projection with m00 = m11 = 1 and w = depth: a
// sphere of radius r at depth 64 is r / 64 x 1024 pixels across.
class ImpostorDrawing : public Impostors
{
protected:
	void SetUp() override
	{
		Impostors::SetUp();
		Camera({0, 0, 0, 2.0f}, {0, 0, 0});
		driver->UpdateProjection(kSceneNearPlane);
		driver->UpdateCamera();
		base::_SMatrix projection = {};
		projection.m[0][0] = projection.m[1][1] = 1.0f;
		projection.m[2][3] = 1.0f;
		device->SetTransform(TT_PROJECTION, &projection);
		framework.screenWidth = 1024;
		config.UseImpostor = 1;
	}
};

TEST_F(ImpostorDrawing, BitsZeroSixAndEightAndThirtyTwoAgainstThirtyThreePixels)
{
	config.MeshPool.enabled = 1;
	config.MeshPool.frame = 1;
	const struct
	{
		const char* what;
		uint16_t flags;
		float radius;
		int drawn;
		bool impostor, pooled, queued;
	} rows[] = {
	    {"32 pixels", 0, 2.0f, 1, true, false, false},
	    {"33 pixels", 0, 2.0625f, 1, false, false, true},
	    {"bit 0: hidden", kSGPHidden, 2.0f, 0, false, false, false},
	    {"bit 6: pooled", kSGPUseMeshPool, 2.0f, 1, false, true, false},
	    {"bit 8: no impostor", kSGPNoImpostor, 2.0f, 1, false, false, true},
	    {"bit 7: sniper-kit fade", kSGPSniperKitFade, 2.0f, 1, false, false, true},
	};
	int i = 0;
	for (const auto& row : rows) {
		const gdb::PropertyId id = PlaceNamed(i++, {0, 0, 64}, row.flags);
		gdb::T_SGP3DOBJECT& record = Object(id);
		record.SphereRadius = row.radius;
		driver->Counters() = CSceneGraphParser::SFrameCounters();
		driver->RenderObject(&record, id, ESGPDrawMode::Individual, false);
		EXPECT_EQ(driver->Counters().objectsDrawn, row.drawn) << row.what;
		EXPECT_EQ(record.ImpostorID != 0, row.impostor) << row.what;
		EXPECT_EQ(record.StaticMeshHandle != 0, row.pooled) << row.what;
		EXPECT_EQ(Queued() > 0, row.queued) << row.what;
	}
	// An object that grows past 32 pixels draws itself and gives its tile
	// back at the next tile rendering.
	const gdb::PropertyId id = PlaceNamed(i, {0, 0, 64});
	gdb::T_SGP3DOBJECT& record = Object(id);
	record.SphereRadius = 2.0f;
	driver->RenderObject(&record, id, ESGPDrawMode::Individual, false);
	ASSERT_NE(record.ImpostorID, 0u);
	manager->Update(false);
	record.SphereRadius = 3.0f;
	driver->RenderObject(&record, id, ESGPDrawMode::Individual, false);
	EXPECT_GT(Queued(), 0);
	EXPECT_NE(record.ImpostorID, 0u);
	manager->Update(false);
	EXPECT_EQ(record.ImpostorID, 0u);
	// Impostors off: drawn as itself.
	config.UseImpostor = 0;
	record.SphereRadius = 2.0f;
	driver->RenderObject(&record, id, ESGPDrawMode::Individual, false);
	EXPECT_EQ(record.ImpostorID, 0u);
	EXPECT_GT(Queued(), 0);
	config.MeshPool = {};
}

TEST_F(ImpostorDrawing, ARemovedObjectGivesItsTileBack)
{
	const gdb::PropertyId id = PlaceNamed(0, {0, 0, 64});
	Object(id).SphereRadius = 2.0f;
	driver->RenderObject(&Object(id), id, ESGPDrawMode::Individual, false);
	ASSERT_NE(Object(id).ImpostorID, 0u);
	EXPECT_EQ(surface->GetFreeTileCount(), 255);
	db->DeleteProperty(id, true);
	EXPECT_EQ(surface->GetFreeTileCount(), 256);
}

}  // namespace
