// The contact cache: the storage a world's collision pass writes the contacts
// of one step into instead of allocating per pair. Three parallel arrays
// (ODE contacts, one triangle-attribute block and one record per contact)
// that only grow, in powers of two (counted allocation). Each world holds two
// and swaps them every pass, so that the previous pass's contacts stay
// readable.
//
// - Every record points at its own contact and attribute block in the
//   current arrays, also after they grew.
// - When the arrays cannot grow, the old ones stay (reported) and the caller
//   is told; the pass then skips the pair.
#pragma once

#include "OdeExtension/MCGeometry.h"

#include <ode/contact.h>
#include <ode/objects.h>

#include <cstdint>

// What the collision pass marks on a contact.
enum EMCContactFlag : uint32_t
{
	MCCONTACT_JOINT = 1,          // make a contact joint
	MCCONTACT_BACKFACE = 2,       // a terrain contact whose normal points away from the object
	MCCONTACT_MASKED = 4,         // on a masked face, or a dropped back-face contact
};

struct SMCContactRecord
{
	uint32_t flags;
	uint32_t cleared;  // cleared with the flags
	dContact* contact;
	_STriangleInfo* info;
	dBodyID body1;
	dBodyID body2;
	IMCGeometry* geometry1;
	IMCGeometry* geometry2;
};

// Record i with its contact and attribute block.
struct SMCContactView
{
	SMCContactRecord* record;
	dContact* contact;
	_STriangleInfo* info;
};

class IMCContactCache
{
public:
	virtual void CopyFrom(IMCContactCache* other) = 0;
	// Zeroes every contact and attribute block; count 0.
	virtual void Clear() = 0;
	// Room for at least n contacts (their old contents are not kept); false
	// when the arrays could not grow.
	virtual bool Prepare(int n) = 0;
	// Room for extra more behind the count, keeping the contacts.
	virtual bool Grow(int extra) = 0;
	// Null at or past the count; valid until the next call.
	virtual SMCGeometryContact* GetEntry(int i) = 0;
	virtual SMCContactView* GetRecord(int i) = 0;
	// Nothing while the capacity is 0.
	virtual void GetContacts(dContact** out) = 0;
	virtual void GetInfos(_STriangleInfo** out) = 0;
	virtual void GetRecords(SMCContactRecord** out) = 0;
	// Nothing for n past the capacity.
	virtual void SetCount(int n) = 0;
	virtual int GetCount() = 0;
	virtual int GetCapacity() = 0;
	// Merges n contact geometries (not the cache's own) into the first.
	virtual void MergeContacts(dContactGeom* contacts, int n) = 0;
	virtual ~IMCContactCache() = default;
};

class CMCContactCache : public IMCContactCache
{
public:
	CMCContactCache() = default;
	~CMCContactCache() override;
	CMCContactCache(const CMCContactCache&) = delete;
	CMCContactCache& operator=(const CMCContactCache&) = delete;

	void CopyFrom(IMCContactCache* other) override;
	void Clear() override;
	bool Prepare(int n) override;
	bool Grow(int extra) override;
	SMCGeometryContact* GetEntry(int i) override;
	SMCContactView* GetRecord(int i) override;
	void GetContacts(dContact** out) override;
	void GetInfos(_STriangleInfo** out) override;
	void GetRecords(SMCContactRecord** out) override;
	void SetCount(int n) override;
	int GetCount() override { return m_Count; }
	int GetCapacity() override { return m_Capacity; }
	void MergeContacts(dContactGeom* contacts, int n) override;

	// The smallest power of two that is at least n (1 for n <= 1).
	static int CapacityFor(int n);

private:
	// New arrays of capacity, holding the first keep entries of the old ones;
	// false (reported) leaves the old arrays.
	bool Reserve(int capacity, int keep);

	dContact* m_pContacts = nullptr;
	_STriangleInfo* m_pInfos = nullptr;
	int m_Count = 0;
	int m_Capacity = 0;
	SMCContactRecord* m_pRecords = nullptr;
	SMCGeometryContact m_EntryScratch = {};
	SMCContactView m_RecordScratch = {};
};

// A world's two caches, swapped at every pass.
class CMCContactCachePair
{
public:
	static constexpr int kInitialCapacity = 32;

	CMCContactCachePair();
	CMCContactCachePair(const CMCContactCachePair&) = delete;
	CMCContactCachePair& operator=(const CMCContactCachePair&) = delete;

	CMCContactCache& Current() { return *m_pCurrent; }
	CMCContactCache& Previous() { return *m_pPrevious; }
	void Swap();

private:
	CMCContactCache m_Caches[2];
	CMCContactCache* m_pCurrent = &m_Caches[0];
	CMCContactCache* m_pPrevious = &m_Caches[1];
};
