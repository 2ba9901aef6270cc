/*
 * Tests the script module "Item" as scripts see it, through gtest fixtures built on CItemTest.
 * CItemModuleTest restarts the script host after the base setup and loads one probe script that
 * imports Item. Py and Run send Python text to that script and return its reply as text, which
 * each test compares against the expected repr. The tests cover the module's constants, creating,
 * moving and querying items, user values and the events they send, the refusal of non-finite
 * poses, and the fallback each function gives for an id that names no item.
 */
#include "game/items/ItemModule.h"
#include "game/items/tests/ItemTestUtil.h"

namespace {

using itemtest::CItemTest;

// The module "Item" as a script sees it: the host is started again after the
// manager registered the module, and a script run by it calls the functions.
class CItemModuleTest : public CItemTest
{
protected:
	void SetUp() override
	{
		// The base setup must run first, so the manager exists before the host is finalized and
		// started again.
		CItemTest::SetUp();
		Scripts().Finalize();
		Scripts().Init();
		m_pScript = Load("ItemProbe.py", "import Item\n");
		// A fatal failure in SetUp keeps the test body from running, so Py and Run never see a
		// null script.
		ASSERT_NE(m_pScript, nullptr);
	}
	// Py returns the expression's repr, so strings come back quoted ("'dict'"). Run returns the
	// empty string on success and the error text otherwise, which the tests search for an
	// exception name.
	std::string Py(const std::string& expression) { return Eval(m_pScript, expression.c_str()); }
	std::string Run(const std::string& statements) { return Exec(m_pScript, statements.c_str()); }

