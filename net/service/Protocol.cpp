/*
 * Describes each network command as a table of fields and uses one generic reader and one generic
 * writer to move commands between CCommand buffers and fixed records. Every record begins with a
 * present mask and a cut mask. ReadCommand clears the record, checks the id byte and reads the
 * fields in table order, setting bit i of present for field i and bit i of cut for a truncated
 * string; it refuses the whole command, logging to the reject log, when a required field is
 * missing, a field is malformed or bytes are left over. The typed builders fill a record and mark
 * the fields to send, then BuildCommand writes them, checking that each field took exactly the
 * bytes it should. The remaining functions turn reasons and results into text keys or formats,
 * check names and property creations sent by peers, and decide from the connection state which
 * command ids a client or the server accepts.
 */
#include "net/service/Protocol.h"

#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "net/service/Connection.h"
#include "net/service/ServiceUtil.h"
#include "net/transport/RejectLog.h"

#include <cstring>

// --- The layout table ---

#define KQ_FIELD(kind, record, member, limit, optional) {kind, #member, offsetof(record, member), limit, optional}
// Each macro yields one SFieldLayout: the kind, the member's name as text for logs, its byte
// offset in the record, a limit, and whether the field is optional; fixed-width fields have limit
// 0.
#define KQ_U8(record, member) KQ_FIELD(FIELD_U8, record, member, 0, false)
#define KQ_U16(record, member) KQ_FIELD(FIELD_U16, record, member, 0, false)
#define KQ_U32(record, member) KQ_FIELD(FIELD_U32, record, member, 0, false)
#define KQ_MULTIBYTE(record, member) KQ_FIELD(FIELD_MULTIBYTE, record, member, 0, false)
// A string's limit is the member's size less one, the most characters it keeps before its
// terminator; e.g. a char[32] member keeps 31.
#define KQ_STRING(record, member) KQ_FIELD(FIELD_STRING, record, member, sizeof(record::member) - 1, false)
// A block's limit is kDeltaBufferBytes, the most bytes read into it.
#define KQ_BLOCK(record, member) KQ_FIELD(FIELD_BLOCK, record, member, kDeltaBufferBytes, false)
#define KQ_OPTIONAL_U8(record, member) KQ_FIELD(FIELD_U8, record, member, 0, true)
#define KQ_OPTIONAL_U16(record, member) KQ_FIELD(FIELD_U16, record, member, 0, true)
#define KQ_OPTIONAL_U32(record, member) KQ_FIELD(FIELD_U32, record, member, 0, true)
#define KQ_OPTIONAL_STRING(record, member) \
	KQ_FIELD(FIELD_STRING, record, member, sizeof(record::member) - 1, true)
