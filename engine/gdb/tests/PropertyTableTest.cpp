// Property ids, generations, fixed ids, creating, cloning and deleting.
#include "base/InstanceMill.h"
#include "engine/gdb/tests/GdbTestUtil.h"

#include <cstring>

using namespace gdbtest;

namespace {

// Counts live instances through the shared int, so a test can see when the last reference is
// released.
struct SObject : base::IBCom
{
	explicit SObject(int* alive) : alive(alive) { ++*alive; }
	~SObject() override { --*alive; }
	int* alive;
};

}  // namespace

TEST_F(SDatabase, IdsComeFromTheTopSlotAndCarryTheirGeneration)
{
	const gdb::FolderId folder = Folder("F");
	const gdb::PropertyId a = db->CreateProperty(folder, "a", gdb::fccINT32, 1);
	const gdb::PropertyId b = db->CreateProperty(folder, "b", gdb::fccINT32, 1);
	// Ids start at the top of the non-fixed slots and count down. The 0x1F prefix carries
	// generation 1.
	EXPECT_EQ(a, 0x1F7FFF);
	EXPECT_EQ(b, 0x1F7FFE);
	gdb::IGameDataBase::SGameDataBaseStats stats{};
	db->GetStats(stats);
	// The two live properties are the only slots taken from the pool.
	EXPECT_EQ(stats.freeSlots, 0xF7FFF - 2);

	ASSERT_TRUE(db->DeleteProperty(a, false));
	const gdb::PropertyId c = db->CreateProperty(folder, "c", gdb::fccINT32, 1);
	// The freed slot is the first taken again, and its generation rises from 1 to 2, giving
	// 0x2F7FFF.
	EXPECT_EQ(c, 0x2F7FFF);  // the freed slot, next generation

	// The stale id of the deleted property reaches nothing, although its slot
	// holds a live property now.
	const gdb::PropertyId stale = a;
	// The stale id's generation no longer matches the slot's, so every lookup below misses rather
	// than reaching c.
	EXPECT_FALSE(db->PropertyExists(stale));
	EXPECT_EQ(db->Lock(stale, nullptr, nullptr, 0), nullptr);
	EXPECT_FALSE(db->IsPropertyLocked(c));
	EXPECT_EQ(db->GetPropertyName(stale), nullptr);
	EXPECT_EQ(db->GetPropertySize(stale), 0);
	EXPECT_EQ(db->GetPropertyFCC(stale), 0u);
	EXPECT_EQ(db->GetDataType(stale), nullptr);
	EXPECT_EQ(db->GetFolderID(stale), 0);
	// A missing property reports level 8, the same value as for id 0.
	EXPECT_EQ(db->GetRecentLOD(stale), 8);
	EXPECT_EQ(db->GetRecentLOD(0), 8);
	EXPECT_FALSE(db->DeleteProperty(stale, true));
	EXPECT_TRUE(db->PropertyExists(c));
	EXPECT_STREQ(db->GetPropertyName(c), "c");
	const int32_t value = 5;
	// Writing through the stale id changes nothing, so c still reads 0.
	db->SetProperty(stale, &value);
	EXPECT_EQ(*static_cast<int32_t*>(db->Lock(c, nullptr, nullptr, 1)), 0);
	db->Unlock(c);
}

TEST_F(SDatabase, GenerationsWrapAfter2047)
{
	const gdb::FolderId folder = Folder("F");
	gdb::PropertyId id = 0;
	// Each round reuses the same slot and raises its generation by one, from 1 up to 2047.
	for (int i = 1; i <= 2047; ++i) {
		id = db->CreateProperty(folder, "p", gdb::fccINT8, 1);
		ASSERT_EQ(gdb::GenerationOf(id), static_cast<uint32_t>(i));
		ASSERT_TRUE(db->DeleteProperty(id, false));
	}
	id = db->CreateProperty(folder, "p", gdb::fccINT8, 1);
	// After generation 2047 the next reuse wraps back to generation 1, reproducing the very first
	// id.
	EXPECT_EQ(id, 0x1F7FFF);
}

