// Health bars on the recording device: which units get bars, their quads,
// the local bar and the named windows. Identity view and projection: a scene
// point (x, y, z) lands at ((x + 1) 320, (1 - y) 240) with depth z.
#include "base/tests/AssertWatch.h"
#include "effects/hud/HealthBars.h"
#include "effects/testing/GameDataTest.h"
#include "effects/testing/RecordingDevice.h"
#include "effects/vector/QuadList.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An IBComInterface that answers a table of abilities.
class CAbilities : public base::IBComInterface
{
public:
	void AddRef() override {}
	void Release() override {}
	// The loop does not stop at a match, so when an ability is listed twice the last entry wins.
	// An ability that is not listed gives null.
	void QueryInterface(unsigned id, void** out) const override
	{
		*out = nullptr;
		for (const auto& [ability, object] : answers)
			if (ability == id)
				*out = object;
	}
	std::vector<std::pair<unsigned, void*>> answers;
};

// health sets the fill and width sets the bar's length. Both are read afresh on each draw.
class CHealth : public IIndicatorHealth
{
public:
	int GetHealth() override { return health; }
	int GetBarWidth() override { return width; }
	int health = 100;
	int width = 400;
};

class CHeld : public IIndicatorHeld
{
public:
	base::CString GetName() override { return base::CString(name.c_str()); }
	std::string name;
};

class CActor : public IIndicatorActor
{
public:
	IIndicatorHeld* GetHeldObject() override { return held; }
	IIndicatorHeld* held = nullptr;
};

class CUnit : public IIndicatorUnit
{
public:
	void AddRef() override {}
	void Release() override {}
	void QueryInterface(unsigned id, void** out) const override { abilities.QueryInterface(id, out); }
	// The relation is reported whatever the other unit is.
	void GetRelation(IIndicatorUnit*, int& out) override { out = relation; }
	CAbilities abilities;
	int relation = 0;
};

class CItem : public IIndicatorItem
{
public:
	void AddRef() override {}
	void Release() override {}
	void QueryInterface(unsigned id, void** out) const override { abilities.QueryInterface(id, out); }
	// The scene property whose box and position place the bar on screen.
	gdb::PropertyId GetSGPid() override { return sgp; }
	CAbilities abilities;
	gdb::PropertyId sgp = 0;
};

// The viewer as the game database holds it.
class CViewer : public base::IBCom
{
public:
	void QueryInterface(unsigned id, void** out) const override { abilities.QueryInterface(id, out); }
	CAbilities abilities;
};

// One drawn quad: its corners and colour.
struct SQuad
{
	float left, top, right, bottom;
	uint32_t colour;
	uint32_t effect;
};

