// Placed objects, object groups and lights: model instances following the
// records, the groups' culling lists and boxes, and the device lights.
#include "render/scene/tests/SceneObjectTest.h"

#include "base/tests/AssertWatch.h"
#include "base/tests/LogWatch.h"
#include "base/Ticker.h"
#include "engine/rsc/RscSystem.h"
#include "render/scene/Frame.h"
#include "render/scene/FrameAnimator.h"
#include "render/scene/ObjectXFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using sceneobject::SceneObjects;

// The box model reaches one unit either side of its origin on x, so placing it at x 15 gives a box
// from 14 to 16.
TEST_F(SceneObjects, ANewMeshIdReleasesTheOldInstanceAndMakesOneOnTheNewModel)
{
	const gdb::PropertyId first = AddBox("first.x"), second = AddBox("second.x");
	const gdb::PropertyId id = Place(first, {10, 0, 20});
	// The checks below read through this reference after each Change, so they rely on the record
	// keeping its address across changes.
	gdb::T_SGP3DOBJECT& record = Object(id);
	ASSERT_EQ(record.LastMeshID, first);
	const int firstInstance = record.InstanceID;
	// A non-negative InstanceID means the object holds an instance of its model; -1 marks an
	// object with none.
	ASSERT_GE(firstInstance, 0);
	EXPECT_FLOAT_EQ(record.SphereCenter.x, 10.0f);
	EXPECT_FLOAT_EQ(record.SphereCenter.z, 20.0f);

	// A move keeps the instance and moves the bounds.
	Change(id, [](gdb::T_SGP3DOBJECT& r) { r.Position.x = 15, r.opacity = 0.5f; });
	EXPECT_EQ(record.InstanceID, firstInstance);
	EXPECT_FLOAT_EQ(record.SphereCenter.x, 15.0f);
	EXPECT_FLOAT_EQ(record.m_vecBoxMin.x, 14.0f);
	EXPECT_FLOAT_EQ(record.m_vecBoxMax.x, 16.0f);
	EXPECT_FLOAT_EQ(record.opacity, 0.5f);

	Change(id, [&](gdb::T_SGP3DOBJECT& r) { r.MeshID = second; });
	EXPECT_EQ(record.LastMeshID, second);
	// Switching to the other model sets opacity back to 1.0, dropping the 0.5 set by the move.
	EXPECT_FLOAT_EQ(record.opacity, 1.0f);
	EXPECT_GE(record.InstanceID, 0);
	// The first model's instance is free again.
	EXPECT_EQ(models[0]->GetRootFrame()->CreateInstance(), firstInstance);

	// Deleting the object releases its instance on the second model, so a fresh CreateInstance
	// there gets id 0 back.
	db->DeleteProperty(id, true);
	EXPECT_EQ(models[1]->GetRootFrame()->CreateInstance(), 0);
}