	CScript* m_pScript = nullptr;
};

// A manager made before the script host: the host registers the module
// when it starts.
class CItemModuleAfterManagerTest : public CItemTest
{
protected:
	// Unlike CItemModuleTest, nothing is restarted or loaded here; each test loads its own script.
	void SetUp() override { SetUpAs(true, true); }
};

TEST_F(CItemModuleAfterManagerTest, TheHostsStartRegistersTheModuleForTheManager)
{
	// The script creates the item while it loads, so the import itself has to succeed under the
	// host as it was first started.
	CScript* script = Load("ItemProbe.py", "import Item\npid = Item.createItem('crate', 'Crate', 1.0, 2.0, 3.0, 0, 0, 1)\n");
	ASSERT_NE(script, nullptr);
	const int32_t pid = std::stoi(Eval(script, "pid"));
	ASSERT_NE(m_pMgr->GetItemObject(pid), nullptr);
	// The result holds floats for the position and 3 for heavyWeight, as in the constants test.
	EXPECT_EQ(Eval(script, "(Item.GetPosition(pid), Item.heavyWeight)"), "((1.0, 2.0, 3.0), 3)");
}

TEST_F(CItemModuleTest, TheConstantsHaveTheirValues)
{
	// ON_DROP is listed between ON_USE and ON_RELOAD but has the value 15, while the others run 0
	// to 8.
	EXPECT_EQ(Py("(Item.ON_IDLE, Item.ON_CREATE, Item.ON_REMOVE, Item.ON_ANIMATE, Item.ON_USE_REQUEST, Item.ON_USE, "
	             "Item.ON_DROP, Item.ON_RELOAD, Item.ON_ACTION, Item.ON_ACTION_ALT)"),
	          "(0, 1, 2, 3, 4, 5, 15, 6, 7, 8)");
	EXPECT_EQ(Py("(Item.eGameUnit, Item.eItem, Item.noWeight, Item.lightWeight, Item.mediumWeight, Item.heavyWeight)"),
	          "(1, 2, 0, 1, 2, 3)");
}

TEST_F(CItemModuleTest, AScriptCreatesMovesAndQueriesItems)
{
	ASSERT_EQ(Run("pid = Item.createItem('crate', 'Crate', 10.0, 20.0, 30.0, 0, 0, 1)"), "");
	const int32_t pid = std::stoi(Py("pid"));
	ASSERT_NE(m_pMgr->GetItemObject(pid), nullptr);
	EXPECT_EQ(Py("Item.GetPosition(pid)"), "(10.0, 20.0, 30.0)");
	// The identity, as closely as the network form keeps it.
	EXPECT_EQ(Py("all(abs(a - b) < 0.002 for a, b in zip(Item.GetOrientation(pid), (0, 0, 0, 1)))"), "True");
	// The type is 'Probe', which is neither the 'crate' nor the 'Crate' argument.
	EXPECT_EQ(Py("Item.GetType(pid)"), "('Probe', '')");
	EXPECT_EQ(Py("Item.GetOwner(pid)"), "0");
	EXPECT_EQ(Run("Item.SetPosition(pid, 50.0, 20.0, 30.0)"), "");
	EXPECT_EQ(Py("Item.GetPosition(pid)"), "(50.0, 20.0, 30.0)");
	// A sphere of radius 1 around the new position finds exactly this item; the filtered call
	// finds nothing because the item's subtype is '' and not 'x'.
	EXPECT_EQ(Py("Item.GetItemsInSphere(50.0, 20.0, 30.0, 1.0) == (pid,)"), "True");
	EXPECT_EQ(Py("Item.GetItemsInSphere(50.0, 20.0, 30.0, 1.0, 'Probe', 'x')"), "()");
	EXPECT_EQ(Py("Item.GetItemsInSphere(0.0, 0.0, 0.0, 1.0)"), "()");

	// Definitions through the object database.
	EXPECT_EQ(Py("Item.QueryODBValue(Item.OpenItemODBKey(pid, 'Item'), 'fSphere')"), "0.5");
	// A value name the key does not hold gives None, not an error.
	EXPECT_EQ(Py("Item.QueryODBValue(Item.OpenItemODBKey(pid, 'Item'), 'nothing')"), "None");
	EXPECT_EQ(Py("Item.GetODBKey(pid) == Item.OpenODBKey('Crate')"), "True");
	EXPECT_EQ(Py("(Item.GetWeight(Item.OpenODBKey('Crate')), Item.GetWeightConstraint(Item.OpenODBKey('Crate')))"),
	          "(2, 3)");

	// One byte of a user value, sent as one event; a byte index outside
	// 0..3 writes nothing.
	itemtest::Journal().clear();
	// Byte 3 set to 0xFF makes the value 0xFF000000, which as a signed 32-bit number is 4278190080
	// - 2^32 = -16777216. Read back as a byte it gives -1, and byte 0 stays 0.
	EXPECT_EQ(Run("Item.SetByteUserValue(pid, 1, 3, 0xFF)"), "");
	EXPECT_EQ(itemtest::Journal(), std::vector<std::string>{"OnSetUserValue"});
	EXPECT_EQ(Py("(Item.GetByteUserValue(pid, 1, 3), Item.GetByteUserValue(pid, 1, 0), Item.GetUserValue(pid, 1))"),
	          "(-1, 0, -16777216)");
	EXPECT_NE(Run("Item.SetByteUserValue(pid, 1, 4, 1)").find("ValueError"), std::string::npos);
	EXPECT_NE(Run("Item.GetByteUserValue(pid, 1, -1)").find("ValueError"), std::string::npos);
	EXPECT_EQ(Py("Item.GetUserValue(pid, 1)"), "-16777216");
	// A negative index sends nothing.
	itemtest::Journal().clear();
	// No error is raised, but the journal stays empty.
	EXPECT_EQ(Run("Item.SetUserValue(pid, -1, 5)"), "");
	EXPECT_TRUE(itemtest::Journal().empty());
	EXPECT_EQ(Run("Item.SetUserValue(pid, 2, 7)"), "");
	EXPECT_EQ(Py("Item.GetUserValue(pid, 2)"), "7");

	// An owned item is made at its owner, whatever the position given.
	ASSERT_EQ(Run("gem = Item.createItem('gem', 'Plain', 5.0, 6.0, 7.0, pid, 0, 1)"), "");
	const int32_t gem = std::stoi(Py("gem"));
	EXPECT_EQ(Py("Item.GetOwner(gem)"), std::to_string(pid));
	double offset[3] = {1.0, 1.0, 1.0};
	// The buffer is filled with 1.0 first, so all zeros proves the call wrote it. Reading with
	// false gives the offset from the owner, not the position 5, 6, 7 that was passed.
	game::ReadNetPosition(Record(gem).NetPosition, false, offset);
	EXPECT_EQ(std::vector<double>(offset, offset + 3), std::vector<double>(3, 0.0));
	EXPECT_EQ(Run("Item.deleteItem(gem)"), "");

	EXPECT_EQ(Py("type(Item.GetPropertyValues(pid)).__name__"), "'dict'");
	EXPECT_EQ(Run("Item.hideItem(pid)"), "");
	EXPECT_FALSE(m_pMgr->GetItemObject(pid)->IsVisible());

	// A pose that is not finite (in single precision) is refused, and the
	// item stays where it was; no item is made.
	const int items = m_pMgr->GetItemCount();
	// -1e300 is finite as a double but overflows single precision. The two longer calls carry an
	// orientation quaternion as extra arguments.
	for (const char* call :
	     {"Item.SetPosition(pid, float('nan'), 20.0, 30.0)", "Item.SetPosition(pid, 50.0, float('inf'), 30.0)",
	      "Item.SetPosition(pid, 50.0, 20.0, -1e300)", "Item.SetPosition(pid, 1.0, 2.0, 3.0, 0.0, float('nan'), 0.0, 1.0)",
	      "Item.createItem('crate', 'Crate', float('nan'), 0.0, 0.0, 0, 0, 1)",
	      "Item.createItem('crate', 'Crate', 0.0, 0.0, 0.0, 0, 0, 1, 0.0, 0.0, float('inf'), 1.0)"}) {
		SCOPED_TRACE(call);
		EXPECT_NE(Run(call).find("ValueError"), std::string::npos);
	}
	EXPECT_EQ(m_pMgr->GetItemCount(), items);
	EXPECT_EQ(Py("Item.GetPosition(pid)"), "(50.0, 20.0, 30.0)");
	// A NaN radius gives an empty tuple, not an error.
	EXPECT_EQ(Py("Item.GetItemsInSphere(50.0, 20.0, 30.0, float('nan'))"), "()");

	EXPECT_EQ(Run("Item.deleteItem(pid)"), "");
	EXPECT_EQ(m_pMgr->GetItemObject(pid), nullptr);
	// The id of a deleted item names nothing.
	EXPECT_NE(Run("Item.GetPropertyValues(pid)").find("RuntimeError: GetPropertyValues: no item at itempid"),
	          std::string::npos);
	// After deletion the id gives the same fallbacks as an id that was never used.
	EXPECT_EQ(Py("(Item.GetOwner(pid), Item.GetType(pid))"), "(0, ('', ''))");
}

TEST_F(CItemModuleTest, IdsWithoutAnItemGiveTheFallbacks)
{
	struct SRow
	{
		const char* expression;
		const char* expected;
	};
	// 0x7fff is taken to name no item. createItem with an unknown object name returns 0 rather
	// than raising, and key 0 gives the weights (2, 3).
	const SRow rows[] = {
	    {"Item.GetOwner(0x7fff)", "0"},
	    {"Item.GetType(0x7fff)", "('', '')"},
	    {"Item.GetOrientation(0x7fff)", "(0.0, 0.0, 0.0, 1.0)"},
	    {"Item.GetPosition(0x7fff)", "(0.0, 0.0, 0.0)"},
	    {"Item.GetUserValue(0x7fff, 0)", "0"},
	    {"Item.GetByteUserValue(0x7fff, 0, 1)", "0"},
	    {"Item.GetODBKey(0x7fff)", "0"},
	    {"Item.OpenItemODBKey(0x7fff, 'Item')", "0"},
	    {"Item.OpenODBKey('NoSuchKey')", "0"},
	    {"Item.QueryODBValue(0, 'x')", "None"},
	    {"Item.createItem('crate', 'NoSuchObject', 0.0, 0.0, 0.0, 0, 0, 1)", "0"},
	    {"Item.showItem(0x7fff)", "None"},
	    {"Item.SetOwner(0x7fff, 5)", "None"},
	    {"Item.SetPropertyValue(0x7fff, 'x', 1)", "None"},
	    {"Item.deleteItem(0x7fff)", "None"},
	    {"Item.hideItem(0x7fff)", "None"},
	    {"Item.SetUserValue(0x7fff, 0, 1)", "None"},
	    {"Item.SetByteUserValue(0x7fff, 0, 1, 1)", "None"},
	    {"Item.SetPosition(0x7fff, 1.0, 2.0, 3.0)", "None"},
	    {"Item.GetItemsInSphere(0.0, 0.0, 0.0, 1.0, 'Probe')", "()"},
	    {"(Item.GetWeight(0), Item.GetWeightConstraint(0))", "(2, 3)"},
	    {"Item.InitItemFilters()", "None"},
	};
	for (const SRow& row : rows) {
		SCOPED_TRACE(row.expression);
		EXPECT_EQ(Py(row.expression), row.expected);
	}
	// The message carries the id in hex: 0x7fff gives "7fff".
	EXPECT_NE(Run("Item.GetPropertyValues(0x7fff)").find("RuntimeError: GetPropertyValues: no item at itempid 7fff"),
	          std::string::npos);
	// Wrong argument types raise the parser's TypeError.
	for (const char* call : {"Item.GetOwner('x')", "Item.createItem(1, 2)", "Item.GetItemsInSphere(0.0, 0.0, 0.0)",
	                         "Item.SetPosition(None, 1.0, 2.0, 3.0)"}) {
		SCOPED_TRACE(call);
		EXPECT_NE(Run(call).find("TypeError"), std::string::npos);
	}
}

}  // namespace
