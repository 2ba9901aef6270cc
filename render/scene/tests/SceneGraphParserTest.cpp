// The scene graph driver: one frame's events, passes and service calls in
// order, the render-off server, the draw switches, its construction and
// destruction, and its checked operations.
#include "render/scene/tests/SceneDriverTest.h"

#include "engine/odb/ObjectDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace scenedriver;


// Adds watched folders and hooked callbacks to the SceneDriver fixture, so one frame's events,
// passes and service calls land in the journal as text entries that the tests compare in order.
class SceneFrame : public SceneDriver
{
protected:
	void SetUp() override
	{
		SceneDriver::SetUp();
		// The folders the frame fires into, one watched property each.
		for (const char* folder : {"\\PlugIns", "\\GameLogic", "\\RefillStations", "\\GameTickers",
		                           "\\GameLogic\\Shots", "\\scenegraph\\scene", "\\SceneGraph\\Scene\\Terrain",
		                           "\\Items"})
			Watch(folder);
		// Looked up after the watches, so the services get the ID of the folder that was just
		// watched.
		services->itemsFolder = db->GetFolderID("\\Items");
		// The reticle's draw event goes to its property, not a folder.
		Watch("\\SceneGraph", "Reticle");
		// The callbacks are hooked after the watches, and the journal is cleared last, so the
		// construction entries that SceneDriver::SetUp records never show up in a frame test.
		HookCallbacks();
		journal.clear();
	}
};

TEST_F(SceneFrame, OneFrameRunsItsEventsPassesAndServicesInOrder)
{
	static char postFX;
	// Any non-null post-effects pointer switches on the "postfx:" steps. The byte is static, so
	// its address stays valid for as long as the driver holds it.
	driver->SetPostFX(reinterpret_cast<CPostFX*>(&postFX));
	driver->Run(0, 0);
	// All tick events come first, then the off-screen and back-buffer passes. The opaque hook
	// fires twice, with phases 0 and 1, and the font texture update closes the frame.
	const TJournal expected = {
	    "beforeExecute:0",
	    "6:PlugIns", "6:GameLogic", "6:RefillStations", "6:GameTickers", "6:Shots",
	    "postfx:Update", "6:Items", "postfx:RenderOffscreenTargets",
	    "9:scene",
	    "postfx:ClearVisibleObjects", "postfx:BeginBackBufferTargets",
	    "3:GameTickers", "3:scene", "3:Terrain",
	    "beforeRender:0",
	    "afterOpaque:0", "UpdateDecals", "afterDecals:0", "3:PlugIns", "postfx:RenderVisibleObjects",
	    "3:scenegraph", "vectors:0", "afterOpaque:1", "postfx:EndBackBufferTargets", "afterScene:0",
	    "postfx:RenderOverlayQuads", "RenderReticle", "11:PlugIns", "vectors:1", "UpdateFontTexture",
	};
	EXPECT_EQ(journal, expected);
	EXPECT_EQ(device->clears, 1);
	EXPECT_EQ(device->lastClearColour, kSceneClearColour);
	EXPECT_EQ(device->lastClearFlags, uint32_t(CLEAR_TARGET | CLEAR_ZBUFFER));
	EXPECT_EQ(device->scenes, 1);
	// Cleared before teardown, because a driver destroyed with post effects set calls its
	// post-effects delete service, as the destruction test shows.
	driver->SetPostFX(nullptr);
}

TEST_F(SceneFrame, ARenderOffServerRunsOnlyItsTickSteps)
{
	// A server does not draw: the frame stops after "beforeRender:0", so the device is never
	// cleared and never begins a scene.
	base::blGlobal.bIsServer = true;
	driver->Run(0, 0);
	const TJournal expected = {
	    "beforeExecute:0", "6:PlugIns", "6:GameLogic", "6:RefillStations", "6:GameTickers",
	    "6:Shots", "6:Items", "9:scene", "beforeRender:0",
	};
	EXPECT_EQ(journal, expected);
	EXPECT_EQ(device->clears, 0);
	EXPECT_EQ(device->scenes, 0);

	// Its render switch on, it draws as a client does, less the reticle.
	base::blGlobal.bDebugOverlay = true;
	journal.clear();
	driver->Run(0, 0);
	EXPECT_EQ(device->scenes, 1);
	// With bDebugOverlay on, the server draws a whole frame, but the reticle ("3:scenegraph") is
	// still left out while "11:PlugIns" fires once.
	EXPECT_EQ(std::count(journal.begin(), journal.end(), "3:scenegraph"), 0);
	EXPECT_EQ(std::count(journal.begin(), journal.end(), "11:PlugIns"), 1);
}

