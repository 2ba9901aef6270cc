// The heightfield generator's data objects: a set of terrain data types and
// one block of terrain data (16 x 16 samples of a level, stored 17 x 17 with
// pitch 17, so that the neighbours right of and below every sample of the
// block are readable).
#pragma once

#include "terrain/tem/TerrainData.h"

#include <bitset>
#include <cstdint>

namespace teg {

constexpr uint32_t kBlockSamples = 16;
constexpr uint32_t kBlockPitch = kBlockSamples + 1;
constexpr uint32_t kBlockStored = kBlockPitch * kBlockPitch;

class CTerrainDataTypeSet : public ITerrainDataTypeSet
{
public:
	void Add(unsigned char type) override { m_Types.set(type); }
	void Clear() override { m_Types.reset(); }
	void Release() override { delete this; }
	uint32_t GetCount() const override { return static_cast<uint32_t>(m_Types.count()); }
	unsigned char Get(uint32_t index) const override;
	bool ContainsAll(const ITerrainDataTypeSet* other) const override;
	bool Contains(unsigned char type) const override { return m_Types.test(type); }

	void Remove(unsigned char type) { m_Types.reset(type); }
	void Assign(const ITerrainDataTypeSet* other);

	virtual ~CTerrainDataTypeSet() = default;

private:
	std::bitset<256> m_Types;
};

// A block of elevation (8), texture (11) and water (13) samples.
class CHeightfieldInfo : public ITerrainInfo
{
public:
	void Release() override { delete this; }
	const ITerrainDataTypeSet* GetDataTypes() const override { return &m_Held; }
	void GetRect(uint32_t* rect) const override;
	void SetRect(const uint32_t* rect) override;
	// 256 << level.
	uint32_t GetResolution() const override;
	uint32_t GetResolutionShift() const override { return m_uShift; }
	void SetResolutionShift(uint32_t shift) override { m_uShift = shift; }
	void* GetData(unsigned char type) override;
	uint32_t GetPitch() const override { return kBlockPitch; }
	void SetDataTypesToQuery(const ITerrainDataTypeSet* types) override;
	// Each wanted type once, ascending, until SetDataTypesToQuery.
	unsigned char NextDataTypeToCompute() override;
	void Invalidate() override { m_Held.Clear(); }
	void FlushDataType(unsigned char type) override { m_Held.Remove(type); }
	uint32_t GetNumberOfBytesUsed() const override;

	virtual ~CHeightfieldInfo() = default;

	uint32_t GetLevel() const { return m_uShift >= 8 ? m_uShift - 8 : 0; }
	// The storage of a type the generator fills, or null for other types;
	// MarkHeld then makes GetData hand it out.
	uint16_t* ElevationStore() { return m_Elevation; }
	uint16_t* WaterStore() { return m_Water; }
	uint64_t* TextureStore() { return m_Texture; }
	void MarkHeld(unsigned char type) { m_Held.Add(type); }

private:
	uint32_t m_Rect[4] = {};
	uint32_t m_uShift = 8;
	CTerrainDataTypeSet m_Held;
	CTerrainDataTypeSet m_Wanted;
	CTerrainDataTypeSet m_Offered;  // handed out by NextDataTypeToCompute
	uint16_t m_Elevation[kBlockStored];
	uint16_t m_Water[kBlockStored];
	uint64_t m_Texture[kBlockStored];
};

}  // namespace teg
