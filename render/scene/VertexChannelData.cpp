/*
 * Implements the vertex channel tables and the per-instance list of them. A table owns one heap
 * record per used slot in m_Records and deep-copies it on copy; m_uVertCount bounds every read,
 * and Set grows the table on demand. SetUNIQUE3D, the merges and CVertexDataChannels all write
 * through Set. The render list is a cache of flagged slots, built lazily and dropped by
 * ClearRenderList. CVertexDataChannels owns up to kMaxChannelSets tables, creates one when it is
 * selected, and its position accessors act on the selected set.
 */
#include "render/scene/VertexChannelData.h"

#include "base/Assert.h"
#include "base/Logging.h"

#include <cstdio>
#include <new>

namespace {

// Hands out serial numbers in construction order, so the first table gets 0. It is shared by all
// tables, which is why the tables are main-thread only.
uint32_t s_uNextSerialNumber = 0;

}  // namespace

// --- Records ---

_S_VERTEX_CHANNEL_DATA_ITEM::_S_VERTEX_CHANNEL_DATA_ITEM(const _S_VERTEX_CHANNEL_DATA_ITEM& source)
    : m_iValue(source.m_iValue), m_uTypeFlags(source.m_uTypeFlags)
{
	// The vector is deep-copied. If that nothrow allocation fails, the copy simply has no vector
	// and keeps the value and flags.
	if (source.m_pVector)
		m_pVector = new (std::nothrow) base::SVector3D(*source.m_pVector);
}

_S_VERTEX_CHANNEL_DATA_ITEM::~_S_VERTEX_CHANNEL_DATA_ITEM() { delete m_pVector; }

// --- Tables ---

_C_VERTEX_CHANNEL_DATA::_C_VERTEX_CHANNEL_DATA() : m_uSerialNumber(s_uNextSerialNumber++) {}

// Copy construction draws a fresh serial number, while operator= below takes the source's, so
// after an assignment two tables report the same serial. The frame pointer is shared between the
// tables, not owned.
_C_VERTEX_CHANNEL_DATA::_C_VERTEX_CHANNEL_DATA(const _C_VERTEX_CHANNEL_DATA& source)
    : m_uSerialNumber(s_uNextSerialNumber++), m_bHasRenderItems(source.m_bHasRenderItems),
      m_uChannel(source.m_uChannel), m_RenderList(source.m_RenderList), m_uVertCount(source.m_uVertCount),
      m_uAppends(source.m_uAppends), m_pFrame(source.m_pFrame)
{
	CopyRecordsFrom(source);
}

_C_VERTEX_CHANNEL_DATA& _C_VERTEX_CHANNEL_DATA::operator=(const _C_VERTEX_CHANNEL_DATA& source)
{
	if (&source == this)
		return *this;
	// The old records are deleted before copying. The self check above keeps this step from
	// deleting the very records that are about to be copied.
	DeleteRecords();
	m_uSerialNumber = source.m_uSerialNumber;
	m_bHasRenderItems = source.m_bHasRenderItems;
	m_uChannel = source.m_uChannel;
	m_RenderList = source.m_RenderList;
	m_uVertCount = source.m_uVertCount;
	m_uAppends = source.m_uAppends;
	m_pFrame = source.m_pFrame;
	CopyRecordsFrom(source);
	return *this;
}

_C_VERTEX_CHANNEL_DATA::~_C_VERTEX_CHANNEL_DATA()
{
	ClearRenderList();
	DeleteRecords();
}

// Each non-null record is cloned and null slots stay null, so indices keep lining up with vertex
// slots. A failed nothrow clone also leaves a null slot.
void _C_VERTEX_CHANNEL_DATA::CopyRecordsFrom(const _C_VERTEX_CHANNEL_DATA& source)
{
	m_Records.Clear();
	for (_S_VERTEX_CHANNEL_DATA_ITEM* record : source.m_Records)
		m_Records.Add(record ? new (std::nothrow) _S_VERTEX_CHANNEL_DATA_ITEM(*record) : nullptr);
}

void _C_VERTEX_CHANNEL_DATA::DeleteRecords()
{
	for (_S_VERTEX_CHANNEL_DATA_ITEM*& record : m_Records) {
		delete record;
		record = nullptr;
	}
	m_Records.Clear();
}