TEST_F(SDatabase, FixedIds)
{
	const gdb::FolderId folder = Folder("F");
	// Without an id, fixed ids are handed out upwards from 0x1F8000, and the property is not
	// marked as a peer's.
	EXPECT_EQ(db->CreatePropertyWithFixedID(folder, "f", gdb::fccINT32, 1), 0x1F8000);
	EXPECT_EQ(db->CreatePropertyWithFixedID(folder, "g", gdb::fccINT32, 1), 0x1F8001);
	EXPECT_FALSE(db->IsPropertyFromPeer(0x1F8000));

	// The id form takes the id as given, only for fixed slots, and marks the
	// property as a peer's.
	EXPECT_EQ(db->CreatePropertyWithFixedID(0x5F9000, folder, "h", gdb::fccINT32, 1), 0x5F9000);
	EXPECT_TRUE(db->IsPropertyFromPeer(0x5F9000));
	CAssertWatch watch;
	// 0x1F7000 lies below the fixed range, so it is refused.
	EXPECT_EQ(db->CreatePropertyWithFixedID(0x1F7000, folder, "n", gdb::fccINT32, 1), 0);
	EXPECT_NE(watch.Last().find("pid 1f7000 is not a fixed id"), std::string::npos);
	// 0x2F8000 names the slot already holding "f" with another generation, so it is refused, and
	// the message gives the existing name.
	EXPECT_EQ(db->CreatePropertyWithFixedID(0x2F8000, folder, "dup", gdb::fccINT32, 1), 0);
	EXPECT_NE(watch.Last().find("already exists 'f'"), std::string::npos);
	EXPECT_EQ(watch.Raised(), 2u);

	// 32768 fixed slots; the first free one below is found again after a deletion.
	for (uint32_t i = 3; i < gdb::kFixedSlotCount; ++i)
		ASSERT_NE(db->CreatePropertyWithFixedID(folder, "x", gdb::fccINT8, 1), 0) << i;
	watch.Reset();
	EXPECT_EQ(db->CreatePropertyWithFixedID(folder, "last", gdb::fccINT8, 1), 0);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_NE(watch.Last().find("out of fixed property ids, limit 32768 reached"), std::string::npos);
	ASSERT_TRUE(db->DeleteProperty(0x1F8001, false));
	// The lowest free fixed slot is found again, with its generation raised to 2.
	EXPECT_EQ(db->CreatePropertyWithFixedID(folder, "again", gdb::fccINT8, 1), 0x2F8001);
}

TEST_F(SDatabase, CreationsThatMustNotHappen)
{
	const gdb::FolderId folder = Folder("F");
	struct SRow { gdb::FolderId folder; gdb::EGDB_DATATYPEFCC fcc; int count; const char* message; };
	// Each row must be refused with an assert containing its message. Folder ids appear in hex:
	// 4711 prints as 1267 and 20000 as 4e20.
	const SRow rows[] = {
		{folder, gdb::MakeFCC("none"), 1, "cannot find fcc"},
		{folder, gdb::fccINT32, 0, "element count 0"},      // a record of no bytes
		{folder, gdb::fccINT32, -3, "element count -3"},
		{folder, gdb::fccT_WEATHER, 0x7FFFFFFF, "element count"},
		{4711, gdb::fccINT32, 1, "folder 1267 does not exist"},
		{0, gdb::fccINT32, 1, "folder 0 does not exist"},
		{20000, gdb::fccINT32, 1, "folder 4e20 does not exist"},
	};
	for (const SRow& r : rows) {
		CAssertWatch watch;
		EXPECT_EQ(db->CreateProperty(r.folder, "p", r.fcc, r.count), 0) << r.message;
		EXPECT_GT(watch.Raised(), 0u);
		EXPECT_NE(watch.Last().find(r.message), std::string::npos) << watch.Last();
	}
	// No slot was lost to the refusals.
	gdb::IGameDataBase::SGameDataBaseStats stats{};
	db->GetStats(stats);
	// The pool is back at its full count, so refusals took no slot.
	EXPECT_EQ(stats.freeSlots, 0xF7FFF);
	EXPECT_EQ(db->GetPropertyList(folder)->GetSize(), 0u);

	// A name over 63 characters is reported and cut.
	const std::string longName(70, 'n');
	CAssertWatch watch;
	const gdb::PropertyId id = db->CreateProperty(folder, longName.c_str(), gdb::fccINT8, 1);
	EXPECT_NE(watch.Last().find("property name too long"), std::string::npos);
	// The stored name keeps the first 63 characters.
	EXPECT_EQ(std::string(db->GetPropertyName(id)), std::string(63, 'n'));
}

