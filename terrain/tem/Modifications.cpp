/*
 * Manages a T_MODIFICATIONS property, whose data array chains records, each starting with a 2-byte
 * little-endian size and a type byte. The record is reached only between lockModifications and
 * unlockModifications through the message system. Readers take a short read lock for the count,
 * then lock again, check the stream and walk it through a tmf::CBuffer, creating modification
 * objects through the factory. An append decides everything under a read lock before it takes the
 * write lock, whose unlock runs the property's handlers.
 */
#include "terrain/tem/Modifications.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "terrain/tem/TerrainData.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tem/TerrainModules.h"
#include "terrain/tmf/Buffer.h"
#include "terrain/tmf/TerrainModificationFactory.h"

#include <cstring>
#include <new>
#include <unordered_set>

namespace tem {

namespace {

// Damaged streams reported so far, by sub-tile; past the limit a stream is
// refused without a line.
constexpr size_t kMaxReportedStreams = 1024;

// Little-endian: the bytes 07 00 give 7.
uint16_t ReadSize(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

}  // namespace

EStreamCheck CheckModificationStream(const gdb::T_MODIFICATIONS& record, uint32_t maxModifications)
{
	const uint32_t count = record.modificationCount;
	const uint32_t size = record.modificationDataSize;
	if (count > maxModifications)
		return STREAM_TOO_MANY_RECORDS;
	if (size > kModificationDataBytes)
		return STREAM_TOO_LONG;
	uint32_t offset = 0, records = 0;
	// Follows the chain of size words. With a size of 10, a count of 2 and records of 7 and 3
	// bytes, the offsets are 0 and 7 and the walk ends at 10 after 2 records, which is sound. With
	// a count of 1, the second record hits records == count and gives a mismatch.
	while (offset < size) {
		if (records == count)
			return STREAM_COUNT_MISMATCH;
		// Fewer bytes than a header cannot hold a size word and a type.
		if (size - offset < tmf::kRecordHeaderSize)
			return STREAM_RECORD_CUT;
		const uint16_t recordSize = ReadSize(record.modificationData + offset);
		if (recordSize < tmf::kRecordHeaderSize)
			return STREAM_RECORD_TOO_SHORT;
		if (recordSize > size - offset)
			return STREAM_RECORD_CUT;
		offset += recordSize;
		++records;
	}
	// Also catches a count larger than the records present, including a size of 0 with a nonzero
	// count.
	return records == count ? STREAM_SOUND : STREAM_COUNT_MISMATCH;
}

const char* DescribeStreamCheck(EStreamCheck check)
{
	switch (check) {
	case STREAM_SOUND:
		return "sound";
	case STREAM_TOO_MANY_RECORDS:
		return "more records than maxMods";
	case STREAM_TOO_LONG:
		return "more than 1024 bytes";
	case STREAM_RECORD_TOO_SHORT:
		return "a record shorter than 3 bytes";
	case STREAM_RECORD_CUT:
		return "a record past the bytes in use";
	case STREAM_COUNT_MISMATCH:
		return "records that do not fill size and count";
	}
	// Returned for any value outside the enumeration.
	return "unknown";
}

void ReportDamagedStream(uint32_t subTileX, uint32_t subTileY, EStreamCheck check)
{
	// The set lives for the whole process. The key packs x into the high word and y into the low
	// word, so (1, 2) becomes 0x100000002 and each sub-tile is reported at most once. After
	// kMaxReportedStreams distinct sub-tiles, no further lines are written.
	static std::unordered_set<uint64_t> s_Reported;
	const uint64_t key = uint64_t(subTileX) << 32 | subTileY;
	if (s_Reported.size() >= kMaxReportedStreams || !s_Reported.insert(key).second)
		return;
	logging.Log(base::LOG_WARN, "T_MODIFICATIONS of sub-tile %#8x-%#8x refused: damaged stream (%s).", subTileX,
	            subTileY, DescribeStreamCheck(check));
}

CModifications::CModifications() { init(); }

CModifications::CModifications(gdb::PropertyId id)
{
	init();
	attachModificationsProperty(id);
}

CModifications::~CModifications()
{
	// A lock that is still held is released before the property is forgotten.
	if (m_pRecord)
		unlockModifications();
	m_PropertyId = 0;
	delete m_pBuffer;
}

void CModifications::init()
{
	m_PropertyId = 0;
	m_pRecord = nullptr;
	m_bReadOnly = false;
	// With nothrow the buffer may be null; setupBuffer and appendModification check for that.
	m_pBuffer = new (std::nothrow) tmf::CBuffer();
}

void CModifications::attachModificationsProperty(gdb::PropertyId id)
{
	// Switching the id while locked would make the later unlock go to the wrong property.
	if (m_pRecord) {
		base::BrellAssert(1, "Cannot assign a property while currently assigned property is locked.");
		return;
	}
	m_PropertyId = id;
}

void CModifications::detachModificationsProperty()
{
	if (m_pRecord)
		unlockModifications();
	m_PropertyId = 0;
}

bool CModifications::lockModifications(ELockMode mode) const
{
	if (m_pRecord) {
		base::BrellAssert(1, "The property has already been locked.");
		return false;
	}
	if (m_PropertyId == 0) {
		base::BrellAssert(1, "No property has been attached to *this.");
		return false;
	}
	gdb::IMsgSys* msgSys = Modules().pMsgSys;
	gdb::SDataRef ref{};
	// Read locks pass kLockSilent, and write locks pass 0.
	void* data =
	    msgSys ? msgSys->Lock(m_PropertyId, nullptr, &ref, mode == LOCK_READ ? gdb::kLockSilent : 0) : nullptr;
	// The size must match the record type exactly; a wrongly sized lock is released before the
	// report.
	if (!data || ref.size != static_cast<int>(sizeof(gdb::T_MODIFICATIONS))) {
		if (data)
			msgSys->Unlock(m_PropertyId, 0);
		base::BrellAssert(1, "The property whose id is %X does not exist.", static_cast<unsigned>(m_PropertyId));
		return false;
	}
	m_pRecord = static_cast<gdb::T_MODIFICATIONS*>(data);
	m_bReadOnly = mode == LOCK_READ;
	return true;
}

void CModifications::unlockModifications() const
{
	if (!m_pRecord) {
		base::BrellAssert(1, "The property has not been locked.");
		return;
	}
	// The fields are cleared before the unlock call, so handlers run by it find this object
	// unlocked.
	m_pRecord = nullptr;
	m_bReadOnly = false;
	// The unlock of a write lock runs the handlers of "mods".
	if (gdb::IMsgSys* msgSys = Modules().pMsgSys)
		msgSys->Unlock(m_PropertyId, 0);
}

bool CModifications::setupBuffer() const
{
	if (!m_pRecord) {
		base::BrellAssert(1, "CModifications::setupBuffer() [sorrel]: Modification property has not been locked, cannot "
		                   "setup buffer");
		return false;
	}
	// The buffer spans the whole data array, with the stored size in use; it is read-only only
	// under a read lock.
	return m_pBuffer && m_pBuffer->setup(m_pRecord->modificationData, kModificationDataBytes,
	                                     m_pRecord->modificationDataSize, m_bReadOnly);
}

void CModifications::resetBuffer() const
{
	if (m_pBuffer)
		m_pBuffer->reset();
}

// On success it returns with the read lock held and the buffer set up, and the caller must reset
// the buffer and unlock. On failure the lock is already released.
bool CModifications::openForWalk(const char* caller) const
{
	if (!lockModifications(LOCK_READ))
		return false;
	const EStreamCheck check = CheckModificationStream(*m_pRecord, MaxModifications());
	if (check != STREAM_SOUND) {
		ReportDamagedStream(m_pRecord->subTileX, m_pRecord->subTileY, check);
		unlockModifications();
		return false;
	}
	if (!setupBuffer()) {
		base::BrellAssert(1, "%s [sorrel]: failed to setup pBuffer object.", caller);
		unlockModifications();
		return false;
	}
	return true;
}

template <class TVisit>
bool CModifications::walkRecords(const char* caller, TVisit&& visit) const
{
	// Each record is reached by seeking to its offset, because visit may move the buffer. offset
	// advances by the stored size, which the stream check has already proven to be in bounds. A
	// visit returning false stops the walk, and that still counts as success.
	uint32_t offset = 0;
	const uint32_t count = m_pRecord->modificationCount;
	for (uint32_t i = 0; i < count; ++i) {
		m_pBuffer->Seek(tmf::BUFFER_SEEK_SET, offset);
		uint8_t sizeBytes[2];
		unsigned char type = 0;
		if (!m_pBuffer->Read(sizeBytes, 2)) {
			base::BrellAssert(1, "%s [sorrel]: Failed to read mod size stream member.", caller);
			return false;
		}
		if (!m_pBuffer->Read(&type, 1)) {
			base::BrellAssert(1, "%s [sorrel]: Failed to read mod type stream member.", caller);
			return false;
		}
		const SRecord record = {i, offset, ReadSize(sizeBytes), type};
		if (!visit(record))
			return true;
		offset += record.size;
	}
	return true;
}

void CModifications::appendModification(const tmf::IModification* modification)
{
	if (m_PropertyId == 0) {
		base::BrellAssert(1, "No T_MODIFICATIONS property has been attached to *this!");
		return;
	}
	if (!modification) {
		base::BrellAssert(1, "pModification is 0.");
		return;
	}
	// Everything that refuses the record is decided under the read lock, so
	// that a refused record runs no handler.
	if (!lockModifications(LOCK_READ))
		return;
	// The values are copied before unlocking, because m_pRecord becomes null.
	const uint32_t x = m_pRecord->subTileX, y = m_pRecord->subTileY;
	const EStreamCheck check = CheckModificationStream(*m_pRecord, MaxModifications());
	const uint32_t count = m_pRecord->modificationCount, used = m_pRecord->modificationDataSize;
	unlockModifications();
	const uint32_t size = modification->GetSerializedSize();
	if (check != STREAM_SOUND) {
		ReportDamagedStream(x, y, check);
		return;
	}
	// A full count is logged as a warning rather than asserted.
	if (count >= MaxModifications()) {
		logging.Log(base::LOG_WARN,
		            "CModifications::appendModification(): sub-tile %#8x-%#8x holds %u modifications (maxMods); the "
		            "modification of type %u is not stored.",
		            x, y, count, static_cast<unsigned>(modification->GetType()));
		return;
	}
	// A record larger than the free bytes is refused; with 5 bytes free, a 7-byte record does not
	// fit.
	if (used + size > kModificationDataBytes) {
		base::BrellAssert(1, "Modification data property is full.");
		return;
	}

	// From here on, every path ends in unlocking the write lock, which runs the handlers.
	if (!lockModifications(LOCK_WRITE))
		return;
	if (!m_pBuffer || !m_pBuffer->setup(m_pRecord->modificationData, kModificationDataBytes,
	                                    m_pRecord->modificationDataSize, false)) {
		base::BrellAssert(1, "CModifications::AppendModifications() [sorrel]: Could not setup CBuffer object.");
		unlockModifications();
		return;
	}
	const uint16_t written = modification->Serialize(m_pBuffer);
	if (written == 0) {
		base::BrellAssert(1, "Appending failed.");
	} else {
		// The count and size grow only when Serialize appended the whole record; it appends in one
		// step, so a failure leaves the data unchanged.
		m_pRecord->modificationCount += 1;
		m_pRecord->modificationDataSize += written;
	}
	resetBuffer();
	unlockModifications();
}

void CModifications::apply(unsigned char dataType, uint32_t subTileX, uint32_t subTileY, teg::ITerrainInfo* info,
                           uint32_t firstIndex)
{
	logging.Log(base::LOG_SORREL, "CModifications::Apply(): %#8x, %#8x", subTileX, subTileY);
	if (!lockModifications(LOCK_READ))
		return;
	// This short lock reads only the count, so an empty stream or a firstIndex past the end
	// returns without a walk.
	const uint32_t count = m_pRecord->modificationCount;
	unlockModifications();
	if (count == 0 || firstIndex >= count) {
		logging.Log(base::LOG_SORREL, "CModifications::Apply() [sorrel]: There are no modifications.");
		return;
	}
	if (!openForWalk("CModifications::Apply()"))
		return;
	tmf::ITerrainModificationFactory* factory = Modules().pModificationFactory;
	tmf::IModification* current = nullptr;
	walkRecords("CModifications::Apply()", [&](const SRecord& record) {
		// Records before firstIndex, or whose type the factory does not match to dataType, are
		// skipped; their offsets still advance in walkRecords.
		if (!factory || record.index < firstIndex || !factory->CanHandleTerrainDataType(record.type, dataType))
			return true;
		m_pBuffer->Seek(tmf::BUFFER_SEEK_SET, record.offset);
		// One object is reused for consecutive records of the same type; it is replaced when the
		// type changes and freed after the walk.
		if (current && current->GetType() != record.type) {
			current->free();
			current = nullptr;
		}
		if (!current && !(current = factory->CreateModification(record.type))) {
			base::BrellAssert(1, "Could not create modification object of type %d.", static_cast<int>(record.type));
			return true;
		}
		// A record is applied only when its unserialized size equals the stored size; otherwise it
		// is skipped.
		if (current->Unserialize(m_pBuffer) == record.size)
			current->Apply(subTileX, subTileY, info);
		return true;
	});
	if (current)
		current->free();
	resetBuffer();
	unlockModifications();
}

tmf::IModification* CModifications::getModification(uint32_t index) const
{
	if (!lockModifications(LOCK_READ))
		return nullptr;
	const uint32_t count = m_pRecord->modificationCount;
	unlockModifications();
	if (index >= count) {
		base::BrellAssert(1, "CModifications::getModification() [sorrel]: index out of bounds.");
		return nullptr;
	}
	if (!openForWalk("CModifications::getModification()"))
		return nullptr;
	tmf::ITerrainModificationFactory* factory = Modules().pModificationFactory;
	tmf::IModification* found = nullptr;
	// The walk stops at the matching record. The caller receives the factory's object, or null
	// when it could not be created or read back whole.
	walkRecords("CModifications::getModification()", [&](const SRecord& record) {
		if (record.index != index)
			return true;
		m_pBuffer->Seek(tmf::BUFFER_SEEK_SET, record.offset);
		found = factory ? factory->CreateModification(record.type) : nullptr;
		if (!found)
			base::BrellAssert(1, "Could not create modification object of type %d.", static_cast<int>(record.type));
		else if (found->Unserialize(m_pBuffer) != record.size) {
			found->free();
			found = nullptr;
		}
		return false;
	});
	resetBuffer();
	unlockModifications();
	return found;
}

// Returns false when there is nothing from firstIndex onwards or when locking or the check fails,
// and true after a walk, even without a factory.
bool CModifications::collectTypes(const char* caller, uint32_t firstIndex, teg::ITerrainDataTypeSet* set) const
{
	if (!lockModifications(LOCK_READ))
		return false;
	const uint32_t count = m_pRecord->modificationCount;
	unlockModifications();
	if (count == 0 || firstIndex >= count)
		return false;
	if (!openForWalk(caller))
		return false;
	tmf::ITerrainModificationFactory* factory = Modules().pModificationFactory;
	walkRecords(caller, [&](const SRecord& record) {
		if (record.index >= firstIndex && factory)
			factory->AddHandledTerrainDataTypes(record.type, set);
		return true;
	});
	resetBuffer();
	unlockModifications();
	return true;
}

void CModifications::addAffectedTerrainDataTypes(uint32_t firstIndex, teg::ITerrainDataTypeSet* set) const
{
	if (!set) {
		base::BrellAssert(1, "pSet is 0.");
		return;
	}
	collectTypes("CModifications::AddAffectedTerrainDataTypes()", firstIndex, set);
}

void CModifications::fillInModificationInformation(uint32_t firstIndex, teg::ITerrainDataTypeSet* set, uint32_t& x0,
                                                   uint32_t& y0, uint32_t& x1, uint32_t& y1) const
{
	if (!set) {
		base::BrellAssert(1, "pSet is 0.");
		return;
	}
	if (!collectTypes("CModifications::fillInModificationInformation()", firstIndex, set))
		return;
	// The bounds are written only when collectTypes succeeded; otherwise the caller's values stay.
	// Each getter takes its own read lock.
	x0 = getSubTileX() << kSubTileShift;
	y0 = getSubTileY() << kSubTileShift;
	x1 = x0 + kSubTileSize;
	y1 = y0 + kSubTileSize;
}

teg::ITerrainDataTypeSet* CModifications::getAffectedTerrainDataTypes(uint32_t firstIndex) const
{
	ITerrainModifier* service = TerrainService();
	if (!service) {
		base::BrellAssert(1, "There is no initialized ITerrainModifier object!");
		return nullptr;
	}
	teg::ITerrainDataTypeSet* set = service->CreateTerrainDataTypeSet();
	// The set is returned even when no types were added to it.
	if (set)
		addAffectedTerrainDataTypes(firstIndex, set);
	return set;
}

void CModifications::flush()
{
	if (m_PropertyId == 0) {
		base::BrellAssert(1, "Cannot flush, no property attached.");
		return;
	}
	// The record is looked up directly, without the message-system lock.
	const gdb::T_MODIFICATIONS* record = FindModificationsRecord(m_PropertyId);
	if (!record) {
		base::BrellAssert(1, "Could not obtain pointer to property.");
		return;
	}
	// Written in place, without a lock, so that no handler runs for it.
	const_cast<gdb::T_MODIFICATIONS*>(record)->processedModificationCount = record->modificationCount;
}

uint32_t CModifications::getModificationCount() const
{
	// A failed lock returns 0, which cannot be told apart from an empty property; the sub-tile
	// getters below do the same.
	if (!lockModifications(LOCK_READ))
		return 0;
	const uint32_t count = m_pRecord->modificationCount;
	unlockModifications();
	return count;
}

uint32_t CModifications::getSubTileX() const
{
	if (!lockModifications(LOCK_READ))
		return 0;
	const uint32_t x = m_pRecord->subTileX;
	unlockModifications();
	return x;
}

uint32_t CModifications::getSubTileY() const
{
	if (!lockModifications(LOCK_READ))
		return 0;
	const uint32_t y = m_pRecord->subTileY;
	unlockModifications();
	return y;
}

}  // namespace tem
