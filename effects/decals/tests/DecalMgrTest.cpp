// The decal manager: the counted singleton, adding (line tests and bad
// descriptions), the importance order and the limits, the removals, owners,
// the frame (drawing, ageing, render capacity and states), the switch and the
// statistics.
#include "base/tests/AssertWatch.h"
#include "effects/decals/tests/DecalFixture.h"
#include "script/Console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using decaltest::CDecalTest;
using decaltest::Contact;
using decaltest::CTriangleObject;

using Manager = CDecalTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST_F(Manager, TheSingletonIsCounted)
{
	CDecalMgr::createSingleton();
	CDecalMgr* first = CDecalMgr::getSingletonPtr();
	ASSERT_NE(first, nullptr);
	CDecalMgr::createSingleton();
	CDecalMgr::deleteSingleton();
	EXPECT_EQ(CDecalMgr::m_pSingleton, first);
	CDecalMgr::deleteSingleton();
	EXPECT_EQ(CDecalMgr::m_pSingleton, nullptr);
	CDecalMgr::deleteSingleton();  // one too many: nothing happens
	EXPECT_EQ(CDecalMgr::getSingletonPtr(), nullptr);
}

TEST_F(Manager, BadDescriptionsGiveNoDecal)
{
	struct SRow
	{
		float width, height, depth, variation;
	};
	const SRow rows[] = {{kNaN, 1, 0, 0}, {1, kInf, 0, 0}, {1, 1, kNaN, 0}, {0, 1, 0, 0},
	                     {1, -1, 0, 0},   {1, 1, 0, kNaN}, {-kInf, 1, 0, 0}};
	for (const SRow& row : rows) {
		col::IContact contact = Contact(ground, base::SVector3D(0, 0, 0));
		CDecalMgr::SDecalDesc desc = {};
		desc.contact = &contact;
		desc.width = row.width;
		desc.height = row.height;
		desc.depth = row.depth;
		desc.scaleVariation = row.variation;
		EXPECT_EQ(Decals().addDecal(&desc), 0u) << row.width << " " << row.height << " " << row.depth;
	}
	CDecalMgr::SDecalDesc none = {};
	none.width = none.height = 1.0f;
	EXPECT_EQ(Decals().addDecal(&none), 0u);  // no contact, no line
	EXPECT_EQ(Decals().addDecal(nullptr), 0u);
	EXPECT_TRUE(Decals().GetDecals().empty());
	EXPECT_EQ(AddAt(0, 0), 1u);  // ids count from 1 past the refusals
}

TEST_F(Manager, TheLineTestFindsTheWantedKindAndKeepsItsContacts)
{
	auto* house = new CTriangleObject(0, col::MakeTag("buil"));
	house->triangles = ground->triangles;
	grid.contacts = {Contact(house, base::SVector3D(0, 0, 0)), Contact(ground, base::SVector3D(3, 0, 0))};
	grid.contacts[0].m_fSquaredDistance = 1.0f;
	grid.contacts[1].m_fSquaredDistance = 4.0f;
	const base::SVector3D from(0, 5, 0), down(0, -10, 0);
	CDecalMgr::SDecalDesc desc = {};
	desc.position = &from;
	desc.direction = &down;
	desc.width = desc.height = 1.0f;
	desc.lineMask = 0xDF;

	// Kind 0: only the hit, no decal; the contact stays readable until the
	// next addDecal.
	EXPECT_EQ(Decals().addDecal(&desc), 0u);
	ASSERT_NE(desc.contact, nullptr);
	EXPECT_EQ(desc.contact->m_pCollisionObject, house);
	EXPECT_FLOAT_EQ(desc.contact->m_Position.GetFloatVector().x, 0.0f);
	EXPECT_EQ(grid.lastMask, 0xDF);

	// Kind "terr": the nearer building is passed over.
	desc.wantedKind = col::ICollisionObject::kTagTerrain;
	const unsigned long id = Decals().addDecal(&desc);
	ASSERT_NE(id, 0u);
	EXPECT_EQ(desc.contact->m_pCollisionObject, ground);
	const CDecalMgr::SDecal* decal = Decals().GetDecals().front();
	EXPECT_FLOAT_EQ((decal->boxMin.x + decal->boxMax.x) * 0.5f, 3.0f);

	// A kind nothing on the line has.
	desc.wantedKind = col::MakeTag("tree");
	EXPECT_EQ(Decals().addDecal(&desc), 0u);
	EXPECT_EQ(desc.contact, nullptr);
	grid.contacts.clear();
	EXPECT_EQ(Decals().addDecal(&desc), 0u);
	Decals().clear();
	EXPECT_EQ(Decals().GetLineResults(), nullptr);
	house->Release();
}

