// Locking, time stamps and detail levels, events and handlers, links,
// snapshots and tracing.
#include "engine/gdb/tests/GdbTestUtil.h"

#include <cstring>

using namespace gdbtest;

namespace {

// Fixture with one camera property in folder "F". Each test adds its own recording handlers before
// locking it.
struct SLocking : SDatabase
{
	SLocking()
	{
		folder = Folder("F");
		id = db->CreateProperty(folder, "cam", gdb::fccT_CAMERA, 1);
	}
	gdb::FolderId folder;
	gdb::PropertyId id;
};

}  // namespace

TEST_F(SLocking, FirstUnlockFiresInitialisedThenChanged)
{
	// The handler recorded with tag 1 lets the expected call lists be compared directly.
	Record(gdb::fccT_CAMERA, 1);
	EXPECT_EQ(db->GetPropertyLockFlags(id), gdb::kLockNotInitialised);
	gdb::SDataRef ref{};
	// Resolving "Position.y" returns a pointer into the record and stores the field's byte offset
	// in ref.
	void* p = db->Lock(id, "Position.y", &ref, 0);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(ref.offset, 24);
	EXPECT_TRUE(db->IsPropertyLocked(id));
	const double y = 7.5;
	memcpy(p, &y, sizeof y);
	db->Unlock(id);
	EXPECT_FALSE(db->IsPropertyLocked(id));
	EXPECT_EQ(db->GetPropertyLockFlags(id), 0);
	// Only the first unlock fires the initialised event, before the changed event, and it clears
	// kLockNotInitialised. Later unlocks fire only the changed event.
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventInitialised, id, 0}, {1, gdb::gdbEventChanged, id, 0}}));
	calls.clear();
	// A null path locks the whole record. A null ref is accepted.
	db->Lock(id, nullptr, nullptr, 0);
	db->Unlock(id);
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventChanged, id, 0}}));

	// A path that does not resolve locks nothing.
	EXPECT_EQ(db->Lock(id, "Position.w", nullptr, 0), nullptr);
	EXPECT_FALSE(db->IsPropertyLocked(id));
	EXPECT_EQ(db->Lock(id, "Rotation[1]", nullptr, 0), nullptr);
	EXPECT_FALSE(db->IsPropertyLocked(id));
}

TEST_F(SLocking, TimeStampsDetailLevelsAndSilentLocks)
{
	Record(gdb::fccT_CAMERA, 1);
	// Each row gives lock flags, the unlock's time and level, and whether to call the plain
	// Unlock. It also gives the stamp and level expected afterwards and how many events fired.
	struct SRow { int flags; uint32_t time; int lod; bool plain; uint32_t expectTime; int expectLod; size_t events; };
	const SRow rows[] = {
		{0, 1234, 3, false, 1234, 3, 2},   // first unlock: 2 then 1
		{0, 2000, 6, false, 1234, 3, 1},   // reserved levels are not recorded
		{0, 2001, 5, false, 1234, 3, 1},
		{0, 2002, 7, false, 1234, 3, 1},
		{0, 2003, 8, false, 1234, 3, 1},
		{0, 0, 0, true, 1234, 3, 1},       // a plain Unlock is level 8
		{1, 3000, 2, false, 1234, 3, 0},   // silent: no stamp and no events
		{0, 3001, 0, false, 3001, 0, 1},
	};
	base::blGlobal.GameTimeLogic = 999;
	for (const SRow& r : rows) {
		calls.clear();
		// Flag 1 makes the lock silent, as the row with flags 1 shows: the unlock records no stamp
		// or level and fires nothing.
		ASSERT_NE(db->Lock(id, nullptr, nullptr, r.flags), nullptr);
		if (r.plain)
			db->Unlock(id);
		else
			db->Unlock(id, r.time, r.lod);
		EXPECT_EQ(db->GetRecentUnreliableTimeStamp(id), r.expectTime) << r.time;
		EXPECT_EQ(db->GetRecentLOD(id), r.expectLod) << r.time;
		EXPECT_EQ(calls.size(), r.events) << r.time;
		EXPECT_EQ(db->GetPropertyLockFlags(id), 0) << r.time;
	}
	// Compressing the history overwrites the recent time stamp with the given value, 77 here.
	db->CompressPropertyHistory(id, 77);
	EXPECT_EQ(db->GetRecentUnreliableTimeStamp(id), 77u);
	base::blGlobal.GameTimeLogic = 0;

	// Unlocking what is not locked, and a second lock, are reported and go on.
	CAssertWatch watch;
	db->Unlock(id, 5, 1);
	EXPECT_NE(watch.Last().find("not locked"), std::string::npos);
	db->Lock(id, nullptr, nullptr, 0);
	db->Lock(id, nullptr, nullptr, 0);
	EXPECT_NE(watch.Last().find("already locked"), std::string::npos);
	// UnlockWithoutEvents releases the doubly taken lock in one call.
	db->UnlockWithoutEvents(id);
	EXPECT_FALSE(db->IsPropertyLocked(id));
	EXPECT_EQ(watch.Raised(), 2u);
	// The message prints the unknown id in hex, without leading zeros.
	db->Unlock(0x1F0001);
	EXPECT_NE(watch.Last().find("Unlock: property 1f0001 does not exist"), std::string::npos);
}