class HealthBars : public effectstest::CGameDataTest
{
protected:
	void SetUp() override
	{
		CGameDataTest::SetUp();
		// RangeX is a global that scales the distance test. SetUp saves it, sets it to 1 so the
		// unit is in range, and TearDown puts it back.
		m_fSavedRange = base::blGlobal.RangeX;
		base::blGlobal.RangeX = 1.0f;
		device = std::make_unique<effectstest::CRecordingDevice>();
		// Identity view and projection give the screen mapping stated above.
		base::_SMatrix identity = {};
		identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
		device->SetTransform(TT_VIEW, &identity);
		device->SetTransform(TT_PROJECTION, &identity);
		IBrellTextureManager::CreateSingleton();
		IBrellMaterialManager::CreateSingleton();
		// The bar manager is made after the texture and material managers, and TearDown deletes it
		// before them.
		bars = new HealthBarMgr();

		// A unit 0.2 wide at depth 0.5 that can be healed; the viewer holds
		// a medikit and is friendly.
		const gdb::FolderId folder = db->CreateFolder(0, "Units");
		// The box of ±0.1 at depth 0.5 puts the unit on the screen centre, x 320.
		item.sgp = db->CreateProperty(folder, "unit", gdb::fccT_SGP3DOBJECT, 1);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(item.sgp, nullptr, nullptr, 0));
		record->m_vecBoxMin = {-0.1f, -0.1f, -0.1f};
		record->m_vecBoxMax = {0.1f, 0.1f, 0.1f};
		record->Position = {0.0, 0.0, 0.5};
		db->Unlock(item.sgp);
		item.abilities.answers = {{ABILITY_HEALTH, static_cast<IIndicatorHealth*>(&health)},
		                          {ABILITY_UNIT, static_cast<IIndicatorUnit*>(&target)}};
		target.abilities.answers = {{ABILITY_ACTOR, &targetActor}};
		viewerProperty = db->CreateProperty(folder, "viewer", gdb::fccT_SGP3DOBJECT, 1);
		viewer.AddRef();
		db->SetObject(viewerProperty, &viewer);
		viewer.abilities.answers = {{ABILITY_ACTOR, static_cast<IIndicatorActor*>(&viewerActor)},
		                            {ABILITY_UNIT, static_cast<IIndicatorUnit*>(&viewerUnit)}};
		held.name = "MediKit";
		viewerActor.held = &held;
	}
	void TearDown() override
	{
		delete bars;
		IBrellMaterialManager::DeleteSingleton();
		IBrellTextureManager::DeleteSingleton();
		device.reset();
		base::blGlobal.RangeX = m_fSavedRange;
		CGameDataTest::TearDown();
	}

	// The quads drawn by one Begin ... End with the calls in between.
	template <class F>
	std::vector<SQuad> Frame(F&& calls)
	{
		// Only the draws of this frame are counted.
		device->ClearCalls();
		bars->Begin();
		calls();
		bars->End();
		std::vector<SQuad> out;
		for (const effectstest::SDrawCall& d : device->Draws()) {
			// Each draw's vertex bytes are read as consecutive groups of four textured vertices.
			// For example, a draw of twelve vertices yields three quads.
			for (size_t q = 0; q * 4 * sizeof(STexturedScreenVertex) < d.vertices.size(); ++q) {
				STexturedScreenVertex v[4];
				std::memcpy(v, d.vertices.data() + q * sizeof v, sizeof v);
				out.push_back({v[0].x, v[0].y, v[2].x, v[2].y, v[0].diffuse, d.effectCode});
			}
		}
		return out;
	}

	std::unique_ptr<effectstest::CRecordingDevice> device;
	HealthBarMgr* bars = nullptr;
	CHealth health;
	CItem item;
	CUnit target;
	CActor targetActor;
	CViewer viewer;
	CActor viewerActor;
	CUnit viewerUnit;
	CHeld held;
	gdb::PropertyId viewerProperty = 0;

private:
	float m_fSavedRange = 1.0f;
};

}  // namespace

TEST_F(HealthBars, HealthDecidesTheFillAndItsColour)
{
	struct SCase
	{
		int health;
		size_t quads;
		float fillRight;  // relative to the bar's centre
		uint32_t colour;
	};
	// The bar is 100 wide (width 400 / 4), so the fill ends at -50 + health. Red reaches up to 33,
	// yellow starts at 34, and at 67 green shows but the fill truncates.
	const SCase cases[] = {
	    {0, 0, 0, 0},                    // no bar
	    {1, 3, -49.0f, 0xFFFF0000},      // -50 + 1: red
	    {33, 3, -17.0f, 0xFFFF0000},     // red
	    {34, 3, -16.0f, 0xFFFFFF00},     // yellow
	    {66, 3, 16.0f, 0xFFFFFF00},      // yellow
	    {67, 3, 16.0f, 0xFF00FF00},      // green; 100 x 0.67f truncates to 66
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.health);
		health.health = c.health;
		const std::vector<SQuad> quads = Frame([&] { bars->DrawItemHealthBar(&item, viewerProperty); });
		ASSERT_EQ(quads.size(), c.quads);
		if (!c.quads)
			continue;
		// The background quad spans the whole bar, so its left side plus half of 100 is the
		// centre.
		const float centre = quads[0].left + 50.0f;
		EXPECT_NEAR(centre, 320.0f, 0.01f);
		EXPECT_EQ(quads[0].colour, 0xCFCFCFCFu);
		EXPECT_EQ(quads[1].right - centre, c.fillRight);
		EXPECT_EQ(quads[1].colour, c.colour);
		EXPECT_EQ(quads[2].colour, 0xFFFFFFFFu);
		// The bar sits on the top of the lifted box: y 0.12 is row 211.2.
		EXPECT_NEAR(quads[0].top, 211.2f - 6.0f, 0.01f);
		EXPECT_EQ(quads[0].bottom - quads[0].top, 12.0f);
	}
}