TEST_F(Manager, TheListRunsByPrioritySizeAndAgeAndTheLimitMarksTheLeastImportant)
{
	const unsigned long small = AddAt(0, 0, 2, 0.2f);  // size class 1
	const unsigned long big = AddAt(1, 0, 2, 1.0f);    // size class 2
	const unsigned long low = AddAt(2, 0, 1, 1.0f);
	const unsigned long newer = AddAt(3, 0, 2, 1.0f);  // equal keys: the newer first
	EXPECT_EQ(ListedIds(), (std::vector<unsigned long>{newer, big, small, low}));

	Decals().clear();
	for (int i = 0; i < 300; ++i)
		ASSERT_NE(AddAt(float(i % 50), float(i / 50), 1), 0u);
	const unsigned long last = ListedIds().back();
	EXPECT_EQ(Decals().GetMarkedCount(), 0u);
	const unsigned long extra = AddAt(60, 60, 1);
	ASSERT_NE(extra, 0u);
	EXPECT_EQ(Decals().GetMarkedCount(), 1u);
	// Equal keys put the newest first, so the oldest is the one marked.
	auto marked = std::find_if(Decals().GetDecals().begin(), Decals().GetDecals().end(),
	                           [](const CDecalMgr::SDecal* d) { return d->marked; });
	ASSERT_NE(marked, Decals().GetDecals().end());
	EXPECT_EQ((*marked)->id, last);

	// The marked decal is drawn while in view and goes once it is not.
	const unsigned long markedId = (*marked)->id;
	Decals().update(100);
	EXPECT_EQ(Decals().GetDecals().size(), 301u);
	EXPECT_EQ(Decals().GetVisibleDecals(), 301u);
	// Only the oldest, at the origin, leaves the view.
	scene->SetVisibility([](const base::SVector3D& lo, const base::SVector3D&) { return !(lo.x < 0.0f && lo.z < 0.0f); });
	Decals().update(100);
	const std::vector<unsigned long> ids = ListedIds();
	EXPECT_EQ(std::count(ids.begin(), ids.end(), markedId), 0);
	EXPECT_EQ(Decals().GetDecals().size(), 300u);
	EXPECT_EQ(Decals().GetMarkedCount(), 0u);
}

TEST_F(Manager, PrioritiesZeroAndFour)
{
	// Priority 0 is drawn in the next update and gone after it, seen or not.
	AddAt(0, 0, 0);
	AddAt(10, 0, 0);
	scene->SetVisibility([](const base::SVector3D& lo, const base::SVector3D&) { return lo.x < 5.0f; });
	Decals().update(100);
	EXPECT_EQ(Decals().GetVisibleDecals(), 1u);
	EXPECT_TRUE(Decals().GetDecals().empty());
	EXPECT_EQ(Decals().GetFreeRecords(), 2u);

	// Priority 4 goes at once on any removal request; others wait to be unseen.
	const unsigned long kept = AddAt(0, 0, 4);
	const unsigned long waiting = AddAt(1, 0, 1);
	Decals().removeDecal(kept, false);
	Decals().removeDecal(waiting, false);
	Decals().removeDecal(waiting, false);  // marked once
	Decals().removeDecal(999, true);       // unknown: nothing
	EXPECT_EQ(ListedIds(), (std::vector<unsigned long>{waiting}));
	EXPECT_EQ(Decals().GetMarkedCount(), 1u);
	Decals().removeDecal(waiting, true);
	EXPECT_TRUE(Decals().GetDecals().empty());
	EXPECT_EQ(Decals().GetMarkedCount(), 0u);
	EXPECT_EQ(Decals().GetTriangleCount(), 0u);
}

