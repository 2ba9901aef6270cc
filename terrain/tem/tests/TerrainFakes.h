// Fakes of the terrain generator's data objects for the terrain tests: a set
// of data types and a piece of terrain data that records what is asked of it.
#pragma once

#include "terrain/tem/TerrainData.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Keeps its types in insertion order without duplicates. Get goes through vector::at, so an index
// at or past GetCount throws std::out_of_range. Release does nothing, so the set is freed only
// with its owner.
class CFakeTypeSet : public teg::ITerrainDataTypeSet
{
public:
	CFakeTypeSet() = default;
	CFakeTypeSet(std::initializer_list<unsigned char> types) : m_Types(types) {}
	virtual ~CFakeTypeSet() = default;

	void Add(unsigned char type) override
	{
		// Adding a type already held is ignored, so GetCount is the number of distinct types.
		if (!Contains(type))
			m_Types.push_back(type);
	}
	void Clear() override { m_Types.clear(); }
	void Release() override {}
	uint32_t GetCount() const override { return static_cast<uint32_t>(m_Types.size()); }
	unsigned char Get(uint32_t index) const override { return m_Types.at(index); }
	// A null or empty other set counts as contained and returns true. Otherwise each of its types
	// is looked up in turn, and the first one missing returns false.
	bool ContainsAll(const ITerrainDataTypeSet* other) const override
	{
		for (uint32_t i = 0; other && i < other->GetCount(); ++i)
			if (!Contains(other->Get(i)))
				return false;
		return true;
	}
	bool Contains(unsigned char type) const override
	{
		return std::find(m_Types.begin(), m_Types.end(), type) != m_Types.end();
	}
	// Erases every copy of the type, and removing one that is absent changes nothing.
	void Remove(unsigned char type) { m_Types.erase(std::remove(m_Types.begin(), m_Types.end(), type), m_Types.end()); }

private:
	std::vector<unsigned char> m_Types;
};

// A piece of level `level` at (x, y); counts its releases in *released.
class CFakeTerrainInfo : public teg::ITerrainInfo
{
public:
	// A piece covers 1 << (level + 12) units and has resolution shift level + 8. Level 0 at (4096,
	// 0) gives the rect (4096, 0, 8192, 4096) and a resolution of 256, while level 1 doubles both.
	CFakeTerrainInfo(uint32_t x, uint32_t y, uint32_t level, int* released = nullptr)
	    : m_pReleased(released), m_uShift(level + 8), m_Types{teg::kDataTypeElevation, teg::kDataTypeWater}
	{
		const uint32_t size = 1u << (level + 12);
		m_aRect[0] = x;
		m_aRect[1] = y;
		m_aRect[2] = x + size;
		m_aRect[3] = y + size;
	}
	virtual ~CFakeTerrainInfo() = default;

	// Counts into the caller's int when one was given and only marks the piece as released without
	// deleting it, so the piece's owner must still destroy it.
	void Release() override
	{
		if (m_pReleased)
			++*m_pReleased;
		m_bReleased = true;
	}
	const teg::ITerrainDataTypeSet* GetDataTypes() const override { return &m_Types; }
	void GetRect(uint32_t* rect) const override { std::copy(m_aRect, m_aRect + 4, rect); }
	void SetRect(const uint32_t* rect) override { std::copy(rect, rect + 4, m_aRect); }
	uint32_t GetResolution() const override { return 1u << m_uShift; }
	uint32_t GetResolutionShift() const override { return m_uShift; }
	void SetResolutionShift(uint32_t shift) override { m_uShift = shift; }
	void* GetData(unsigned char) override { return nullptr; }
	uint32_t GetPitch() const override { return 17; }
	void SetDataTypesToQuery(const teg::ITerrainDataTypeSet*) override {}
	unsigned char NextDataTypeToCompute() override { return teg::kDataTypeEnd; }
	// Empties the set handed out by GetDataTypes, so afterwards the piece reports no types.
	void Invalidate() override { m_Types.Clear(); }
	void FlushDataType(unsigned char type) override
	{
		m_Types.Remove(type);
		flushed.push_back(type);
	}
	uint32_t GetNumberOfBytesUsed() const override { return 1000; }

	bool IsReleased() const { return m_bReleased; }
	CFakeTypeSet& Types() { return m_Types; }

	// Types passed to FlushDataType, in call order and with repeats. Each is also removed from
	// Types().
	std::vector<unsigned char> flushed;

private:
	int* m_pReleased;
	uint32_t m_uShift;
	uint32_t m_aRect[4];
	CFakeTypeSet m_Types;
	bool m_bReleased = false;
};