TEST_F(SDatabase, ArraysAndSizes)
{
	const gdb::FolderId folder = Folder("F");
	const gdb::PropertyId id = db->CreateProperty(folder, "arr", gdb::fccT_VECTOR3D, 4);
	// Four elements of 12 bytes give a 48-byte record.
	EXPECT_EQ(db->GetPropertySize(id), 48);
	EXPECT_EQ(db->GetDataTypeSize(gdb::fccT_VECTOR3D), 12);
	EXPECT_EQ(db->GetDataTypeSize(gdb::MakeFCC("none")), 0);
	EXPECT_EQ(db->GetPropertyFCC(id), static_cast<uint32_t>(gdb::fccT_VECTOR3D));
	const char* data = static_cast<const char*>(db->Lock(id, nullptr, nullptr, 1));
	for (int i = 0; i < 48; ++i)
		ASSERT_EQ(data[i], 0);  // zero-filled
	db->Unlock(id);
}

TEST_F(SDatabase, CloneCopiesAndInitialises)
{
	const gdb::FolderId folder = Folder("F");
	const gdb::PropertyId source = db->CreateProperty(folder, "src", gdb::fccT_VECTOR3D, 1);
	gdb::T_VECTOR3D v{1, 2, 3};
	db->SetProperty(source, &v);
	Record(gdb::fccT_VECTOR3D, 1);
	calls.clear();

	// Cloning with a path creates the missing folders "\Clones\Here". It copies the source's data
	// and fires initialised and changed for the clone.
	const gdb::PropertyId clone = db->CreatePropertyClone("\\Clones\\Here", "copy", source, nullptr, gdb::gdbControlLocal);
	ASSERT_NE(clone, 0);
	EXPECT_EQ(db->GetFullFolderName(db->GetFolderID(clone)), base::CString("\\Clones\\Here"));
	gdb::T_VECTOR3D copy;
	memcpy(&copy, db->Lock(clone, nullptr, nullptr, 1), sizeof copy);
	db->Unlock(clone);
	EXPECT_EQ(copy.z, 3.0f);
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventInitialised, clone, 0}, {1, gdb::gdbEventChanged, clone, 0}}));

	// Another type of another size: created, nothing copied.
	gdb::STypeID type{gdb::fccT_QUATERNION};
	CAssertWatch watch;
	// With a type of another size, the clone is still created with that type, but no data is
	// copied and an assert is raised.
	const gdb::PropertyId other = db->CreatePropertyClone(folder, "q", source, &type, gdb::gdbControlLocal);
	EXPECT_NE(watch.Last().find("not possible to clone different property sizes"), std::string::npos);
	EXPECT_EQ(db->GetPropertyFCC(other), static_cast<uint32_t>(gdb::fccT_QUATERNION));
	// A source id naming no live property, or id 0, yields no clone.
	EXPECT_EQ(db->CreatePropertyClone(folder, "none", 0x1F0001, nullptr, gdb::gdbControlLocal), 0);
	EXPECT_EQ(db->CreatePropertyClone(folder, "none", 0, nullptr, gdb::gdbControlLocal), 0);
}

