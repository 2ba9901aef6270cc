/*
 * Implements the owned data block of CModification and its record form. Data lives in a heap block
 * with a capacity and a length: Reserve grows it, SetData replaces it, and AssignModification
 * copies another modification through its CopyData form, the type byte followed by the data.
 * Serialize writes a little-endian size word, the type and the data as one append, and Unserialize
 * reads that form back after dropping the old block. Apply and AddHandledTerrainDataTypes only
 * report.
 */
#include "terrain/tem/Modification.h"

#include "base/Assert.h"
#include "terrain/tmf/Buffer.h"

#include <cstring>
#include <new>

namespace tem {

// Deleting a null block does nothing, so an empty modification frees nothing.
CModification::~CModification() { delete[] m_pData; }

void CModification::AddHandledTerrainDataTypes(teg::ITerrainDataTypeSet* set) const
{
	base::BrellAssert(set == nullptr, "pSet is 0.");
}

void CModification::Apply(uint32_t, uint32_t, teg::ITerrainInfo*) const
{
	base::BrellAssert(1, "CModification cannot apply generic modification data.");
}

bool CModification::Reserve(uint32_t size)
{
	// Shrinking below the current length would lose data, so it is refused.
	if (size < m_uLength) {
		base::BrellAssert(1, "Cannot make buffer smaller than the data in it.");
		return false;
	}
	// Reserve(0) with no block still allocates a one-byte block, so that m_pData is non-null
	// afterwards.
	if (size <= m_uCapacity && m_pData)
		return true;
	uint8_t* block = new (std::nothrow) uint8_t[size ? size : 1];
	if (!block) {
		base::BrellAssert(1, "Allocation failed");
		return false;
	}
	// The old bytes are copied before the old block is freed, so a failed allocation above leaves
	// the old data intact.
	if (m_pData && m_uLength)
		memcpy(block, m_pData, m_uLength);
	delete[] m_pData;
	m_pData = block;
	m_uCapacity = size;
	return true;
}

bool CModification::SetData(const void* data, uint16_t length)
{
	if (length > kMaxDataLength)
		return false;
	// The length is zeroed first, so Reserve neither refuses a smaller size nor copies bytes that
	// are about to be overwritten. If Reserve fails, the modification is left empty.
	m_uLength = 0;
	if (!Reserve(length))
		return false;
	if (length)
		memcpy(m_pData, data, length);
	m_uLength = length;
	return true;
}

void CModification::AssignModification(const tmf::IModification* other)
{
	if (!other) {
		base::BrellAssert(1, "pModification is 0.");
		return;
	}
	// CopyData writes the type byte first, then the data.
	const uint16_t size = other->GetSize();
	if (size == 0)
		return;
	uint8_t* copy = new (std::nothrow) uint8_t[size];
	if (!copy) {
		base::BrellAssert(1, "Allocation failed");
		return;
	}
	other->CopyData(copy);
	// copy[0] is the type and the rest is the data: a size of 5 gives a type plus 4 data bytes.
	// The type is taken only when the data is accepted.
	if (SetData(copy + 1, static_cast<uint16_t>(size - 1)))
		m_Type = copy[0];
	delete[] copy;
}

void CModification::CopyData(void* destination) const
{
	if (!destination) {
		base::BrellAssert(1, "pDestination is 0");
		return;
	}
	auto* out = static_cast<uint8_t*>(destination);
	// The destination must hold GetSize() bytes, the type plus the data length.
	out[0] = m_Type;
	if (m_pData && m_uLength)
		memcpy(out + 1, m_pData, m_uLength);
}

void CModification::getOrigin(uint32_t& x, uint32_t& y) const
{
	// The base kind has no origin, so both coordinates are set to all ones.
	x = 0xFFFFFFFFu;
	y = 0xFFFFFFFFu;
}

uint16_t CModification::Serialize(tmf::IBuffer* buffer) const
{
	if (!buffer) {
		base::BrellAssert(1, "pBuffer is 0.");
		return 0;
	}
	const uint16_t size = GetSerializedSize();
	// One append of the whole record, so that a buffer that cannot take it
	// holds no part of it.
	uint8_t* record = new (std::nothrow) uint8_t[size];
	if (!record) {
		base::BrellAssert(1, "Allocation failed");
		return 0;
	}
	// The size word is written low byte first: a 7-byte record (4 data bytes plus the 3-byte
	// header) starts 07 00, and 300 gives 2C 01.
	record[0] = static_cast<uint8_t>(size & 0xFF);
	record[1] = static_cast<uint8_t>(size >> 8);
	CopyData(record + 2);
	const bool appended = buffer->Append(record, size);
	delete[] record;
	if (!appended) {
		base::BrellAssert(1, "Failed to append data.");
		return 0;
	}
	return size;
}

uint16_t CModification::Unserialize(tmf::IBuffer* buffer)
{
	if (!buffer) {
		base::BrellAssert(1, "pBuffer is 0.");
		return 0;
	}
	if (buffer->Eof()) {
		base::BrellAssert(1, "The buffer has already been read completely.");
		return 0;
	}
	// The old data is dropped before reading, so a failed read leaves the modification empty
	// rather than holding stale data.
	delete[] m_pData;
	m_pData = nullptr;
	m_uCapacity = 0;
	m_uLength = 0;
	uint8_t header[tmf::kRecordHeaderSize];
	if (!buffer->Read(header, 2)) {
		base::BrellAssert(1, "Failed to read size stream member.");
		return 0;
	}
	if (!buffer->Read(header + 2, 1)) {
		base::BrellAssert(1, "Failed to read type stream member.");
		return 0;
	}
	// The size counts the header itself; anything smaller cannot be a record.
	const uint16_t size = static_cast<uint16_t>(header[0] | header[1] << 8);
	if (size < tmf::kRecordHeaderSize) {
		base::BrellAssert(1, "Damaged record: size %u is below %u.", static_cast<unsigned>(size),
		                static_cast<unsigned>(tmf::kRecordHeaderSize));
		return 0;
	}
	m_Type = header[2];
	// A size of 7 gives 4 data bytes. The whole size is returned so that callers can compare it
	// with the size stored for the record.
	const uint16_t length = static_cast<uint16_t>(size - tmf::kRecordHeaderSize);
	if (length) {
		if (!Reserve(length))
			return 0;
		if (!buffer->Read(m_pData, length)) {
			base::BrellAssert(1, "Failed to read modification data.");
			return 0;
		}
		// The length is set only after a complete read.
		m_uLength = length;
	}
	return size;
}

}  // namespace tem