TEST_F(Manager, RemovalByRectangleAndSubTile)
{
	// Boxes of 1 x 1 centred at the given x (z = 0.5).
	const float xs[] = {-5.0f, -0.4f, 47.5f, 48.5f, 63.5f, 64.5f};
	std::vector<unsigned long> ids;
	for (float x : xs)
		ids.push_back(AddAt(x, 0.5f, 1));
	Decals().removeSubtileDecals(3, 0, 3, 0, kDecalOwnerFilterAll);
	auto listed = [&] {
		std::vector<unsigned long> v = ListedIds();
		std::sort(v.begin(), v.end());
		return v;
	};
	EXPECT_EQ(listed(), (std::vector<unsigned long>{ids[0], ids[1], ids[2], ids[5]}));
	// -0.4 truncates to sub-tile 0; -5 lies in sub-tile -1, unsigned far above.
	Decals().removeSubtileDecals(0, 0, 0, 0, kDecalOwnerFilterAll);
	EXPECT_EQ(listed(), (std::vector<unsigned long>{ids[0], ids[2], ids[5]}));
	// An owner filter keeps the unowned decals.
	Decals().removeSubtileDecals(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 77);
	EXPECT_EQ(listed().size(), 3u);

	// A rectangle that only touches the box edge of the decal at 47.5.
	float edge = 0.0f;
	for (const CDecalMgr::SDecal* d : Decals().GetDecals())
		if (d->id == ids[2])
			edge = d->boxMax.x;
	Decals().removeDecals(edge, -10.0f, edge + 1.0f, 10.0f, kDecalOwnerFilterAll);
	EXPECT_EQ(listed(), (std::vector<unsigned long>{ids[0], ids[5]}));
	Decals().removeDecals(base::tagRECT2D{-6, 0, -5, 1}, kDecalOwnerFilterAll);
	EXPECT_EQ(listed(), (std::vector<unsigned long>{ids[5]}));
}

TEST_F(Manager, LoweringTheMaximumMarksFromTheBackUntilAPriorityFour)
{
	for (int i = 0; i < 150; ++i)
		AddAt(float(i % 50), float(i / 50), 1);
	for (int i = 0; i < 150; ++i)
		AddAt(float(i % 50), float(i / 50) + 10, 2);
	config.MaxDecalNumber = 100;
	Decals().update(100);
	EXPECT_EQ(Decals().GetMaxDecals(), 100u);
	EXPECT_EQ(Decals().GetDecals().size() - Decals().GetMarkedCount(), 99u);
	// The marked ones are the least important: priority 1 and the last 51
	// of priority 2.
	int markedTwo = 0;
	for (const CDecalMgr::SDecal* d : Decals().GetDecals())
		markedTwo += d->marked && d->priority == 2;
	EXPECT_EQ(markedTwo, 51);

	// A priority-4 decal stops the walk and becomes the limit.
	Decals().clear();
	for (int i = 0; i < 5; ++i)
		AddAt(float(i), 0, 4);
	for (int i = 0; i < 5; ++i)
		AddAt(float(i), 2, 1);
	EXPECT_TRUE(Decals().setMaxDecals(3));
	EXPECT_EQ(Decals().GetMarkedCount(), 5u);
	EXPECT_EQ(Decals().GetMaxDecals(), 5u);
	EXPECT_FALSE(Decals().setMaxDecals(0));
	EXPECT_EQ(Decals().GetMaxDecals(), 5u);
}

