// Locking, time stamps, snapshots, per-property network settings, event
// handlers, events, links and the tracing of one chosen property.
#include "engine/gdb/CGameDataBase.h"

#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "platform/debug/StackWalk.h"

#include <cstring>

namespace gdb {

// --- Tracing ---

bool CGameDataBase::IsTraced(PropertyId id) const
{
	// The "GDBDebug" property of "\Config", once the configuration made it.
	const PropertyId debugId = static_cast<PropertyId>(base::blGlobal.idGDBDebug);
	// Find checks the id's generation as well as its slot. A stale or zero idGDBDebug, or a
	// property of another type, therefore turns tracing off rather than reading foreign data.
	const CProperty* debug = Find(debugId);
	if (!debug || debug->m_FCC != fccT_GDBDEBUG || id == 0)
		return false;
	// The GDBDebug record starts with the id of the one property to trace. memcpy reads it
	// whatever the alignment of the record's data.
	PropertyId traced;
	memcpy(&traced, debug->m_pData, sizeof traced);
	return traced == id;
}

void CGameDataBase::Trace(CProperty* property, const char* what)
{
	// Only the "Lock" line also names the property, so each lock and unlock pair gives one named
	// line.
	logging.Log(base::LOG_INFO, "%s id:%08x%s%s", what, static_cast<unsigned>(property->m_Id),
	            strcmp(what, "Lock") == 0 ? " name:" : "", strcmp(what, "Lock") == 0 ? property->m_Name : "");
	base::CString text;
	int offset = 0;
	if (property->m_pType)
		property->m_pType->CreateDebugString(property->m_pData, offset, text);
	logging.Log(base::LOG_INFO, "LogChanges id:%08x %s", static_cast<unsigned>(property->m_Id), text.c_str());
	base::SCallStack frames[kTraceFrames] = {};
	base::LogStackWalk(frames, kTraceFrames);
	// The walk fills frames from the front, so the first frame with an empty function name ends
	// the list.
	for (int i = 0; i < kTraceFrames && frames[i].Function[0]; ++i)
		logging.Log(base::LOG_INFO, "%d %s %s (%d)", i, frames[i].Function, frames[i].File, frames[i].Line);
}

// --- Locking ---

void* CGameDataBase::Lock(PropertyId id, const char* member, SDataRef* ref, int flags)
{
	CProperty* property = Find(id);
	if (!property)
		return nullptr;
	if (IsTraced(id))
		Trace(property, "Lock");
	// BrellAssert reports when its condition is true, here when the locked bit is already set. The
	// lock still goes ahead after the report.
	app.BrellAssert(property->m_LockFlags & kLockLocked, "Property %x \"%s\" already locked", static_cast<unsigned>(id),
	                property->m_Name);
	// The type resolves member (null for the whole record) to a pointer into the property's data
	// and fills ref. If Get fails, the property stays unlocked and the caller gets null.
	void* data = property->m_pType->Get(member, ref, reinterpret_cast<char*>(property->m_pData));
	if (!data)
		return nullptr;
	// The caller's flags are kept in the lock byte beside the locked bit. Unlock reads kLockSilent
	// from there to decide whether to fire events.
	property->m_LockFlags |= kLockLocked | static_cast<uint8_t>(flags);
	return data;
}

void CGameDataBase::UnlockWithoutEvents(PropertyId id, uint32_t time, int lod)
{
	CProperty* property = Find(id);
	if (!property) {
		app.BrellAssert(1, "UnlockWithoutEvents: property %x does not exist", static_cast<unsigned>(id));
		return;
	}
	if (IsTraced(id))
		Trace(property, "Unlock");
	// The property's own Unlock records the time stamp and detail level. These are the values
	// GetRecentUnreliableTimeStamp and GetRecentLOD report.
	property->Unlock(time, lod);
}

void CGameDataBase::Unlock(PropertyId id, uint32_t time, int lod)
{
	CProperty* property = Find(id);
	if (!property) {
		app.BrellAssert(1, "Unlock: property %x does not exist", static_cast<unsigned>(id));
		return;
	}
	// The flags are read before unlocking because the silent bit is part of the lock and may be
	// gone once UnlockWithoutEvents has run.
	const uint8_t before = property->m_LockFlags;
	UnlockWithoutEvents(id, time, lod);
	if (!(before & kLockSilent))
		FireUnlockEvents(id);
}

void CGameDataBase::Unlock(PropertyId id) { Unlock(id, base::blGlobal.GameTimeLogic, kLodPlainUnlock); }

void CGameDataBase::UnlockWithoutEvents(PropertyId id)
{
	UnlockWithoutEvents(id, base::blGlobal.GameTimeLogic, kLodPlainUnlock);
}

void CGameDataBase::FireUnlockEvents(PropertyId id)
{
	CProperty* property = Find(id);
	if (!property) {
		app.BrellAssert(1, "FireUnlockEvents: property %x does not exist", static_cast<unsigned>(id));
		return;
	}
	// On the first fired unlock, the not-initialised bit is traded for the running bit. Unlocks
	// made by the "initialised" handlers therefore fire nothing, and the "changed" event follows
	// right after.
	if (property->m_LockFlags & kLockNotInitialised) {
		property->m_LockFlags = (property->m_LockFlags & ~kLockNotInitialised) | kLockEventsRunning;
		FireEvent(gdbEventInitialised, id, 0);
		// A handler may delete the property. Find then fails on the generation check, and nothing
		// more is touched.
		if (!(property = Find(id)))
			return;
		property->m_LockFlags &= ~kLockEventsRunning;
	}
	// An unlock from inside this property's own handlers fires nothing.
	if (property->m_LockFlags & kLockEventsRunning)
		return;
	property->m_LockFlags |= kLockEventsRunning;
	FireEvent(gdbEventChanged, id, 0);
	if (!(property = Find(id)))
		return;
	property->m_LockFlags &= ~kLockEventsRunning;
}

void CGameDataBase::SetProperty(PropertyId id, const void* data)
{
	SDataRef ref{};
	// Lock with flags 0 is not silent, so the Unlock below fires the usual events. ref.size,
	// filled by Lock, gives the length of the copy.
	void* target = Lock(id, nullptr, &ref, 0);
	if (!target || !data)
		return;
	memcpy(target, data, ref.size);
	Unlock(id);
}

uint8_t CGameDataBase::GetPropertyLockFlags(PropertyId id)
{
	CProperty* property = Find(id);
	return property ? property->m_LockFlags : 0;
}

bool CGameDataBase::IsPropertyLocked(PropertyId id) { return GetPropertyLockFlags(id) & kLockLocked; }

uint32_t CGameDataBase::GetRecentUnreliableTimeStamp(PropertyId id)
{
	CProperty* property = Find(id);
	return property ? property->m_uRecentTime : 0;
}

int CGameDataBase::GetRecentLOD(PropertyId id)
{
	CProperty* property = Find(id);
	// A missing property reports kLodPlainUnlock, the detail level a plain Unlock records.
	return property ? property->m_iRecentLOD : kLodPlainUnlock;
}

void CGameDataBase::CompressPropertyHistory(PropertyId id, uint32_t time)
{
	CProperty* property = Find(id);
	if (!property) {
		app.BrellAssert(1, "CompressPropertyHistory: property %x not found", static_cast<unsigned>(id));
		return;
	}
	property->CompressPropertyHistory(time);
}

EControlMode CGameDataBase::GetPropertyControlMode(PropertyId id)
{
	CProperty* property = Find(id);
	if (!property) {
		app.BrellAssert(1, "GetPropertyControlMode: property %x not found", static_cast<unsigned>(id));
		// A missing property reads as remotely controlled.
		return gdbControlRemote;
	}
	return property->m_ControlMode;
}

void CGameDataBase::SetPropertyControlMode(PropertyId id, EControlMode mode)
{
	CProperty* property = Find(id);
	if (!property) {
		app.BrellAssert(1, "SetPropertyControlMode: property %x not found", static_cast<unsigned>(id));
		return;
	}
	property->m_ControlMode = mode;
}

bool CGameDataBase::IsPropertyNetworkable(PropertyId id) { return GetPropertyLockFlags(id) & kLockNetworkable; }

void CGameDataBase::SetPropertyNetworkable(PropertyId id)
{
	if (CProperty* property = Find(id))
		property->m_LockFlags |= kLockNetworkable;
}

// --- Snapshots ---

void CGameDataBase::SnapshotPropertyData(PropertyId id)
{
	if (CProperty* property = Find(id))
		property->SnapshotData();
}

const void* CGameDataBase::GetPropertySnapshotPtr(PropertyId id)
{
	CProperty* property = Find(id);
	return property ? property->m_pSnapshot : nullptr;
}

// --- Handlers and events ---

int CGameDataBase::RegisterEventHandler(EGDB_DATATYPEFCC fcc, void* user, EventCallback callback)
{
	// Handler lists are indexed by the type's position in the data type list, and only the first
	// kHandlerLists types can have handlers.
	const int index = m_DataTypes.GetIndex(fcc);
	if (index < 0) {
		app.BrellAssert(1, "RegisterEventHandler: fcc %08x not found", static_cast<unsigned>(fcc));
		return 0;
	}
	if (index >= kHandlerLists) {
		app.BrellAssert(1, "Increase Size");
		return 0;
	}
	base::TArray<SEventHandler>& list = m_Handlers[index];
	// The id names the record's position, so it is unique among the live
	// handlers of the type and a reused record never shares an id with
	// another live one.
	uint32_t position = 0;
	// The first record with id -1 was freed by UnregisterEventHandler and is reused before the
	// list grows.
	while (position < list.GetSize() && list[position].id != -1)
		++position;
	if (position >= static_cast<uint32_t>(kHandlersPerType)) {
		app.BrellAssert(1, "RegisterEventHandler: more than %d handlers for fcc %08x", kHandlersPerType,
		                static_cast<unsigned>(fcc));
		return 0;
	}
	// The id encodes the list and the position. For example, type index 3 with position 5 gives 3
	// * kHandlersPerType + 5, and UnregisterEventHandler divides by kHandlersPerType to get back
	// to list 3.
	const int id = index * kHandlersPerType + static_cast<int>(position);
	for (uint32_t i = 0; i < list.GetSize(); ++i)
		if (list[i].callback == callback && list[i].user == user && list[i].id == id)
			app.BrellAssert(1, "gdb::CGameDataBase::RegisterEventHandler[marlowe] Handler %X is already in list!",
			                static_cast<unsigned>(id));
	const SEventHandler record{callback, user, id};
	if (position < list.GetSize())
		list[position] = record;
	else
		list.Add(record);
	return id;
}

void CGameDataBase::UnregisterEventHandler(int handlerId)
{
	const int index = handlerId < 0 ? -1 : handlerId / kHandlersPerType;
	if (index < 0 || index >= kHandlerLists) {
		app.BrellAssert(1, "UnregisterEventHandler(): illegal id %d", handlerId);
		return;
	}
	base::TArray<SEventHandler>& list = m_Handlers[index];
	for (uint32_t i = 0; i < list.GetSize(); ++i)
		if (list[i].id == handlerId) {
			// The record is only marked free, not removed, so the positions, and with them the ids
			// of the other handlers, stay put, and a running FireEventAlongLinks loop keeps its
			// indices.
			list[i].id = -1;
			return;
		}
}

int CGameDataBase::FireEvent(EgdbEvent event, PropertyId id, long param)
{
	FireEventAlongLinks(event, id, param, nullptr);
	return 1;
}

void CGameDataBase::FireEventAlongLinks(EgdbEvent event, PropertyId id, long param, base::TArray<PropertyId>* path)
{
	if (!Find(id))
		return;
	const int index = m_Entries[SlotOf(id)].typeIndex;
	if (index >= 0 && index < kHandlerLists) {
		base::TArray<SEventHandler>& list = m_Handlers[index];
		// The size is taken once, so handlers registered during this pass are first called on the
		// next event.
		const uint32_t end = list.GetSize();
		for (uint32_t i = 0; i < end; ++i) {
			// The handler is copied so that a callback that grows the list (moving its storage) or
			// unregisters itself cannot disturb the call.
			const SEventHandler handler = list[i];
			if (handler.id == -1)
				continue;
			handler.callback(event, handler.user, id, param);
			if (!Find(id))
				return;
		}
	}
	CProperty* property = Find(id);
	if (!property || property->m_Links.Empty())
		return;
	// Follow the links, but never back into a property whose notification is
	// already under way on this path: a link cycle ends there.
	base::TArray<PropertyId> localPath(4);
	if (!path) {
		path = &localPath;
	}
	path->Add(id);
	// The links are copied because handlers may call Link and grow m_Links while it is being
	// walked.
	const base::TArray<PropertyId> links(property->m_Links);
	for (uint32_t i = 0; i < links.GetSize(); ++i) {
		bool onPath = false;
		// Only the current chain counts, not every property already reached. With A linked to B
		// and C, and both of them linked to D, D is notified twice. With A to B to A, B's link
		// back to A is skipped.
		for (uint32_t p = 0; p < path->GetSize() && !onPath; ++p)
			onPath = (*path)[p] == links[i];
		if (!onPath)
			FireEventAlongLinks(event, links[i], id, path);
		if (!Find(id))
			break;
	}
	// The id is popped so that sibling links see only their own ancestors on the path.
	path->Delete(path->GetSize() - 1);
}

void CGameDataBase::FireEventInFolder(FolderId folder, EgdbEvent event)
{
	CFolder* record = GetFolder(folder);
	if (!record)
		return;
	const base::TArray<PropertyId> ids(record->m_Properties);
	// The ids are copied and walked from last to first. Find skips ids that a handler's deletions
	// made stale in the meantime.
	for (uint32_t i = ids.GetSize(); i-- > 0;)
		if (Find(ids[i]))
			FireEvent(event, ids[i], 0);
}

void CGameDataBase::Link(PropertyId from, PropertyId to)
{
	CProperty* source = Find(from);
	CProperty* target = Find(to);
	if (!source || !target)
		return;
	// Nothing checks for an existing link, so linking the same pair twice makes events follow that
	// link twice.
	source->m_Links.Add(to);
	target->m_Backlinks.Add(from);
	FireEvent(gdbEventLinked, from, 0);
}

}  // namespace gdb
