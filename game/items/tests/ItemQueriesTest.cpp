/*
 * Checks the item manager's read-only queries and its item filters. Definitions are read into
 * SItemDefinition with their weight categories, interaction and sphere queries pick items by
 * distance, type and owner, and the itemfilter console command edits a folder of filter
 * properties. Items come from CItemTest's Create at the given positions. CQueriesWithOwnersTest
 * adds soldiers who carry items, and CItemFilterTest swaps in a manager made after a game console
 * is registered.
 */
#include "game/items/ItemScene.h"
#include "game/items/tests/ItemOwnerTestUtil.h"
#include "script/Console.h"

namespace {

using itemtest::CItemTest;

// The ids of a query's result, in its order.
std::vector<int32_t> DistanceIds(const TItemDistances& result)
{
	std::vector<int32_t> ids;
	for (const SItemDistance& entry : result)
		ids.push_back(entry.id);
	return ids;
}

// Key returns the object database key of a definition name, the form most manager queries take.
class CItemQueriesTest : public CItemTest
{
protected:
	long Key(const char* name) { return CObjectDataBase::m_pSingleton->OpenKey(name); }
};

TEST_F(CItemQueriesTest, DefinitionsAreReadWithTheirWeights)
{
	Define("Jeep", "<Jeep><Vehicle sType=\"Car\" sModel=\"jeep.x\" sWeightConstraint=\"none\"/></Jeep>");
	Define("Sack", "<Sack><Item sType=\"Probe\" sSubType=\"bag\" sGameName=\"SACK\" sWeight=\"LIGHT\" "
	               "sWeightConstraint=\"Medium\" fSphere=\"0.75\"/></Sack>");
	Define("Odd", "<Odd><Item sWeight=\"hevy\" sWeightConstraint=\"none\"/></Odd>");

	// Sack has no sModel, so its model name is empty. The category names match whatever their
	// case: "LIGHT" and "Medium" are both recognised.
	SItemDefinition sack;
	ASSERT_TRUE(m_pMgr->ReadItemDefinition(Key("Sack"), sack));
	EXPECT_STREQ(sack.type.c_str(), "Probe");
	EXPECT_STREQ(sack.subType.c_str(), "bag");
	EXPECT_STREQ(sack.gameName.c_str(), "SACK");
	EXPECT_STREQ(sack.modelName.c_str(), "");
	EXPECT_FLOAT_EQ(sack.sphere, 0.75f);
	EXPECT_EQ(sack.weightConstraint, eWeightMedium);
	EXPECT_EQ(sack.definitionKey, Key("Sack"));

	// Only a vehicle section: read, but the weights look at "Item" only.
	SItemDefinition jeep;
	// Jeep's "none" sits in the Vehicle section, so it is ignored and the constraint stays at its
	// default, Heavy.
	ASSERT_TRUE(m_pMgr->ReadItemDefinitionByPath("Jeep", jeep));
	EXPECT_STREQ(jeep.type.c_str(), "Car");
	EXPECT_STREQ(jeep.modelName.c_str(), "jeep.x");
	EXPECT_EQ(jeep.weightConstraint, eWeightHeavy);
	EXPECT_FLOAT_EQ(jeep.sphere, 0.0f);

	// Without "sType" the definition is read but reported false; without
	// either section, or key 0, nothing is read.
	SItemDefinition odd;
	// A definition without sType still fills what it can, such as the section key, before the read
	// reports false.
	EXPECT_FALSE(m_pMgr->ReadItemDefinition(Key("Odd"), odd));
	EXPECT_NE(odd.sectionKey, 0);
	SItemDefinition untouched;
	untouched.sphere = 9.0f;
	// A failing read still resets its output: the 9.0 placed in sphere is 0 afterwards.
	EXPECT_FALSE(m_pMgr->ReadItemDefinition(Key("Bare"), untouched));
	EXPECT_FALSE(m_pMgr->ReadItemDefinition(0, untouched));
	EXPECT_FLOAT_EQ(untouched.sphere, 0.0f);

	struct SRow
	{
		const char* definition;
		EItemWeightCategory weight, constraint;
	};
	// Unrecognised values fall back to the defaults. Odd's "hevy" gives Medium, and its "none"
	// gives Heavy, the same as Plain, which sets neither.
	const SRow rows[] = {
	    {"Sack", eWeightLight, eWeightMedium},
	    {"Jeep", eWeightMedium, eWeightHeavy},
	    {"Odd", eWeightMedium, eWeightHeavy},
	    {"Plain", eWeightMedium, eWeightHeavy},
	};
	for (const SRow& row : rows) {
		SCOPED_TRACE(row.definition);
		EXPECT_EQ(m_pMgr->GetWeight(Key(row.definition)), row.weight);
		EXPECT_EQ(m_pMgr->GetWeightConstraint(Key(row.definition)), row.constraint);
	}
	EXPECT_EQ(m_pMgr->GetWeight(0), eWeightMedium);

	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	// The definition hash is the database file checksum cut to 32 bits.
	EXPECT_EQ(m_pMgr->GetDefinitionHash(Key("Crate")), static_cast<uint32_t>(odb->GetFileChecksum(Key("Crate"))));
	EXPECT_NE(m_pMgr->GetDefinitionHash(Key("Crate")), 0u);
	EXPECT_FLOAT_EQ(m_pMgr->GetDefaultSphere(), 0.1f);
}

TEST_F(CItemQueriesTest, InteractionQueriesComeFarthestFirst)
{
	// From the query point 9.8 the distances are near 0.2, plain 0.7, far 1.2 and away 490.2. Only
	// the first three fall inside the radius of 2.0.
	const int32_t near = Create("Crate", 10.0, 0.0, 0.0);
	const int32_t far = Create("Crate", 11.0, 0.0, 0.0);
	const int32_t plain = Create("Plain", 10.5, 0.0, 0.0);
	const int32_t away = Create("Crate", 500.0, 0.0, 0.0);
	ASSERT_TRUE(near && far && plain && away);
	const base::SVector3D at(9.8f, 0.0f, 0.0f);

	TItemDistances result;
	m_pMgr->GetInteractiveItemsNear(at, 0, 2.0f, result, nullptr);
	EXPECT_EQ(DistanceIds(result), (std::vector<int32_t>{far, plain, near}));
	for (uint32_t i = 1; i < result.GetSize(); ++i)
		EXPECT_GE(result[i - 1].distance, result[i].distance);

	struct SRow
	{
		const char* filter;
		std::vector<int32_t> expected;
	};
	// A filter is a list of type names split by '|'. Empty entries and surrounding spaces are
	// skipped, so the last two rows give the same result.
	const SRow rows[] = {
	    {"Probe", {far, near}},
	    {"DefaultItem", {plain}},
	    {"Probe|DefaultItem", {far, plain, near}},
	    {"Probe|||  DefaultItem ", {far, plain, near}},
	};
	for (const SRow& row : rows) {
		SCOPED_TRACE(row.filter);
		m_pMgr->GetInteractiveItemsNear(at, 0, 2.0f, result, row.filter);
		EXPECT_EQ(DistanceIds(result), row.expected);
	}

	// At a point: inside the spheres only (the crate's is 0.5).
	m_pMgr->GetInteractiveItemsAt(base::SVector3D(10.1f, 0.0f, 0.0f), 0, result, nullptr);
	EXPECT_EQ(DistanceIds(result), (std::vector<int32_t>{near}));
	// Nothing in range empties the result.
	m_pMgr->GetInteractiveItemsNear(base::SVector3D(-900.0f, 0.0f, 0.0f), 0, 1.0f, result, nullptr);
	// The interaction queries clear the result before filling it, unlike GetItemsInSphere below.
	EXPECT_TRUE(result.empty());
}

TEST_F(CItemQueriesTest, SphereQueriesFilterByTypeAndAccumulate)
{
	// With centre 0 and radius 2, a at 0 and c at 1 are inside, while b at 3 is not. A null type
	// and subtype filter nothing.
	const int32_t a = Create("Crate", 0.0, 0.0, 0.0);
	const int32_t b = Create("Crate", 3.0, 0.0, 0.0);
	const int32_t c = Create("Plain", 1.0, 0.0, 0.0);
	base::TArray<int32_t> ids;
	const base::SDVector3D centre{0.0, 0.0, 0.0};
	m_pMgr->GetItemsInSphere(centre, 2.0, nullptr, nullptr, ids, false);
	EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{a, c}));
	// Called again, the result grows.
	m_pMgr->GetItemsInSphere(centre, 2.0, "Probe", nullptr, ids, false);
	EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{a, c, a}));
	ids.Clear();
	// The item's own sphere (0.5) reaches b at 2.6 but not at 2.4.
	m_pMgr->GetItemsInSphere(centre, 2.6, "Probe", nullptr, ids, true);
	EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{a, b}));
	ids.Clear();
	m_pMgr->GetItemsInSphere(centre, 2.4, "Probe", nullptr, ids, true);
	EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{a}));
	ids.Clear();
	// An empty type keeps only items without a type; a subtype must match.
	m_pMgr->GetItemsInSphere(centre, 10.0, "", nullptr, ids, false);
	EXPECT_TRUE(ids.empty());
	m_pMgr->GetItemsInSphere(centre, 10.0, nullptr, "none", ids, false);
	EXPECT_TRUE(ids.empty());
}