TEST_F(Manager, OwnedDecalsFollowTheirOwner)
{
	const gdb::FolderId folder = db->CreateFolder(0, "Objects3D");
	auto object = [&](const char* name, uint16_t flags, float x) {
		const gdb::PropertyId id = db->CreateProperty(folder, name, gdb::fccT_SGP3DOBJECT, 1);
		auto* r = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
		r->flags = flags;
		const float lo[3] = {x - 5, -5, -5}, hi[3] = {x + 5, 5, 5};
		memcpy(&r->m_vecBoxMin, lo, sizeof lo);
		memcpy(&r->m_vecBoxMax, hi, sizeof hi);
		db->Unlock(id);
		return id;
	};
	const gdb::PropertyId shown = object("shown", 0, 0), hidden = object("hidden", 1, 20);
	auto* a = new CTriangleObject(shown, col::MakeTag("xfil"));
	auto* b = new CTriangleObject(hidden, col::MakeTag("xfil"));
	a->triangles = b->triangles = ground->triangles;
	AddAt(0, 0, 1, 1.0f, a);
	AddAt(1, 0, 0, 1.0f, a);
	AddAt(20, 0, 1, 1.0f, b);
	const unsigned long hiddenZero = AddAt(21, 0, 0, 1.0f, b);
	const unsigned long hiddenMarked = AddAt(22, 0, 1, 1.0f, b);
	Decals().removeDecal(hiddenMarked, false);
	EXPECT_EQ(Decals().GetOwnerEntries(), 2u);
	EXPECT_EQ(Decals().GetUnownedCount(), 0u);

	Decals().update(100);
	// Shown: both drawn, the priority-0 one gone. Hidden (flags bit 0): none
	// drawn, its priority-0 and marked decals gone, the other kept unaged.
	EXPECT_EQ(Decals().GetVisibleDecals(), 2u);
	EXPECT_EQ(Decals().GetDecals().size(), 2u);
	for (const CDecalMgr::SDecal* d : Decals().GetDecals())
		EXPECT_FLOAT_EQ(d->age, d->owner.id == static_cast<int32_t>(shown) ? -100.0f : 0.0f);
	(void)hiddenZero;

	// Deleting the owner's property takes every part's decals.
	auto* buildingContact = new CBuildingContact();
	buildingContact->m_pCollisionObject = a;
	buildingContact->m_vNormal = base::SVector3D(0, 1, 0);
	buildingContact->m_uBuildingPart = 2;
	CDecalMgr::SDecalDesc desc = {};
	desc.contact = buildingContact;
	desc.width = desc.height = 1.0f;
	desc.priority = 1;
	ASSERT_NE(Decals().addDecal(&desc), 0u);
	delete buildingContact;
	db->DeleteProperty(shown, true);
	for (const CDecalMgr::SDecal* d : Decals().GetDecals())
		EXPECT_NE(d->owner.id, static_cast<int32_t>(shown));
	EXPECT_EQ(Decals().GetDecals().size(), 1u);

	// An owner gone without the event: reported once, its decals dropped.
	CAssertWatch asserts;
	db->DeleteProperty(hidden, false);
	for (int i = 0; i < 4; ++i)
		Decals().update(100);
	const std::vector<std::string> texts = asserts.Texts();
	EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("pSGPObject != NULL")), 1);
	EXPECT_TRUE(Decals().GetDecals().empty());
	EXPECT_EQ(Decals().GetOwnerEntries(), 0u);
	a->Release();
	b->Release();
}

