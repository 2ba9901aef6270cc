/*
 * Keeps collision contacts in three parallel arrays of equal capacity: the contacts, their
 * triangle infos and the records, each record pointing at the contact and info of its own index.
 * The first m_Count entries are live and m_Count never exceeds m_Capacity. Prepare empties the
 * cache for a fresh pass of n contacts, Grow makes room for more while keeping the live entries,
 * and SetCount publishes how many the collider wrote. Every reallocation goes through Reserve,
 * which re-points each record at the new arrays. The pair holds two caches whose previous and
 * current roles Swap exchanges.
 */
#include "OdeExtension/MCContactCache.h"

#include "OdeExtension/MCAlloc.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/trimesh/MCContactMerge.h"

#include <climits>
#include <cstring>

namespace {

// Multiplies in size_t, so a count times an element size is not computed in int.
size_t Bytes(int count, size_t each)
{
	return static_cast<size_t>(count) * each;
}

}  // namespace

CMCContactCache::~CMCContactCache()
{
	MCFree(m_pContacts, Bytes(m_Capacity, sizeof(dContact)));
	MCFree(m_pInfos, Bytes(m_Capacity, sizeof(_STriangleInfo)));
	MCFree(m_pRecords, Bytes(m_Capacity, sizeof(SMCContactRecord)));
}

// Returns the smallest power of two not below n, and stops doubling above INT_MAX / 2; for example
// 100 gives 128, and any n of 1 or less gives 1.
int CMCContactCache::CapacityFor(int n)
{
	int capacity = 1;
	while (capacity < n && capacity <= INT_MAX / 2)
		capacity *= 2;
	return capacity;
}

// Builds new arrays of the given capacity and carries over the first keep entries. On failure it
// frees only what it just allocated, reports, returns false and leaves the old arrays, capacity
// and count as they were.
bool CMCContactCache::Reserve(int capacity, int keep)
{
	// The contacts, the largest array, grow in place where the allocator can
	// (a large block is remapped, not copied) when entries are kept; they are
	// grown last, so that a failure has only the two fresh arrays to free.
	const bool inPlace = keep > 0 && m_pContacts;
	dContact* contacts = nullptr;
	if (!inPlace)
		contacts = static_cast<dContact*>(MCAlloc(Bytes(capacity, sizeof(dContact))));
	auto* infos = static_cast<_STriangleInfo*>(MCAlloc(Bytes(capacity, sizeof(_STriangleInfo))));
	auto* records = static_cast<SMCContactRecord*>(MCAlloc(Bytes(capacity, sizeof(SMCContactRecord))));
	if (inPlace && infos && records)
		contacts = static_cast<dContact*>(
		    MCRealloc(m_pContacts, Bytes(m_Capacity, sizeof(dContact)), Bytes(capacity, sizeof(dContact))));
	if (!contacts || !infos || !records) {
		if (!inPlace)
			MCFree(contacts, Bytes(capacity, sizeof(dContact)));
		MCFree(infos, Bytes(capacity, sizeof(_STriangleInfo)));
		MCFree(records, Bytes(capacity, sizeof(SMCContactRecord)));
		MC_REPORT("CMCContactCache::Reserve(...) no more memory available for %d contacts", capacity);
		return false;
	}
	// Past keep the attribute blocks start zeroed (a pass does not write
	// them); grown contacts are not: the collider writes each one before it
	// counts, so that fresh pages are touched only as contacts fill them.
	const int kept = keep > 0 ? keep : 0;
	// A negative keep counts as 0. Fresh contacts are zeroed only when the whole contact block is
	// new.
	if (!inPlace)
		memset(contacts, 0, Bytes(capacity, sizeof(dContact)));
	memset(infos + kept, 0, Bytes(capacity - kept, sizeof(_STriangleInfo)));
	if (kept > 0) {
		if (!inPlace)
			memcpy(contacts, m_pContacts, Bytes(kept, sizeof(dContact)));
		memcpy(infos, m_pInfos, Bytes(kept, sizeof(_STriangleInfo)));
		memcpy(records, m_pRecords, Bytes(kept, sizeof(SMCContactRecord)));
	}
	// Every record points into the new arrays; those past keep start empty.
	for (int i = 0; i < capacity; ++i) {
		SMCContactRecord& r = records[i];
		if (i >= kept)
			r = {};
		r.contact = &contacts[i];
		r.info = &infos[i];
	}
	// The old blocks are freed only after their entries were copied; in place, the realloc has
	// already taken over the old contact block.
	if (!inPlace)
		MCFree(m_pContacts, Bytes(m_Capacity, sizeof(dContact)));
	MCFree(m_pInfos, Bytes(m_Capacity, sizeof(_STriangleInfo)));
	MCFree(m_pRecords, Bytes(m_Capacity, sizeof(SMCContactRecord)));
	m_pContacts = contacts;
	m_pInfos = infos;
	m_pRecords = records;
	m_Capacity = capacity;
	return true;
}