void _C_VERTEX_CHANNEL_DATA::Initialize()
{
	ClearRenderList();
	DeleteRecords();
	m_uVertCount = 0;
	m_uAppends = 0;
	m_uChannel = 0;
	m_bHasRenderItems = 0;
	m_pFrame = nullptr;
}

// For example, a table with 3 slots given a count of 8 gets slots 3..7 as nulls and a count of 8.
// A later count of 2 keeps all 8 slots, but reads stop at index 1. The bool parameter is ignored.
bool _C_VERTEX_CHANNEL_DATA::SetVertCount(uint32_t count, bool)
{
	if (count > kMaxChannelVertices) {
		base::BrellAssert(1, "_C_VERTEX_CHANNEL_DATA::SetVertCount: %u vertices are more than %u", count,
		                  kMaxChannelVertices);
		return false;
	}
	if (count != 0 && count > m_Records.GetSize()) {
		m_Records.resize(count, nullptr);
		if (m_Records.GetSize() < count)
			return false;  // no room (reported by the array)
	}
	m_uVertCount = count;
	return true;
}

void _C_VERTEX_CHANNEL_DATA::AssureCapacity(uint32_t count)
{
	if (m_uVertCount < count)
		SetVertCount(count, true);
}

void _C_VERTEX_CHANNEL_DATA::Set(uint32_t index, const base::SVector3D* vector, const int32_t* value)
{
	// Writing at or past the count first grows it to index + 1, so Set(7, …) on a 3-vertex table
	// makes it 8. The count grows even when both pointers are null and nothing is stored.
	if (index >= m_uVertCount && !SetVertCount(index + 1, true))
		return;
	if (!vector && !value)
		return;
	_S_VERTEX_CHANNEL_DATA_ITEM*& record = m_Records[index];
	if (!record) {
		record = new (std::nothrow) _S_VERTEX_CHANNEL_DATA_ITEM();
		if (!record)
			return;
	}
	// An existing vector is overwritten in place. The vector and the value are written
	// independently, so either one can be updated alone.
	if (vector) {
		if (!record->m_pVector)
			record->m_pVector = new (std::nothrow) base::SVector3D(*vector);
		else
			*record->m_pVector = *vector;
	}
	if (value)
		record->m_iValue = *value;
}

void _C_VERTEX_CHANNEL_DATA::SetUNIQUE3D(uint32_t index, const base::SVector3D* vector, const int32_t* value)
{
	if (!vector)
		return;
	// Uses exact float equality against every record holding both a vector and a value. Records
	// with only a vector never block the write.
	for (uint32_t i = 0; i < m_uVertCount; ++i) {
		const _S_VERTEX_CHANNEL_DATA_ITEM* record = m_Records[i];
		if (record && record->m_pVector && record->HasValue() && *record->m_pVector == *vector)
			return;
	}
	Set(index, vector, value);
}

_S_VERTEX_CHANNEL_DATA_ITEM* _C_VERTEX_CHANNEL_DATA::GetDataItem(uint32_t index) const
{
	return index < m_uVertCount ? m_Records[index] : nullptr;
}

base::SVector3D* _C_VERTEX_CHANNEL_DATA::GetVector(uint32_t index) const
{
	const _S_VERTEX_CHANNEL_DATA_ITEM* record = GetDataItem(index);
	// A record holding only a vector, as CopyChannel can leave behind, answers null here.
	return record && record->HasValue() ? record->m_pVector : nullptr;
}

int32_t _C_VERTEX_CHANNEL_DATA::GetVertexBufferIndex(uint32_t index) const
{
	const _S_VERTEX_CHANNEL_DATA_ITEM* record = GetDataItem(index);
	return record ? record->m_iValue : _S_VERTEX_CHANNEL_DATA_ITEM::kUnset;
}

void _C_VERTEX_CHANNEL_DATA::AddType(uint32_t index, uint32_t flags)
{
	_S_VERTEX_CHANNEL_DATA_ITEM* record = GetDataItem(index);
	if (!record)
		return;
	record->m_uTypeFlags |= flags;
	// Only a flags argument exactly equal to kVertexChannelRenderItem marks the table. The same
	// bit combined with others is stored but does not set m_bHasRenderItems.
	if (flags == kVertexChannelRenderItem)
		m_bHasRenderItems = 1;
}