TEST_F(Manager, TheFrameDrawsByMaterialBetweenItsDeviceStates)
{
	AddAt(0, 0, 1);
	col::IContact contact = Contact(ground, base::SVector3D(5, 0, 0));
	CDecalMgr::SDecalDesc desc = {};
	desc.contact = &contact;
	desc.width = desc.height = 1.0f;
	desc.priority = 1;
	desc.materialId = 99;
	Decals().addDecal(&desc);
	device->ClearCalls();
	Renderer().ClearCalls();
	Decals().update(100);
	const std::vector<std::string> states = device->CallsOf("SetRenderState");
	EXPECT_EQ(states, (std::vector<std::string>{"SetRenderState 1 0", "SetRenderState 2 1", "SetRenderState 1 1"}));
	EXPECT_EQ(Renderer().GetSorting(), IBrellBillboardRenderer::EBillboardSort_Material);
	const std::vector<std::string> batches = Renderer().CallsOf("BeginBatch");
	ASSERT_EQ(batches.size(), 2u);
	EXPECT_EQ(batches[0].rfind("BeginBatch 99", 0), 0u) << batches[0];  // unowned decals from the last
	EXPECT_EQ(Renderer().CallsOf("Flush").size(), 1u);

	const uint32_t visible = Decals().GetVisibleDecals(), triangles = Decals().GetVisibleTriangles();
	EXPECT_EQ(visible, 2u);
	EXPECT_GT(triangles, 0u);

	// Switched off: nothing drawn, but the decals in view are still counted
	// and still age.
	Decals().setRenderState(false, 0);
	Renderer().ClearCalls();
	device->ClearCalls();
	Decals().update(100);
	EXPECT_TRUE(Renderer().CallsOf("BeginBatch").empty());
	EXPECT_TRUE(device->CallsOf("DrawIndexedPrimitive").empty());
	EXPECT_EQ(Decals().GetVisibleDecals(), visible);
	EXPECT_EQ(Decals().GetVisibleTriangles(), triangles);
	char text[kDecalStatisticsChars + 1];
	Decals().getStatistics(text, sizeof text);
	const std::string counted = "\n  visible:2\n  triangleCnt:" + std::to_string(triangles) + "\n";
	EXPECT_NE(std::string(text).find(counted), std::string::npos) << text;
	EXPECT_FLOAT_EQ(Decals().GetDecals().front()->age, -200.0f);
}

TEST_F(Manager, TheRenderCapacityGrowsAndShrinksInSteps)
{
	Decals().setMaxDecals(1000);
	for (int i = 0; i < 600; ++i)
		AddAt(float(i % 50), float(i / 50), 4);
	EXPECT_EQ(Decals().GetTriangleCount(), 1200u);
	Renderer().ClearCalls();
	Decals().update(100);
	EXPECT_EQ(Decals().GetTriangleCapacity(), 2000u);
	EXPECT_EQ(Renderer().CallsOf("SetVertexBufferSize").size(), 1u);
	Decals().update(100);
	EXPECT_EQ(Decals().GetTriangleCapacity(), 2000u);  // within the hysteresis
	Decals().clear();
	EXPECT_EQ(Decals().GetTriangleCapacity(), 0u);
	AddAt(0, 0, 1);
	Decals().update(100);
	EXPECT_EQ(Decals().GetTriangleCapacity(), 1000u);
	EXPECT_EQ(Decals().GetDecals().size(), 1u);
}

TEST_F(Manager, TheSwitchAndTheStatistics)
{
	auto* console = new CGameConsole();
	console->InitInstance();
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
	CDecalMgr& m = Decals();
	const gdb::PropertyId id = m.GetSwitchProperty();
	ASSERT_NE(id, 0u);
	EXPECT_EQ(db->GetPropertyIDIfExists("\\SceneGraph\\Scene\\Terrain\\DecalSystem"), id);
	auto value = [&] {
		const uint8_t v = *static_cast<uint8_t*>(db->Lock(id, nullptr, nullptr, 0));
		db->Unlock(id);
		return v;
	};
	EXPECT_EQ(value(), 1);
	struct SRow
	{
		const char* line;
		bool on;
	};
	for (const SRow row : {SRow{"!decal off", false}, SRow{"!decal On", true}, SRow{"!decal 0", false},
	                       SRow{"!decal", false}, SRow{"!decal maybe", false}, SRow{"!decal 1", true}}) {
		console->ExecCommand(row.line);
		EXPECT_EQ(m.GetRenderState(), row.on) << row.line;
		EXPECT_EQ(value(), row.on ? 1 : 0) << row.line;
	}

	AddAt(0, 0, 1);
	AddAt(1, 0, 1);
	m.removeDecal(ListedIds().front(), false);
	m.update(100);
	char text[kDecalStatisticsChars + 1];
	m.getStatistics(text, sizeof text);
	EXPECT_STREQ(text, "Decals:\n  decalCnt:2\n  visible:2\n  triangleCnt:4\n  maxDecals:300\n  markedRemove:1\n");
	char tiny[8];
	m.getStatistics(tiny, sizeof tiny);
	EXPECT_STREQ(tiny, "Decals:");
	CDecalMgr::deleteSingleton();
	console->ExecCommand("!decal off");  // the command went with the manager
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
	console->Release();
}

}  // namespace
