// The blending manager: fades by kind, the thresholds' dead zone, and what
// checkBlending does to placed objects.
#include "render/scene/BlendingMgr.h"

#include "render/scene/Frame.h"
#include "render/scene/ObjectXFile.h"
#include "render/scene/tests/SceneObjectTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using sceneobject::SceneObjects;

constexpr uint32_t kXType = 1;  // what the .x object reports

SBlendParams Params(float nearA, float innerA, uint32_t hideMs, uint32_t showMs, bool keepVisible = false)
{
	return SBlendParams{static_cast<uint8_t>(keepVisible), nearA, innerA, hideMs, showMs};
}

TEST(BlendingMgr, FadesRunFromTheAlphaReachedAndEndAtTheirFinalAlpha)
{
	struct Row
	{
		const char* name;
		uint32_t hideMs, showMs;
		uint32_t hiddenFor;  // ms of the fade to hidden before the fade back
		uint32_t shownFor;   // ms of the fade to shown after it
		int32_t remainingAtTurn;
		float alphaAtTurn, alphaAfter;
	};
	const Row rows[] = {
	    {"interrupted fade continues at the alpha reached", 1000, 1000, 400, 100, 400, 0.6f, 0.7f},
	    {"finished fade starts the way back from its end", 1000, 500, 1500, 250, 500, 0.0f, 0.5f},
	    {"fades of 0 ms in frames of 0 ms end at once", 0, 0, 0, 0, 0, 0.0f, 1.0f},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		CBlendingMgr manager;
		manager.SetNearB(100.0f, 9999);
		manager.SetInnerB(50.0f, 9999);
		manager.AddBlendType(kXType, Params(10.0f, 5.0f, row.hideMs, row.showMs));
		manager.UpdateBlending(20.0f, 0.0f);  // beyond near a: fade to hidden
		manager.Advance(row.hiddenFor);
		const SBlendEntry& entry = *manager.FindEntry(kXType);
		manager.UpdateBlending(0.0f, 0.0f);  // under inner a: fade to shown
		EXPECT_EQ(entry.state, SBlendEntry::Shown);
		EXPECT_EQ(entry.remaining, row.remainingAtTurn);
		EXPECT_FLOAT_EQ(entry.alpha, row.alphaAtTurn);
		manager.Advance(row.shownFor);
		EXPECT_FLOAT_EQ(entry.alpha, row.alphaAfter);
		EXPECT_TRUE(std::isfinite(entry.alpha));
	}
}

TEST(BlendingMgr, TheZoneBetweenInnerAndNearStartsNoFadeAndGlobalTimesApplyBeyondB)
{
	CBlendingMgr manager;
	manager.SetNearB(100.0f, 3000);
	manager.SetInnerB(50.0f, 2000);
	manager.AddBlendType(kXType, Params(10.0f, 5.0f, 1000, 800));
	const SBlendEntry& entry = *manager.FindEntry(kXType);
	for (int i = 0; i < 5; ++i)
		manager.UpdateBlending(7.0f, 70.0f);  // between both pairs of thresholds
	EXPECT_FALSE(entry.running);
	EXPECT_EQ(entry.state, SBlendEntry::Shown);

	manager.UpdateBlending(7.0f, 150.0f);  // b beyond near b: the global hide time
	EXPECT_EQ(entry.duration, 3000);
	manager.Advance(5000);
	manager.UpdateBlending(7.0f, 70.0f);  // back between: still hidden, no flicker
	EXPECT_EQ(entry.state, SBlendEntry::Hidden);
	manager.UpdateBlending(7.0f, 40.0f);  // b under inner b: the entry's show time
	EXPECT_EQ(entry.duration, 800);
	manager.Advance(5000);
	manager.UpdateBlending(20.0f, 10.0f);  // a beyond near a with b near: the entry's hide time
	EXPECT_EQ(entry.duration, 1000);
}

