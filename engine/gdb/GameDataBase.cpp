// The property table, ids and generations, folders and folder paths.
#include "engine/gdb/CGameDataBase.h"

#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataTypes.h"
#include "engine/gdb/GameRecords.h"
#include "platform/os/Os.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace gdb {

namespace {

// Rounds of deleting with events that DeleteFolder tries before it removes what is left without
// events.
constexpr int kDeleteFolderRounds = 16;  // handlers that keep refilling a folder being deleted

// Folders made by every database of the process: a count that a database
// made anew goes on with, so that an id kept from the old one is looked up
// again once the new one makes a folder.
std::atomic<uint64_t> g_FolderCreations{0};

// Removes the first occurrence only; later duplicates stay.
void RemoveOne(base::TArray<PropertyId>& list, PropertyId id)
{
	for (uint32_t i = 0; i < list.GetSize(); ++i)
		if (list[i] == id) {
			list.Delete(i);
			return;
		}
}

}  // namespace

IGameDataBase* IGameDataBase::m_pSingleton = nullptr;

IGameDataBase::~IGameDataBase() = default;

// A second call while the database exists does nothing.
void IGameDataBase::CreateSingleton()
{
	if (m_pSingleton)
		return;
	m_pSingleton = new CGameDataBase();
	base::InstanceMill.RegisterObject(base::IID_GAMEDATABASE, m_pSingleton);
}