TEST_F(HealthBars, WidthsAreAQuarterOfTheValueWithinLimits)
{
	// The width is a quarter of the value: 25 is raised to 75, 100 stays, and 500 is capped at
	// 200.
	for (const auto& [value, width] : {std::pair{100, 75.0f}, std::pair{400, 100.0f}, std::pair{2000, 200.0f}}) {
		SCOPED_TRACE(value);
		health.width = value;
		const std::vector<SQuad> quads = Frame([&] { bars->DrawItemHealthBar(&item, viewerProperty); });
		ASSERT_EQ(quads.size(), 3u);
		EXPECT_EQ(quads[0].right - quads[0].left, width);
	}
}

TEST_F(HealthBars, WhoSeesBarsOverWhom)
{
	CUnit repairable;
	int marker = 0;
	struct SCase
	{
		const char* name;
		const char* held;  // null: nothing held
		bool healable;     // the target's unit answers 60
		bool repairable;   // the target's unit answers 35
		int relation;
		bool self;         // the viewer's actor is the target's
		bool marked;       // the target answers 58
		bool eligible;
	};
	// A medikit, matched without regard to case, needs the target to answer ABILITY_ACTOR. A
	// toolkit needs ABILITY_REPAIRABLE. Relation 2, the viewer's own actor and ABILITY_NO_BAR on
	// the item each rule the bar out.
	const SCase cases[] = {
	    {"medikit", "medikit", true, false, 0, false, false, true},
	    {"medikit in capitals", "MEDIKIT", true, false, 0, false, false, true},
	    {"medikit, not healable", "Medikit", false, true, 0, false, false, false},
	    {"toolkit", "toolkit", false, true, 0, false, false, true},
	    {"toolkit, not repairable", "ToolKit", true, false, 0, false, false, false},
	    {"nothing held", nullptr, true, true, 0, false, false, false},
	    {"something else", "rifle", true, true, 0, false, false, false},
	    {"relation 2", "medikit", true, false, 2, false, false, false},
	    {"relation 1", "medikit", true, false, 1, false, false, true},
	    {"itself", "medikit", true, false, 0, true, false, false},
	    {"marked", "medikit", true, false, 0, false, true, false},
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.name);
		// In the self case the target's actor is the very object the viewer answers with.
		CActor* actor = c.self ? &viewerActor : &targetActor;
		target.abilities.answers.clear();
		if (c.healable)
			target.abilities.answers.push_back({ABILITY_ACTOR, static_cast<IIndicatorActor*>(actor)});
		if (c.repairable)
			target.abilities.answers.push_back({ABILITY_REPAIRABLE, &marker});
		// The item's answers are rebuilt on every case, so a mark from an earlier case does not
		// carry over.
		item.abilities.answers = {{ABILITY_HEALTH, static_cast<IIndicatorHealth*>(&health)},
		                          {ABILITY_UNIT, static_cast<IIndicatorUnit*>(&target)}};
		if (c.marked)
			item.abilities.answers.push_back({ABILITY_NO_BAR, &marker});
		if (c.self && !c.healable)
			target.abilities.answers.push_back({ABILITY_ACTOR, static_cast<IIndicatorActor*>(actor)});
		viewerUnit.relation = c.relation;
		held.name = c.held ? c.held : "";
		// With nothing held the actor gives no held object at all, not an empty name.
		viewerActor.held = c.held ? &held : nullptr;
		EXPECT_EQ(HealthBarMgr::IsEligible(&item, &viewer), c.eligible);
		// Drawing has to agree with IsEligible: three quads when eligible, none otherwise.
		EXPECT_EQ(Frame([&] { bars->DrawItemHealthBar(&item, viewerProperty); }).size(), c.eligible ? 3u : 0u);
	}
	EXPECT_FALSE(HealthBarMgr::IsEligible(&item, nullptr));
}