TEST_F(SLocking, SetPropertyWritesOneRecord)
{
	Record(gdb::fccT_CAMERA, 1);
	gdb::T_CAMERA camera{};
	camera.Mode = 4;
	camera.trackingenabled = 1;
	// The first write of a never-unlocked property fires initialised and changed, hence two
	// recorded calls. The silent read lock adds none.
	db->SetProperty(id, &camera);
	gdb::T_CAMERA read;
	memcpy(&read, db->Lock(id, nullptr, nullptr, 1), sizeof read);
	db->Unlock(id);
	EXPECT_EQ(read.Mode, 4);
	EXPECT_EQ(read.trackingenabled, 1);
	EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SLocking, NestedUnlocksAndDeletionsInsideHandlers)
{
	Record(gdb::fccT_CAMERA, 1);
	Record(gdb::fccT_CAMERA, 2);
	int nested = 0;
	// Inside the changed event the handler relocks and unlocks twice. The counter caps this at
	// three rounds in case events were re-fired.
	Recorder(1).action = [&](gdb::EgdbEvent event, gdb::PropertyId p) {
		if (event == gdb::gdbEventChanged && nested++ < 3) {
			db->Lock(p, nullptr, nullptr, 0);
			db->Unlock(p);
			db->Lock(p, nullptr, nullptr, 0);
			db->Unlock(p, 10, 2);
		}
	};
	db->Lock(id, nullptr, nullptr, 0);
	db->Unlock(id);
	// No nested event 1, and both handlers saw 2 then 1 once.
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventInitialised, id, 0}, {2, gdb::gdbEventInitialised, id, 0},
	                                     {1, gdb::gdbEventChanged, id, 0}, {2, gdb::gdbEventChanged, id, 0}}));
	// Nested unlocks during firing still record their time stamp, 10 from Unlock(p, 10, 2), though
	// they fire no events.
	EXPECT_EQ(db->GetRecentUnreliableTimeStamp(id), 10u);

	// A handler that deletes the property during event 2 stops the rest.
	const gdb::PropertyId doomed = db->CreateProperty(folder, "doomed", gdb::fccT_CAMERA, 1);
	// Handler 1 deletes the property during the initialised event. So handler 2 never sees it, and
	// the changed event is skipped.
	Recorder(1).action = [&](gdb::EgdbEvent event, gdb::PropertyId p) {
		if (event == gdb::gdbEventInitialised)
			db->DeleteProperty(p, false);
	};
	calls.clear();
	db->Lock(doomed, nullptr, nullptr, 0);
	db->Unlock(doomed);
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventInitialised, doomed, 0}}));
	EXPECT_FALSE(db->PropertyExists(doomed));
}