// A layout ties the command id to its field table, the record's name for logs, the number of
// fields and the record size that ReadCommand clears.
#define KQ_LAYOUT(name, id, record, fields) \
	const SCommandLayout name = {id, #record, fields, sizeof fields / sizeof fields[0], sizeof(record)}

namespace {

// Field order here is wire order, and a field's index is its bit in the record's present and cut
// masks, so reordering entries changes both the wire format and every mask test below. Optional
// fields come last in each table, because the reader and writer stop at the first absent one.
const SFieldLayout kCreatePropertyFields[] = {
	KQ_U32(SCreatePropertyCommand, id),
	KQ_U16(SCreatePropertyCommand, folder),
	KQ_BLOCK(SCreatePropertyCommand, data),
	KQ_STRING(SCreatePropertyCommand, name),
	KQ_MULTIBYTE(SCreatePropertyCommand, count),
	KQ_U32(SCreatePropertyCommand, fcc),
	KQ_U32(SCreatePropertyCommand, time),
	KQ_OPTIONAL_U16(SCreatePropertyCommand, rate),
	KQ_OPTIONAL_U8(SCreatePropertyCommand, control),
};
const SFieldLayout kCreateFolderFields[] = {
	KQ_U16(SCreateFolderCommand, folder),
	KQ_U16(SCreateFolderCommand, parent),
	KQ_STRING(SCreateFolderCommand, name),
};
const SFieldLayout kDeletePropertyFields[] = {
	KQ_U32(SDeletePropertyCommand, id),
};
const SFieldLayout kSetPropertyFields[] = {
	KQ_U32(SSetPropertyCommand, id),
	KQ_U32(SSetPropertyCommand, time),
	KQ_BLOCK(SSetPropertyCommand, data),
	KQ_U8(SSetPropertyCommand, lod),
	KQ_U8(SSetPropertyCommand, flags),
};
const SFieldLayout kChallengeFields[] = {
	KQ_U32(SChallengeCommand, cookie),
	KQ_U16(SChallengeCommand, version),
	KQ_OPTIONAL_U8(SChallengeCommand, number),
};
const SFieldLayout kChallengeAckFields[] = {
	KQ_U32(SChallengeAckCommand, cookie),
	KQ_U8(SChallengeAckCommand, result),
	KQ_U32(SChallengeAckCommand, value),
	KQ_OPTIONAL_U8(SChallengeAckCommand, number),
};
const SFieldLayout kInitClientFields[] = {
	KQ_STRING(SInitClientCommand, login),
	KQ_STRING(SInitClientCommand, password),
	KQ_U16(SInitClientCommand, rate),
};
const SFieldLayout kInitAckFields[] = {
	KQ_U16(SInitAckCommand, rate),
	KQ_STRING(SInitAckCommand, mapFile),
	KQ_U32(SInitAckCommand, areaX),
	KQ_U32(SInitAckCommand, areaZ),
	KQ_U32(SInitAckCommand, areaHalfEdge),
	KQ_STRING(SInitAckCommand, message),
};
const SFieldLayout kSynchFolderFields[] = {
	KQ_U16(SSynchFolderCommand, folder),
	KQ_STRING(SSynchFolderCommand, path),
};
const SFieldLayout kSyncPropertyFields[] = {
	KQ_U32(SSyncPropertyCommand, id),
	KQ_U16(SSyncPropertyCommand, folder),
	KQ_STRING(SSyncPropertyCommand, name),
};
// The only field is optional, so a checkpoint may have an empty body.
const SFieldLayout kCheckpointFields[] = {
	KQ_OPTIONAL_U8(SCheckpointCommand, phase),
};
const SFieldLayout kClockRequestFields[] = {
	KQ_U32(SClockRequestCommand, clientTime),
};
const SFieldLayout kClockReplyFields[] = {
	KQ_U32(SClockReplyCommand, clientTime),
	KQ_U32(SClockReplyCommand, serverTime),
};
const SFieldLayout kDisconnectFields[] = {
	KQ_OPTIONAL_U8(SDisconnectCommand, reason),
};
const SFieldLayout kKeepAliveFields[] = {
	KQ_U32(SKeepAliveCommand, time),
};
const SFieldLayout kServerInfoRequestFields[] = {
	KQ_U8(SServerInfoRequestCommand, type),
};
// All six fields after the player count are optional; map and mode are indices 5 and 6, the bits
// ReadServerInfo tests. passwordProtected, written out with KQ_FIELD, is the same as an optional
// U8.
const SFieldLayout kServerInfoFields[] = {
	KQ_U8(SServerInfoCommand, type),
	KQ_STRING(SServerInfoCommand, name),
	KQ_U8(SServerInfoCommand, players),
	KQ_OPTIONAL_U16(SServerInfoCommand, maxPlayers),
	KQ_OPTIONAL_U32(SServerInfoCommand, version),
	KQ_OPTIONAL_STRING(SServerInfoCommand, map),
	KQ_OPTIONAL_STRING(SServerInfoCommand, mode),
	KQ_OPTIONAL_STRING(SServerInfoCommand, mapName),
	KQ_FIELD(FIELD_U8, SServerInfoCommand, passwordProtected, 0, true),
};
const SFieldLayout kServerInfoPlayersFields[] = {
	KQ_U8(SServerInfoPlayersCommand, type),
};
// One entry of a players reply; ReadServerInfoPlayers repeats this layout until the command ends,
// and each SServerInfoPlayer carries its own masks.
const SFieldLayout kServerInfoPlayerFields[] = {
	KQ_STRING(SServerInfoPlayer, name),
	KQ_U16(SServerInfoPlayer, ping),
	KQ_U16(SServerInfoPlayer, minutes),
};

}  // namespace

KQ_LAYOUT(kCreatePropertyLayout, CMDID_CREATE_PROPERTY, SCreatePropertyCommand, kCreatePropertyFields);
KQ_LAYOUT(kCreateFolderLayout, CMDID_CREATE_PROPERTY, SCreateFolderCommand, kCreateFolderFields);
KQ_LAYOUT(kDeletePropertyLayout, CMDID_DELETE_PROPERTY, SDeletePropertyCommand, kDeletePropertyFields);
KQ_LAYOUT(kSetPropertyLayout, CMDID_SET_PROPERTY, SSetPropertyCommand, kSetPropertyFields);
KQ_LAYOUT(kChallengeLayout, CMDID_CHALLENGE, SChallengeCommand, kChallengeFields);
KQ_LAYOUT(kChallengeAckLayout, CMDID_CHALLENGE_ACK, SChallengeAckCommand, kChallengeAckFields);
KQ_LAYOUT(kInitClientLayout, CMDID_INIT_CLIENT, SInitClientCommand, kInitClientFields);
KQ_LAYOUT(kInitAckLayout, CMDID_INIT_ACK, SInitAckCommand, kInitAckFields);
KQ_LAYOUT(kSynchFolderLayout, CMDID_SYNCH_FOLDER, SSynchFolderCommand, kSynchFolderFields);
KQ_LAYOUT(kSyncPropertyLayout, CMDID_SYNC_PROPERTY, SSyncPropertyCommand, kSyncPropertyFields);
KQ_LAYOUT(kCheckpointLayout, CMDID_CHECKPOINT, SCheckpointCommand, kCheckpointFields);
KQ_LAYOUT(kClockRequestLayout, CMDID_CLOCK, SClockRequestCommand, kClockRequestFields);
KQ_LAYOUT(kClockReplyLayout, CMDID_CLOCK, SClockReplyCommand, kClockReplyFields);
KQ_LAYOUT(kDisconnectLayout, CMDID_DISCONNECT, SDisconnectCommand, kDisconnectFields);
KQ_LAYOUT(kKeepAliveLayout, CMDID_KEEP_ALIVE, SKeepAliveCommand, kKeepAliveFields);
KQ_LAYOUT(kServerInfoRequestLayout, CMDID_SERVER_INFO_REQUEST, SServerInfoRequestCommand, kServerInfoRequestFields);
// The three server-info layouts share CMDID_SERVER_INFO_REPLY; the type byte that
// ReadServerInfoType peeks at tells them apart.
KQ_LAYOUT(kServerInfoLayout, CMDID_SERVER_INFO_REPLY, SServerInfoCommand, kServerInfoFields);
KQ_LAYOUT(kServerInfoPlayersLayout, CMDID_SERVER_INFO_REPLY, SServerInfoPlayersCommand, kServerInfoPlayersFields);
KQ_LAYOUT(kServerInfoPlayerLayout, CMDID_SERVER_INFO_REPLY, SServerInfoPlayer, kServerInfoPlayerFields);

#undef KQ_LAYOUT
#undef KQ_OPTIONAL_STRING
#undef KQ_OPTIONAL_U32
#undef KQ_OPTIONAL_U16
#undef KQ_OPTIONAL_U8
#undef KQ_BLOCK
#undef KQ_STRING
#undef KQ_MULTIBYTE
#undef KQ_U32
#undef KQ_U16
#undef KQ_U8
#undef KQ_FIELD

namespace {

// Both masks lead every record.
struct SRecordHead
{
	// Bit i is set once field i of the layout has been read; when building, it says that field i
	// is to be written.
	uint32_t present;
	// Bit i is set when string field i was longer on the wire than the member could keep.
	uint32_t cut;
};

// Gives the reject log a key for the sender: its address and port for a datagram, its client id
// otherwise.
uint64_t SourceOf(const CCommand& command)
{
	// A LAN datagram carries its sender's address and port.
	if (command.GetSenderPort() != 0)
		return net::AddressSource(static_cast<uint32_t>(command.GetSender()), command.GetSenderPort());
	return net::CommandSource(command.GetSender());
}

bool Refuse(const CCommand& command, const SCommandLayout& layout)
{
	// Logs the command's first byte, its id, together with the layout name.
	net::RejectLog().Log(SourceOf(command), base::LOG_NET | base::LOG_WARN,
	                     "client %ld: malformed command %d (%s), dropped", static_cast<long>(command.GetSender()),
	                     command.GetBuffer()[0], layout.name);
	// Returning false lets a reader refuse and fail in one statement.
	return false;
}

// Reads the layout's fields at the read position into the record.
bool ReadFields(CCommand& command, const SCommandLayout& layout, void* record)
{
	// base addresses the fields by their offsets; head reads the masks at the record's start,
	// which is why every record must begin with SRecordHead.
	auto* base = static_cast<uint8_t*>(record);
	auto* head = static_cast<SRecordHead*>(record);
	for (int i = 0; i < layout.fieldCount; ++i) {
		const SFieldLayout& field = layout.fields[i];
		// Running out before a required field fails, but running out before an optional one ends
		// the read successfully, leaving that field and every later one absent with its present
		// bit clear. E.g. a challenge carrying only cookie and version reads with fields 0 and 1
		// present and number 0.
		if (command.IsAtEnd()) {
			if (field.optional)
				return true;  // the trailing fields are absent
			return false;
		}
		uint8_t* at = base + field.offset;
		switch (field.kind) {
			case FIELD_U8:
				*at = command.GetU8();
				break;
			case FIELD_U16: {
				const uint16_t value = command.GetU16();
				// at is a byte pointer into the record, so multi-byte values are copied in with
				// memcpy rather than stored through a cast pointer.
				memcpy(at, &value, sizeof value);
				break;
			}
			case FIELD_U32: {
				const uint32_t value = command.GetU32();
				memcpy(at, &value, sizeof value);
				break;
			}
			case FIELD_MULTIBYTE: {
				const uint32_t value = command.GetMultiByte();
				memcpy(at, &value, sizeof value);
				break;
			}
			case FIELD_STRING: {
				const int before = command.GetReadPos();
				// The buffer takes limit characters plus the terminator, so a longer string is
				// truncated in the record.
				command.GetString(reinterpret_cast<char*>(at), field.limit + 1);
				// The bytes consumed, less the terminator, give the string's length on the wire;
				// above the limit, bit i of cut is set but the read goes on. E.g. with limit 31
				// and a 40-character string, 41 - 1 = 40 > 31, so the field is marked cut.
				if (command.GetReadPos() - before - 1 > field.limit)
					head->cut |= 1u << i;
				break;
			}
			case FIELD_BLOCK: {
				auto* block = reinterpret_cast<SCommandBlock*>(at);
				// GetMem reads at most limit bytes into the block and its result becomes the
				// block's size.
				block->size = command.GetMem(block->bytes, field.limit);
				break;
			}
		}
		// Checked after each field, so that a value from a short or bad read never counts as
		// present.
		if (command.IsMalformed())
			return false;
		head->present |= 1u << i;
	}
	return true;
}

// Gives the number of bytes a field of the record should take when written, so that PutFields can
// tell whether the command took all of it.
int FieldBytes(const SFieldLayout& field, const uint8_t* at)
{
	switch (field.kind) {
		case FIELD_U8:
			return 1;
		case FIELD_U16:
			return 2;
		case FIELD_U32:
			return 4;
		case FIELD_MULTIBYTE: {
			uint32_t value;
			memcpy(&value, at, sizeof value);
			// Encodes into scratch only to learn the encoded length of this value.
			uint8_t scratch[kMultiByteMaxBytes];
			return PutMultiByte(value, scratch);
		}
		case FIELD_STRING:
			// Matches what PutFields sends: at most limit characters plus the terminator, even
			// when the member holds no terminator within the limit.
			return static_cast<int>(strnlen(reinterpret_cast<const char*>(at), field.limit)) + 1;
		case FIELD_BLOCK: {
			const auto* block = reinterpret_cast<const SCommandBlock*>(at);
			uint8_t prefix[3];
			// The block's length prefix, encoded into a 3-byte scratch area, plus the bytes
			// themselves.
			return EncodeBlockLength(static_cast<uint32_t>(block->size), prefix, sizeof prefix) + block->size;
		}
	}
	return 0;
}

using gdb::Database;

// Appends the layout's fields of the record; an optional field goes only
// when the record marks it present (and ends the fields when it does not).
bool PutFields(CCommand& command, const SCommandLayout& layout, const void* record)
{
	const auto* base = static_cast<const uint8_t*>(record);
	const auto* head = static_cast<const SRecordHead*>(record);
	for (int i = 0; i < layout.fieldCount; ++i) {
		const SFieldLayout& field = layout.fields[i];
		// Writing stops at the first absent optional field, so a later optional field marked
		// present is not sent; the reader could not tell which field was skipped.
		if (field.optional && !(head->present & 1u << i))
			break;
		const uint8_t* at = base + field.offset;
		// The command's length before this field, for the size check below.
		const int before = command.GetLength();
		switch (field.kind) {
			case FIELD_U8:
				command.PutU8(*at);
				break;
			case FIELD_U16: {
				uint16_t value;
				memcpy(&value, at, sizeof value);
				command.PutU16(value);
				break;
			}
			case FIELD_U32:
			case FIELD_MULTIBYTE: {
				uint32_t value;
				memcpy(&value, at, sizeof value);
				if (field.kind == FIELD_U32)
					command.PutU32(value);
				else
					command.PutMultiByte(value);
				break;
			}
			case FIELD_STRING: {
				char text[kCommandCapacity];
				// Copies at most limit characters, and no more than the local buffer holds, so
				// that an unterminated member still goes out as a terminated string.
				net::CopyText(text, field.limit + 1u < sizeof text ? field.limit + 1u : sizeof text,
				         reinterpret_cast<const char*>(at));
				command.PutString(text);
				break;
			}
			case FIELD_BLOCK: {
				const auto* block = reinterpret_cast<const SCommandBlock*>(at);
				command.PutMem(block->bytes, block->size);
				break;
			}
		}
		// A field that took other than the bytes FieldBytes expects did not fit in the command,
		// and the whole build fails rather than sending a partial field.
		if (command.GetLength() - before != FieldBytes(field, at)) {
			logging.Log(base::LOG_NET | base::LOG_WARN, "BuildCommand: %s field %s does not fit", layout.name,
			            field.name);
			return false;
		}
	}
	return true;
}

}  // namespace

bool ReadCommand(CCommand& command, const SCommandLayout& layout, void* record)
{
	// Clearing the record first gives absent fields zero values and starts both masks empty.
	memset(record, 0, layout.recordSize);
	command.ResetRead();
	// Refused cases: a body shorter than the header, a first byte other than the layout's id, a
	// failed field read, or bytes left after the last field.
	if (command.GetLength() < kCommandHeaderBytes || command.GetBuffer()[0] != layout.id ||
	    !ReadFields(command, layout, record) || !command.IsAtEnd())
		return Refuse(command, layout);
	return true;
}

CCommand* BuildCommand(const SCommandLayout& layout, const void* record)
{
	// Returns null when the command cannot be created or when any field fails to go in.
	CCommand* command = CreateCommand(layout.id);
	return command && PutFields(*command, layout, record) ? command : nullptr;
}

// --- Typed readers ---

bool ReadCreateProperty(CCommand& c, SCreatePropertyCommand& out) { return ReadCommand(c, kCreatePropertyLayout, &out); }
bool ReadCreateFolder(CCommand& c, SCreateFolderCommand& out) { return ReadCommand(c, kCreateFolderLayout, &out); }
bool ReadDeleteProperty(CCommand& c, SDeletePropertyCommand& out) { return ReadCommand(c, kDeletePropertyLayout, &out); }
bool ReadSetProperty(CCommand& c, SSetPropertyCommand& out) { return ReadCommand(c, kSetPropertyLayout, &out); }
bool ReadChallenge(CCommand& c, SChallengeCommand& out) { return ReadCommand(c, kChallengeLayout, &out); }
bool ReadChallengeAck(CCommand& c, SChallengeAckCommand& out) { return ReadCommand(c, kChallengeAckLayout, &out); }
bool ReadInitClient(CCommand& c, SInitClientCommand& out) { return ReadCommand(c, kInitClientLayout, &out); }
bool ReadInitAck(CCommand& c, SInitAckCommand& out) { return ReadCommand(c, kInitAckLayout, &out); }
bool ReadSynchFolder(CCommand& c, SSynchFolderCommand& out) { return ReadCommand(c, kSynchFolderLayout, &out); }
bool ReadSyncProperty(CCommand& c, SSyncPropertyCommand& out) { return ReadCommand(c, kSyncPropertyLayout, &out); }
bool ReadCheckpoint(CCommand& c, SCheckpointCommand& out) { return ReadCommand(c, kCheckpointLayout, &out); }
bool ReadClockRequest(CCommand& c, SClockRequestCommand& out) { return ReadCommand(c, kClockRequestLayout, &out); }
bool ReadClockReply(CCommand& c, SClockReplyCommand& out) { return ReadCommand(c, kClockReplyLayout, &out); }
bool ReadDisconnect(CCommand& c, SDisconnectCommand& out) { return ReadCommand(c, kDisconnectLayout, &out); }
bool ReadKeepAlive(CCommand& c, SKeepAliveCommand& out) { return ReadCommand(c, kKeepAliveLayout, &out); }
bool ReadServerInfoRequest(CCommand& c, SServerInfoRequestCommand& out)
{
	return ReadCommand(c, kServerInfoRequestLayout, &out);
}

// Peeks at the byte just after the header, the type that each server-info reply starts with,
// without moving the read position, and returns -1 when the command has no body. This lets the
// caller choose ReadServerInfo or ReadServerInfoPlayers for the shared id.
int ReadServerInfoType(CCommand& command)
{
	if (command.GetLength() <= kCommandHeaderBytes)
		return -1;
	return command.GetBuffer()[kCommandHeaderBytes];
}

bool ReadServerInfo(CCommand& command, SServerInfoCommand& out)
{
	// A reply of another type fails here without a log of its own. mapName, when absent, stays
	// empty from the clearing in ReadCommand.
	if (!ReadCommand(command, kServerInfoLayout, &out) || out.type != kServerInfoBasic)
		return false;
	// Fields after the number of players that did not come keep their defaults.
	if (!(out.present & 1u << 5))
		net::CopyText(out.map, sizeof out.map, "???");
	// Bit 6 is mode's index in kServerInfoFields, as bit 5 is map's.
	if (!(out.present & 1u << 6))
		net::CopyText(out.mode, sizeof out.mode, "???");
	return true;
}

bool ReadServerInfoPlayers(CCommand& command, SServerInfoPlayersCommand& out)
{
	// Read by hand rather than with ReadCommand, because the body is the head followed by any
	// number of player entries.
	memset(&out, 0, sizeof out);
	command.ResetRead();
	if (command.GetLength() < kCommandHeaderBytes || command.GetBuffer()[0] != CMDID_SERVER_INFO_REPLY ||
	    !ReadFields(command, kServerInfoPlayersLayout, &out) || out.type != kServerInfoPlayers)
		return Refuse(command, kServerInfoPlayersLayout);
	// Each entry is read into the next slot until the command ends. A full array with bytes still
	// left, or an entry cut short, refuses the command under the player layout.
	while (!command.IsAtEnd()) {
		if (out.count == kServerInfoPlayersPerCommand ||
		    !ReadFields(command, kServerInfoPlayerLayout, &out.players[out.count]))
			return Refuse(command, kServerInfoPlayerLayout);
		++out.count;
	}
	return true;
}

// --- Builders ---

namespace {

// Accepts 0 to kDeltaBufferBytes bytes; size 0 with null data gives an empty block. A negative
// size, an oversize block or null data with a positive size fails.
bool FillBlock(SCommandBlock& block, const void* data, int size)
{
	if (size < 0 || size > kDeltaBufferBytes || (size > 0 && !data))
		return false;
	block.size = size;
	if (size > 0)
		memcpy(block.bytes, data, static_cast<size_t>(size));
	return true;
}

// A mask of the lowest count bits, marking the first count fields present; e.g. AllFields(7) is
// 0x7F.
constexpr uint32_t AllFields(int count) { return (1u << count) - 1; }

CCommand* BuildCreateProperty(gdb::PropertyId id, const void* data, int size, uint32_t timeStamp, bool longForm,
                              int16_t updateRate, uint8_t controlMode)
{
	// Fails with a log when there is no database, when the property does not exist or when its
	// data type is not found.
	gdb::IGameDataBase* db = Database();
	const gdb::CDataType* type = db && db->PropertyExists(id) ? db->GetDataType(id) : nullptr;
	if (!type) {
		logging.Log(base::LOG_NET | base::LOG_WARN, "HaveCreateProperty: cannot access property %x",
		            static_cast<unsigned>(id));
		return nullptr;
	}
	// The record is static, so every call shares it and overwrites the previous call's contents;
	// the memset clears it first.
	static SCreatePropertyCommand record;
	memset(&record, 0, sizeof record);
	// The short form marks fields 0 to 6, so PutFields stops at the optional rate and control; the
	// long form marks all nine fields and sends them.
	record.present = AllFields(longForm ? 9 : 7);
	record.id = static_cast<uint32_t>(id);
	record.folder = static_cast<uint16_t>(db->GetFolderID(id));
	if (!FillBlock(record.data, data, size))
		return nullptr;
	net::CopyText(record.name, sizeof record.name, db->GetPropertyName(id));
	// The element count of the property's type, sent as a multibyte value.
	record.count = static_cast<uint32_t>(type->GetCount());
	// The code goes as the value its four characters spell in memory.
	record.fcc = db->GetPropertyFCC(id);
	record.time = timeStamp;
	record.rate = static_cast<uint16_t>(updateRate);
	record.control = controlMode;
	return BuildCommand(kCreatePropertyLayout, &record);
}

}  // namespace

CCommand* BuildSetPropertyCommand(gdb::PropertyId id, uint32_t timeStamp, const void* data, int size, uint8_t lod,
                                  uint8_t flags)
{
	// This record is also static and shared between calls; assigning {} clears the previous
	// contents.
	static SSetPropertyCommand record;
	record = {};
	record.present = AllFields(5);
	record.id = static_cast<uint32_t>(id);
	record.time = timeStamp;
	if (!FillBlock(record.data, data, size))
		return nullptr;
	record.lod = lod;
	record.flags = flags;
	return BuildCommand(kSetPropertyLayout, &record);
}

CCommand* BuildCreatePropertyCommand(gdb::PropertyId id, const void* data, int size, uint32_t timeStamp)
{
	// Short form: rate and control are not sent.
	return BuildCreateProperty(id, data, size, timeStamp, false, 0, 0);
}

CCommand* BuildCreatePropertyCommand(gdb::PropertyId id, const void* data, int size, uint32_t timeStamp,
                                     int16_t updateRate, uint8_t controlMode)
{
	// Long form: the update rate goes as its 16-bit pattern, so a rate of -1 arrives as 0xFFFF.
	return BuildCreateProperty(id, data, size, timeStamp, true, updateRate, controlMode);
}

CCommand* BuildCreateFolderCommand(gdb::FolderId folder, gdb::FolderId parent, const char* name)
{
	SCreateFolderCommand record = {};
	record.present = AllFields(3);
	record.folder = static_cast<uint16_t>(folder);
	record.parent = static_cast<uint16_t>(parent);
	net::CopyText(record.name, sizeof record.name, name);
	return BuildCommand(kCreateFolderLayout, &record);
}

CCommand* BuildDeletePropertyCommand(gdb::PropertyId id)
{
	// The aggregate follows the record's order: present mask, cut mask, then the fields.
	SDeletePropertyCommand record = {AllFields(1), 0, static_cast<uint32_t>(id)};
	return BuildCommand(kDeletePropertyLayout, &record);
}

CCommand* BuildChallengeCommand(uint8_t number)
{
	// All three fields are marked, so the optional number is always sent.
	SChallengeCommand record = {AllFields(3), 0, kInitCookie, kProtocolVersion, number};
	return BuildCommand(kChallengeLayout, &record);
}

CCommand* BuildChallengeAckCommand(uint8_t result, uint32_t value, uint8_t number)
{
	SChallengeAckCommand record = {AllFields(4), 0, kInitCookie, result, value, number};
	return BuildCommand(kChallengeAckLayout, &record);
}

CCommand* BuildInitClientCommand(const char* login, const char* password, uint16_t rate)
{
	SInitClientCommand record = {};
	record.present = AllFields(3);
	net::CopyText(record.login, sizeof record.login, login);
	net::CopyText(record.password, sizeof record.password, password);
	record.rate = rate;
	CCommand* command = BuildCommand(kInitClientLayout, &record);
	// Wipes the record's copy of the password once it has been written into the command; the
	// command itself still carries it.
	memset(record.password, 0, sizeof record.password);
	return command;
}

CCommand* BuildInitAckCommand(uint16_t rate, const char* mapFile, uint32_t areaX, uint32_t areaZ,
                              uint32_t areaHalfEdge, const char* message)
{
	SInitAckCommand record = {};
	record.present = AllFields(6);
	record.rate = rate;
	net::CopyText(record.mapFile, sizeof record.mapFile, mapFile);
	record.areaX = areaX;
	record.areaZ = areaZ;
	record.areaHalfEdge = areaHalfEdge;
	net::CopyText(record.message, sizeof record.message, message);
	return BuildCommand(kInitAckLayout, &record);
}

CCommand* BuildSynchFolderCommand(gdb::FolderId folder, const char* path)
{
	SSynchFolderCommand record = {};
	record.present = AllFields(2);
	record.folder = static_cast<uint16_t>(folder);
	net::CopyText(record.path, sizeof record.path, path);
	return BuildCommand(kSynchFolderLayout, &record);
}

CCommand* BuildSyncPropertyCommand(gdb::PropertyId id, gdb::FolderId folder, const char* name)
{
	SSyncPropertyCommand record = {};
	record.present = AllFields(3);
	record.id = static_cast<uint32_t>(id);
	record.folder = static_cast<uint16_t>(folder);
	net::CopyText(record.name, sizeof record.name, name);
	return BuildCommand(kSyncPropertyLayout, &record);
}

CCommand* BuildCheckpointCommand(int phase)
{
	// A negative phase leaves the optional field absent and sends an empty body; any other phase
	// goes as one byte.
	SCheckpointCommand record = {phase >= 0 ? AllFields(1) : 0, 0, static_cast<uint8_t>(phase)};
	return BuildCommand(kCheckpointLayout, &record);
}

CCommand* BuildClockRequestCommand(uint32_t clientTime)
{
	SClockRequestCommand record = {AllFields(1), 0, clientTime};
	return BuildCommand(kClockRequestLayout, &record);
}

CCommand* BuildClockReplyCommand(uint32_t clientTime, uint32_t serverTime)
{
	SClockReplyCommand record = {AllFields(2), 0, clientTime, serverTime};
	return BuildCommand(kClockReplyLayout, &record);
}

CCommand* BuildDisconnectCommand(int reason)
{
	// Only -1 leaves the reason out. Any other value goes as one byte, so -2 arrives as 254, which
	// DisconnectReasonKey maps to drUnknown.
	SDisconnectCommand record = {reason != -1 ? AllFields(1) : 0, 0, static_cast<uint8_t>(reason)};
	return BuildCommand(kDisconnectLayout, &record);
}

CCommand* BuildKeepAliveCommand()
{
	// Stamps the command with the current logic game time.
	SKeepAliveCommand record = {AllFields(1), 0, base::blGlobal.GameTimeLogic};
	return BuildCommand(kKeepAliveLayout, &record);
}

CCommand* BuildServerInfoRequestCommand(uint8_t type)
{
	SServerInfoRequestCommand record = {AllFields(1), 0, type};
	return BuildCommand(kServerInfoRequestLayout, &record);
}

CCommand* BuildServerInfoCommand(const SServerInfoCommand& info)
{
	SServerInfoCommand record = info;
	// Every field, optional ones included, is sent, and the type is forced to the basic reply
	// whatever the caller's record held.
	record.present = AllFields(kServerInfoLayout.fieldCount);
	record.type = kServerInfoBasic;
	return BuildCommand(kServerInfoLayout, &record);
}

CCommand* BuildServerInfoPlayersCommand(const SServerInfoPlayer* players, int count)
{
	// Fails on a negative count, on more entries than one reader accepts, or on null players with
	// a positive count.
	if (count < 0 || count > kServerInfoPlayersPerCommand || (count > 0 && !players))
		return nullptr;
	SServerInfoPlayersCommand record = {};
	record.present = AllFields(1);
	record.type = kServerInfoPlayers;
	CCommand* command = BuildCommand(kServerInfoPlayersLayout, &record);
	for (int i = 0; command && i < count; ++i) {
		// Each entry is copied, so setting its present mask leaves the caller's array unchanged.
		SServerInfoPlayer entry = players[i];
		entry.present = AllFields(kServerInfoPlayerLayout.fieldCount);
		// Entries are appended straight after the head on the same command; if one does not fit,
		// the result is null.
		if (!PutFields(*command, kServerInfoPlayerLayout, &entry))
			command = nullptr;
	}
	return command;
}

// --- Texts ---

const char* DisconnectReasonKey(int reason, bool present)
{
	// Indexed by reason. Reason 7 has no key, so it gives null just as an absent reason does.
	static const char* const kKeys[] = {"drServerShutdown",  "drFaultyResources", "drKickedForTK",
	                                    "drKickedFromVote",  "drKickedFromAdmin", "drBanned",
	                                    "drUnauthorised",    nullptr,             "drConflict",
	                                    "drUnknown",         "drHighPing"};
	if (!present)
		return nullptr;
	// Reasons outside the table, such as an out-of-range byte from a peer, map to drUnknown.
	if (reason < 0 || reason >= static_cast<int>(sizeof kKeys / sizeof kKeys[0]))
		return "drUnknown";
	return kKeys[reason];
}

// Returns printf formats: the version text needs two ints, ours and then the server's, the full
// text needs one, and the rest need none.
const char* LoginResultText(int result)
{
	switch (result) {
		case ERROR_UNSUPPORTED_VERSION:
			return "wrong network protocol, we have %d but server has %d\n";
		case ERROR_SERVER_FULL:
			return "server full with %d players\n";
		case ERROR_LOGIN_FAILED:
			return "login failed\n";
		default:
			return "cannot connect, unknown reason\n";
	}
}

// --- Checks of what peers name ---

bool IsValidPeerName(const char* name, bool cut)
{
	// A cut name is refused too, since it is not the name the peer sent.
	if (!name || !*name || cut)
		return false;
	for (const char* p = name; *p; ++p) {
		const auto c = static_cast<unsigned char>(*p);
		// Bytes from 0x80 upward pass; only the backslash, control bytes and DEL are refused.
		if (c == '\\' || c < 0x20 || c == 0x7F)
			return false;
	}
	return true;
}

bool CheckPeerCreation(const SCreatePropertyCommand& creation, int32_t sender)
{
	const char* why = nullptr;
	gdb::IGameDataBase* db = Database();
	const gdb::CDataTypeList* types = db ? db->GetDataTypeList() : nullptr;
	// The data type is looked up by the command's four-character code, and a missing database or
	// type list counts as an unknown type. A type with members must be created with count 1, while
	// any other type takes 1 to kMaxPeerElementCount elements, so count 0 fails as a bad element
	// count.
	const gdb::CDataType* type =
	    types ? types->GetDataType(static_cast<gdb::EGDB_DATATYPEFCC>(creation.fcc)) : nullptr;
	// Field 3 of the create-property layout is the name.
	if (!IsValidPeerName(creation.name, IsFieldCut(creation.cut, 3)))
		why = "bad name";
	else if (!type)
		why = "unknown data type";
	else if (type->GetMemberCount() > 0 ? creation.count != 1
	                                     : creation.count < 1 || creation.count > kMaxPeerElementCount)
		why = "bad element count";
	// Only a refusal is logged, and only its first reason.
	if (!why)
		return true;
	net::RejectLog().Log(net::CommandSource(sender), base::LOG_NET | base::LOG_WARN,
	                     "client %ld: createproperty %x refused, %s", static_cast<long>(sender), creation.id, why);
	return false;
}

// --- The authorisation gates ---

bool ClientGateAccepts(const SClientGateState& state, int32_t sender, uint8_t id)
{
	// Client side: only the server host may send, and the ids accepted depend on progress. Before
	// the challenge is acknowledged only CHALLENGE_ACK passes; after that, until login, only
	// INIT_ACK and DISCONNECT pass; once logged in, anything but those two acknowledgements
	// passes.
	net::CRejectLog& log = net::RejectLog();
	const uint64_t source = net::CommandSource(sender);
	const unsigned warning = base::LOG_NET | base::LOG_WARN;
	const long client = sender;
	if (sender != state.serverHost) {
		// A wrong sender is logged as an error, not as a warning.
		log.Log(source, base::LOG_NET | base::LOG_ERROR, "ValidateCommand: illegal cid %ld, should be %ld", client,
		        static_cast<long>(state.serverHost));
		return false;
	}
	if (!state.challengeAcknowledged) {
		if (id == CMDID_CHALLENGE_ACK)
			return true;
		log.Log(source, warning, "client %ld: got cmd %d but challenge has not been acked yet", client, id);
		return false;
	}
	if (state.loggedIn) {
		if (id != CMDID_CHALLENGE_ACK && id != CMDID_INIT_ACK)
			return true;
		log.Log(source, warning, "client %ld: got cmd %d but we are already logged in", client, id);
		return false;
	}
	if (id == CMDID_INIT_ACK || id == CMDID_DISCONNECT)
		return true;
	log.Log(source, warning, "client %ld: got cmd %d but we are not authorized yet", client, id);
	return false;
}

bool ServerGateAccepts(const CConnection* entry, int32_t sender, uint8_t id)
{
	// Server side: the commands a sender may send depend on its connection entry and on how far it
	// has got.
	net::CRejectLog& log = net::RejectLog();
	const uint64_t source = net::CommandSource(sender);
	const unsigned warning = base::LOG_NET | base::LOG_WARN;
	const long client = sender;
	// With no entry yet, or with the local or the no-client id, only a challenge may open the
	// exchange.
	if (!entry || sender == kLocalClientId || sender == kNoClientId) {
		if (id == CMDID_CHALLENGE)
			return true;
		log.Log(source, warning, "client %ld: first packet must be a challenge", client);
		return false;
	}
	if (!entry->IsLoggedIn()) {
		// A client may repeat its challenge until it has logged in.
		if (id == CMDID_CHALLENGE || id == CMDID_INIT_CLIENT)
			return true;
		log.Log(source, warning, "client %ld: got cmd %d but client is not authorized", client, id);
		return false;
	}
	if (id == CMDID_CHALLENGE) {
		log.Log(source, warning, "client %ld: received extra challenge, dropped", client);
		return false;
	}
	// A logged-in client may not log in again. Before the in-game phase, its create, delete and
	// set-property commands are dropped here without a log.
	if (id == CMDID_INIT_CLIENT) {
		log.Log(source, warning, "client %ld: received extra auth but client is already authorized", client);
		return false;
	}
	// Before the game a client changes nothing, and hears nothing about it.
	return entry->GetPhase() >= synchPhaseInGame ||
	       (id != CMDID_CREATE_PROPERTY && id != CMDID_DELETE_PROPERTY && id != CMDID_SET_PROPERTY);
}