// The queries over items that soldiers carry.
class CQueriesWithOwnersTest : public itemtest::COwnerTest
{
};

// The left and right crates are both 2.0 from the query point, so only their ids decide their
// order.
TEST_F(CQueriesWithOwnersTest, TheExcludedOwnersItemsAreLeftOutAndEqualDistancesComeInIdOrder)
{
	const int32_t soldier = NewSoldier(10.0, 0.0, 20.0);
	const int32_t carried = NewWeighted(eWeightLight, eWeightHeavy, 10.0);
	Item(carried)->SetOwner(soldier, 0, nullptr, nullptr);
	ASSERT_EQ(+Record(carried).Owner, soldier);
	// Two crates (which collide) at the same distance on either side, and a
	// plain item that does not collide.
	const int32_t left = Create("Crate", 8.0, 0.0, 20.0);
	const int32_t right = Create("Crate", 12.0, 0.0, 20.0);
	const int32_t plain = Create("Plain", 10.0, 0.0, 21.0);
	ASSERT_LT(left, right);
	// The queries take a scene position, which here is the soldier's point minus the scene offset.
	const base::SVector3D offset = game::SceneOffset();
	const base::SVector3D at(10.0f - offset.x, 0.0f - offset.y, 20.0f - offset.z);

	TItemDistances result;
	// An exclude id of 0 leaves out no owner, so the carried item is found at distance 0.
	m_pMgr->GetInteractiveItemsNear(at, 0, 2.5f, result, "Weighted");
	EXPECT_EQ(DistanceIds(result), std::vector<int32_t>{carried});
	m_pMgr->GetInteractiveItemsNear(at, soldier, 2.5f, result, "Weighted");
	EXPECT_TRUE(result.empty());
	m_pMgr->GetInteractiveItemsNear(at, soldier, 2.5f, result, "Probe");
	EXPECT_EQ(DistanceIds(result), (std::vector<int32_t>{left, right}));
	// The collidable query leaves out both the carried item and plain, although plain is only 1.0
	// away.
	m_pMgr->GetCollidableItemsNear(at, 2.5f, soldier, result, nullptr);
	EXPECT_EQ(DistanceIds(result), (std::vector<int32_t>{left, right}));
	(void)plain;
}

