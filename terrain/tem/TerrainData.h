// What the terrain service and its cache ask of the terrain generator's data
// objects. The generator is an outside component that attaches itself at run
// time; these are the only operations the engine calls on its pieces of
// terrain data and on its sets of terrain data types.
#pragma once

#include <cstdint>

namespace teg {

// Terrain data types, one byte each.
constexpr unsigned char kDataTypeElevation = 8;
constexpr unsigned char kDataTypeTexture = 11;
constexpr unsigned char kDataTypeWater = 13;
constexpr unsigned char kDataTypeTerrainObjects = 15;
constexpr unsigned char kDataTypeEnd = 0xFF;  // ends a list of data types

class ITerrainDataTypeSet
{
public:
	virtual void Add(unsigned char type) = 0;
	virtual void Clear() = 0;
	virtual void Release() = 0;
	virtual uint32_t GetCount() const = 0;
	// The type at an index below GetCount.
	virtual unsigned char Get(uint32_t index) const = 0;
	virtual bool ContainsAll(const ITerrainDataTypeSet* other) const = 0;
	virtual bool Contains(unsigned char type) const = 0;

protected:
	~ITerrainDataTypeSet() = default;
};

// One square piece of terrain data: 16 x 16 samples of one resolution level,
// with the data of some terrain data types.
class ITerrainInfo
{
public:
	virtual void Release() = 0;
	// The types it holds now; may be null.
	virtual const ITerrainDataTypeSet* GetDataTypes() const = 0;
	// x0, y0, x1, y1 in terrain coordinates.
	virtual void GetRect(uint32_t* rect) const = 0;
	virtual void SetRect(const uint32_t* rect) = 0;
	virtual uint32_t GetResolution() const = 0;
	// The resolution level plus 8: one sample spans 2^shift coordinate units.
	virtual uint32_t GetResolutionShift() const = 0;
	virtual void SetResolutionShift(uint32_t shift) = 0;
	// The samples of a type, row-major with GetPitch samples per row; null
	// when it holds none.
	virtual void* GetData(unsigned char type) = 0;
	virtual uint32_t GetPitch() const = 0;
	virtual void SetDataTypesToQuery(const ITerrainDataTypeSet* types) = 0;
	// The next type still to be filled; kDataTypeEnd when none.
	virtual unsigned char NextDataTypeToCompute() = 0;
	// Drops the data of every type, or of one.
	virtual void Invalidate() = 0;
	virtual void FlushDataType(unsigned char type) = 0;
	virtual uint32_t GetNumberOfBytesUsed() const = 0;

protected:
	~ITerrainInfo() = default;
};

class ITerrainGenerator;
class IAreaManager;
struct STerrainArea;

}  // namespace teg