void _C_VERTEX_CHANNEL_DATA::BuildRenderList()
{
	// The list is a cache: once filled it is not rebuilt. Flags added later therefore need
	// ClearRenderList first.
	if (!m_RenderList.Empty())
		return;
	for (uint32_t i = 0; i < m_uVertCount; ++i) {
		const _S_VERTEX_CHANNEL_DATA_ITEM* record = m_Records[i];
		if (record && (record->m_uTypeFlags & kVertexChannelRenderItem))
			m_RenderList.Add(i);
	}
}

void _C_VERTEX_CHANNEL_DATA::ClearRenderList()
{
	m_RenderList.Clear();
	// Also resets m_bHasRenderItems, so the table counts as having no render items until AddType
	// flags a vertex again.
	m_bHasRenderItems = 0;
}

void _C_VERTEX_CHANNEL_DATA::Clear(bool deleteRecords)
{
	ClearRenderList();
	if (deleteRecords) {
		DeleteRecords();
		m_uVertCount = 0;
	} else {
		// This is a soft clear. The slot layout and vertex count remain, so later Set calls at the
		// same indices reuse these records and their vector allocations.
		for (_S_VERTEX_CHANNEL_DATA_ITEM* record : m_Records) {
			if (!record)
				continue;
			record->m_iValue = _S_VERTEX_CHANNEL_DATA_ITEM::kUnset;
			if (record->m_pVector)
				*record->m_pVector = base::SVector3D(0.0f, 0.0f, 0.0f);
		}
	}
	m_uAppends = 0;
}

void _C_VERTEX_CHANNEL_DATA::Merge(_C_VERTEX_CHANNEL_DATA* dst, const _C_VERTEX_CHANNEL_DATA* src, bool clear,
                                   bool list, bool withoutValues)
{
	if (!dst || !src)
		return;
	// Null tables already returned above, so a missing src leaves dst untouched. Copy clears
	// softly with Clear(false), while combine deletes the records and resets the count.
	if (clear)
		dst->Clear(!withoutValues);
	if (src->m_uVertCount == 0 || src == dst)
		return;
	for (uint32_t i = 0; i < src->m_uVertCount; ++i) {
		const _S_VERTEX_CHANNEL_DATA_ITEM* record = src->m_Records[i];
		// Slots keep their index: record i of src goes to slot i of dst, which grows as needed.
		// Combine skips records without a value; copy passes them with a null value, so only their
		// vector (if any) is written.
		if (!record || (!withoutValues && !record->HasValue()))
			continue;
		dst->Set(i, record->m_pVector, record->HasValue() ? &record->m_iValue : nullptr);
	}
	// Counts every merge that got past the empty and self checks, even when no record qualified.
	++dst->m_uAppends;
	if (list)
		dst->list();
}

void _C_VERTEX_CHANNEL_DATA::CombineChannel(_C_VERTEX_CHANNEL_DATA* dst, const _C_VERTEX_CHANNEL_DATA* src, bool clear,
                                            bool list)
{
	Merge(dst, src, clear, list, false);
}

void _C_VERTEX_CHANNEL_DATA::CopyChannel(_C_VERTEX_CHANNEL_DATA* dst, const _C_VERTEX_CHANNEL_DATA* src, bool clear,
                                         bool list)
{
	Merge(dst, src, clear, list, true);
}

void _C_VERTEX_CHANNEL_DATA::list() const
{
	if (m_uVertCount == 0)
		return;
	logging.Log(base::LOG_XFILE, "_T_VERTEX_CHANNEL_DATA::list()");
	logging.Log(base::LOG_XFILE, ">> listing (%d verts; channel=%d) this (%p)\n", static_cast<int>(m_uVertCount),
	            static_cast<int>(m_uChannel), static_cast<const void*>(this));
	for (uint32_t i = 0; i < m_uVertCount; ++i) {
		const _S_VERTEX_CHANNEL_DATA_ITEM* record = m_Records[i];
		if (record && record->m_pVector && record->HasValue())
			logging.Log(base::LOG_XFILE, "i[%d] VBIDX[%d] v=(%.2f, %.2f, %.2f)\n", static_cast<int>(i),
			            record->m_iValue, record->m_pVector->x, record->m_pVector->y, record->m_pVector->z);
	}
}

void _C_VERTEX_CHANNEL_DATA::ApplyToVertexBuffer(IBrellVertexBuffer*)
{
	if (!m_bHasRenderItems)
		return;
	BuildRenderList();
	for (uint32_t vertex : m_RenderList)
		printf("modify vertexbuffer %d\n", static_cast<int>(vertex));
	base::BrellAssert(1, "Implement this vertexbuffer stuff");
}