TEST_F(SceneObjects, AMissingMeshOrANonFinitePlacementLeavesTheObjectAsItWas)
{
	const gdb::PropertyId box = AddBox("box.x");
	const gdb::PropertyId id = Place(box, {1, 2, 3});
	// This is a copy by value, so the comparisons below measure against the bounds from before any
	// spoilt change.
	const gdb::T_SGP3DOBJECT before = Object(id);
	const CLogWatch log;
	constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
	constexpr double kInf = std::numeric_limits<double>::infinity();
	// Each row breaks one component of the placement: a NaN or an infinity in position, rotation
	// or scale.
	const struct
	{
		const char* what;
		void (*spoil)(gdb::T_SGP3DOBJECT&);
	} spoilt[] = {
	    {"position NaN", [](gdb::T_SGP3DOBJECT& r) { r.Position.x = kNaN; }},
	    {"position infinite", [](gdb::T_SGP3DOBJECT& r) { r.Position.z = -kInf; }},
	    {"rotation NaN", [](gdb::T_SGP3DOBJECT& r) { r.Rotation.w = static_cast<float>(kNaN); }},
	    {"scale infinite", [](gdb::T_SGP3DOBJECT& r) { r.Scale.y = static_cast<float>(kInf); }},
	};
	for (const auto& row : spoilt) {
		// The good position, rotation and scale are restored first in every row, so only this
		// row's bad value is present and none carries over from the row before.
		Change(id, [&](gdb::T_SGP3DOBJECT& r) {
			r.Position = before.Position, r.Rotation = before.Rotation, r.Scale = before.Scale;
			row.spoil(r);
		});
		const gdb::T_SGP3DOBJECT& after = Object(id);
		// Unchanged bounds show that the non-finite placement was turned away and the last good
		// bounds were kept.
		EXPECT_FLOAT_EQ(after.SphereCenter.x, before.SphereCenter.x) << row.what;
		EXPECT_FLOAT_EQ(after.SphereCenter.z, before.SphereCenter.z) << row.what;
		EXPECT_FLOAT_EQ(after.SphereRadius, before.SphereRadius) << row.what;
		EXPECT_FLOAT_EQ(after.m_vecBoxMax.y, before.m_vecBoxMax.y) << row.what;
	}
	EXPECT_EQ(log.Count("not finite"), 1);  // once for the object

	// With the placement good again, the mesh id is pointed at a property with no model behind it.
	Change(id, [&](gdb::T_SGP3DOBJECT& r) {
		r.Position = before.Position, r.Rotation = before.Rotation, r.Scale = before.Scale;
		r.MeshID = box + 1000;
	});
	// An unknown mesh leaves the object with no model and no instance: LastMeshID 0 and InstanceID
	// -1.
	EXPECT_EQ(Object(id).LastMeshID, 0);
	EXPECT_EQ(Object(id).InstanceID, -1);
}

TEST_F(SceneObjects, TheGroupBoxOnlyGrowsAndTheCullingListFollowsItsMembers)
{
	const gdb::PropertyId box = AddBox("box.x");
	// The folder branch for the group's members is named after the group and sits under the scene;
	// a zero id would mean it was not made.
	const gdb::FolderId members = db->CreateFolderBranch("\\scenegraph\\scene\\group1\\");
	ASSERT_NE(members, 0);
	const gdb::PropertyId group = db->CreateProperty(sceneFolder, "group1", gdb::fccT_SGPOBJECTGROUP, 1);
	Touch(group);
	// After Touch, the group record carries a non-zero culling-list handle, which the driver
	// resolves to the list itself.
	auto& g = Data<gdb::T_SGPOBJECTGROUP>(group);
	ASSERT_NE(g.m_arrSGPObjCullingList, 0u);
	TSGPCullingList* list = driver->GetCullingList(g.m_arrSGPObjCullingList);
	ASSERT_NE(list, nullptr);

	// Placed into the group, the object becomes the list's single entry under its own id, and the
	// group box takes the object's box of -1 to 1 on x.
	const gdb::PropertyId id = Place(box, {0, 0, 0}, 0, group);
	ASSERT_EQ(list->GetSize(), 1u);
	EXPECT_EQ((*list)[0].id, static_cast<int32_t>(id));
	EXPECT_FLOAT_EQ(g.m_vecBoxMin.x, -1.0f);
	EXPECT_FLOAT_EQ(g.m_vecBoxMax.x, 1.0f);

	// Moving the object to x 10 grows the group box to 11 and moves the entry's centre with it.
	Change(id, [](gdb::T_SGP3DOBJECT& r) { r.Position.x = 10; });
	EXPECT_FLOAT_EQ(g.m_vecBoxMax.x, 11.0f);
	EXPECT_FLOAT_EQ((*list)[0].centre.x, 10.0f);
	Change(id, [](gdb::T_SGP3DOBJECT& r) { r.Position.x = 0; });
	EXPECT_FLOAT_EQ(g.m_vecBoxMax.x, 11.0f);  // never shrinks
	// Like the maximum, the minimum stays where it was rather than following the object back.
	EXPECT_FLOAT_EQ(g.m_vecBoxMin.x, -1.0f);
	ASSERT_EQ(list->GetSize(), 1u);

	db->DeleteProperty(id, true);
	EXPECT_EQ(list->GetSize(), 0u);
	// The handle is saved first because g refers to the group's data, which is deleted with the
	// group.
	const uint32_t handle = g.m_arrSGPObjCullingList;
	db->DeleteProperty(group, true);
	EXPECT_EQ(driver->GetCullingList(handle), nullptr);
}