TEST_F(SDatabase, AttachedObjectsAreReleasedWithTheProperty)
{
	const gdb::FolderId folder = Folder("F");
	const gdb::PropertyId id = db->CreateProperty(folder, "o", gdb::fccINT32, 1);
	int alive = 0;
	SObject* object = new SObject(&alive);
	// SetObject takes its own reference, so the count is 2 before the test releases its own.
	db->SetObject(id, object);
	object->Release();  // the property's reference remains
	EXPECT_EQ(alive, 1);
	EXPECT_EQ(db->GetObject(id), object);
	CAssertWatch watch;
	// An unknown id is refused with one assert and takes no reference, leaving the count at 1.
	db->SetObject(0x1F0001, object);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(object->GetRefCnt(), 1);
	ASSERT_TRUE(db->DeleteProperty(id, true));
	// Deleting the property released the last reference and destroyed the object.
	EXPECT_EQ(alive, 0);
}

TEST_F(SDatabase, PropertyPathsAndNames)
{
	const gdb::FolderId config = Folder("Config");
	const gdb::PropertyId id = db->CreateProperty(config, "Config", gdb::fccT_CONFIG, 1);
	const gdb::PropertyId lower = db->CreateProperty(config, "config", gdb::fccINT8, 1);  // names need not be unique
	// Path lookup ignores case in folder and property names. A trailing ".field" still resolves to
	// the property.
	EXPECT_EQ(db->GetPropertyID("\\Config\\Config.bDebug"), id);
	EXPECT_EQ(db->GetPropertyID("\\config\\CONFIG"), id);
	// With true as the third argument, the lowercase "config" is returned rather than "Config".
	EXPECT_EQ(db->GetPropertyIDIfExists(config, "config", true), lower);
	EXPECT_TRUE(db->PropertyExists(config, "CONFIG"));
	EXPECT_FALSE(db->PropertyExists(config, "other"));
	EXPECT_FALSE(db->PropertyExists(999, "Config"));
	CAssertWatch watch;
	EXPECT_EQ(db->GetPropertyID("\\Config\\Missing"), 0);
	EXPECT_NE(watch.Last().find("Property Missing not found"), std::string::npos);
	EXPECT_EQ(db->GetPropertyIDIfExists("\\Config\\Missing"), 0);
	// A path without a leading backslash yields 0 and an assert mentioning "Error".
	EXPECT_EQ(db->GetPropertyID("NoBackslash"), 0);
	EXPECT_EQ(watch.Last().find("Error") != std::string::npos, true);
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_EQ(gdb::CGameDataBase::GetLastComponent("\\a\\b"), base::CString("b"));
	EXPECT_EQ(gdb::CGameDataBase::GetParentComponent("\\a\\b"), base::CString("\\a"));
	// A string with no backslash has an empty last component.
	EXPECT_EQ(gdb::CGameDataBase::GetLastComponent("ab"), base::CString(""));
}

TEST(GameDataBaseSingleton, RegisteredUnderItsId)
{
	EXPECT_EQ(gdb::IGameDataBase::m_pSingleton, nullptr);
	gdb::IGameDataBase::CreateSingleton();
	gdb::IGameDataBase* db = gdb::IGameDataBase::GetSingletonPtr();
	ASSERT_NE(db, nullptr);
	// Creating the singleton registers it with InstanceMill under IID_GAMEDATABASE, and deleting
	// it removes that registration.
	EXPECT_TRUE(base::InstanceMill.BComInterfaceExists(base::IID_GAMEDATABASE));
	void* out = nullptr;
	db->QueryInterface(26, &out);
	EXPECT_EQ(out, db);
	db->QueryInterface(1, &out);
	EXPECT_EQ(out, nullptr);
	gdb::IGameDataBase::DeleteSingleton();
	EXPECT_EQ(gdb::IGameDataBase::m_pSingleton, nullptr);
	EXPECT_FALSE(base::InstanceMill.BComInterfaceExists(base::IID_GAMEDATABASE));
	CAssertWatch watch;
	// Asking for the singleton after deletion returns null and raises one assert.
	EXPECT_EQ(gdb::IGameDataBase::GetSingletonPtr(), nullptr);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_NE(watch.Last().find("Gamedatabase Singleton object does not exist"), std::string::npos);
}