// The console command "itemfilter" on a manager made with a console.
class CItemFilterTest : public CItemTest
{
protected:
	// The console is registered before the manager is created again, so the new manager is one
	// made with a console. The base fixture's manager is deleted first because only one singleton
	// exists.
	void SetUp() override
	{
		CItemTest::SetUp();
		CItemMgr::deleteSingleton();
		m_pConsole = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateGameConsole()));
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);
		CItemMgr::createSingleton();
		m_pMgr = CItemMgr::m_pSingleton;
	}
	// The console is unregistered before it is released, so the registry never keeps a pointer to
	// a released console.
	void TearDown() override
	{
		CItemMgr::deleteSingleton();
		CItemMgr::createSingleton();  // the base fixture's to delete
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		m_pConsole->Release();
		CItemTest::TearDown();
	}
	// The console is cleared first, so the text returned holds only this command's lines, each
	// stripped and ended with a newline.
	std::string Run(const char* line)
	{
		m_pConsole->ClearAll();
		m_pConsole->ExecCommand(line);
		std::string all;
		for (const SConsoleLine& each : m_pConsole->GetLines())
			all += std::string(each.stripped.c_str()) + "\n";
		return all;
	}
	// Filters returns the names of the properties in the filter folder, in the folder's own order.
	std::vector<std::string> Filters()
	{
		base::TArray<gdb::PropertyId> ids;
		m_pDb->GetPropertyListCopy(m_pMgr->GetItemFilterFolder(), ids);
		std::vector<std::string> names;
		for (const gdb::PropertyId id : ids)
			names.push_back(m_pDb->GetPropertyName(id));
		return names;
	}
	CGameConsole* m_pConsole = nullptr;
};

