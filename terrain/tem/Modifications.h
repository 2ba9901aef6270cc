// The record stream of one sub-tile's T_MODIFICATIONS property: appending a
// modification, reading records back, replaying them onto generated terrain
// data and telling which data types and which rectangle they touch.
//
// Stream: records without gaps from the first byte of modificationData,
// modificationDataSize bytes in use (at most 1024), modificationCount records
// (at most the configuration's maxMods). The stream only grows. Properties
// come from peers, so every walk first checks the whole stream
// (CheckModificationStream) and works on none of a damaged one; a damaged
// stream is logged once for its sub-tile.
//
// A CModifications works on one property under the message system's locks and
// never leaves it locked between operations. Main thread only.
#pragma once

#include "engine/gdb/GameRecords.h"

#include <cstdint>

namespace teg {
class ITerrainDataTypeSet;
class ITerrainInfo;
}  // namespace teg
namespace tmf {
class CBuffer;
class IModification;
}  // namespace tmf

namespace tem {

constexpr uint32_t kModificationDataBytes = 1024;
constexpr uint32_t kSubTileShift = 12;  // 4096 terrain coordinate units
constexpr uint32_t kSubTileSize = 1u << kSubTileShift;

enum EStreamCheck : int32_t
{
	STREAM_SOUND = 0,
	STREAM_TOO_MANY_RECORDS = 1,  // modificationCount above maxMods
	STREAM_TOO_LONG = 2,          // modificationDataSize above 1024
	STREAM_RECORD_TOO_SHORT = 3,  // a record size below 3
	STREAM_RECORD_CUT = 4,        // a record passes the bytes in use
	STREAM_COUNT_MISMATCH = 5,    // the records do not fill size and count exactly
};

// Checks the stream of a record without reading past its bytes in use.
EStreamCheck CheckModificationStream(const gdb::T_MODIFICATIONS& record, uint32_t maxModifications);
const char* DescribeStreamCheck(EStreamCheck check);
// Logs a damaged stream as a warning, once per sub-tile.
void ReportDamagedStream(uint32_t subTileX, uint32_t subTileY, EStreamCheck check);

class IModifications
{
public:
	virtual void addAffectedTerrainDataTypes(uint32_t firstIndex, teg::ITerrainDataTypeSet* set) const = 0;
	virtual void appendModification(const tmf::IModification* modification) = 0;
	virtual void apply(unsigned char dataType, uint32_t subTileX, uint32_t subTileY, teg::ITerrainInfo* info,
	                   uint32_t firstIndex) = 0;
	virtual void attachModificationsProperty(gdb::PropertyId id) = 0;
	virtual void detachModificationsProperty() = 0;
	virtual void fillInModificationInformation(uint32_t firstIndex, teg::ITerrainDataTypeSet* set, uint32_t& x0,
	                                           uint32_t& y0, uint32_t& x1, uint32_t& y1) const = 0;
	virtual void flush() = 0;
	virtual void free() = 0;
	// A new set the caller releases; null without a terrain service.
	virtual teg::ITerrainDataTypeSet* getAffectedTerrainDataTypes(uint32_t firstIndex) const = 0;
	// A new modification the caller frees, or null.
	virtual tmf::IModification* getModification(uint32_t index) const = 0;
	virtual uint32_t getModificationCount() const = 0;
	virtual gdb::PropertyId getModificationsPropertyID() const = 0;
	virtual uint32_t getSubTileX() const = 0;
	virtual uint32_t getSubTileY() const = 0;

protected:
	~IModifications() = default;
};

// One entry of the sub-tiles a terrain block covers.
struct SModificationInfo
{
	uint32_t subTileX;
	uint32_t subTileY;
	IModifications* pModifications;
};

class CModifications : public IModifications
{
public:
	enum ELockMode : int32_t
	{
		LOCK_READ = 0,
		LOCK_WRITE = 1,
	};

	CModifications();
	explicit CModifications(gdb::PropertyId id);
	CModifications(const CModifications&) = delete;
	CModifications& operator=(const CModifications&) = delete;
	virtual ~CModifications();

	void addAffectedTerrainDataTypes(uint32_t firstIndex, teg::ITerrainDataTypeSet* set) const override;
	// Not stored (reported): past maxMods records, past 1024 bytes, onto a
	// damaged stream.
	void appendModification(const tmf::IModification* modification) override;
	void apply(unsigned char dataType, uint32_t subTileX, uint32_t subTileY, teg::ITerrainInfo* info,
	           uint32_t firstIndex) override;
	void attachModificationsProperty(gdb::PropertyId id) override;
	void detachModificationsProperty() override;
	void fillInModificationInformation(uint32_t firstIndex, teg::ITerrainDataTypeSet* set, uint32_t& x0, uint32_t& y0,
	                                   uint32_t& x1, uint32_t& y1) const override;
	void flush() override;
	void free() override { delete this; }
	teg::ITerrainDataTypeSet* getAffectedTerrainDataTypes(uint32_t firstIndex) const override;
	tmf::IModification* getModification(uint32_t index) const override;
	uint32_t getModificationCount() const override;
	gdb::PropertyId getModificationsPropertyID() const override { return m_PropertyId; }
	uint32_t getSubTileX() const override;
	uint32_t getSubTileY() const override;

private:
	// A record's place in the locked stream.
	struct SRecord
	{
		uint32_t index;
		uint32_t offset;
		uint16_t size;
		unsigned char type;
	};

	void init();
	bool lockModifications(ELockMode mode) const;
	void unlockModifications() const;
	bool setupBuffer() const;
	void resetBuffer() const;
	// Locked for reading, the buffer set up over a sound stream; false,
	// reported with the caller's name, and unlocked otherwise.
	bool openForWalk(const char* caller) const;
	// Calls visit(record) for every record in order until it answers false;
	// the buffer's read position is left at the record's data.
	template <class TVisit>
	bool walkRecords(const char* caller, TVisit&& visit) const;
	// The types the records from firstIndex on handle, added to set; false
	// when there are none.
	bool collectTypes(const char* caller, uint32_t firstIndex, teg::ITerrainDataTypeSet* set) const;

	gdb::PropertyId m_PropertyId = 0;
	mutable gdb::T_MODIFICATIONS* m_pRecord = nullptr;
	mutable bool m_bReadOnly = false;
	tmf::CBuffer* m_pBuffer = nullptr;
};

}  // namespace tem