void CMCContactCache::CopyFrom(IMCContactCache* other)
{
	// A null or empty source just empties this cache.
	const int n = other ? other->GetCount() : 0;
	if (n <= 0) {
		Clear();
		return;
	}
	// Prepare discards this cache's contents; if it cannot allocate, nothing is copied.
	if (!Prepare(n))
		return;
	dContact* contacts = nullptr;
	_STriangleInfo* infos = nullptr;
	SMCContactRecord* records = nullptr;
	other->GetContacts(&contacts);
	other->GetInfos(&infos);
	other->GetRecords(&records);
	// The getters leave their argument untouched when the source has no capacity, which is why
	// each pointer starts at null.
	if (!contacts || !infos || !records)
		return;
	memcpy(m_pContacts, contacts, Bytes(n, sizeof(dContact)));
	memcpy(m_pInfos, infos, Bytes(n, sizeof(_STriangleInfo)));
	for (int i = 0; i < n; ++i) {
		// The records keep pointing at this cache's own entries.
		m_pRecords[i] = records[i];
		m_pRecords[i].contact = &m_pContacts[i];
		m_pRecords[i].info = &m_pInfos[i];
	}
	m_Count = n;
}

void CMCContactCache::Clear()
{
	// Records are not zeroed, so they keep pointing into their own arrays.
	if (m_Capacity > 0) {
		memset(m_pContacts, 0, Bytes(m_Capacity, sizeof(dContact)));
		memset(m_pInfos, 0, Bytes(m_Capacity, sizeof(_STriangleInfo)));
	}
	m_Count = 0;
}

bool CMCContactCache::Prepare(int n)
{
	// Too small: all contents are dropped (keep 0), for example n = 70 on 64 reserves 128.
	// Otherwise the existing arrays are zeroed and reused.
	if (m_Capacity < n) {
		if (!Reserve(CapacityFor(n), 0))
			return false;
		m_Count = 0;
		return true;
	}
	Clear();
	return true;
}

bool CMCContactCache::Grow(int extra)
{
	// In 64 bits, so m_Count + extra cannot overflow int.
	const int64_t needed = static_cast<int64_t>(m_Count) + extra;
	if (needed <= m_Capacity)
		return true;
	// Past INT_MAX / 2, CapacityFor could not double far enough to cover the need.
	if (needed > INT_MAX / 2) {
		MC_REPORT("CMCContactCache::Grow(%d) beyond any capacity", extra);
		return false;
	}
	// Keeps the m_Count live entries; for example 120 live plus 20 extra on 128 reserves 256 and
	// keeps 120.
	return Reserve(CapacityFor(static_cast<int>(needed)), m_Count);
}

SMCGeometryContact* CMCContactCache::GetEntry(int i)
{
	if (i < 0 || i >= m_Count)
		return nullptr;
	// Fills one scratch member shared by every call, so the returned pointer's contents change
	// with the next GetEntry.
	m_EntryScratch.info = m_pInfos[i];
	m_EntryScratch.contact = m_pContacts[i].geom;
	return &m_EntryScratch;
}

SMCContactView* CMCContactCache::GetRecord(int i)
{
	if (i < 0 || i >= m_Count)
		return nullptr;
	// Same shared scratch as GetEntry, here holding pointers to the live entry of index i.
	m_RecordScratch = {&m_pRecords[i], &m_pContacts[i], &m_pInfos[i]};
	return &m_RecordScratch;
}

void CMCContactCache::GetContacts(dContact** out)
{
	// With no capacity, *out is left as the caller set it.
	if (out && m_Capacity)
		*out = m_pContacts;
}

void CMCContactCache::GetInfos(_STriangleInfo** out)
{
	if (out && m_Capacity)
		*out = m_pInfos;
}

void CMCContactCache::GetRecords(SMCContactRecord** out)
{
	if (out && m_Capacity)
		*out = m_pRecords;
}

void CMCContactCache::SetCount(int n)
{
	// A count that is negative or above the capacity is ignored, and the old count stays.
	if (n >= 0 && n <= m_Capacity)
		m_Count = n;
}

void CMCContactCache::MergeContacts(dContactGeom* contacts, int n)
{
	// Passes the element size as the stride over the plain contact geometries.
	MCMergeContactGeoms(contacts, sizeof(dContactGeom), n);
}

CMCContactCachePair::CMCContactCachePair()
{
	// Both caches start with kInitialCapacity entries, so early passes need no growth.
	m_Caches[0].Prepare(kInitialCapacity);
	m_Caches[1].Prepare(kInitialCapacity);
}

void CMCContactCachePair::Swap()
{
	// Only the roles are exchanged; no contact data moves.
	CMCContactCache* previous = m_pPrevious;
	m_pPrevious = m_pCurrent;
	m_pCurrent = previous;
}