// Builds a zeroed light record from a type, a direction and an enable flag, with the packed
// diffuse 0xFF336699; the checks below read red from 0x33 and blue from 0x99.
gdb::T_LIGHT Light(int type, gdb::T_VECTOR3D direction, int enable)
{
	gdb::T_LIGHT light{};
	light.Type = type;
	light.Diffuse = 0xFF336699;
	light.Direction = direction;
	light.Enable = enable;
	return light;
}

// Types 3 and 1 with a non-zero direction reach the device; types 0 and 4, and a zero direction,
// reach it with no set and no switch.
TEST_F(SceneObjects, LightsAreSetAndEnabledOnlyWithAKnownTypeAndADirection)
{
	const gdb::FolderId folder = db->CreateFolderBranch("\\scenegraph\\lights\\");
	const struct
	{
		gdb::T_LIGHT light;
		bool set;
	} cases[] = {
	    {Light(3, {0, -1, 0}, 1), true},  {Light(1, {1, 0, 0}, 1), true},   {Light(0, {0, -1, 0}, 1), false},
	    {Light(4, {0, -1, 0}, 1), false}, {Light(3, {0, 0, 0}, 1), false},
	};
	for (const auto& c : cases) {
		const gdb::PropertyId id = db->CreateProperty(folder, "light", gdb::fccT_LIGHT, 1);
		Touch(id);  // the first unlock takes the device id
		// The device's records are cleared after the first unlock, so only the calls made by the
		// second unlock are counted.
		device->lightsSet.clear();
		device->lightSwitches.clear();
		// The case's light is copied over the record, but the device id handed out by the first
		// unlock is kept, because the case's value carries 0 there.
		auto* light = static_cast<gdb::T_LIGHT*>(db->Lock(id, nullptr, nullptr, 0));
		const int32_t index = light->BrellLightID;
		*light = c.light;
		light->BrellLightID = index;
		db->Unlock(id);
		EXPECT_EQ(device->lightsSet.size(), c.set ? 1u : 0u) << c.light.Type;
		EXPECT_EQ(device->lightSwitches.size(), c.set ? 1u : 0u) << c.light.Type;
		if (c.set) {
			// The light is set at the device index named by its BrellLightID.
			EXPECT_EQ(device->lightsSet[0].first, static_cast<uint32_t>(index));
			EXPECT_FLOAT_EQ(device->lightsSet[0].second.Diffuse.r, 0x33 / 255.0f);
			EXPECT_FLOAT_EQ(device->lightsSet[0].second.Diffuse.b, 0x99 / 255.0f);
			EXPECT_FLOAT_EQ(device->lightsSet[0].second.Diffuse.a, 0.0f);
			EXPECT_TRUE(device->lightEnabled[index]);
		}
		db->DeleteProperty(id, true);
	}
}

