/*
 * Implements the connection's id tables and the in-place rewrite of ids inside property deltas.
 * STable backs every table: each page points at the shared zero page until the first non-zero
 * write allocates it, and Free returns every page to that state. Property entries are indexed by
 * the slot of an id, while folder entries are indexed by folder id and checked against
 * gdb::kFolderCount. Rewrite walks a delta with CDeltaReader and touches only PROPERTYID and
 * FOLDERID members; for incoming data, MapIncomingId applies the server's rules to each peer id.
 */
#include "net/service/Mapping.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "net/service/NetPropertyDelta.h"
#include "net/service/Players.h"
#include "net/transport/RejectLog.h"

#include <cstring>
#include <new>

namespace {

// What every page reads before its first write; never written.
uint32_t g_ZeroPage[kMappingPageEntries] = {};

// Only the slot decides; callers use this to keep fixed ids out of the tables, so those ids cross
// unchanged.
bool IsFixed(gdb::PropertyId id) { return gdb::IsFixedSlot(gdb::SlotOf(id)); }

bool IsPlayerRecord(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// True only for a non-zero id of an existing property whose FCC is fccT_PLAYER; false without
	// a database.
	return id && db && db->PropertyExists(id) && db->GetPropertyFCC(id) == fccT_PLAYER;
}

bool IsFolderInRange(gdb::FolderId id) { return id >= 0 && id < gdb::kFolderCount; }

// memcpy reads ids from delta bytes that need not be 4-byte aligned; WriteId does the same for
// writes.
int32_t ReadId(const uint8_t* at)
{
	int32_t id;
	memcpy(&id, at, sizeof id);
	return id;
}

void WriteId(uint8_t* at, int32_t id) { memcpy(at, &id, sizeof id); }

// Ids inside data that name a key of the object database must name a root
// key: a peer's data may not point at the keys below one.
void CheckRootKey(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	// Only existing properties in the object database's objects folder are checked; the check only
	// reports, and the caller still keeps the id.
	if (!db || !odb || !db->PropertyExists(id) || db->GetFolderID(id) != odb->GetObjectsFolderID())
		return;
	const char* name = db->GetPropertyName(id);
	if (!odb->IsRootKey(name))
		base::BrellAssert(1, "CMapping::MapIncomingProperties(): mapping non-rootkey '%s' is not allowed",
		                  name ? name : "");
}

}  // namespace

// --- Paged tables ---

template <uint32_t Pages>
void CMapping::STable<Pages>::Init()
{
	// The page pointer arrays are not initialised by the struct, so Init must run before any Get;
	// afterwards every read gives 0 without allocating.
	for (uint32_t*& page : pages)
		page = g_ZeroPage;
}

template <uint32_t Pages>
void CMapping::STable<Pages>::Free()
{
	for (uint32_t*& page : pages) {
		// The shared zero page is static storage and is never deleted; each pointer is reset to
		// it, so a freed table reads as empty.
		if (page != g_ZeroPage)
			delete[] page;
		page = g_ZeroPage;
	}
}

template <uint32_t Pages>
bool CMapping::STable<Pages>::Set(uint32_t index, uint32_t value)
{
	uint32_t*& page = pages[index / kMappingPageEntries];
	if (page == g_ZeroPage) {
		// Writing 0 into an unmade page changes nothing it would read, so clearing an entry, as
		// UnmapProperty does, never allocates.
		if (value == 0)
			return true;
		// The () value-initialises the new page, so its other entries read 0 as before; nothrow
		// turns a failed allocation into a logged false.
		uint32_t* fresh = new (std::nothrow) uint32_t[kMappingPageEntries]();
		if (!fresh) {
			logging.Log(base::LOG_NET | base::LOG_ERROR, "CMapping: cannot allocate a page of %u entries",
			            kMappingPageEntries);
			return false;
		}
		page = fresh;
	}
	// E.g. index 2050 lands on page 2050 / 1024 = 2, entry 2050 % 1024 = 2.
	page[index % kMappingPageEntries] = value;
	return true;
}