TEST_F(SLocking, HandlersPerTypeInRegistrationOrder)
{
	// Handler ids encode the data type's list index times 1000 plus the handler's position among
	// that type's handlers.
	const int index = db->GetDataTypeList()->GetIndex(gdb::fccT_CAMERA);
	const int h0 = Record(gdb::fccT_CAMERA, 0);
	const int h1 = Record(gdb::fccT_CAMERA, 1);
	const int h2 = Record(gdb::fccT_CAMERA, 2);
	Record(gdb::fccINT32, 9);  // another type's handler is not called
	EXPECT_EQ(h0, index * 1000 + 0);
	EXPECT_EQ(h1, index * 1000 + 1);
	EXPECT_EQ(h2, index * 1000 + 2);
	db->UnregisterEventHandler(h1);
	// The third argument is passed to handlers as the param; 5 reaches both remaining handlers in
	// position order.
	db->FireEvent(gdb::gdbEventChanged, id, 5);
	EXPECT_EQ(calls, (std::vector<SCall>{{0, gdb::gdbEventChanged, id, 5}, {2, gdb::gdbEventChanged, id, 5}}));

	// The freed record is taken again: every live handler keeps an id of its
	// own, so unregistering one never removes another.
	const int h3 = Record(gdb::fccT_CAMERA, 3);
	const int h4 = Record(gdb::fccT_CAMERA, 4);
	EXPECT_EQ(h3, index * 1000 + 1);
	EXPECT_EQ(h4, index * 1000 + 3);
	db->UnregisterEventHandler(h4);
	calls.clear();
	db->FireEvent(gdb::gdbEventChanged, id, 0);
	EXPECT_EQ(calls, (std::vector<SCall>{{0, gdb::gdbEventChanged, id, 0}, {3, gdb::gdbEventChanged, id, 0},
	                                     {2, gdb::gdbEventChanged, id, 0}}));

	// Refusals.
	CAssertWatch watch;
	// Registering for an unknown type returns 0. Both unregistrations name no handler. Each of the
	// three refusals raises an assert.
	EXPECT_EQ(db->RegisterEventHandler(gdb::MakeFCC("none"), nullptr, SRecorder::Callback), 0);
	db->UnregisterEventHandler(256000);
	db->UnregisterEventHandler(-1);
	EXPECT_EQ(watch.Raised(), 3u);
	// Firing for an id with no live property returns 1.
	EXPECT_EQ(db->FireEvent(gdb::gdbEventChanged, 0x1F0001, 0), 1);
}

TEST_F(SLocking, HandlersRegisteredOrRemovedWhileFiring)
{
	Record(gdb::fccT_CAMERA, 0);
	const int h1 = Record(gdb::fccT_CAMERA, 1);
	Record(gdb::fccT_CAMERA, 2);
	bool once = false;
	// Changes made by handler 0 during firing take effect at once for positions not yet reached.
	// That gives the tag order 0, 3, 2.
	Recorder(0).action = [&](gdb::EgdbEvent, gdb::PropertyId) {
		if (once)
			return;
		once = true;
		db->UnregisterEventHandler(h1);  // removed before its turn: not called
		Record(gdb::fccT_CAMERA, 3);     // takes the freed record 1, a position not yet reached
		Record(gdb::fccT_CAMERA, 4);     // appended: not called this time
	};
	db->FireEvent(gdb::gdbEventChanged, id, 0);
	std::vector<int> tags;
	for (const SCall& c : calls)
		tags.push_back(c.tag);
	EXPECT_EQ(tags, (std::vector<int>{0, 3, 2}));
}