TEST(BlendingMgr, BeforeSetNearBAndSetInnerBTheirThresholdsAndTimesAre0)
{
	CBlendingMgr manager;
	manager.AddBlendType(kXType, Params(10.0f, 5.0f, 700, 300));
	const SBlendEntry& entry = *manager.FindEntry(kXType);
	manager.UpdateBlending(1.0f, 0.0f);  // b = near b = 0: the near zone, still shown
	EXPECT_FALSE(entry.running);
	manager.UpdateBlending(1.0f, 0.5f);  // b beyond near b: the global hide time, 0
	EXPECT_EQ(entry.duration, 0);
	manager.Advance(0);
	EXPECT_FLOAT_EQ(entry.alpha, 0.0f);
}

TEST(BlendingMgr, AddingATypeTwiceKeepsOneEntryWithTheSecondParamsAndResetsShowIt)
{
	CBlendingMgr manager;
	manager.AddBlendType(0, Params(1, 1, 1, 1));
	manager.AddBlendType(kXType, Params(10, 5, 100, 100));
	manager.AddBlendType(kXType, Params(20, 15, 200, 300, true));
	ASSERT_EQ(manager.GetEntries().size(), 2u);
	EXPECT_EQ(manager.GetEntries().back().type, kXType);
	EXPECT_FLOAT_EQ(manager.GetEntries().back().params.nearA, 20.0f);
	EXPECT_EQ(manager.GetEntries().back().params.showTime, 300u);

	manager.UpdateBlending(100.0f, 0.0f);
	manager.Advance(1000);
	EXPECT_FLOAT_EQ(manager.FindEntry(kXType)->alpha, 0.0f);
	manager.ResetBlendType(kXType);
	EXPECT_FLOAT_EQ(manager.FindEntry(kXType)->alpha, 1.0f);
	EXPECT_EQ(manager.FindEntry(kXType)->state, SBlendEntry::Shown);
	EXPECT_FLOAT_EQ(manager.FindEntry(0)->alpha, 0.0f);
	manager.ResetAllBlendTypes();
	EXPECT_FLOAT_EQ(manager.FindEntry(0)->alpha, 1.0f);
}

TEST_F(SceneObjects, CheckBlendingGivesTheKindsAlphaAndHidesUnlessKeptVisibleOrIgnored)
{
	const gdb::PropertyId mesh = AddBox("box.x");
	struct Row
	{
		const char* name;
		bool keepVisible;
		bool ignored;
		uint32_t advanceMs;
		float factor;
		bool hidden;
	};
	const Row rows[] = {
	    {"half way", false, false, 500, 0.5f, false},
	    {"faded out", false, false, 2000, 0.0f, true},
	    {"kept visible", true, false, 2000, 0.0f, false},
	    {"ignored", false, true, 2000, 1.0f, false},
	};
	int n = 0;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		const std::string name = "o" + std::to_string(n++);
		const gdb::PropertyId id = Place(mesh, {0, 0, 0}, 0, 0, name.c_str());
		Touch(id);
		CBlendingMgr manager;
		if (row.ignored)
			manager.SetIgnoredObject1(id);
		manager.AddBlendType(kXType, Params(10.0f, 5.0f, 1000, 1000, row.keepVisible));
		journal.clear();
		manager.UpdateBlending(20.0f, 0.0f);
		EXPECT_NE(std::find(journal.begin(), journal.end(), "decals:0:1000"), journal.end());
		manager.Advance(row.advanceMs);
		manager.checkBlending(&Object(id), id);
		CFrameInstanceData* data = models.back()->GetRootFrame()->GetInstanceData(Object(id).InstanceID);
		ASSERT_NE(data, nullptr);
		EXPECT_FLOAT_EQ(data->m_fBlendTFactor, row.factor);
		EXPECT_EQ((CSGP3DObject::GetFlags(id) & kBlendHiddenFlag) != 0, row.hidden);

		manager.UpdateBlending(0.0f, 0.0f);  // fade back in: the flag goes again
		manager.Advance(5000);
		manager.checkBlending(&Object(id), id);
		EXPECT_EQ(CSGP3DObject::GetFlags(id) & kBlendHiddenFlag, 0);
	}
}

}  // namespace