TEST_F(SceneFrame, TheDrawSwitchesKeepThePassesAndTheirHooks)
{
	struct SCase
	{
		const char* name;
		bool noDraw, render3D;
		TJournal expected;
	};
	const SCase cases[] = {
	    {"NoDrawEvent: no folder draws, the reticle's still",
	     true, true,
	     {"afterOpaque:0", "UpdateDecals", "afterDecals:0", "3:scenegraph", "vectors:0", "afterOpaque:1",
	      "afterScene:0", "RenderReticle", "vectors:1", "UpdateFontTexture"}},
	    {"SetRender3D(false): the opaque and decal hooks go too",
	     false, false,
	     {"UpdateDecals", "3:scenegraph", "vectors:0", "afterScene:0", "RenderReticle", "vectors:1",
	      "UpdateFontTexture"}},
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.name);
		driver->SetRender3D(c.render3D);
		// SetRender3D writes the inverse of its argument into config.NoDrawEvent: true gives 0 and
		// false gives 1.
		EXPECT_EQ(config.NoDrawEvent, c.render3D ? 0 : 1);
		// The first case sets NoDrawEvent only after SetRender3D(true), so the opaque and decal
		// hooks stay while the folder draws go.
		if (c.noDraw)
			config.NoDrawEvent = 1;
		journal.clear();
		driver->ExecutePart2();
		EXPECT_EQ(journal, c.expected);
		// The tick draws nothing into the folders either.
		journal.clear();
		// Execute fires the tick event "9:scene" once but never the draw event "3:scene",
		// whichever switch is set.
		driver->Execute(db->GetFolderID("\\scenegraph\\scene"));
		EXPECT_EQ(std::count(journal.begin(), journal.end(), "3:scene"), 0);
		EXPECT_EQ(std::count(journal.begin(), journal.end(), "9:scene"), 1);
	}
	// Turning 3D back on must also reset NoDrawEvent to 0, because later tests in this fixture
	// expect folder draws.
	driver->SetRender3D(true);
	EXPECT_EQ(config.NoDrawEvent, 0);
	EXPECT_TRUE(driver->GetRender3D());
}

TEST_F(SceneFrame, TheFrameRateAndTheInterfaceComeBeforeTheLastVectorRow)
{
	base::blGlobal.bShowFrameRate = true;
	base::blGlobal.FrameRate = 59.5f;
	base::blGlobal.GameTime = 1234;
	services->hasInterface = true;
	driver->ExecutePart2();
	const auto at = [&](const std::string& what) { return std::find(journal.begin(), journal.end(), what); };
	// The frame rate is printed with two decimals, so 59.5 becomes "59.50 fps". It must appear
	// before the game-time window, the interface and the last vector row.
	ASSERT_NE(at("text:59.50 fps"), journal.end());
	EXPECT_LT(at("text:59.50 fps"), at("window:gameTime=GameTime(1234)"));
	EXPECT_LT(at("window:gameTime=GameTime(1234)"), at("RenderInterface"));
	EXPECT_LT(at("RenderInterface"), at("vectors:1"));

	// The menu system off: neither.
	config.DisableMenuSystem = 1;
	journal.clear();
	driver->ExecutePart2();
	EXPECT_EQ(at("RenderInterface"), journal.end());
	EXPECT_EQ(at("text:59.50 fps"), journal.end());
}

