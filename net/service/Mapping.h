// CMapping: the id translation of one connection. Property and folder ids are
// local to a process; the peer's ids ("out" ids, as the peer sends them) map
// to the local ("own") ids and back, and the ids inside property data are
// rewritten in both directions.
//
// Four tables: own properties by the slot of the peer's id, out properties by
// the slot of the local id, own and out folders by folder id (below
// gdb::kFolderCount). Fixed ids are never stored and look up as 0; 0 means no
// mapping; kRefusedMark in the own table marks a peer property whose creation
// was refused. The tables are paged: pages of kMappingPageEntries entries are
// made on their first write, unwritten pages read from one shared page of
// zeros, so a lookup is two array reads and a connection that maps little
// stays small. Game thread only.
#pragma once

#include "engine/gdb/GdbTypes.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kMappingPageEntries = 1024;
constexpr uint32_t kRefusedMark = 0x100000;  // the own entry of a refused peer property

class CMapping
{
public:
	CMapping();
	~CMapping();
	CMapping(const CMapping&) = delete;
	CMapping& operator=(const CMapping&) = delete;

	gdb::PropertyId GetOwnProperty(gdb::PropertyId peer) const;
	gdb::PropertyId GetOutProperty(gdb::PropertyId local) const;
	// own[peer] = local and out[local] = peer; a fixed id on either side is
	// not stored. A local id of kRefusedMark marks the peer id as refused.
	void MapProperty(gdb::PropertyId local, gdb::PropertyId peer);
	// Clears out[local]; the own entry of the peer id stays.
	void UnmapProperty(gdb::PropertyId local);

	// Folder ids from gdb::kFolderCount on are reported and neither stored
	// nor looked up (a lookup gives 0).
	gdb::FolderId GetOwnFolder(gdb::FolderId peer) const;
	gdb::FolderId GetOutFolder(gdb::FolderId local) const;
	void MapFolder(gdb::FolderId local, gdb::FolderId peer);

	// Rewrite the PROPERTYID and FOLDERID members inside a delta of the
	// local property's data type, in place. Incoming: mapped ids become local
	// ones; on the server an id that is neither mapped nor fixed becomes 0.
	// Outgoing: local ids that the peer knows under another id become the
	// peer's. False, nothing rewritten, for a delta that is not well formed
	// or a property that does not exist.
	bool MapIncomingProperties(gdb::PropertyId local, uint8_t* delta, int size) const;
	bool MapOutgoingProperties(gdb::PropertyId local, uint8_t* delta, int size) const;

	// The client whose data the rejection lines name.
	void SetClient(int32_t client) { m_iClient = client; }

	// Bytes held by the tables and their pages.
	size_t GetAllocatedBytes() const;

private:
	static constexpr uint32_t kPropertyPages = gdb::kSlotCount / kMappingPageEntries;
	static constexpr uint32_t kFolderPages = gdb::kFolderCount / kMappingPageEntries;

	// One paged table of 32-bit entries.
	template <uint32_t Pages>
	struct STable
	{
		uint32_t* pages[Pages];
		uint32_t Get(uint32_t index) const { return pages[index / kMappingPageEntries][index % kMappingPageEntries]; }
		// False when the page cannot be made (reported).
		bool Set(uint32_t index, uint32_t value);
		void Init();
		void Free();
		size_t PageBytes() const;  // of the pages made
	};

	bool Rewrite(gdb::PropertyId local, uint8_t* delta, int size, bool incoming) const;
	gdb::PropertyId MapIncomingId(gdb::PropertyId id) const;

	STable<kPropertyPages> m_OwnProperties;
	STable<kPropertyPages> m_OutProperties;
	STable<kFolderPages> m_OwnFolders;
	STable<kFolderPages> m_OutFolders;
	int32_t m_iClient = -1;
};