TEST_F(SLocking, LinksCarryEventsAndStopAtACycle)
{
	const gdb::PropertyId a = id;
	const gdb::PropertyId b = db->CreateProperty(folder, "b", gdb::fccINT32, 1);
	const gdb::PropertyId c = db->CreateProperty(folder, "c", gdb::fccINT16, 1);
	Record(gdb::fccT_CAMERA, 1);
	Record(gdb::fccINT32, 2);
	Record(gdb::fccINT16, 3);
	db->Link(a, b);
	// Linking fires the linked event on the source with param 0, then on the target with the
	// source as param.
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventLinked, a, 0}, {2, gdb::gdbEventLinked, b, a}}));
	db->Link(b, c);
	db->Link(c, a);  // a cycle a -> b -> c -> a
	calls.clear();
	db->FireEvent(gdb::gdbEventChanged, a, 0);
	// Events follow links with the previous property as param. The cycle stops before a is visited
	// a second time.
	EXPECT_EQ(calls, (std::vector<SCall>{{1, gdb::gdbEventChanged, a, 0}, {2, gdb::gdbEventChanged, b, a},
	                                     {3, gdb::gdbEventChanged, c, b}}));
	calls.clear();
	db->Link(a, a);
	// A self-link fires once on a and then walks the existing chain.
	EXPECT_EQ(calls.size(), 3u);  // a itself once, then b and c along the links

	// Invalid ids change nothing.
	calls.clear();
	db->Link(a, 0x1F0001);
	db->Link(0x1F0001, a);
	EXPECT_TRUE(calls.empty());

	// Disposing a property removes its links on both sides.
	ASSERT_TRUE(db->DeleteProperty(b, false));
	calls.clear();
	db->FireEvent(gdb::gdbEventChanged, c, 0);
	// Deleting b drops a->b and b->c. Only c->a remains, so firing c reaches a with c as param.
	EXPECT_EQ(calls, (std::vector<SCall>{{3, gdb::gdbEventChanged, c, 0}, {1, gdb::gdbEventChanged, a, c}}));
	CAssertWatch watch;
	ASSERT_TRUE(db->DeleteProperty(a, false));
	// Deleting a removes c->a through its backlink without any assert.
	EXPECT_EQ(watch.Raised(), 0u);  // every link had its backlink
	calls.clear();
	db->FireEvent(gdb::gdbEventChanged, c, 0);
	EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SLocking, SnapshotsAndNetworkSettings)
{
	// No snapshot exists before the first SnapshotPropertyData call.
	EXPECT_EQ(db->GetPropertySnapshotPtr(id), nullptr);
	gdb::T_CAMERA camera{};
	camera.Mode = 1;
	db->SetProperty(id, &camera);
	db->SnapshotPropertyData(id);
	camera.Mode = 2;
	db->SetProperty(id, &camera);
	const gdb::T_CAMERA* snapshot = static_cast<const gdb::T_CAMERA*>(db->GetPropertySnapshotPtr(id));
	ASSERT_NE(snapshot, nullptr);
	EXPECT_EQ(snapshot->Mode, 1);
	db->SnapshotPropertyData(id);
	// A later snapshot copies the current data into the buffer it already allocated.
	EXPECT_EQ(db->GetPropertySnapshotPtr(id), snapshot);  // the same buffer again
	EXPECT_EQ(snapshot->Mode, 2);
	// Snapshotting an unknown id is ignored, without an assert in this test.
	db->SnapshotPropertyData(0x1F0001);
	EXPECT_EQ(db->GetPropertySnapshotPtr(0x1F0001), nullptr);

	EXPECT_EQ(db->GetPropertyControlMode(id), gdb::gdbControlLocal);
	db->SetPropertyControlMode(id, gdb::gdbControlRemote);
	EXPECT_EQ(db->GetPropertyControlMode(id), gdb::gdbControlRemote);
	EXPECT_FALSE(db->IsPropertyNetworkable(id));
	db->SetPropertyNetworkable(id);
	EXPECT_TRUE(db->IsPropertyNetworkable(id));
	// Marking a property networkable is kept among its lock flags.
	EXPECT_EQ(db->GetPropertyLockFlags(id), gdb::kLockNetworkable);
	CAssertWatch watch;
	db->GetPropertyControlMode(0x1F0001);
	db->SetPropertyControlMode(0x1F0001, gdb::gdbControlLocal);
	db->CompressPropertyHistory(0x1F0001, 1);
	EXPECT_EQ(watch.Raised(), 3u);
}

TEST_F(SLocking, TracingOfTheChosenProperty)
{
	const gdb::FolderId config = Folder("Config");
	const gdb::PropertyId debug = db->CreateProperty(config, "GDBDebug", gdb::fccT_GDBDEBUG, 1);
	// Tracing is chosen by pointing blGlobal.idGDBDebug at a T_GDBDEBUG property. That property's
	// record holds the id to trace, here the camera.
	base::blGlobal.idGDBDebug = static_cast<uint32_t>(debug);
	gdb::T_GDBDEBUG choice{id};
	db->SetProperty(debug, &choice);
	::testing::internal::CaptureStderr();
	db->Lock(id, nullptr, nullptr, 0);
	db->Unlock(id);
	const std::string traced = ::testing::internal::GetCapturedStderr();
	char lockLine[64];
	snprintf(lockLine, sizeof lockLine, "Lock id:%08x name:cam", static_cast<unsigned>(id));
	EXPECT_NE(traced.find(lockLine), std::string::npos) << traced;
	EXPECT_NE(traced.find("LogChanges id:"), std::string::npos);
	EXPECT_NE(traced.find("Mode:0 "), std::string::npos);  // the debug text of the record
	EXPECT_NE(traced.find("Unlock id:"), std::string::npos);
	// With the selector cleared, the same lock and unlock write nothing to stderr.
	base::blGlobal.idGDBDebug = 0;
	::testing::internal::CaptureStderr();
	db->Lock(id, nullptr, nullptr, 0);
	db->Unlock(id);
	EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
