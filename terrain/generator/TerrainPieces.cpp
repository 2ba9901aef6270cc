/*
 * Implements the type set and the data block handed to the terrain service. The set is a 256-bit
 * bitset whose Get enumerates the set types in ascending order. CHeightfieldInfo keeps three such
 * sets: types held (filled by the generator and marked through MarkHeld), types wanted (from
 * SetDataTypesToQuery) and types already offered by NextDataTypeToCompute. GetData and
 * GetNumberOfBytesUsed count a block's arrays only for held types.
 */
#include "terrain/generator/TerrainPieces.h"

namespace teg {

unsigned char CTerrainDataTypeSet::Get(uint32_t index) const
{
	// Walks the set bits in ascending order while counting index down; for {8, 11, 13}, Get(1) is
	// 11 and Get(3) is kDataTypeEnd.
	for (uint32_t type = 0; type < m_Types.size(); ++type)
		if (m_Types.test(type) && index-- == 0)
			return static_cast<unsigned char>(type);
	return kDataTypeEnd;
}

bool CTerrainDataTypeSet::ContainsAll(const ITerrainDataTypeSet* other) const
{
	// A null set is treated as contained in every set.
	if (!other)
		return true;
	for (uint32_t i = 0, n = other->GetCount(); i < n; ++i)
		if (!Contains(other->Get(i)))
			return false;
	return true;
}

void CTerrainDataTypeSet::Assign(const ITerrainDataTypeSet* other)
{
	Clear();
	// A null source leaves the set empty.
	for (uint32_t i = 0, n = other ? other->GetCount() : 0; i < n; ++i)
		Add(other->Get(i));
}

void CHeightfieldInfo::GetRect(uint32_t* rect) const
{
	if (rect)
		for (int i = 0; i < 4; ++i)
			rect[i] = m_Rect[i];
}

void CHeightfieldInfo::SetRect(const uint32_t* rect)
{
	if (rect)
		for (int i = 0; i < 4; ++i)
			m_Rect[i] = rect[i];
}

uint32_t CHeightfieldInfo::GetResolution() const { return 256u << GetLevel(); }

void* CHeightfieldInfo::GetData(unsigned char type)
{
	// An unheld type gives null even though its storage exists, so unfilled arrays are not handed
	// out.
	if (!m_Held.Contains(type))
		return nullptr;
	switch (type) {
	case kDataTypeElevation:
		return m_Elevation;
	case kDataTypeWater:
		return m_Water;
	case kDataTypeTexture:
		return m_Texture;
	default:
		return nullptr;
	}
}

void CHeightfieldInfo::SetDataTypesToQuery(const ITerrainDataTypeSet* types)
{
	m_Wanted.Assign(types);
	// A new query resets what was offered, so each wanted type can be offered again.
	m_Offered.Clear();
}

unsigned char CHeightfieldInfo::NextDataTypeToCompute()
{
	for (uint32_t i = 0, n = m_Wanted.GetCount(); i < n; ++i) {
		const unsigned char type = m_Wanted.Get(i);
		// Each wanted, unheld type is offered at most once per query; after that, kDataTypeEnd
		// ends the loop even if computing left the type unheld.
		if (!m_Held.Contains(type) && !m_Offered.Contains(type)) {
			m_Offered.Add(type);
			return type;
		}
	}
	return kDataTypeEnd;
}

uint32_t CHeightfieldInfo::GetNumberOfBytesUsed() const
{
	// Counts the object without its three arrays, then adds back only the arrays of held types.
	uint32_t bytes = sizeof(*this) - sizeof m_Elevation - sizeof m_Water - sizeof m_Texture;
	if (m_Held.Contains(kDataTypeElevation))
		bytes += sizeof m_Elevation;
	if (m_Held.Contains(kDataTypeWater))
		bytes += sizeof m_Water;
	if (m_Held.Contains(kDataTypeTexture))
		bytes += sizeof m_Texture;
	return bytes;
}

}  // namespace teg