TEST_F(SceneObjects, ALightSwitchedOffKeepsItsValuesAndDeletedLightsGiveTheirIdsBack)
{
	const gdb::FolderId folder = db->CreateFolderBranch("\\scenegraph\\lights\\");
	std::vector<gdb::PropertyId> lights;
	const CLogWatch log;
	for (int i = 0; i < 10; ++i) {
		// Each light gets its own name, light0 to light9, and takes a device id at its first
		// unlock.
		lights.push_back(db->CreateProperty(folder, ("light" + std::to_string(i)).c_str(), gdb::fccT_LIGHT, 1));
		Touch(lights.back());
		auto* light = static_cast<gdb::T_LIGHT*>(db->Lock(lights.back(), nullptr, nullptr, 0));
		const int32_t index = light->BrellLightID;
		*light = Light(3, {0, -1, 0}, 1);
		light->BrellLightID = index;
		db->Unlock(lights.back());
	}
	// The ninth and tenth are beyond the device's eight: reported once.
	EXPECT_EQ(Data<gdb::T_LIGHT>(lights[8]).BrellLightID, 9);
	EXPECT_GT(Data<gdb::T_LIGHT>(lights[9]).BrellLightID, 9);
	EXPECT_EQ(log.Count("beyond the 8 the device has"), 1);
	// Deleted, a light goes dark.
	const int32_t first = Data<gdb::T_LIGHT>(lights[0]).BrellLightID;
	ASSERT_TRUE(device->lightEnabled[first]);
	for (gdb::PropertyId id : lights)
		db->DeleteProperty(id, true);
	EXPECT_FALSE(device->lightEnabled[first]);

	// With all ten deleted, a new light gets an id from 1 to 8 again, so the deletions gave their
	// ids back.
	const gdb::PropertyId id = db->CreateProperty(folder, "sun", gdb::fccT_LIGHT, 1);
	Touch(id);
	auto* light = static_cast<gdb::T_LIGHT*>(db->Lock(id, nullptr, nullptr, 0));
	const int32_t index = light->BrellLightID;
	ASSERT_GE(index, 1);
	ASSERT_LE(index, 8);
	*light = Light(3, {0, -1, 0}, 1);
	light->BrellLightID = index;
	db->Unlock(id);
	EXPECT_TRUE(device->lightEnabled[index]);

	// The recorded set calls are cleared so the check below can show that switching off sets no
	// values.
	device->lightsSet.clear();
	light = static_cast<gdb::T_LIGHT*>(db->Lock(id, nullptr, nullptr, 0));
	// Only Enable is cleared: the device light goes dark and the record keeps its Type of 3.
	light->Enable = 0;
	db->Unlock(id);
	EXPECT_FALSE(device->lightEnabled[index]);
	EXPECT_TRUE(device->lightsSet.empty());
	EXPECT_EQ(Data<gdb::T_LIGHT>(id).Type, 3);
}

}  // namespace

