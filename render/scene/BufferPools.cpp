/*
 * Lends device vertex and index buffers by entry index and reuses them. Acquire on either pool
 * first asks the shared entry list to Take a free entry of the same kind and format with at least
 * the requested count. Only when none fits does it build a descriptor from the kind's flags, ask
 * the device singleton for a new buffer and Append it already in use. Give clears the in-use mark,
 * and the entry list's destructor drops the one reference each entry holds.
 */
#include "render/scene/BufferPools.h"

#include "render/device/Brell3DHal.h"

namespace {

struct SKindFlags
{
	uint32_t usage;
	uint32_t pool;
};

// Maps a pool kind to device usage and pool flags; an unknown kind gets zero for both, so its
// buffer is made with usage and pool 0.
SKindFlags FlagsOf(int kind)
{
	switch (kind) {
	case PBK_DYNAMIC:
		return {RU_DYNAMIC | RU_WRITEONLY, TP_DEFAULT};
	case PBK_STATIC:
		return {0, TP_MANAGED};
	default:
		return {0, 0};
	}
}

}  // namespace

template <class TBuffer>
TBufferPoolEntries<TBuffer>::~TBufferPoolEntries()
{
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i)
		if (CheckIndex(i) && m_Entries[i].buffer)
			m_Entries[i].buffer->Release();
	m_Entries.Clear();
}

template <class TBuffer>
bool TBufferPoolEntries<TBuffer>::CheckIndex(uint32_t index) const
{
	if (index < m_Entries.GetSize())
		return true;
	base::array_detail::ReportIndex(index, m_Entries.GetSize());
	return false;
}

template <class TBuffer>
int64_t TBufferPoolEntries<TBuffer>::Take(int kind, uint32_t format, int count)
{
	for (uint32_t i = 0; i < m_Entries.GetSize(); ++i) {
		SEntry& e = m_Entries[i];
		// First fit, not best fit: a request for 100 may take a free entry of 1000 if it comes
		// first, and that entry serves nothing else until given back.
		if (!e.inUse && e.kind == kind && e.format == format && e.count >= count) {
			e.inUse = true;
			return i;
		}
	}
	return -1;
}

template <class TBuffer>
uint32_t TBufferPoolEntries<TBuffer>::Append(TBuffer* buffer, int kind, uint32_t format, int count)
{
	m_Entries.Add({buffer, format, count, true, kind});
	return m_Entries.GetSize() - 1;
}

template <class TBuffer>
void TBufferPoolEntries<TBuffer>::Give(uint32_t index)
{
	if (CheckIndex(index))
		m_Entries[index].inUse = false;
}

template <class TBuffer>
TBuffer* TBufferPoolEntries<TBuffer>::Get(uint32_t index)
{
	return CheckIndex(index) ? m_Entries[index].buffer : nullptr;
}

template class TBufferPoolEntries<IBrellVertexBuffer>;
template class TBufferPoolEntries<IBrellIndexBuffer>;

uint32_t CVertexBufferPool::Acquire(int kind, uint32_t vertexFormat, int vertexCount)
{
	const int64_t free = m_Entries.Take(kind, vertexFormat, vertexCount);
	if (free >= 0)
		return static_cast<uint32_t>(free);
	const SKindFlags flags = FlagsOf(kind);
	const SVertexBufferDesc desc = {vertexFormat, static_cast<uint32_t>(vertexCount), flags.usage, flags.pool, 0};
	IBrellVertexBuffer* buffer = nullptr;
	// Without a device the entry is still appended, with a null buffer, so the index is valid but
	// GetBuffer returns null for it.
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->CreateVertexBuffer(&desc, &buffer);
	return m_Entries.Append(buffer, kind, vertexFormat, vertexCount);
}

uint32_t CIndexBufferPool::Acquire(int kind, int indexCount)
{
	const int64_t free = m_Entries.Take(kind, 0, indexCount);
	if (free >= 0)
		return static_cast<uint32_t>(free);
	const SKindFlags flags = FlagsOf(kind);
	// Two bytes per index, so 300 indices ask for 600 bytes.
	const SIndexBufferDesc desc = {flags.usage, flags.pool, static_cast<uint32_t>(indexCount) * 2};
	IBrellIndexBuffer* buffer = nullptr;
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->CreateIndexBuffer(&desc, &buffer);
	return m_Entries.Append(buffer, kind, 0, indexCount);
}