template <uint32_t Pages>
size_t CMapping::STable<Pages>::PageBytes() const
{
	// Only allocated pages count; e.g. two made pages give 2 * 1024 * 4 = 8192 bytes.
	size_t bytes = 0;
	for (const uint32_t* page : pages)
		if (page != g_ZeroPage)
			bytes += kMappingPageEntries * sizeof(uint32_t);
	return bytes;
}

CMapping::CMapping()
{
	m_OwnProperties.Init();
	m_OutProperties.Init();
	m_OwnFolders.Init();
	m_OutFolders.Init();
}

CMapping::~CMapping()
{
	m_OwnProperties.Free();
	m_OutProperties.Free();
	m_OwnFolders.Free();
	m_OutFolders.Free();
}

size_t CMapping::GetAllocatedBytes() const
{
	// sizeof *this already covers the four arrays of page pointers; the made pages add to it.
	return sizeof *this + m_OwnProperties.PageBytes() + m_OutProperties.PageBytes() + m_OwnFolders.PageBytes() +
	       m_OutFolders.PageBytes();
}

// --- Properties ---

gdb::PropertyId CMapping::GetOwnProperty(gdb::PropertyId peer) const
{
	// 0 and fixed ids are never stored, so they look up as 0 without touching the table.
	if (peer == 0 || IsFixed(peer))
		return 0;
	return static_cast<gdb::PropertyId>(m_OwnProperties.Get(gdb::SlotOf(peer)));
}

gdb::PropertyId CMapping::GetOutProperty(gdb::PropertyId local) const
{
	if (local == 0 || IsFixed(local))
		return 0;
	return static_cast<gdb::PropertyId>(m_OutProperties.Get(gdb::SlotOf(local)));
}

void CMapping::MapProperty(gdb::PropertyId local, gdb::PropertyId peer)
{
	// Each direction is stored on its own: a fixed peer id skips only the own entry, and a fixed
	// local id skips only the out entry.
	if (peer != 0 && !IsFixed(peer))
		m_OwnProperties.Set(gdb::SlotOf(peer), static_cast<uint32_t>(local));
	// A local of kRefusedMark is written into own[peer] as the refusal mark but never used as a
	// slot of the out table.
	if (local != 0 && static_cast<uint32_t>(local) != kRefusedMark && !IsFixed(local))
		m_OutProperties.Set(gdb::SlotOf(local), static_cast<uint32_t>(peer));
}

void CMapping::UnmapProperty(gdb::PropertyId local)
{
	// Only the out entry is cleared; own[peer] still names the local id afterwards.
	if (local != 0 && !IsFixed(local))
		m_OutProperties.Set(gdb::SlotOf(local), 0);
}

// --- Folders ---

gdb::FolderId CMapping::GetOwnFolder(gdb::FolderId peer) const
{
	// Out-of-range ids, negative ones included, are reported and read as 0 instead of indexing
	// past the table.
	if (!IsFolderInRange(peer)) {
		base::BrellAssert(1, "GetOwnFolder: illegal fid %x", static_cast<unsigned>(peer));
		return 0;
	}
	return static_cast<gdb::FolderId>(m_OwnFolders.Get(static_cast<uint32_t>(peer)));
}

gdb::FolderId CMapping::GetOutFolder(gdb::FolderId local) const
{
	if (!IsFolderInRange(local)) {
		base::BrellAssert(1, "GetOutFolder: illegal fid %x", static_cast<unsigned>(local));
		return 0;
	}
	return static_cast<gdb::FolderId>(m_OutFolders.Get(static_cast<uint32_t>(local)));
}

void CMapping::MapFolder(gdb::FolderId local, gdb::FolderId peer)
{
	if (!IsFolderInRange(local)) {
		base::BrellAssert(1, "MapFolder: illegal own fid %x", static_cast<unsigned>(local));
		return;
	}
	if (!IsFolderInRange(peer)) {
		base::BrellAssert(1, "MapFolder: illegal out fid %x", static_cast<unsigned>(peer));
		return;
	}
	// Both directions are written, own[peer] first; a range failure on either side stores neither.
	m_OwnFolders.Set(static_cast<uint32_t>(peer), static_cast<uint32_t>(local));
	m_OutFolders.Set(static_cast<uint32_t>(local), static_cast<uint32_t>(peer));
}

