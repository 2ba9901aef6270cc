/*
 * Builds and reads the masked member deltas described in the header. Build walks a data type's
 * members in order and keeps each member's data offset. It selects members by detail level and by
 * the connection's send rules, then appends their bytes or range blocks through CDeltaWriter,
 * setting mask bits as it goes. The three Create functions differ only in kind, level and whether
 * a snapshot is passed. On receipt, CDeltaReader checks the whole delta once in its constructor
 * and then restarts, so ApplyDelta's walk over members and pieces only touches bytes already
 * checked.
 */
#include "net/service/NetPropertyDelta.h"

#include "base/Logging.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "net/transport/Command.h"
#include "net/transport/RejectLog.h"

#include <cstring>

namespace {

using gdb::Database;

// Bytes a member takes in the property's data: an array of 3 four-byte elements takes 12. Member
// offsets are the running sum of these in member order, on both the building and the reading side.
int MemberSize(const gdb::CDataType& member) { return member.GetCount() * member.GetSize(); }

bool IsIdType(const gdb::CDataType& member)
{
	return member.GetFCC() == gdb::fccPROPERTYID || member.GetFCC() == gdb::fccFOLDERID;
}

// Ranges of id members cover whole ids, so that both ends can rewrite them.
int RangeUnit(const gdb::CDataType& member) { return IsIdType(member) ? member.GetSize() : 1; }

// One bit per member, rounded up to whole bytes: 10 members need (10 + 7) / 8 = 2 bytes, 8 need 1,
// and 0 members need none.
int MaskBytes(int members) { return (members + 7) / 8; }

// Which builder runs; Selected maps each kind to the detail levels it takes.
enum EDeltaKind
{
	DELTA_FULL,
	DELTA_LEVEL,
	DELTA_CHANGED,
};

// Appends into a bounded buffer; a write that does not fit marks the whole
// delta as dropped.
class CDeltaWriter
{
public:
	// start is the first byte after the mask, which Build has already zeroed in the same buffer.
	CDeltaWriter(uint8_t* buffer, int size, int start) : m_pBuffer(buffer), m_iSize(size), m_iPos(start) {}

