// NetPropertyDelta: the form in which property data crosses a connection. A
// mask of (members + 7) / 8 bytes (bit 7 of byte 0 is member 0) is followed
// by the bytes of each marked member in member order; a member of detail
// level 6 travels as a range block: its big-endian 16-bit length (itself
// included), then pairs of multibyte offset and length within the member,
// each followed by that many bytes. Member bytes are copied as they lie in
// the property's data.
//
// Three kinds are built: the full delta (every member whose level is not 8),
// the level delta (members of levels 0 to 4 up to the receiver's level) and
// the changed-members delta (members of levels 5 to 7 that differ from the
// property's snapshot; without a snapshot they go whole). Which member may
// cross in which direction the connection decides (IMemberRules, by the
// member's access level and the property's control mode).
//
// A received delta is checked whole before anything is written: no mask bit
// past the member count, every marked member and range block inside the
// delta, every range inside its member (ids whole), nothing left over.
// CDeltaReader is that check and the walk that ApplyDelta and the id
// rewrites of CMapping share. Game thread only.
#pragma once

#include "engine/gdb/GdbTypes.h"

#include <cstdint>

namespace gdb {
class CDataType;
}

constexpr int kDeltaBufferBytes = 2048;  // every builder's buffer and what a command's block may carry
constexpr int kRangeBlockHeaderBytes = 2;
constexpr int kLevelDeltaMaxLevel = 4;     // levels of the unreliable level updates
constexpr int kAlwaysWholeLevel = 5;       // reliable, always whole in a changed-members delta
constexpr int kRangedLevel = 6;            // reliable, as ranges of changed bytes
constexpr int kWholeWhenChangedLevel = 7;  // reliable, whole when it changed

// Which member may cross a connection, by access level (0 to 3) and whether
// the row of a controlled property applies (the property's control mode is 1).
constexpr uint8_t kServerMemberTable[8] = {0, 1, 0, 1, 1, 1, 0, 1};
constexpr uint8_t kClientMemberTable[8] = {0, 0, 0, 0, 0, 1, 0, 0};
constexpr bool MemberTableAllows(const uint8_t (&table)[8], int access, bool controlRow)
{
	return access >= 0 && access <= 3 && table[access + (controlRow ? 4 : 0)] != 0;
}

// What one side of a connection may send and accept.
class IMemberRules
{
public:
	virtual bool MaySendMember(gdb::PropertyId id, int access) const = 0;
	virtual bool MayReceiveMember(gdb::PropertyId id, int access) const = 0;

protected:
	~IMemberRules() = default;
};

// One marked member of a delta.
struct SDeltaMember
{
	int index;
	const gdb::CDataType* type;  // the member record (element type's code)
	int dataOffset;              // of the member in the property's data
	int size;                    // count x element size
	bool ranged;                 // a range block (level 6)
};

// Bytes of a member in the delta: a whole member is one piece.
struct SDeltaPiece
{
	int memberOffset;  // where they go inside the member
	int length;
	int position;      // where they lie in the delta
};

// Checks a delta of a data type at construction; the walk over its members
// and pieces is for well-formed deltas only.
class CDeltaReader
{
public:
	CDeltaReader(const gdb::CDataType& type, const uint8_t* delta, int size);

	bool IsWellFormed() const { return m_bWellFormed; }
	// The next marked member (the pieces of the current one not taken are
	// skipped); false at the end.
	bool NextMember(SDeltaMember& out);
	// The next piece of the current member; false when it has no more.
	bool NextPiece(SDeltaPiece& out);

private:
	void Restart();
	bool Fail();
	bool MaskBit(int index) const { return m_pDelta[index / 8] & (0x80 >> (index % 8)); }

	const gdb::CDataType& m_Type;
	const uint8_t* m_pDelta;
	int m_iSize;
	int m_iMembers;
	int m_iMaskBytes;
	bool m_bWellFormed = false;
	bool m_bBroken = false;
	// The walk.
	int m_iNextMember = 0;
	int m_iNextOffset = 0;  // data offset of m_iNextMember
	int m_iPos = 0;         // where the next member's bytes start
	bool m_bInMember = false;
	SDeltaMember m_Current = {};
	int m_iUnit = 1;        // ranges of id members cover whole ids
	int m_iPiecePos = 0;
	int m_iMemberEnd = 0;
	bool m_bWholeTaken = false;
};

class NetPropertyDelta
{
public:
	NetPropertyDelta() = delete;

	// Each builds into buffer and returns the bytes written; 0 when nothing
	// was selected or the delta does not fit (then nothing is sent).
	static int CreateFullDelta(const IMemberRules& rules, gdb::PropertyId id, uint8_t* buffer, int size);
	// data: the property's data as it is to be sent.
	static int CreateLevelDelta(const IMemberRules& rules, gdb::PropertyId id, int level, const void* data,
	                            uint8_t* buffer, int size);
	static int CreateChangedDelta(const IMemberRules& rules, gdb::PropertyId id, uint8_t* buffer, int size);
	// Writes the marked members the rules accept into destination, which
	// holds at least the property's size; a delta that is not well formed
	// writes nothing. Refusals are logged for the source (a rejection-log
	// key). False when nothing could be applied.
	static bool ApplyDelta(const IMemberRules& rules, gdb::PropertyId id, const uint8_t* delta, int deltaSize,
	                       void* destination, int destinationSize, uint64_t source);
};