// --- Sets of one copy ---

_C_VERTEX_CHANNEL_DATA* CVertexDataChannels::SelectChannels(int32_t set)
{
	if (set < 0 || set >= kMaxChannelSets) {
		base::BrellAssert(1, "CVertexDataChannels::SelectChannels: set %d is outside 0..%d", set, kMaxChannelSets - 1);
		return nullptr;
	}
	const uint32_t slot = static_cast<uint32_t>(set);
	// Growing fills the new slots with null; the set objects themselves are made on demand below.
	if (slot >= m_Sets.GetSize())
		m_Sets.resize(slot + 1, nullptr);
	if (slot >= m_Sets.GetSize())
		return nullptr;  // the array could not grow (reported)
	// The selection changes even when the set already existed, which is why CopyChannels saves and
	// restores it.
	m_iSelected = set;
	_C_VERTEX_CHANNEL_DATA*& channels = m_Sets[slot];
	if (!channels) {
		// A new set's channel number is its slot, so set 5 reports channel 5.
		channels = new (std::nothrow) _C_VERTEX_CHANNEL_DATA();
		if (channels)
			channels->SetChannel(slot);
	}
	return channels;
}

_C_VERTEX_CHANNEL_DATA* CVertexDataChannels::GetChannels(int32_t set)
{
	return set >= 0 && static_cast<uint32_t>(set) < m_Sets.GetSize() ? m_Sets[static_cast<uint32_t>(set)] : nullptr;
}

base::SVector3D* CVertexDataChannels::GetVertexPos(uint32_t channel, int32_t* index)
{
	// Reads use GetChannels, which never creates a set. Writes go through GetSelectedChannels,
	// which does.
	const _C_VERTEX_CHANNEL_DATA* set = GetChannels(m_iSelected);
	base::SVector3D* position = set ? set->GetVector(channel) : nullptr;
	if (index)
		*index = position ? set->GetVertexBufferIndex(channel) : _S_VERTEX_CHANNEL_DATA_ITEM::kUnset;
	return position;
}

void CVertexDataChannels::SetVertexPos(uint32_t channel, const base::SVector3D* position, const int32_t* index)
{
	_C_VERTEX_CHANNEL_DATA* set = GetSelectedChannels();
	if (!set)
		return;
	// An existing record only has its position replaced and keeps its value. A new slot needs the
	// index; without one the write is reported and dropped. GetDataItem is also null past the
	// vertex count.
	if (set->GetDataItem(channel)) {
		set->Set(channel, position, nullptr);
		return;
	}
	if (!index) {
		base::BrellAssert(1, "Can not set data");
		return;
	}
	set->Set(channel, position, index);
}

void CVertexDataChannels::SetVertexPosUnique(uint32_t channel, const base::SVector3D* position, const int32_t* index)
{
	if (_C_VERTEX_CHANNEL_DATA* set = GetSelectedChannels())
		set->SetUNIQUE3D(channel, position, index);
}

int32_t CVertexDataChannels::GetVertexIndex(uint32_t channel)
{
	const _C_VERTEX_CHANNEL_DATA* set = GetChannels(m_iSelected);
	return set ? set->GetVertexBufferIndex(channel) : _S_VERTEX_CHANNEL_DATA_ITEM::kUnset;
}

void CVertexDataChannels::CopyChannels(int32_t to, int32_t from)
{
	// SelectChannels would make the target the selected set, so the previous selection is put
	// back. The target is created if missing and copied over with clear set, which keeps its
	// records but empties them. If the source set does not exist, the target stays as it was.
	const int32_t selected = m_iSelected;
	_C_VERTEX_CHANNEL_DATA* target = SelectChannels(to);
	m_iSelected = selected;
	_C_VERTEX_CHANNEL_DATA::CopyChannel(target, GetChannels(from), true, false);
}

void CVertexDataChannels::Clear()
{
	// Deletes every owned table, so pointers obtained from SelectChannels or GetChannels no longer
	// point to live tables. The selection returns to set 0.
	for (_C_VERTEX_CHANNEL_DATA*& set : m_Sets) {
		delete set;
		set = nullptr;
	}
	m_Sets.Clear();
	m_iSelected = 0;
}
