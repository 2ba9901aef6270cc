// The common base of concrete terrain modifications: a type byte and a data
// block of its own, with the record form of tmf::IModification. Kinds derive
// from it and supply Apply, what they handle and their name.
#pragma once

#include "terrain/tmf/Modification.h"

#include <cstdint>

namespace tem {

class CModification : public tmf::IModification
{
public:
	CModification() = default;
	CModification(const CModification&) = delete;
	CModification& operator=(const CModification&) = delete;
	virtual ~CModification();

	void AddHandledTerrainDataTypes(teg::ITerrainDataTypeSet* set) const override;
	void Apply(uint32_t subTileX, uint32_t subTileY, teg::ITerrainInfo* info) const override;
	// Takes the other's type, length and data.
	void AssignModification(const tmf::IModification* other) override;
	bool CanHandleTerrainDataType(unsigned char) const override { return false; }
	void CopyData(void* destination) const override;
	void free() override { delete this; }
	void getOrigin(uint32_t& x, uint32_t& y) const override;
	uint16_t GetSerializedSize() const override { return static_cast<uint16_t>(m_uLength + tmf::kRecordHeaderSize); }
	uint16_t GetSize() const override { return static_cast<uint16_t>(m_uLength + 1); }
	unsigned char GetType() const override { return m_Type; }
	uint16_t Serialize(tmf::IBuffer* buffer) const override;
	uint16_t Unserialize(tmf::IBuffer* buffer) override;

	const uint8_t* GetData() const { return m_pData; }
	uint16_t GetDataLength() const { return m_uLength; }

protected:
	// The longest data a record carries: its size word holds data + 3.
	static constexpr uint32_t kMaxDataLength = 0xFFFF - tmf::kRecordHeaderSize;

	void SetType(unsigned char type) { m_Type = type; }
	// Replaces the data; false when it is too long or memory runs out.
	bool SetData(const void* data, uint16_t length);

private:
	// The block of at least size bytes, keeping the data.
	bool Reserve(uint32_t size);

	unsigned char m_Type = 0;
	uint8_t* m_pData = nullptr;
	uint32_t m_uCapacity = 0;
	uint16_t m_uLength = 0;
};

}  // namespace tem