TEST_F(CItemFilterTest, FiltersAreAddedListedAndRemoved)
{
	ASSERT_NE(m_pMgr->GetItemFilterFolder(), 0);
	struct SRow
	{
		const char* line;
		const char* printed;
		std::vector<std::string> filters;
	};
	// A 255-character name is refused with the usage text, and the filter list stays the same.
	const std::string longName(255, 'x');
	const std::string tooLong = "/itemfilter add " + longName;
	// The subcommand ("ADD") and the name given to remove ("crate") both match whatever their
	// case. A duplicate, an extra argument or an unknown subcommand leaves the list as it was.
	const SRow rows[] = {
	    {"/itemfilter add", "Usage: itemfilter add|remove itemobjectname", {}},
	    {"/itemfilter ADD Crate", "", {"Crate"}},
	    {"/itemfilter add Crate", "Item filter already exists", {"Crate"}},
	    {"/itemfilter add Plain", "", {"Crate", "Plain"}},
	    {"/itemfilter add a b", "Usage:", {"Crate", "Plain"}},
	    {tooLong.c_str(), "Usage:", {"Crate", "Plain"}},
	    {"/itemfilter", "Active item filters:\n  Crate\n  Plain", {"Crate", "Plain"}},
	    {"/itemfilter drop Crate", "Usage:", {"Crate", "Plain"}},
	    {"/itemfilter remove crate", "", {"Plain"}},
	};
	for (const SRow& row : rows) {
		SCOPED_TRACE(row.line);
		const std::string printed = Run(row.line);
		// An empty expected text means the output is not checked and only the list is compared.
		if (*row.printed) {
			EXPECT_NE(printed.find(row.printed), std::string::npos) << printed;
		}
		EXPECT_EQ(Filters(), row.filters);
	}
	// Every filter made is registered for replication.
	const gdb::PropertyId plain = m_pDb->GetPropertyIDIfExists(m_pMgr->GetItemFilterFolder(), "Plain", true);
	EXPECT_NE(std::find(m_pNetwork->added.begin(), m_pNetwork->added.end(), std::make_pair(plain, 0)),
	          m_pNetwork->added.end());

	// The configuration's list replaces them all.
	m_Config.itemfilter.Add(base::CString("Jeep"));
	m_Config.itemfilter.Add(base::CString("Sack"));
	m_pMgr->InitItemFilters();
	EXPECT_EQ(Filters(), (std::vector<std::string>{"Sack", "Jeep"}));

	// Only the authority changes them.
	base::blGlobal.bIsAuthority = false;
	EXPECT_NE(Run("/itemfilter add Other").find("You are not allowed to do this"), std::string::npos);
}

}  // namespace