	// Negative sizes never fit, and the sum is taken in 64 bits, so a bad length cannot move the
	// position backwards.
	bool Fits(int64_t bytes) const { return bytes >= 0 && m_iPos + bytes <= m_iSize; }
	// Unchecked: every caller tests Fits first.
	void Put(const void* data, int bytes)
	{
		memcpy(m_pBuffer + m_iPos, data, static_cast<size_t>(bytes));
		m_iPos += bytes;
	}
	// Encodes into a local array first, because the encoded length is known only afterwards;
	// nothing is written when it does not fit.
	bool PutMultiByte(uint32_t value)
	{
		uint8_t bytes[kMultiByteMaxBytes];
		const int n = ::PutMultiByte(value, bytes);
		if (!Fits(n))
			return false;
		Put(bytes, n);
		return true;
	}
	// A range pair and its bytes.
	bool PutRange(int offset, int length, const uint8_t* bytes)
	{
		if (!PutMultiByte(static_cast<uint32_t>(offset)) || !PutMultiByte(static_cast<uint32_t>(length)) ||
		    !Fits(length))
			return false;
		Put(bytes, length);
		return true;
	}
	int Pos() const { return m_iPos; }
	uint8_t* At(int pos) { return m_pBuffer + pos; }
	void Rewind(int pos) { m_iPos = pos; }

private:
	uint8_t* m_pBuffer;
	int m_iSize;
	int m_iPos;
};

// Equal for a level-7 comparison: texts up to their NUL, else every byte.
bool SameMember(const gdb::CDataType& member, const uint8_t* a, const uint8_t* b, int size)
{
	if (member.GetFCC() == gdb::fccASTRING) {
		const size_t n = strnlen(reinterpret_cast<const char*>(a), static_cast<size_t>(size));
		return n == strnlen(reinterpret_cast<const char*>(b), static_cast<size_t>(size)) && memcmp(a, b, n) == 0;
	}
	return memcmp(a, b, static_cast<size_t>(size)) == 0;
}

// The range block of a level-6 member: one range over the whole member, or
// (with a snapshot) the runs of units that differ from it. False when it does
// not fit; empty is set when no range was written.
bool PutRangeBlock(CDeltaWriter& out, const gdb::CDataType& member, const uint8_t* data, const uint8_t* snapshot,
                   int size, bool& empty)
{
	// The block's start, so its length can be patched in once the ranges are written.
	const int start = out.Pos();
	if (!out.Fits(kRangeBlockHeaderBytes))
		return false;
	// Reserves the 16-bit length field.
	const uint8_t placeholder[kRangeBlockHeaderBytes] = {};
	out.Put(placeholder, kRangeBlockHeaderBytes);
	empty = true;
	// Without a reference the whole member is one range: offset 0, length size.
	if (!snapshot) {
		if (!out.PutRange(0, size, data))
			return false;
		empty = false;
	} else {
		// Differences are found per unit, so an id member is never split: with 4-byte ids, a
		// 16-byte member whose ids 1 and 2 changed gives one range at offset 4, length 8.
		const int unit = RangeUnit(member);
		const int units = size / unit;
		auto differs = [&](int k) { return memcmp(data + k * unit, snapshot + k * unit, static_cast<size_t>(unit)) != 0; };
		for (int k = 0; k < units; ++k) {
			if (!differs(k))
				continue;
			int end = k + 1;
			while (end < units && differs(end))
				++end;
			if (!out.PutRange(k * unit, (end - k) * unit, data + k * unit))
				return false;
			empty = false;
			// The inner loop stopped on an equal unit (or the end), so the loop's ++k moves past
			// it without a test.
			k = end;  // unit `end` is equal (or past the member)
		}
	}
	// The length counts the header itself, as the reader expects.
	const int length = out.Pos() - start;
	// An empty block is rewound and the member stays unmarked (true). A block too long for 16 bits
	// is rewound and fails the whole delta (false).
	if (empty || length > 0xFFFF) {
		out.Rewind(start);
		return !(length > 0xFFFF);
	}
	PutBigEndian16(static_cast<uint16_t>(length), out.At(start));
	return true;
}

// The full delta takes every level except gdb::kLodPlainUnlock. The level delta takes levels 0 to
// kLevelDeltaMaxLevel that are not above the receiver's level. The changed delta takes the
// reserved levels.
bool Selected(EDeltaKind kind, int detail, int level)
{
	switch (kind) {
		case DELTA_FULL:
			return detail != gdb::kLodPlainUnlock;
		case DELTA_LEVEL:
			return detail >= 0 && detail <= kLevelDeltaMaxLevel && detail <= level;
		case DELTA_CHANGED:
			return gdb::IsReservedLOD(detail);
	}
	return false;
}

// Returns the bytes written, or 0 when the type, data or buffer is missing, nothing was selected
// or anything does not fit; a partial delta is never returned. Only the full delta logs overflows.
int Build(EDeltaKind kind, const IMemberRules& rules, gdb::PropertyId id, int level, const uint8_t* data,
          const uint8_t* snapshot, uint8_t* buffer, int size)
{
	gdb::IGameDataBase* db = Database();
	const gdb::CDataType* type = db ? db->GetDataType(id) : nullptr;
	if (!type || !data || !buffer)
		return 0;
	const int members = static_cast<int>(type->GetMemberCount());
	const int mask = MaskBytes(members);
	if (mask > size) {
		if (kind == DELTA_FULL)
			logging.Log(base::LOG_WARN, "CreateFullDelta(): dest buffer overflow for %x, headersize %d",
			            static_cast<unsigned>(id), mask);
		return 0;
	}
	// Bits are ORed in below, so the mask must start clear.
	memset(buffer, 0, static_cast<size_t>(mask));
	CDeltaWriter out(buffer, size, mask);
	// offset advances for every member, selected or not, so it always holds the member's place in
	// the property's data.
	int offset = 0;
	for (int i = 0; i < members; ++i) {
		const gdb::CDataType& member = *type->GetMember(static_cast<unsigned>(i));
		const int bytes = MemberSize(member);
		const int detail = member.GetDetailLevel();
		const int at = offset;
		offset += bytes;
		if (!Selected(kind, detail, level) || !rules.MaySendMember(id, member.GetAccessLevel()))
			continue;
		const uint8_t* current = data + at;
		const uint8_t* before = snapshot ? snapshot + at : nullptr;
		// Level-7 members equal to the snapshot are left out; level 5 always goes whole and level
		// 6 goes by ranges.
		if (kind == DELTA_CHANGED && detail == kWholeWhenChangedLevel && before &&
		    SameMember(member, current, before, bytes))
			continue;
		if (detail == kRangedLevel && kind != DELTA_LEVEL) {
			bool empty = true;
			// Only the changed delta compares against the snapshot; the full delta sends a level-6
			// member as one range over all of it.
			const uint8_t* reference = kind == DELTA_CHANGED ? before : nullptr;
			if (!PutRangeBlock(out, member, current, reference, bytes, empty)) {
				if (kind == DELTA_FULL) {
					uint8_t header[kMultiByteMaxBytes];
					// An estimate of the space the member needed, for the log only: position,
					// block header, 1 for the offset, the encoded length and the bytes.
					const int needed = out.Pos() + kRangeBlockHeaderBytes + 1 +
					                   ::PutMultiByte(static_cast<uint32_t>(bytes), header) + bytes;
					logging.Log(base::LOG_WARN, "CreateFullDelta(): dest buffer overflow for %x, %d > %d",
					            static_cast<unsigned>(id), needed, size);
				}
				return 0;
			}
			if (empty)
				continue;
		} else {
			if (!out.Fits(bytes)) {
				if (kind == DELTA_FULL)
					logging.Log(base::LOG_WARN, "CreateFullDelta(): dest buffer overflow for %x, %d > %d",
					            static_cast<unsigned>(id), out.Pos() + bytes, size);
				return 0;
			}
			out.Put(current, bytes);
		}
		// Member i is bit 7 - i % 8 of byte i / 8: member 9 sets 0x40 in byte 1.
		buffer[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
	}
	// A delta that is only its mask selected nothing and is not sent.
	return out.Pos() == mask ? 0 : out.Pos();
}

// The property's current data when it holds a whole record of its type.
const uint8_t* RecordData(gdb::PropertyId id)
{
	// Null when the stored data is shorter than the type, so Build never reads past it.
	gdb::IGameDataBase* db = Database();
	const gdb::CDataType* type = db ? db->GetDataType(id) : nullptr;
	int size = 0;
	const void* data = db ? db->GetPropertyData(id, &size) : nullptr;
	if (!type || !data || size < type->GetSize())
		return nullptr;
	return static_cast<const uint8_t*>(data);
}

}  // namespace

// --- CDeltaReader ---

CDeltaReader::CDeltaReader(const gdb::CDataType& type, const uint8_t* delta, int size)
    : m_Type(type), m_pDelta(delta), m_iSize(delta ? size : 0)
{
	// A null delta counts as size 0, so a type with members fails the size check and the delta
	// stays not well formed.
	m_iMembers = static_cast<int>(type.GetMemberCount());
	m_iMaskBytes = MaskBytes(m_iMembers);
	if (m_iSize < m_iMaskBytes || (m_iMaskBytes > 0 && !delta))
		return;
	// Padding bits past the last member must be clear.
	for (int bit = m_iMembers; bit < m_iMaskBytes * 8; ++bit)
		if (MaskBit(bit))
			return;
	// Walks every member and every piece once; any bounds failure sets m_bBroken through Fail.
	Restart();
	SDeltaMember member;
	SDeltaPiece piece;
	while (NextMember(member))
		while (NextPiece(piece)) {
		}
	// The final NextMember call moved m_iPos to the last member's end, so equality means no
	// trailing bytes.
	m_bWellFormed = !m_bBroken && m_iPos == m_iSize;
	// Rewinds so the caller's walk starts at the first member.
	Restart();
}

// Back to the first member and the first byte after the mask; m_bBroken is kept.
void CDeltaReader::Restart()
{
	m_iNextMember = 0;
	m_iNextOffset = 0;
	m_iPos = m_iMaskBytes;
	m_bInMember = false;
}

// Ends the walk for good: later NextMember and NextPiece calls return false.
bool CDeltaReader::Fail()
{
	m_bBroken = true;
	m_bInMember = false;
	m_iNextMember = m_iMembers;
	return false;
}

bool CDeltaReader::NextMember(SDeltaMember& out)
{
	if (m_bBroken)
		return false;
	// Skips any pieces of the previous member that the caller did not take.
	if (m_bInMember)
		m_iPos = m_iMemberEnd;
	m_bInMember = false;
	// Unmarked members are skipped but still advance m_iNextOffset, keeping data offsets in step
	// with the builder.
	for (; m_iNextMember < m_iMembers; ++m_iNextMember) {
		const gdb::CDataType& member = *m_Type.GetMember(static_cast<unsigned>(m_iNextMember));
		const int offset = m_iNextOffset;
		const int size = MemberSize(member);
		m_iNextOffset += size;
		if (!MaskBit(m_iNextMember))
			continue;
		const bool ranged = member.GetDetailLevel() == kRangedLevel;
		if (ranged) {
			// The block length counts its own 2 bytes, so it can be no smaller than that and must
			// lie inside the delta.
			if (m_iSize - m_iPos < kRangeBlockHeaderBytes)
				return Fail();
			const int block = GetBigEndian16(m_pDelta + m_iPos);
			if (block < kRangeBlockHeaderBytes || block > m_iSize - m_iPos)
				return Fail();
			m_iMemberEnd = m_iPos + block;
			m_iPiecePos = m_iPos + kRangeBlockHeaderBytes;
		} else {
			if (size > m_iSize - m_iPos)
				return Fail();
			m_iMemberEnd = m_iPos + size;
		}
		m_Current = {m_iNextMember, &member, offset, size, ranged};
		m_iUnit = RangeUnit(member);
		m_bWholeTaken = false;
		m_bInMember = true;
		++m_iNextMember;
		out = m_Current;
		return true;
	}
	return false;
}

bool CDeltaReader::NextPiece(SDeltaPiece& out)
{
	if (!m_bInMember)
		return false;
	// A plain member is a single piece covering all of it, returned once.
	if (!m_Current.ranged) {
		if (m_bWholeTaken)
			return false;
		m_bWholeTaken = true;
		out = {0, m_Current.size, m_iPos};
		return true;
	}
	// The block ends exactly where its last range ends; leftover bytes fail at the next decode.
	if (m_iPiecePos == m_iMemberEnd)
		return false;
	int count = 0;
	// A count of 0 means no complete number could be read before the block's end.
	const uint32_t offset = GetMultiByte(m_pDelta + m_iPiecePos, m_iMemberEnd - m_iPiecePos, count);
	if (count == 0)
		return Fail();
	m_iPiecePos += count;
	const uint32_t length = GetMultiByte(m_pDelta + m_iPiecePos, m_iMemberEnd - m_iPiecePos, count);
	if (count == 0)
		return Fail();
	m_iPiecePos += count;
	// Summed in 64 bits so offset + length cannot wrap. Each range must fit in its member and in
	// the block, and start and end on unit boundaries: with 4-byte ids, offset 4 length 8 passes
	// and offset 2 fails.
	const uint64_t end = static_cast<uint64_t>(offset) + length;
	if (end > static_cast<uint64_t>(m_Current.size) || length > static_cast<uint32_t>(m_iMemberEnd - m_iPiecePos) ||
	    offset % static_cast<uint32_t>(m_iUnit) != 0 || length % static_cast<uint32_t>(m_iUnit) != 0)
		return Fail();
	out = {static_cast<int>(offset), static_cast<int>(length), m_iPiecePos};
	m_iPiecePos += static_cast<int>(length);
	return true;
}

// --- Building and applying ---

int NetPropertyDelta::CreateFullDelta(const IMemberRules& rules, gdb::PropertyId id, uint8_t* buffer, int size)
{
	// Needs the property's whole record; a null RecordData makes Build return 0.
	return Build(DELTA_FULL, rules, id, 0, RecordData(id), nullptr, buffer, size);
}

int NetPropertyDelta::CreateLevelDelta(const IMemberRules& rules, gdb::PropertyId id, int level, const void* data,
                                       uint8_t* buffer, int size)
{
	// The caller's data is sent rather than the stored record, and no snapshot is used.
	return Build(DELTA_LEVEL, rules, id, level, static_cast<const uint8_t*>(data), nullptr, buffer, size);
}

int NetPropertyDelta::CreateChangedDelta(const IMemberRules& rules, gdb::PropertyId id, uint8_t* buffer, int size)
{
	gdb::IGameDataBase* db = Database();
	// Without a snapshot the changed delta sends its members whole.
	const auto* snapshot = db ? static_cast<const uint8_t*>(db->GetPropertySnapshotPtr(id)) : nullptr;
	return Build(DELTA_CHANGED, rules, id, 0, RecordData(id), snapshot, buffer, size);
}

bool NetPropertyDelta::ApplyDelta(const IMemberRules& rules, gdb::PropertyId id, const uint8_t* delta, int deltaSize,
                                  void* destination, int destinationSize, uint64_t source)
{
	gdb::IGameDataBase* db = Database();
	const gdb::CDataType* type = db ? db->GetDataType(id) : nullptr;
	if (!type || !destination)
		return false;
	// destination must hold both the stored size and the type's size, since member offsets come
	// from the type.
	const int propertySize = db->GetPropertySize(id);
	if (destinationSize < propertySize || destinationSize < type->GetSize()) {
		logging.Log(base::LOG_ERROR, "ApplyLODDelta: destination size %d too small for property %x size %d",
		            destinationSize, static_cast<unsigned>(id), propertySize);
		return false;
	}
	// The constructor has already checked every bound, so the copies below stay inside the delta
	// and inside each member.
	CDeltaReader reader(*type, delta, deltaSize);
	if (!reader.IsWellFormed()) {
		net::RejectLog().Log(source, base::LOG_NET | base::LOG_WARN, "ApplyDelta: prop %x malformed delta",
		                     static_cast<unsigned>(id));
		return false;
	}
	auto* out = static_cast<uint8_t*>(destination);
	SDeltaMember member;
	SDeltaPiece piece;
	while (reader.NextMember(member)) {
		// A refused member is logged and skipped; the next NextMember call skips its pieces.
		if (!rules.MayReceiveMember(id, member.type->GetAccessLevel())) {
			net::RejectLog().Log(source, base::LOG_NET | base::LOG_WARN,
			                     "ApplyDelta: prop %x member \"%s\" offset %d len %d denied", static_cast<unsigned>(id),
			                     member.type->GetName(), member.dataOffset, member.size);
			continue;
		}
		while (reader.NextPiece(piece))
			memcpy(out + member.dataOffset + piece.memberOffset, delta + piece.position,
			       static_cast<size_t>(piece.length));
	}
	// True once the delta was well formed, even when every member was refused.
	return true;
}