TEST_F(HealthBars, FarOrBehindTheCameraThereIsNoBar)
{
	// The far corners at depth 0.6 are scaled by RangeX, giving 18 here; 20 is the limit the case
	// relies on.
	base::blGlobal.RangeX = 30.0f;  // the far corners lie at depth 0.6: 18
	EXPECT_EQ(Frame([&] { bars->DrawItemHealthBar(&item, viewerProperty); }).size(), 3u);
	base::blGlobal.RangeX = 34.0f;  // 20.4, beyond 20
	EXPECT_TRUE(Frame([&] { bars->DrawItemHealthBar(&item, viewerProperty); }).empty());
	base::blGlobal.RangeX = 1.0f;
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(item.sgp, nullptr, nullptr, 0));
	record->Position = {0.0, 0.0, 0.05};  // the near corners at -0.05, behind the camera
	db->Unlock(item.sgp);
	EXPECT_TRUE(Frame([&] { bars->DrawItemHealthBar(&item, viewerProperty); }).empty());
}

// The bar is centred at (640 - 80, 480 - 155) = (560, 325), so a 60 x 10 bar spans 530..590 and
// 320..330. Health 50 fills to the centre, 560, in yellow.
TEST_F(HealthBars, TheLocalBarSitsInTheLowerRightCorner)
{
	EXPECT_TRUE(Frame([] {}).empty());  // no local health: nothing
	CHealth local;
	local.health = 50;
	EXPECT_EQ(bars->SetLocalHealth(&local), &local);
	const std::vector<SQuad> quads = Frame([] {});
	ASSERT_EQ(quads.size(), 3u);
	// Centre (640 - 80, 480 - 155), 60 x 10.
	EXPECT_EQ(quads[0].left, 530.0f);
	EXPECT_EQ(quads[0].top, 320.0f);
	EXPECT_EQ(quads[0].right, 590.0f);
	EXPECT_EQ(quads[0].bottom, 330.0f);
	EXPECT_EQ(quads[0].colour, 0x7FDFDFDFu);
	EXPECT_EQ(quads[1].right, 560.0f);
	EXPECT_EQ(quads[1].colour, 0xFFFFFF00u);
	EXPECT_EQ(quads[0].effect, MakeFourCC("0001"));
	// The fixture's manager must not keep a pointer to this local after the test.
	bars->SetLocalHealth(nullptr);
}

TEST_F(HealthBars, WithoutAnInterfaceNoNamedWindowIsShownOrVisible)
{
	// The interface's own windows: engine/startup/tests/InterfaceWindowsTest.cpp.
	bars->ShowNamedWindow(base::CString("map"), 3);
	// Hiding a window with an empty name must pass quietly.
	bars->HideNamedWindow(base::CString(""));
	EXPECT_FALSE(bars->IsNamedWindowVisible(base::CString("map")));
}

// End without Begin finds no quad list and must report it through the assertion hook instead of
// drawing.
TEST(HealthBarsWithoutBegin, ALostQuadListIsReported)
{
	HealthBarMgr bars;
	CAssertWatch watch;
	bars.End();
	EXPECT_EQ(watch.Last(), "Assertion failed: 'NULL != this->m_plstQuads'.");
	HealthBarMgr::CreateSingleton();
	EXPECT_NE(HealthBarMgr::m_pSingleton, nullptr);
	HealthBarMgr::DeleteSingleton();
}
