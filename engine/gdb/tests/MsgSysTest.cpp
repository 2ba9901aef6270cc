// The message object's listener calls and the component handle.
#include "engine/gdb/MsgSys.h"
#include "engine/gdb/XGDBIBCom.h"
#include "engine/gdb/tests/GdbTestUtil.h"

using namespace gdbtest;

namespace {

// Test listener that appends each callback to the shared log. It uses tag 100 for deletion, 101
// for the can-delete query, 102 for lock and 103 for unlock. allowDelete decides the answer to the
// query.
struct SListener : gdb::IMsgSysListener
{
	void OnDeleteProperty(gdb::PropertyId id) override { log->push_back({100, gdb::gdbEventDeleting, id, 0}); }
	bool CanDeleteProperty(gdb::PropertyId id) override
	{
		log->push_back({101, gdb::EgdbEvent(0), id, 0});
		return allowDelete;
	}
	void OnLockProperty(gdb::PropertyId id) override { log->push_back({102, gdb::EgdbEvent(0), id, 0}); }
	void OnUnlockProperty(gdb::PropertyId id, long param) override { log->push_back({103, gdb::EgdbEvent(0), id, param}); }
	std::vector<SCall>* log = nullptr;
	bool allowDelete = true;
};

// Each test gets a fresh database singleton with an INT32 handler recording under tag 1. The
// listener and handler share one call log, so their relative order can be checked.
struct SMsgSys : ::testing::Test
{
	SMsgSys()
	{
		gdb::IGameDataBase::CreateSingleton();
		db = gdb::IGameDataBase::m_pSingleton;
		folder = db->CreateFolder(0, "F");
		handler = db->RegisterEventHandler(gdb::fccINT32, &recorder, SRecorder::Callback);
		recorder.calls = &calls;
		recorder.tag = 1;
		listener.log = &calls;
	}
	// Deleting the singleton keeps tests from sharing database state.
	~SMsgSys() override { gdb::IGameDataBase::DeleteSingleton(); }

	gdb::IGameDataBase* db;
	gdb::FolderId folder;
	int handler;
	SRecorder recorder;
	SListener listener;
	std::vector<SCall> calls;
	// Created after the singleton it talks to, and destroyed before the fixture's destructor
	// deletes the singleton.
	CMsgSys msgsys;
};

}  // namespace

TEST_F(SMsgSys, ListenerIsToldAroundLocksUnlocksAndDeletions)
{
	const gdb::PropertyId id = msgsys.CreateProperty(folder, "p", gdb::fccINT32, 1);
	ASSERT_NE(id, 0);
	msgsys.SetListener(&listener);
	ASSERT_NE(msgsys.Lock(id, nullptr, nullptr, 0), nullptr);
	msgsys.Unlock(id, 42);
	// The listener hears the lock, then the unlock with its param, before the database fires its
	// own initialised and changed events.
	EXPECT_EQ(calls, (std::vector<SCall>{{102, gdb::EgdbEvent(0), id, 0},
	                                     {103, gdb::EgdbEvent(0), id, 42},
	                                     {1, gdb::gdbEventInitialised, id, 0},
	                                     {1, gdb::gdbEventChanged, id, 0}}));
	// A silent lock tells nobody.
	calls.clear();
	// A silent lock skips both the listener and the events, yet the unlock still releases the
	// property.
	msgsys.Lock(id, nullptr, nullptr, 1);
	msgsys.Unlock(id, 7);
	EXPECT_TRUE(calls.empty());
	EXPECT_FALSE(db->IsPropertyLocked(id));

	// With a listener the message object fires event 8 itself, once.
	calls.clear();
	listener.allowDelete = false;
	// The listener's refusal stops an unforced deletion.
	EXPECT_FALSE(msgsys.DeleteProperty(id, false));
	EXPECT_TRUE(db->PropertyExists(id));
	// A forced deletion still asks the listener, which is why 101 appears twice. It then fires the
	// deleting event and tells the listener.
	EXPECT_TRUE(msgsys.DeleteProperty(id, true));
	EXPECT_FALSE(db->PropertyExists(id));
	EXPECT_EQ(calls, (std::vector<SCall>{{101, gdb::EgdbEvent(0), id, 0},
	                                     {101, gdb::EgdbEvent(0), id, 0},
	                                     {1, gdb::gdbEventDeleting, id, 0},
	                                     {100, gdb::gdbEventDeleting, id, 0}}));
	// The id is gone, so deleting it again fails even when forced.
	EXPECT_FALSE(msgsys.DeleteProperty(id, true));

	// Without a listener the database's deletion fires event 8, once.
	msgsys.SetListener(nullptr);
	const gdb::PropertyId other = msgsys.CreateProperty(folder, "q", gdb::fccINT32, 1);
	calls.clear();
	EXPECT_TRUE(msgsys.DeleteProperty(other, false));
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventDeleting, other, 0}}));
}