namespace {

// The content's hut, placed in the scene: the driver gives the copy the
// animator of its "FA_hut" definition (imported with its extension, as the
// game's start-up does), and the scene's animate events slide the door open
// along the wall and shut again, lap after lap; a model without animations
// gets none.
TEST_F(SceneObjects, APlacedHutRunsItsDoorAnimator)
{
	// The content files are read from KQ_SOURCE_DIR when it is set and from the working directory
	// otherwise; an empty read fails the asserts below.
	const char* source = std::getenv("KQ_SOURCE_DIR");
	const std::string content = std::string(source ? source : ".") + "/content/";
	const std::string definition = rsctest::CTempRoot::Read(content + "FrameAnimations/FA_hut.xml");
	const std::string hut = rsctest::CTempRoot::Read(content + "Models/hut.x");
	ASSERT_FALSE(definition.empty());
	ASSERT_FALSE(hut.empty());
	Definitions({{"FA_hut", definition}}, rsc::ENABLE_EXTENSIONS);
	// GameTime is global, so it is saved here and restored at the end; the tick clock is reset and
	// started at the test's time of 1000.
	const uint32_t savedTime = base::blGlobal.GameTime;
	base::blGlobal.GameTime = 1000;
	CTickControl::Reset();
	CTickControl::Tick(base::blGlobal.GameTime);

	xobject::THandle model(new IBrell3DObject());
	auto* file = new base::CStdFile(Write("hut.x", hut).c_str());
	model->Load(file, materials);
	file->Release();
	// X gives the loaded .x object of the model; null would mean the load did not produce one.
	CObjectXFile* x = X(model);
	ASSERT_NE(x, nullptr);
	const gdb::PropertyId mesh = db->CreateProperty(meshFolder, "hut", gdb::fccT_SGPMESH, 1);
	db->SetObject(mesh, model.get());
	const gdb::PropertyId box = AddBox("box.x");

	const gdb::PropertyId id = Place(mesh, {0, 0, 0}, 0, 0, "hut0");
	const gdb::PropertyId other = Place(box, {20, 0, 0}, 0, 0, "box0");
	const int instance = Object(id).InstanceID;
	ASSERT_GE(instance, 0);
	IFrameAnimator* animator = x->GetFrameAnimator(instance);
	ASSERT_NE(animator, nullptr);
	// The driver maps "FA_hut" to this instance's animator, while "FA_box" is present with a null
	// entry, since the box model has no animations.
	EXPECT_EQ((*driver->GetFrameAnimators())["FA_hut"], animator);
	EXPECT_TRUE(driver->GetFrameAnimators()->KeyExists("FA_box"));
	EXPECT_EQ((*driver->GetFrameAnimators())["FA_box"], nullptr);
	EXPECT_EQ(Object(other).InstanceID >= 0, true);

	// How far the door has slid from its place (its combined matrix, which
	// the drawing reads), frame by frame; it stays on the wall's plane.
	constexpr float kHinge = -0.7f;  // the door's place: its left edge, seen from the front
	std::vector<float> out;
	// There are 300 frames of 40 ms each, 12 s in all; each frame ticks the clock and then fires
	// the scene's animate event.
	for (int frame = 0; frame < 300; ++frame) {
		base::blGlobal.GameTime += 40;
		CTickControl::Tick(base::blGlobal.GameTime);
		db->FireEventInFolder(sceneFolder, kSceneEventAnimate);
		const base::_SMatrix& door = x->GetFrame("door")->GetInstanceData(instance)->m_CombinedMatrix;
		// The slide is the hinge's x minus the door's x translation in the fourth row of its
		// combined matrix; the z translation in m[3][2] has to stay at -3.03.
		out.push_back(kHinge - door.m[3][0]);
		EXPECT_NEAR(door.m[3][2], -3.03f, 1e-4f) << frame;
	}
	EXPECT_NEAR(*std::max_element(out.begin(), out.end()), 1.3f, 1e-3f);
	EXPECT_NEAR(*std::min_element(out.begin(), out.end()), 0.0f, 1e-3f);
	// Open, shut, open, shut, open: three laps of four seconds pass half
	// open at least five times.
	int crossings = 0;
	for (size_t i = 1; i < out.size(); ++i)
		crossings += (out[i - 1] < 0.65f) != (out[i] < 0.65f);
	EXPECT_GE(crossings, 5);

	db->DeleteProperty(id, true);
	db->DeleteProperty(other, true);
	// The tick control and the global time are put back so that later tests start from the saved
	// state.
	CTickControl::Reset();
	base::blGlobal.GameTime = savedTime;
}

}  // namespace

namespace {

// The statistics text of a client frame, queued on the device for the
// presentation: the counters of the object drawing at (900, 800) and the
// impostor size changes below them, for an empty frame and for one that
// tests and draws one object in view.
TEST_F(SceneObjects, AClientFrameQueuesItsStatisticsText)
{
	Camera({0, 0, 0, 2.0f}, {0, 0, 0});
	const struct
	{
		bool placed;
		const char* counters;
	} rows[] = {
	    {false, "900,800:ogc:0  rgc:0  oc:0  rc:0  "},
	    {true, "900,800:ogc:0  rgc:0  oc:1  rc:1  "},
	};
	for (const auto& r : rows) {
		// Without a placement id stays 0, and the deletion below is skipped; the placed box sits
		// at z 10, in the camera's view.
		const gdb::PropertyId id = r.placed ? Place(AddBox("box.x"), {0, 0, 10}) : 0;
		// The texts are cleared before Run, so only this frame's texts are searched.
		device->debugTexts.clear();
		driver->Run(0, 0);
		const std::vector<std::string>& texts = device->debugTexts;
		EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(r.counters)), texts.end()) << r.counters;
		EXPECT_NE(std::find(texts.begin(), texts.end(), std::string("900,816:size change: 0    ")), texts.end());
		if (id)
			db->DeleteProperty(id, true);
	}
}

}  // namespace