TEST_F(SceneFrame, WithoutPostEffectsTheirStepsAreSkippedAndTheGetterReports)
{
	CAssertWatch asserts;
	EXPECT_EQ(driver->GetPostFX(), nullptr);
	// GetPostFX still returns null when nothing is set, but it also raises an assert.
	EXPECT_TRUE(asserts.Saw("PostFX==NULL !"));
	driver->Run(0, 0);
	// rfind with position 0 is a starts-with test, so no journal entry may begin with "postfx:".
	for (const std::string& entry : journal)
		EXPECT_NE(entry.rfind("postfx:", 0), 0u) << entry;
}

TEST_F(SceneFrame, AFrameStepCalledInsideARunningFrameIsRefused)
{
	struct SReentry
	{
		CSceneGraphParser* driver;
		int folder;
	} reentry{driver.get(), db->GetFolderID("\\scenegraph\\scene")};
	driver->SetAfterOpaqueCallback(
	    [](void* context, int phase) {
		    auto* r = static_cast<SReentry*>(context);
		    if (phase == 0) {
			    // Both calls are made from the opaque callback while ExecutePart2 is still
			    // running, so the guard must refuse both.
			    r->driver->Execute(r->folder);
			    r->driver->ExecutePart2();
		    }
	    },
	    &reentry);
	CAssertWatch asserts;
	journal.clear();
	driver->ExecutePart2();
	EXPECT_TRUE(asserts.Saw("CSceneGraphParser::Execute() called inside a running frame"));
	EXPECT_TRUE(asserts.Saw("CSceneGraphParser::ExecutePart2() called inside a running frame"));
	EXPECT_EQ(std::count(journal.begin(), journal.end(), "9:scene"), 0);
	// A single "UpdateDecals" shows that the nested ExecutePart2 did nothing, and the missing
	// "9:scene" shows the same for the nested Execute.
	EXPECT_EQ(std::count(journal.begin(), journal.end(), "UpdateDecals"), 1);
	// Afterwards the steps run again.
	driver->SetAfterOpaqueCallback(nullptr, nullptr);
	journal.clear();
	// With the callback removed, Execute runs normally again, which shows the refusal did not
	// leave the guard set.
	driver->Execute(reentry.folder);
	EXPECT_EQ(std::count(journal.begin(), journal.end(), "9:scene"), 1);
}

TEST_F(SceneDriver, DataFoldersOutsideTheirThreeIndexesStoreNothing)
{
	CAssertWatch asserts;
	for (int index = 0; index < kSceneDataFolders; ++index)
		driver->SetDataFolder(index, 100 + index);
	// Index 3 is checked as out of range. Each of the three bad writes raises one assert, and each
	// bad read returns 0.
	for (int index : {-1, 3, 1000}) {
		driver->SetDataFolder(index, 7);
		EXPECT_EQ(driver->GetDataFolder(index), 0);
	}
	EXPECT_EQ(asserts.Raised(), 3u);
	for (int index = 0; index < kSceneDataFolders; ++index)
		EXPECT_EQ(driver->GetDataFolder(index), 100 + index);
}

TEST(SceneHeight, GridCoordinatesAreClampedBeforeTheUnsignedConversion)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const struct
	{
		float value;
		uint32_t expected;
	} rows[] = {
	    {0.0f, 0u},       {1.5f, 384u},       {-1.0f, 0u},           {nan, 0u},
	    {-INFINITY, 0u},  {1e30f, 4294967040u}, {INFINITY, 4294967040u}, {16777215.0f, 4294967040u},
	};
	for (const auto& row : rows)
		EXPECT_EQ(SceneHeightCoordinate(row.value), row.expected) << row.value;
}