TEST_F(SMsgSys, FoldersClearingAndFixedIdsOnTheServer)
{
	// A parent folder that does not exist yields folder 0.
	EXPECT_EQ(msgsys.CreateFolder(4242, "x"), 0);
	const gdb::FolderId sub = msgsys.CreateFolder(folder, "sub");
	EXPECT_EQ(db->GetParentFolder(sub), folder);
	// Properties created while bIsServer is set land in fixed slots; the flag is reset right
	// after.
	base::blGlobal.bIsServer = true;
	const gdb::PropertyId fixed = msgsys.CreateProperty(sub, "s", gdb::fccINT32, 1);
	base::blGlobal.bIsServer = false;
	EXPECT_TRUE(gdb::IsFixedSlot(gdb::SlotOf(fixed)));
	const gdb::PropertyId normal = msgsys.CreateProperty(sub, "n", gdb::fccINT32, 1);
	EXPECT_FALSE(gdb::IsFixedSlot(gdb::SlotOf(normal)));
	calls.clear();
	msgsys.ClearFolder(sub, false);
	// Clearing the folder fires the deleting event for the later-created property first.
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventDeleting, normal, 0}, {1, gdb::gdbEventDeleting, fixed, 0}}));
	EXPECT_TRUE(msgsys.DeleteFolder(sub));
	EXPECT_FALSE(db->FolderExists(sub));
}

TEST_F(SMsgSys, ComponentHandleFollowsItsProperty)
{
	const gdb::PropertyId id = db->CreateProperty(folder, "o", gdb::fccINT32, 1);
	// SetObject keeps its own reference, so releasing the creator's leaves the object alive for
	// the handle.
	base::IBCom* object = new base::IBCom();
	db->SetObject(id, object);
	object->Release();
	CXGDBIBCom handle(id);
	EXPECT_EQ(handle.GetID(), id);
	EXPECT_TRUE(handle.IsValid());
	EXPECT_EQ(handle.AccessIBCom(), object);
	CXGDBIBCom copy;
	copy = handle;
	ASSERT_TRUE(db->DeleteProperty(id, false));
	// The copied handle notices the deletion by checking its property, not by being told.
	EXPECT_FALSE(copy.IsValid());
	CAssertWatch watch;
	copy.AccessIBCom();
	EXPECT_NE(watch.Last().find("Property was destroyed!"), std::string::npos);
	EXPECT_EQ(watch.Raised(), 1u);
	CXGDBIBCom empty;
	EXPECT_FALSE(empty.IsValid());
	empty.AccessIBCom();
	EXPECT_NE(watch.Last().find("Accessing with not initialized PropertyId!"), std::string::npos);
	// Constructing a handle on a property with no attached object asserts at once.
	CXGDBIBCom none(db->CreateProperty(folder, "bare", gdb::fccINT32, 1));
	EXPECT_NE(watch.Last().find("No IBCom object there!"), std::string::npos);
	// Invalidate resets the stored id to 0.
	handle.Invalidate();
	EXPECT_EQ(handle.GetID(), 0);
}

TEST_F(SMsgSys, DeletingAFolderTreeTellsTheListenerOfEachProperty)
{
	const gdb::FolderId inner = msgsys.CreateFolder(folder, "inner");
	const gdb::FolderId innermost = msgsys.CreateFolder(inner, "innermost");
	const gdb::PropertyId a = msgsys.CreateProperty(folder, "a", gdb::fccINT32, 1);
	const gdb::PropertyId b = msgsys.CreateProperty(inner, "b", gdb::fccINT32, 1);
	const gdb::PropertyId c = msgsys.CreateProperty(innermost, "c", gdb::fccINT32, 1);
	const gdb::PropertyId d = msgsys.CreateProperty(innermost, "d", gdb::fccINT32, 1);
	msgsys.SetListener(&listener);
	// Each property's deletion is still reported to the listener with tag 100, despite the
	// refusal.
	listener.allowDelete = false;  // refused, but a folder's deletion is forced
	calls.clear();
	EXPECT_TRUE(msgsys.DeleteFolder(folder));
	std::vector<gdb::PropertyId> told;
	for (const SCall& call : calls)
		if (call.tag == 100)
			told.push_back(call.id);
	// Innermost folder first, each folder's last property first.
	EXPECT_EQ(told, (std::vector<gdb::PropertyId>{d, c, b, a}));
	EXPECT_FALSE(db->FolderExists(folder));
	EXPECT_FALSE(db->FolderExists(inner));
	EXPECT_FALSE(db->FolderExists(innermost));
	// The folder is gone, so a second deletion fails.
	EXPECT_FALSE(msgsys.DeleteFolder(folder));
}