// --- Ids inside data ---

gdb::PropertyId CMapping::MapIncomingId(gdb::PropertyId id) const
{
	const gdb::PropertyId own = GetOwnProperty(id);
	// A refused peer id becomes 0, so the data no longer names anything.
	if (static_cast<uint32_t>(own) == kRefusedMark)
		return 0;
	if (own != 0)
		return own;
	// Not mapped: the server takes from its clients only ids that it gave
	// them: fixed ones, and the player records every client holds (a
	// private chat message names its recipient so); anything else could
	// name any local property.
	if (base::blGlobal.bIsServer && !IsFixed(id) && !IsPlayerRecord(id)) {
		// On the client every unmapped id is kept as it came; on the server, e.g. an unmapped
		// ordinary id is logged against m_iClient and cleared to 0.
		net::RejectLog().Log(net::CommandSource(m_iClient), base::LOG_NET | base::LOG_WARN,
		                     "client %ld: unmapped property id %x in client data cleared", static_cast<long>(m_iClient),
		                     static_cast<unsigned>(id));
		return 0;
	}
	// Ids that survive are checked against the object database's root keys before being kept.
	CheckRootKey(id);
	return id;
}

bool CMapping::Rewrite(gdb::PropertyId local, uint8_t* delta, int size, bool incoming) const
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// Without a database or a data type for the local property nothing can be parsed, so the
	// result is false and the delta is untouched.
	const gdb::CDataType* type = db ? db->GetDataType(local) : nullptr;
	if (!type)
		return false;
	CDeltaReader reader(*type, delta, size);
	// A malformed delta is refused before any byte is written, so a false result leaves it as it
	// was.
	if (!reader.IsWellFormed()) {
		net::RejectLog().Log(net::CommandSource(m_iClient), base::LOG_NET | base::LOG_WARN,
		                     "ApplyDelta: prop %x malformed delta", static_cast<unsigned>(local));
		return false;
	}
	SDeltaMember member;
	SDeltaPiece piece;
	while (reader.NextMember(member)) {
		const gdb::EGDB_DATATYPEFCC fcc = member.type->GetFCC();
		const bool property = fcc == gdb::fccPROPERTYID;
		if (!property && fcc != gdb::fccFOLDERID)
			continue;
		while (reader.NextPiece(piece)) {
			// Each piece is read as consecutive 4-byte ids; a shorter tail is skipped, e.g. a
			// length of 10 reads offsets 0 and 4 and leaves the last 2 bytes.
			for (int k = 0; k + 4 <= piece.length; k += 4) {
				uint8_t* at = delta + piece.position + k;
				const int32_t id = ReadId(at);
				// 0 names nothing and is never translated.
				if (id == 0)
					continue;
				int32_t mapped = id;
				// Outgoing property ids change only when the peer knows them under another id.
				// Folder ids that are out of range or have no mapping keep their value in both
				// directions.
				if (property && incoming)
					mapped = MapIncomingId(id);
				else if (property && !IsFixed(id) && GetOutProperty(id) != 0)
					mapped = GetOutProperty(id);
				else if (!property && IsFolderInRange(id)) {
					const gdb::FolderId folder = incoming ? GetOwnFolder(id) : GetOutFolder(id);
					if (folder != 0)
						mapped = folder;
				}
				// Only changed ids are written back, so a delta that needs no translation keeps
				// every byte.
				if (mapped != id)
					WriteId(at, mapped);
			}
		}
	}
	return true;
}

bool CMapping::MapIncomingProperties(gdb::PropertyId local, uint8_t* delta, int size) const
{
	return Rewrite(local, delta, size, true);
}

bool CMapping::MapOutgoingProperties(gdb::PropertyId local, uint8_t* delta, int size) const
{
	return Rewrite(local, delta, size, false);
}