TEST_F(SceneDriver, ConstructionAndDestructionReachTheirServicesInOrder)
{
	// Made in SetUp: the iron sight first, the interface's module after the
	// handlers; the object database named its definition folder.
	const TJournal made = {"CreateIronSight", "CreateItemManager", "SetupReticle", "RegisterInterfaceModule"};
	// Iron sight, item manager, reticle and interface module: the order in which the driver's
	// construction calls its services.
	EXPECT_EQ(journal, made);
	ASSERT_NE(CObjectDataBase::m_pSingleton, nullptr);
	base::CString root;
	EXPECT_TRUE(CObjectDataBase::m_pSingleton->GetKeyNameFromPath("$0\\Content\\ObjectDataBase\\PostFX.xml", root));
	EXPECT_EQ(std::string(root.c_str()), "PostFX");
	// The iron sight's view is the driver's field of view.
	ASSERT_NE(services->view, nullptr);
	// The driver reads its field of view from the iron sight's view, so setting it there changes
	// GetFOV.
	services->view->SetFOV(20.0f);
	EXPECT_EQ(driver->GetFOV(), 20.0f);
	EXPECT_EQ(services->view->GetDefaultFOV(), kSceneDefaultFOV);

	static char postFX;
	driver->SetPostFX(reinterpret_cast<CPostFX*>(&postFX));
	journal.clear();
	const uint32_t logged = base::osGlobal.LogCount;
	driver.reset();
	const TJournal gone = {"DeleteIronSight", "DeletePostFX", "ShutdownReticle", "DeleteItemManager"};
	EXPECT_EQ(journal, gone);
	EXPECT_EQ(CObjectDataBase::m_pSingleton, nullptr);
	std::vector<std::string> lines;
	// The log is a ring of kRecentLines lines, so each index taken since the reset is reduced
	// modulo its size.
	for (uint32_t i = logged; i != base::osGlobal.LogCount; ++i) {
		const std::string line = base::osGlobal.LogLines[i % base::kRecentLines].c_str();
		for (const char* text : {"sgp destructor", "delete staticmeshpool singleton!"})
			if (line.find(text) != std::string::npos)
				lines.push_back(text);
	}
	// The destructor's own line is logged before the static mesh pool singleton is deleted.
	EXPECT_EQ(lines, (std::vector<std::string>{"sgp destructor", "delete staticmeshpool singleton!"}));
}

TEST_F(SceneFrame, RefreshSceneFiresChangedIntoTheSceneAndTerrainFolders)
{
	int changed = 0;
	const int handler = db->RegisterEventHandler(
	    gdb::fccT_4x4MATRIX, &changed, [](gdb::EgdbEvent event, void* user, gdb::PropertyId, long) {
		    if (event == gdb::gdbEventChanged)
			    ++*static_cast<int*>(user);
	    });
	driver->RefreshScene();
	// RefreshScene fires exactly two changed events at matrix properties.
	EXPECT_EQ(changed, 2);
	db->UnregisterEventHandler(handler);
}

TEST_F(SceneFrame, PassOneItemsAreDroppedWithTheSecondPassOff)
{
	const int32_t material = AddMaterial("aaaa");
	scenetest::STestMesh first(VF_POSITION, 4, 2, material), second(VF_POSITION, 4, 2, material);
	const base::_SMatrix world = scenetest::Translation(0.0f, 0.0f, 0.0f);
	const struct
	{
		int8_t secondPass;
		std::vector<IBrellVertexBuffer*> drawn;
	} rows[] = {{0, {first.data.vertexBuffer}}, {1, {first.data.vertexBuffer, second.data.vertexBuffer}}};
	for (const auto& row : rows) {
		config.enableSecondSceneRenderPass = row.secondPass;
		// The first mesh is queued for pass 0 and the second for pass 1. With
		// enableSecondSceneRenderPass at 0, the pass-1 item is never drawn.
		const std::pair<const scenetest::STestMesh*, uint8_t> items[] = {{&first, 0}, {&second, 1}};
		for (const auto& [mesh, pass] : items)
			if (SRenderItem* item = Renderer().AddToMaterialBucket(1.0f))
				*item = {&mesh->data, &world, nullptr, nullptr, nullptr, 255, pass};
		// Each row starts with an empty draw list, so only the draws of this ExecutePart2 are
		// compared.
		device->Forget();
		driver->ExecutePart2();
		std::vector<IBrellVertexBuffer*> drawn;
		for (const auto& draw : device->draws)
			drawn.push_back(draw.vertexBuffer);
		EXPECT_EQ(drawn, row.drawn) << int(row.secondPass);
	}
}
