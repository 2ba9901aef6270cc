/*
 * Tests CDefaultItem against item records in the test database: definition values and their
 * defaults, how a translated game name is chosen, the user-value and interface accessors, the
 * scene object that follows the item's pose, the missing scene object on a dedicated server, and
 * the exit of a client whose item hash differs. RawItem writes an item record directly, so an item
 * can bind to it without going through the manager's creation. The other tests use CItemTest's
 * Create and Record helpers and count asserts through m_Asserts, which each check resets first.
 */
#include "game/items/ItemScene.h"
#include "platform/os/Os.h"
#include "game/items/tests/ItemTestUtil.h"

namespace {

using itemtest::CItemTest;

// An item property written directly, without the manager's creation.
gdb::PropertyId RawItem(gdb::IGameDataBase* db, const char* object, uint32_t hash = 0)
{
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	// The record goes into the items folder. ODBKeyID links it to the object definition by name,
	// looked up without creating it. The hash stays 0 unless a caller passes one, as the client
	// test does to match or differ from the authority's hash.
	const gdb::PropertyId pid = db->CreateProperty(db->GetFolderID(kItemsFolderPath), "raw", fccT_ITEM, 1);
	auto* r = static_cast<gdb::T_ITEM*>(const_cast<void*>(db->GetPropertyData(pid, nullptr)));
	r->ODBKeyID = db->GetPropertyIDIfExists(odb->GetObjectsFolderID(), object, false);
	r->itemHash = hash;
	return pid;
}

TEST_F(CItemTest, DefinitionValuesAndTheirDefaults)
{
	// Odd has a negative sphere and a huge expire time, both out of range. Long's type name is 64
	// characters.
	Define("Odd", "<Odd><Item sType=\"DefaultItem\" fSphere=\"-2\" fExpireTime=\"1e30\"/></Odd>");
	Define("Long", "<Long><Item sType=\"" + std::string(64, 'T') + "\"/></Long>");
	struct SRow
	{
		const char* object;
		float sphere;
		uint32_t expire;
		const char* type;
		const char* gameName;
		const char* contact;
	} rows[] = {
	    {"Crate", 0.5f, 2500, "Probe", "CRATE", "thud"},
	    {"Bare", 0.1f, 120000, "", "", ""},  // no item section: the default sphere
	    {"Plain", 0.0f, 120000, "DefaultItem", "Plain", "ItemDrop"},
	    {"Odd", 0.0f, 120000, "DefaultItem", "Odd", "ItemDrop"},  // out of range: defaults kept
	    {"Long", 0.0f, 120000, "", "Long", "ItemDrop"},           // refused, not cut
	};
	// Each row binds a fresh item to a raw record and reads every value back. Weight category and
	// constraint are medium and heavy in every row. A row with an empty type must have raised at
	// least one assert; Bare (no item section) and Long (refused type) are such rows.
	for (const SRow& row : rows) {
		m_Asserts.Reset();
		CDefaultItem* item = new CDefaultItem(RawItem(m_pDb, row.object));
		EXPECT_FLOAT_EQ(item->GetSphere(), row.sphere) << row.object;
		EXPECT_EQ(item->GetExpireTime(), row.expire) << row.object;
		EXPECT_STREQ(item->GetType().c_str(), row.type) << row.object;
		EXPECT_STREQ(item->GetGameName(), row.gameName) << row.object;
		EXPECT_STREQ(item->GetContactSoundName(), row.contact) << row.object;
		EXPECT_EQ(item->GetWeightCategory(), eWeightMedium);
		EXPECT_EQ(item->GetWeightConstraint(), eWeightHeavy);
		if (!*row.type) {
			EXPECT_GE(m_Asserts.Raised(), 1u) << row.object;
		}
		item->Release();
	}
}

// ChooseGameName gets the key, the table's answer and the language. An answer equal to key,
// underscore and language is the table's marker for a missing key, and the key is returned. Any
// other answer is returned as it stands. For example, Key_en is not the marker for english, so it
// stays.
TEST(ItemGameName, TheTablesMarkerForAMissingKeyGivesTheKey)
{
	struct SRow
	{
		const char* key;
		const char* answer;
		const char* language;
		const char* name;
	} rows[] = {
	    {"CRATE", "Wooden crate", "english", "Wooden crate"},
	    {"CRATE", "CRATE_english", "english", "CRATE"},
	    {"Key", "Key_english", "english", "Key"},  // the marker, whatever the length of the language
	    {"Key", "Key_eng", "eng", "Key"},
	    {"Key", "Key_en", "english", "Key_en"},  // a text three characters longer stays a text
	};
	for (const SRow& row : rows)
		EXPECT_STREQ(game::ChooseGameName(row.key, row.answer, row.language).c_str(), row.name) << row.answer;
}

// User value 2 is set to 0x04030201 and read back as bytes, lowest first: bytes[0] is 1 and
// bytes[3] is 4. An item built without a record answers -1 for a user value and 0 for its user id.
TEST_F(CItemTest, UserAccessorsAndTheirBounds)
{
	const int32_t pid = Create();
	CDefaultItem* item = dynamic_cast<CDefaultItem*>(m_pMgr->FindObject(pid));
	item->FireSetUserValue(2, 0x04030201);
	unsigned char bytes[4];
	item->GetUserValues(2, bytes);
	EXPECT_EQ(bytes[0], 1);
	EXPECT_EQ(bytes[3], 4);
	CDefaultItem unbound;
	EXPECT_EQ(unbound.GetUserValue(0), -1);
	EXPECT_EQ(unbound.GetUserID(), 0);
	// out starts non-null, so the null after id 9 proves QueryInterface wrote it. Ids 2 and 7 give
	// the destructable and item interfaces of the same object.
	void* out = reinterpret_cast<void*>(1);
	item->QueryInterface(2, &out);
	EXPECT_EQ(out, static_cast<col::IDestructable*>(item));
	item->QueryInterface(7, &out);
	EXPECT_EQ(out, static_cast<IItemInterface*>(item));
	item->QueryInterface(9, &out);
	EXPECT_EQ(out, nullptr);
}

TEST_F(CItemTest, TheSceneObjectFollowsThePoseAndIsWrittenOnlyWhenItChanged)
{
	m_pDb->CreateFolderBranch("\\scenegraph\\scene");
	const gdb::FolderId meshes = m_pDb->CreateFolderBranch("\\scenegraph\\Data\\Mesh");
	m_pDb->CreateProperty(meshes, "box.x", gdb::fccT_VECTOR3D, 1);
	Define("Box", "<Box><Item sType=\"DefaultItem\" sModel=\"box.x\"/></Box>");
	static int writes = 0;
	// The handler counts events of type 1 on scene objects. It captures nothing, which is why the
	// counter is static.
	const int handler = m_pDb->RegisterEventHandler(
	    gdb::fccT_SGP3DOBJECT, nullptr, [](gdb::EgdbEvent e, void*, gdb::PropertyId, long) { writes += e == 1; });
	const int32_t pid = Create("Box", 10.0, 2.0, 30.0);
	IItemInterface* item = m_pMgr->FindObject(pid);
	const gdb::PropertyId sgp = Record(pid).SGPID;
	const gdb::T_SGP3DOBJECT* object = game::SceneObjectOf(sgp);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(+object->ItemID, pid);
	EXPECT_EQ(+object->Position.x, 10.0);
	EXPECT_EQ(+object->flags & 2, 2);  // no collision
	EXPECT_TRUE(item->IsVisible());
	writes = 0;
	// Moving by (1,0,0) and then by a zero vector gives exactly one write. The zero move leaves
	// the pose unchanged, so the scene object is not rewritten, and x goes from 10 to 11.
	item->Move(base::SVector3D(1, 0, 0));
	item->Move(base::SVector3D(0, 0, 0));
	EXPECT_EQ(writes, 1);
	EXPECT_EQ(+game::SceneObjectOf(sgp)->Position.x, 11.0);
	item->FireHide();
	EXPECT_FALSE(item->IsVisible());
	item->FireShow();
	EXPECT_TRUE(item->IsVisible());
	EXPECT_EQ(+Record(pid).SGPID, sgp);  // same model: the object stays
	// Deleting the item also removes its scene object.
	m_pMgr->deleteItem(pid);
	EXPECT_EQ(+game::SceneObjectOf(sgp), nullptr);
	m_pDb->UnregisterEventHandler(handler);
}

// The dedicated server keeps no scene: its items with a model have no scene
// object and say nothing of it. A peer that draws reports the missing scene.
TEST_F(CItemTest, AnItemWithAModelHasNoSceneObjectOnTheDedicatedServer)
{
	m_pDb->CreateFolderBranch("\\scenegraph\\Data\\Mesh");
	Define("Box", "<Box><Item sType=\"DefaultItem\" sModel=\"box.x\"/></Box>");
	// No scene folder is created here, so both passes leave SGPID at 0. Only the client pass
	// raises its one assert.
	for (const bool server : {true, false}) {
		SCOPED_TRACE(server ? "server" : "client");
		base::blGlobal.bIsServer = server;
		m_Asserts.Reset();
		const int32_t pid = Create("Box", 10.0, 2.0, 30.0);
		EXPECT_EQ(+Record(pid).SGPID, 0);
		EXPECT_EQ(m_Asserts.Raised(), server ? 0u : 1u) << m_Asserts.Last();
		m_pMgr->deleteItem(pid);
	}
}

TEST_F(CItemTest, AClientWithAnotherDefinitionQuitsWithAFailureStatus)
{
	const int32_t pid = Create();
	const uint32_t hash = Record(pid).itemHash;
	// The item was created while still the authority, to learn its hash. The globals then make
	// this process an online client, with cheater handling set to 1.
	base::blGlobal.bIsAuthority = false;
	base::blGlobal.bIsServer = false;
	base::blGlobal.bIsOnline = true;
	m_Server.whatToDoWithCheater = 1;
	// The same hash binds quietly.
	CDefaultItem* same = new CDefaultItem(RawItem(m_pDb, "Crate", hash));
	EXPECT_EQ(base::blGlobal.quit, 0u);
	same->Release();
	// The death test's child binds to a record whose hash is one more. It exits with the
	// application's exit status only if quit was set, and with 0 otherwise. So the expected status
	// shows that the mismatch set quit.
	os::SetHeadless(true);
	EXPECT_EXIT(
	    {
		    CDefaultItem item(RawItem(m_pDb, "Crate", hash + 1));
		    std::_Exit(base::blGlobal.quit ? app.GetExitStatus() : 0);
	    },
	    ::testing::ExitedWithCode(game::kDamagedDefinitionExitStatus), "");
}

}  // namespace
