// Terrain modifications: one typed record that changes terrain data of one
// sub-tile, and the producer that makes the modifications of one type. The
// concrete kinds come from outside: producers register with the terrain
// modification factory (registry id 19) by their type byte.
//
// A record in a stream is little-endian: a 16-bit record size (data length
// + 3), the type byte (0 to 254), the data.
#pragma once

#include <cstdint>

namespace teg {
class ITerrainDataTypeSet;
class ITerrainInfo;
}  // namespace teg

namespace tmf {

class IBuffer;

constexpr unsigned char kInvalidModificationType = 0xFF;
constexpr uint32_t kModificationTypes = 255;  // 0 to 254
constexpr uint16_t kRecordHeaderSize = 3;    // size word and type byte

class IModification
{
public:
	virtual void AddHandledTerrainDataTypes(teg::ITerrainDataTypeSet* set) const = 0;
	// A null info: apply to the terrain objects of the sub-tile.
	virtual void Apply(uint32_t subTileX, uint32_t subTileY, teg::ITerrainInfo* info) const = 0;
	virtual void AssignModification(const IModification* other) = 0;
	virtual bool CanHandleTerrainDataType(unsigned char dataType) const = 0;
	// Writes the type byte, then the data.
	virtual void CopyData(void* destination) const = 0;
	virtual void free() = 0;
	// The kind's name, for reports; each kind supplies it.
	virtual const char* GetKindName() const = 0;
	virtual void getOrigin(uint32_t& x, uint32_t& y) const = 0;
	// The extent of the changed area from the origin, in 1/256 world units,
	// and whether the change leaves no damage mark (decals). A kind that does
	// not say has no extent and leaves none.
	virtual void getExtent(uint32_t& x, uint32_t& y) const
	{
		x = 0;
		y = 0;
	}
	virtual bool isExcludedFromDamageMarks() const { return true; }
	// The record size: data length + 3.
	virtual uint16_t GetSerializedSize() const = 0;
	// The type byte and the data: data length + 1.
	virtual uint16_t GetSize() const = 0;
	virtual unsigned char GetType() const = 0;
	// Appends the record; the bytes written, 0 when it failed.
	virtual uint16_t Serialize(IBuffer* buffer) const = 0;
	// Reads one record at the read position; the bytes read.
	virtual uint16_t Unserialize(IBuffer* buffer) = 0;

protected:
	~IModification() = default;
};

class IModificationProducer
{
public:
	virtual void AddHandledTerrainDataTypes(teg::ITerrainDataTypeSet* set) const = 0;
	virtual bool CanHandleTerrainDataType(unsigned char dataType) const = 0;
	virtual IModification* CreateModification() = 0;
	// Called when the producer is unregistered.
	virtual void Release() = 0;
	virtual unsigned char GetType() const = 0;

protected:
	~IModificationProducer() = default;
};

}  // namespace tmf