void IGameDataBase::DeleteSingleton()
{
	if (!m_pSingleton)
		return;
	// The registration is replaced by null before the object is deleted.
	base::InstanceMill.RegisterObject(base::IID_GAMEDATABASE, nullptr);
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

IGameDataBase& IGameDataBase::GetSingleton()
{
	if (!m_pSingleton) {
		app.BrellAssert(1, "Gamedatabase Singleton object does not exist");
		// A reference must name an object: the database is made on demand.
		CreateSingleton();
	}
	return *m_pSingleton;
}

// Unlike GetSingleton, it only reports a missing database and returns null instead of making one.
IGameDataBase* IGameDataBase::GetSingletonPtr()
{
	app.BrellAssert(m_pSingleton == nullptr, "Gamedatabase Singleton object does not exist");
	return m_pSingleton;
}

// The () value-initialises the folder table to null pointers and calloc zeroes the entries, so
// every slot starts with no property.
CGameDataBase::CGameDataBase()
	: m_Handlers(new base::TArray<SEventHandler>[kHandlerLists]),
	  m_Folders(new CFolder*[kFolderCount]()),
	  m_Entries(static_cast<SEntry*>(std::calloc(kSlotCount, sizeof(SEntry))))
{
	// Default types are registered first; registration order fixes each type's dense index.
	AddDefaultDataTypes(m_DataTypes);
	RegisterGameDataTypes(m_DataTypes);
	RegisterEventHandler(fccPLUGIN, this, EventHandler_fccPLUGIN);

	// The stacks hold their ids in ascending order, so the highest is taken first.
	m_FreeSlots.Resize(kLastNormalSlot);
	// Slots run from 1 to kLastNormalSlot; slot 0 is never handed out, and Find treats it as no
	// property.
	PropertyId* slots = m_FreeSlots.first();
	for (uint32_t i = 0; i < kLastNormalSlot; ++i)
		slots[i] = static_cast<PropertyId>(i + 1);
	// Folder ids run from 1 to kFolderCount - 1; 0 stands for no parent, and GetFolder gives null
	// for it.
	m_FreeFolders.Resize(kFolderCount - 1);
	FolderId* folders = m_FreeFolders.first();
	for (int i = 0; i < kFolderCount - 1; ++i)
		folders[i] = i + 1;
	// All generations start at 0, so a slot's first id carries generation 1.
	m_Generations.Resize(kSlotCount);
	memset(m_Generations.first(), 0, kSlotCount * sizeof(unsigned short));
}

// The entries were allocated with calloc, so they go back with free.
void CGameDataBase::SFreeBlock::operator()(void* block) const { std::free(block); }

CGameDataBase::~CGameDataBase()
{
	logging.Log(base::LOG_INFO, "gdb destruktor");
	// Every property lives in a folder, so the folders' lists name them all;
	// the table itself is never walked (most of it was never touched).
	for (FolderId folder = 1; folder < kFolderCount; ++folder)
		while (m_Folders[folder] && !m_Folders[folder]->m_Properties.Empty()) {
			base::TArray<PropertyId>& list = m_Folders[folder]->m_Properties;
			const uint32_t before = list.GetSize();
			// If the dispose took nothing out, for instance because the list names a stale id, the
			// last element is dropped by hand so the loop ends.
			DisposeProperty(list.back(), false);
			if (list.GetSize() == before)
				list.Delete(before - 1);
		}
	// Folders go only after every property, since DisposeProperty looks up each property's folder.
	for (FolderId folder = 1; folder < kFolderCount; ++folder)
		if (m_Folders[folder]) {
			m_Folders[folder]->Release();
			m_Folders[folder] = nullptr;
		}
}

void CGameDataBase::QueryInterface(unsigned int id, void** out) const
{
	if (out)
		*out = id == kGameDataBaseInterfaceId ? const_cast<CGameDataBase*>(this) : nullptr;
}

// Counts the free normal slots only; fixed slots are never on the stack.
void CGameDataBase::GetStats(SGameDataBaseStats& stats) { stats.freeSlots = static_cast<int>(m_FreeSlots.GetSize()); }

CProperty* CGameDataBase::Find(PropertyId id) const
{
	// The full id must match the entry's. After slot 5's property of generation 1 is deleted and
	// the slot is reused with generation 2, the old id finds nothing.
	const uint32_t slot = SlotOf(id);
	if (slot == 0)
		return nullptr;
	const SEntry& entry = m_Entries[slot];
	return entry.property && entry.id == id ? entry.property : nullptr;
}

bool CGameDataBase::PropertyExists(PropertyId id) { return Find(id) != nullptr; }

// Names are compared without case.
bool CGameDataBase::PropertyExists(FolderId folder, const char* name)
{
	return GetFolder(folder) && GetPropertyIDIfExists(folder, name, false) != 0;
}

// --- Creating properties ---

PropertyId CGameDataBase::AllocateProperty(PropertyId id, FolderId folder, const char* name, EGDB_DATATYPEFCC fcc,
                                           int count)
{
	SEntry& entry = m_Entries[SlotOf(id)];
	// A slot that already holds a property is refused.
	if (entry.property) {
		app.BrellAssert(1, "CreateProperty: property %x already exists '%s'", static_cast<unsigned>(entry.id),
		                entry.property->m_Name);
		return 0;
	}
	// A property outside any folder could never be found or cleared again.
	CFolder* target = GetFolder(folder);
	// An out-of-range or missing folder is refused before anything is made.
	if (!target) {
		app.BrellAssert(1, "CreateProperty for \"%s\" fcc %08x: folder %x does not exist!", name ? name : "",
		                static_cast<unsigned>(fcc), static_cast<unsigned>(folder));
		return 0;
	}
	CProperty* property = new CProperty(id, folder, name);
	// The entry is filled before Alloc and reset to empty if Alloc fails, so a failed create
	// leaves the slot free.
	entry.property = property;
	entry.id = id;
	unsigned char* data = static_cast<unsigned char*>(property->Alloc(m_DataTypes, fcc, count));
	if (!data) {
		entry = SEntry{};
		property->Release();
		return 0;
	}
	// The entry keeps the data pointer and type index next to the property.
	entry.data = data;
	entry.typeIndex = property->m_iTypeIndex;
	target->m_Properties.Add(id);
	property->m_ControlMode = gdbControlLocal;
	return id;
}

PropertyId CGameDataBase::CreateProperty(FolderId folder, const char* name, EGDB_DATATYPEFCC fcc, int count)
{
	// Only reported: GetFolder in AllocateProperty refuses a folder past the table in any case.
	app.BrellAssert(folder >= kFolderCount, "CreateProperty: folder id %x too large", static_cast<unsigned>(folder));
	if (m_FreeSlots.Empty()) {
		app.BrellAssert(1, "CreatePropertyID: property stack empty. Size: %d", kSlotCount);
		return 0;
	}
	// Takes the top of the free stack, which is the highest slot while none has been returned.
	const PropertyId slot = m_FreeSlots.back();
	m_FreeSlots.Delete(m_FreeSlots.GetSize() - 1);
	unsigned short& generation = m_Generations.first()[slot];
	// The generation runs from 1 to kMaxGeneration and then wraps back to 1, never to 0, so no
	// created id has generation 0.
	generation = generation >= kMaxGeneration ? 1 : generation + 1;
	// The slot sits in the low kSlotBits bits and the generation above them: slot 3 with
	// generation 2 gives 3 | (2 << kSlotBits).
	const PropertyId id = slot | (static_cast<PropertyId>(generation) << kSlotBits);
	if (!AllocateProperty(id, folder, name, fcc, count)) {
		// On failure the slot goes back on the stack; its generation stays advanced.
		m_FreeSlots.Add(slot);
		return 0;
	}
	return id;
}

PropertyId CGameDataBase::CreatePropertyWithFixedID(FolderId folder, const char* name, EGDB_DATATYPEFCC fcc,
                                                    int count)
{
	// Scans upward from the hint to the first slot with no property, and keeps that slot as the
	// next starting point.
	uint32_t slot = m_uFixedHint;
	while (slot < kSlotCount && m_Entries[slot].property)
		++slot;
	m_uFixedHint = slot;
	// Reaching kSlotCount means every slot from the hint up is taken.
	if (slot == kSlotCount) {
		app.BrellAssert(1, "CreatePropertyWithFixedID: out of fixed property ids, limit %d reached", kFixedSlotCount);
		return 0;
	}
	unsigned short& generation = m_Generations.first()[slot];
	generation = generation >= kMaxGeneration ? 1 : generation + 1;
	return AllocateProperty(static_cast<PropertyId>(slot | (static_cast<uint32_t>(generation) << kSlotBits)), folder,
	                        name, fcc, count);
}

PropertyId CGameDataBase::CreatePropertyWithFixedID(PropertyId id, FolderId folder, const char* name,
                                                    EGDB_DATATYPEFCC fcc, int count)
{
	// A given id must lie in the fixed range and carry a nonzero generation; an occupied slot is
	// refused by AllocateProperty.
	if (!IsFixedSlot(SlotOf(id)) || GenerationOf(id) == 0) {
		app.BrellAssert(1, "CreatePropertyWithFixedID: pid %x is not a fixed id", static_cast<unsigned>(id));
		return 0;
	}
	if (!AllocateProperty(id, folder, name, fcc, count))
		return 0;
	// Ids given from outside are the ids of a peer's properties.
	Find(id)->m_bFromPeer = true;
	return id;
}

PropertyId CGameDataBase::CreatePropertyClone(FolderId folder, const char* name, PropertyId source, STypeID* type,
                                              EControlMode)
{
	// These checks only report; a missing source is refused by Find below.
	app.BrellAssert(source == 0, "CreatePropertyClone: source_PropertyID undefined.");
	app.BrellAssert(folder == 0, "CreatePropertyClone: targetFolderID undefined.");
	app.BrellAssert(name == nullptr, "CreatePropertyClone: szName undefined.");
	CProperty* original = Find(source);
	if (!original)
		return 0;
	// type overrides the source's code; the clone always has one element.
	const EGDB_DATATYPEFCC fcc = type ? type->fcc : original->m_FCC;
	const PropertyId id = CreateProperty(folder, name, fcc, 1);
	if (!id)
		return 0;
	CProperty* clone = Find(id);
	// The bytes are copied only when both sizes agree; otherwise the clone keeps the data Alloc
	// gave it.
	if (clone->CalcTotalSize() == original->CalcTotalSize())
		memcpy(clone->m_pData, original->m_pData, clone->CalcTotalSize());
	else
		app.BrellAssert(1, "It is not possible to clone different property sizes.");
	Lock(id, nullptr, nullptr, 0);
	Unlock(id);
	return id;
}

PropertyId CGameDataBase::CreatePropertyClone(const char* folderPath, const char* name, PropertyId source,
                                              STypeID* type, EControlMode mode)
{
	// A folder path that does not resolve is created, ancestors included.
	FolderId folder = GetFolderID(folderPath);
	if (!folder)
		folder = CreateFolderBranch(folderPath);
	return CreatePropertyClone(folder, name, source, type, mode);
}

// --- Deleting properties ---

bool CGameDataBase::DeleteProperty(PropertyId id, bool fire)
{
	CProperty* property = Find(id);
	if (!property) {
		logging.Log(base::LOG_ERROR, "CGameDataBase::DeleteProperty: could not find property %x", static_cast<unsigned>(id));
		return false;
	}
	// A handler of the deletion event that deletes the same property again
	// gets no second event (which would recurse without end).
	if (fire && !property->m_bDeleting) {
		property->m_bDeleting = true;
		FireEvent(gdbEventDeleting, id, 0);
	}
	// If a handler already deleted the property, its entry is empty or holds another id, and the
	// dispose does nothing.
	DisposeProperty(id, false);
	return true;
}

// With bySlot, the slot's property is disposed whatever its generation; otherwise the id must
// match the entry's.
void CGameDataBase::DisposeProperty(PropertyId id, bool bySlot)
{
	const uint32_t slot = SlotOf(id);
	// Slot 0 and slots past the table name nothing.
	if (slot == 0 || slot >= kSlotCount)
		return;
	SEntry& entry = m_Entries[slot];
	CProperty* property = entry.property;
	if (!property || (!bySlot && entry.id != id))
		return;
	const PropertyId ownId = entry.id;

	// The id leaves its folder's list first, so walks over the folder no longer see it.
	if (CFolder* folder = GetFolder(property->m_Folder))
		RemoveOne(folder->m_Properties, ownId);

	// During closing the object is left alone; with a reference count of 0 it is kept and only
	// reported.
	if (!base::blGlobal.bClosing && property->m_pObject) {
		base::IBCom* object = property->m_pObject;
		if (object->GetRefCnt() > 0) {
			property->m_pObject = nullptr;
			object->Release();
		} else {
			logging.Log(base::LOG_WARN, "DisposeProperty: can not release object. bad object for property %08x (%s) refCount(%d)",
			            static_cast<unsigned>(ownId), property->m_Name, object->GetRefCnt());
		}
	}

	// For each peer in one of the property's lists, takes the property out of
	// the peer's opposite list (a backlink's peer holds it among its links, a
	// link's peer among its backlinks); a peer that is gone, or that lacks the
	// entry, is reported.
	using TIdList = base::TArray<PropertyId> CProperty::*;
	const auto unpair = [&](TIdList own, TIdList opposite, const char* goneFormat, const char* unpairedFormat) {
		// Iterates over a copy of the property's own list.
		const base::TArray<PropertyId> peers(property->*own);
		for (uint32_t i = 0; i < peers.GetSize(); ++i) {
			CProperty* other = Find(peers[i]);
			if (!other) {
				app.BrellAssert(1, goneFormat, static_cast<unsigned>(ownId), property->m_Name,
				                static_cast<unsigned>(peers[i]));
				continue;
			}
			base::TArray<PropertyId>& list = other->*opposite;
			const uint32_t before = list.GetSize();
			RemoveOne(list, ownId);
			app.BrellAssert(list.GetSize() == before, unpairedFormat, static_cast<unsigned>(ownId), property->m_Name,
			                static_cast<unsigned>(peers[i]));
		}
	};
	// Backlinks are undone first, then links.
	unpair(&CProperty::m_Backlinks, &CProperty::m_Links, "DisposeProperty: bad backlink from property %08x (%s) to %08x",
	       "DisposeProperty: Backlink from property %08x (%s) to not really linked Property %08x!");
	unpair(&CProperty::m_Links, &CProperty::m_Backlinks, "DisposeProperty: bad link from property %08x (%s) to %08x",
	       "DisposeProperty: Link from property %08x (%s) to Property %08x has no backlink!");

	// The entry is emptied before Release, so Find no longer returns the property.
	entry = SEntry{};
	property->Release();
	// Normal slots return to the free stack. A freed fixed slot below the hint lowers the hint so
	// the fixed-id scan finds it again: hint 40 and slot 35 give 35.
	if (!IsFixedSlot(slot))
		m_FreeSlots.Add(static_cast<PropertyId>(slot));
	else if (slot < m_uFixedHint)
		m_uFixedHint = slot;
}

void CGameDataBase::ClearFolder(FolderId folder)
{
	CFolder* target = GetFolder(folder);
	if (!target)
		return;
	// A copy is walked because each deletion changes the folder's list; ids are deleted newest
	// first.
	const base::TArray<PropertyId> ids(target->m_Properties);
	for (uint32_t i = ids.GetSize(); i-- > 0;)
		if (Find(ids[i]))  // a handler may have deleted it already
			DeleteProperty(ids[i], true);
}

void CGameDataBase::ClearFolderReversely(FolderId folder)
{
	// The folder is looked up again each round, as a deletion handler may delete or refill it.
	for (CFolder* target = GetFolder(folder); target && !target->m_Properties.Empty(); target = GetFolder(folder)) {
		const PropertyId id = target->m_Properties.back();
		// When the delete fails and the same id is still last in the same folder, it is dropped so
		// the loop moves on.
		if (!DeleteProperty(id, true) && GetFolder(folder) == target && !target->m_Properties.Empty() &&
		    target->m_Properties.back() == id)
			target->m_Properties.Delete(target->m_Properties.GetSize() - 1);  // never stall on a dead id
	}
}

// --- Folders ---

FolderId CGameDataBase::CreateFolderID()
{
	// 0 means no folder id was available.
	if (m_FreeFolders.Empty()) {
		app.BrellAssert(1, "CreateFolderID: folder stack empty");
		return 0;
	}
	const FolderId id = m_FreeFolders.back();
	m_FreeFolders.Delete(m_FreeFolders.GetSize() - 1);
	return id;
}

// The id goes back on top of the stack, so the next CreateFolder reuses it.
void CGameDataBase::ReleaseFolderID(FolderId folder) { m_FreeFolders.Add(folder); }

CFolder* CGameDataBase::GetFolder(FolderId folder)
{
	return folder > 0 && folder < kFolderCount ? m_Folders[folder] : nullptr;
}

bool CGameDataBase::FolderExists(FolderId folder) { return GetFolder(folder) != nullptr; }

// Relaxed ordering: the count is only compared and guards no other data.
uint64_t CGameDataBase::GetFolderCreations() { return g_FolderCreations.load(std::memory_order_relaxed); }

FolderId CGameDataBase::CreateFolder(FolderId parent, const char* name)
{
	const FolderId id = CreateFolderID();
	if (!id)
		return 0;
	// Every creation changes the count, which makes CachedFolderID look its path up again.
	g_FolderCreations.fetch_add(1, std::memory_order_relaxed);
	CFolder* folder = new CFolder(parent, id, name);
	// A missing parent is only logged; the folder is still made but listed under no parent.
	if (parent != 0 && !GetFolder(parent))
		logging.Log(base::LOG_ERROR, "Folder %d: parent folder %d does not exist", id, parent);
	else if (parent != 0)
		m_Folders[parent]->m_SubFolders.Add(id);
	m_Folders[id] = folder;
	++m_iFolderCount;
	return id;
}

void CGameDataBase::ClearPathCache()
{
	// An entry with id 0 counts as unused in GetFolderID.
	for (SPathCacheEntry& entry : m_PathCache)
		entry = SPathCacheEntry{};
}

// Removes only the record; the caller deals with the folder's properties and subfolders.
void CGameDataBase::RemoveFolderRecord(FolderId folder)
{
	CFolder* record = GetFolder(folder);
	if (!record)
		return;
	// Any spelling of this folder's path, or of a path through it, may be cached.
	ClearPathCache();
	// The folder is unlinked from its parent's list when the parent exists.
	if (CFolder* parent = GetFolder(record->m_Parent)) {
		base::TArray<FolderId>& siblings = parent->m_SubFolders;
		for (uint32_t i = 0; i < siblings.GetSize(); ++i)
			if (siblings[i] == folder) {
				siblings.Delete(i);
				break;
			}
	}
	// The table entry is cleared before Release, and the id returns to the free stack afterwards.
	m_Folders[folder] = nullptr;
	record->Release();
	ReleaseFolderID(folder);
	--m_iFolderCount;
}

bool CGameDataBase::DeleteFolder(FolderId folder)
{
	if (!GetFolder(folder))
		return false;
	// What the folder holds goes with it, innermost folders first and each
	// property with its deletion event, so that nothing is left naming an id
	// that the next CreateFolder hands out again.
	for (int round = 0; round < kDeleteFolderRounds; ++round) {
		base::TArray<FolderId> inner;
		// CollectSubFolders lists children before their parents, so each subfolder is cleared and
		// removed after everything below it.
		CollectSubFolders(inner, folder);
		for (uint32_t i = 0; i < inner.GetSize(); ++i) {
			ClearFolderReversely(inner[i]);
			CFolder* sub = GetFolder(inner[i]);
			// A subfolder that still has subfolders, for instance because a handler refilled it,
			// stays for the next round.
			if (sub && sub->m_SubFolders.Empty())
				RemoveFolderRecord(inner[i]);
		}
		ClearFolderReversely(folder);
		CFolder* record = GetFolder(folder);
		if (!record)
			return true;  // a handler deleted it
		// Done only when the folder holds neither subfolders nor properties.
		if (record->m_SubFolders.Empty() && record->m_Properties.Empty()) {
			RemoveFolderRecord(folder);
			return true;
		}
	}
	// Handlers keep refilling it: take the rest without events.
	logging.Log(base::LOG_WARN, "DeleteFolder: folder %d refilled while being deleted", folder);
	// Without events: the deepest folders go first and the folder itself last.
	base::TArray<FolderId> inner;
	CollectSubFolders(inner, folder);
	inner.Add(folder);
	for (uint32_t i = 0; i < inner.GetSize(); ++i) {
		while (CFolder* record = GetFolder(inner[i])) {
			if (record->m_Properties.Empty())
				break;
			DisposeProperty(record->m_Properties.back(), false);
		}
		RemoveFolderRecord(inner[i]);
	}
	return true;
}

void CGameDataBase::DisposeFolder(FolderId folder) { RemoveFolderRecord(folder); }

// Post-order: for A with subfolders B (holding C) and D, out receives C, B, D. Results are
// appended to out without clearing it.
void CGameDataBase::CollectSubFolders(base::TArray<FolderId>& out, FolderId folder)
{
	CFolder* record = GetFolder(folder);
	if (!record)
		return;
	// Iterates over a copy of the subfolder list.
	const base::TArray<FolderId> subs(record->m_SubFolders);
	for (uint32_t i = 0; i < subs.GetSize(); ++i) {
		CollectSubFolders(out, subs[i]);
		out.Add(subs[i]);
	}
}

void CGameDataBase::GetSubFoldersRecursive(base::TArray<FolderId>& out, FolderId folder) { CollectSubFolders(out, folder); }

base::TArray<FolderId>* CGameDataBase::GetSubFolders(FolderId folder)
{
	CFolder* record = GetFolder(folder);
	return record ? &record->m_SubFolders : nullptr;
}

base::TArray<PropertyId>* CGameDataBase::GetPropertyList(FolderId folder)
{
	CFolder* record = GetFolder(folder);
	return record ? &record->m_Properties : nullptr;
}

// Appends to out; ids already in it stay.
void CGameDataBase::GetPropertyListCopy(FolderId folder, base::TArray<PropertyId>& out)
{
	CFolder* record = GetFolder(folder);
	if (!record)
		return;
	out.SetCapacity(record->m_Properties.GetSize());
	for (uint32_t i = 0; i < record->m_Properties.GetSize(); ++i)
		out.Add(record->m_Properties[i]);
}

const char* CGameDataBase::GetFolderName(FolderId folder)
{
	CFolder* record = GetFolder(folder);
	return record ? record->m_Name : nullptr;
}

// Builds the path upward: a top-level World holding Units gives \World\Units. A parent missing
// from the table stops the walk, giving the path without its leading backslash.
base::CString CGameDataBase::GetFullFolderName(FolderId folder)
{
	CFolder* record = GetFolder(folder);
	if (!record)
		return base::CString("");
	base::CString name(record->m_Name);
	// At most kFolderCount steps, so a parent chain that loops still ends.
	for (int depth = 0; depth < kFolderCount; ++depth) {
		if (record->m_Parent == 0)
			return base::CString("\\") + name;
		CFolder* parent = GetFolder(record->m_Parent);
		if (!parent)
			return name;
		name = base::CString(parent->m_Name) + "\\" + name;
		record = parent;
	}
	return name;
}

FolderId CGameDataBase::GetParentFolder(FolderId folder)
{
	CFolder* record = GetFolder(folder);
	return record ? record->m_Parent : 0;
}

// Direct subfolders only, with names compared without case; 0 when none matches.
FolderId CGameDataBase::GetFolderID(FolderId parent, const char* name)
{
	CFolder* record = GetFolder(parent);
	if (!record || !name)
		return 0;
	for (uint32_t i = 0; i < record->m_SubFolders.GetSize(); ++i) {
		CFolder* sub = GetFolder(record->m_SubFolders[i]);
		if (sub && os::StrICmp(sub->m_Name, name) == 0)
			return sub->m_Id;
	}
	return 0;
}

FolderId CGameDataBase::GetFolderID(PropertyId id)
{
	CProperty* property = Find(id);
	return property ? property->m_Folder : 0;
}

// Resolves a backslash path. It first checks a small cache of recent spellings, then compares
// every folder's parent chain with the path's parts.
FolderId CGameDataBase::GetFolderID(const char* path)
{
	if (!path)
		return 0;
	app.BrellAssert(path[0] != '\\',
	                "CGameDataBase::GetFolderID\nfirst character of pFolderName has to be '\\'\nFolderName: %s", path);
	// The use counter stamps hits and insertions; the lowest stamp marks the least recently used
	// entry.
	++m_uPathUse;
	const size_t length = strlen(path);
	int replace = -1;
	for (int i = 0; i < kFolderPathCacheEntries; ++i) {
		SPathCacheEntry& entry = m_PathCache[i];
		// A cached id counts only while its folder exists; RemoveFolderRecord clears the whole
		// cache whenever a folder goes.
		if (entry.id != 0 && strcmp(entry.path, path) == 0 && GetFolder(entry.id)) {
			entry.stamp = m_uPathUse;
			return entry.id;
		}
		// The last empty entry seen becomes the place for a new result.
		if (entry.id == 0)
			replace = i;
	}
	// With no empty entry, the least recently used one is replaced.
	if (replace < 0) {
		replace = 0;
		for (int i = 1; i < kFolderPathCacheEntries; ++i)
			if (m_PathCache[i].stamp < m_PathCache[replace].stamp)
				replace = i;
	}

	int separators = 0;
	for (const char* p = path; *p; ++p)
		separators += *p == '\\';
	// n separators give n + 1 parts, so at most kFolderPathParts - 1 separators are allowed.
	if (separators >= kFolderPathParts)
		return 0;  // more components than a path may have
	base::CString copy(path);
	char* buffer = const_cast<char*>(copy.c_str());
	char* parts[kFolderPathParts];
	const int count = base::CString::Parse(buffer, parts, kFolderPathParts, '\\');
	if (count < 1)
		return 0;

	for (FolderId candidate = 1; candidate < kFolderCount; ++candidate) {
		CFolder* record = m_Folders[candidate];
		if (!record)
			continue;
		// Matching runs from the last part and from the candidate upward through its parents.
		// \World\Units gives the parts "", World and Units: Units matches part 2 and its parent
		// World matches part 1. World has no parent, which leaves part 0, the empty part, so the
		// path matches. World\Units without the backslash ends at part -1 and matches too.
		int part = count - 1;
		bool match = true;
		for (CFolder* walk = record; walk; --part) {
			if (part < 0 || os::StrICmp(walk->m_Name, parts[part]) != 0) {
				match = false;
				break;
			}
			if (walk->m_Parent == 0) {
				walk = nullptr;
			} else {
				walk = GetFolder(walk->m_Parent);
				if (!walk) {
					match = false;
					break;
				}
			}
		}
		// The chain reached the top exactly where the parts run out (the
		// empty part before a leading backslash counts as the top).
		if (!match || !(part < 0 || (part == 0 && parts[0][0] == 0)))
			continue;
		// Paths longer than a cache entry are resolved but not cached.
		if (length <= static_cast<size_t>(kFolderPathChars)) {
			SPathCacheEntry& entry = m_PathCache[replace];
			memcpy(entry.path, path, length + 1);
			entry.id = candidate;
			entry.stamp = m_uPathUse;
		}
		return candidate;
	}
	return 0;
}

// Creates every missing folder along the path. For \A\B, \A is looked up or created under the top
// at the second backslash, and B is created under it at the end.
FolderId CGameDataBase::CreateFolderBranch(const char* path)
{
	if (!path || strlen(path) > static_cast<size_t>(kFolderBranchChars))
		return 0;
	if (FolderId existing = GetFolderID(path))
		return existing;
	base::CString prefix;
	base::CString component;
	FolderId parent = 0;
	for (size_t i = 0; path[i]; ++i) {
		const char c = path[i];
		// A leading backslash only goes into prefix; each later one closes the component before
		// it.
		if (c == '\\' && i > 0) {
			// prefix is the path so far, so ancestors that already exist are reused.
			FolderId folder = GetFolderID(prefix.c_str());
			if (!folder)
				folder = CreateFolder(parent, component.c_str());
			if (!folder)
				return 0;
			parent = folder;
			component = "";
		} else if (c != '\\') {
			component += c;
		}
		prefix += c;
	}
	FolderId folder = GetFolderID(path);
	if (!folder && parent != 0)
		folder = CreateFolder(parent, component.c_str());
	return folder;
}

// A cursor walk: pass 0, then each returned value, until -1 comes back. With a folder, index is a
// position in its subfolder list; with folder 0 it is the folder id where the scan for top-level
// folders starts.
int CGameDataBase::FindNextSubfolder(FolderId folder, int index, base::CString& name, int& id)
{
	if (folder != 0) {
		CFolder* record = GetFolder(folder);
		if (!record || index < 0 || static_cast<uint32_t>(index) >= record->m_SubFolders.GetSize())
			return -1;
		id = record->m_SubFolders[index];
		CFolder* sub = GetFolder(id);
		name = sub ? sub->m_Name : "";
		return index + 1;
	}
	if (index < 0)
		return -1;
	for (FolderId candidate = index; candidate < kFolderCount; ++candidate) {
		CFolder* record = GetFolder(candidate);
		if (record && record->m_Parent == 0) {
			name = record->m_Name;
			id = candidate;
			return candidate + 1;
		}
	}
	return -1;
}

// \A\B\name gives name; a path without a backslash gives an empty text.
base::CString CGameDataBase::GetLastComponent(const char* path)
{
	const char* last = path ? strrchr(path, '\\') : nullptr;
	return base::CString(last ? last + 1 : "");
}

base::CString CGameDataBase::GetParentComponent(const char* path)
{
	const char* last = path ? strrchr(path, '\\') : nullptr;
	if (!last)
		return base::CString("");
	// Everything before the last backslash: \A\B\name gives \A\B.
	return base::CString(path, 0, static_cast<int>(last - path));
}

// --- Names, ids and lookups ---

PropertyId CGameDataBase::GetPropertyIDIfExists(FolderId folder, const char* name, bool caseSensitive)
{
	CFolder* record = GetFolder(folder);
	if (!record || !name)
		return 0;
	for (uint32_t i = 0; i < record->m_Properties.GetSize(); ++i) {
		CProperty* property = Find(record->m_Properties[i]);
		// Linear search of the folder's list; ids whose property is gone are passed over.
		if (property && (caseSensitive ? strcmp(property->m_Name, name) : os::StrICmp(property->m_Name, name)) == 0)
			return property->m_Id;
	}
	return 0;
}

// An unknown folder gives 0 silently, while a name that is not found is reported.
PropertyId CGameDataBase::GetPropertyID(FolderId folder, const char* name)
{
	if (!GetFolder(folder))
		return 0;
	const PropertyId id = GetPropertyIDIfExists(folder, name, false);
	app.BrellAssert(id == 0, "Property %s not found", name ? name : "");
	return id;
}

namespace {

// A property path's folder path and name, the name cut at its first dot;
// false, reported, for a path without a backslash.
bool SplitPropertyPath(const char* path, base::CString& folderPath, base::CString& name)
{
	if (!path || !strchr(path, '\\')) {
		app.BrellAssert(1, "Error");
		return false;
	}
	name = CGameDataBase::GetLastComponent(path);
	// The name ends at its first dot, so \World\Pos.y looks up Pos in \World.
	const int dot = name.find('.');
	if (dot >= 0)
		name = base::CString(name.c_str(), 0, dot);
	folderPath = CGameDataBase::GetParentComponent(path);
	return true;
}

}  // namespace

PropertyId CGameDataBase::GetPropertyIDIfExists(const char* path)
{
	base::CString folderPath, name;
	if (!SplitPropertyPath(path, folderPath, name))
		return 0;
	// An unresolved folder path gives folder 0, which GetFolder rejects, so the result is 0.
	return GetPropertyIDIfExists(GetFolderID(folderPath.c_str()), name.c_str(), false);
}

PropertyId CGameDataBase::GetPropertyID(const char* path)
{
	base::CString folderPath, name;
	if (!SplitPropertyPath(path, folderPath, name))
		return 0;
	return GetPropertyID(GetFolderID(folderPath.c_str()), name.c_str());
}

uint32_t CGameDataBase::GetPropertyFCC(PropertyId id)
{
	CProperty* property = Find(id);
	return property ? static_cast<uint32_t>(property->m_FCC) : 0u;
}

int CGameDataBase::GetDataTypeSize(EGDB_DATATYPEFCC fcc)
{
	const CDataType* type = m_DataTypes.GetDataType(fcc);
	return type ? type->GetSize() : 0;
}

CDataType* CGameDataBase::GetDataType(PropertyId id)
{
	CProperty* property = Find(id);
	return property ? const_cast<CDataType*>(property->m_pType) : nullptr;
}

int CGameDataBase::GetPropertySize(PropertyId id)
{
	CProperty* property = Find(id);
	return property ? property->CalcTotalSize() : 0;
}

const char* CGameDataBase::GetPropertyName(PropertyId id)
{
	CProperty* property = Find(id);
	return property ? property->m_Name : nullptr;
}

base::IBCom* CGameDataBase::GetObject(PropertyId id)
{
	CProperty* property = Find(id);
	return property ? property->m_pObject : nullptr;
}

void CGameDataBase::SetObject(PropertyId id, base::IBCom* object)
{
	CProperty* property = Find(id);
	if (!property) {
		app.BrellAssert(1, "SetObject: property %x does not exist", static_cast<unsigned>(id));
		return;
	}
	// AddRef comes before the old object's Release, so setting the object a property already holds
	// never drops its count to zero on the way.
	if (object)
		object->AddRef();
	base::IBCom* previous = property->m_pObject;
	property->m_pObject = object;
	if (previous)
		previous->Release();
}

void CGameDataBase::SetPropertyFromPeer(PropertyId id)
{
	if (CProperty* property = Find(id))
		property->m_bFromPeer = true;
}

bool CGameDataBase::IsPropertyFromPeer(PropertyId id)
{
	CProperty* property = Find(id);
	return property && property->m_bFromPeer;
}

const void* CGameDataBase::GetPropertyData(PropertyId id, int* size)
{
	CProperty* property = Find(id);
	// Size 0 for a missing property or for one without data.
	if (size)
		*size = property && property->m_pData ? property->CalcTotalSize() : 0;
	return property ? property->m_pData : nullptr;
}

FolderId CachedFolderID(IGameDataBase* db, SCachedFolder& cached, const char* path)
{
	if (!db)
		return 0;
	const uint64_t creations = db->GetFolderCreations();
	// The id is looked up again for another database or after any folder creation. Freed folder
	// ids are handed out again first, so an id kept past a creation could name a newer folder.
	if (cached.db != db || cached.creations != creations) {
		cached.id = db->GetFolderID(path);
		cached.db = db;
		cached.creations = creations;
	} else if (cached.id && !db->FolderExists(cached.id)) {
		cached.id = 0;  // deleted; only a new folder can take the path again
	}
	return cached.id;
}

}  // namespace gdb
