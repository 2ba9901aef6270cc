// Takes the input as a T_MODIFICATIONS record from a peer: two bytes of
// maxMods, a byte of choices, the sub-tile, count and size words, then the
// stream. The stream check must refuse or pass it without reading past its
// bytes; a sound stream must read back record by record to exactly its size
// and count and write back to the same bytes. The replication filter's check
// must take a sound stream over a local prefix of itself, refuse the prefix
// over the stream when it is shorter, refuse a prefix with a changed byte,
// and refuse every damaged stream.
#include "terrain/tem/AOIFilters.h"
#include "terrain/tem/Modification.h"
#include "terrain/tem/Modifications.h"
#include "terrain/tmf/Buffer.h"

#include <cstdint>
#include <cstring>

namespace {

class CAnyModification : public tem::CModification
{
public:
	const char* GetKindName() const override { return "any"; }
};

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The byte offset after the first records of a sound stream.
uint32_t PrefixSize(const gdb::T_MODIFICATIONS& record, uint32_t records)
{
	uint32_t offset = 0;
	for (uint32_t i = 0; i < records; ++i)
		offset += uint32_t(record.modificationData[offset] | record.modificationData[offset + 1] << 8);
	return offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	constexpr size_t kHead = 2 + 1 + 16;
	if (size < kHead)
		return 0;
	const uint32_t maxMods = uint32_t(data[0] | data[1] << 8);
	const uint8_t choices = data[2];
	static gdb::T_MODIFICATIONS incoming, local;
	memset(&incoming, 0, sizeof incoming);
	incoming.subTileX = U32(data + 3);
	incoming.subTileY = U32(data + 7);
	incoming.modificationCount = U32(data + 11);
	incoming.modificationDataSize = U32(data + 15);
	const size_t stream = size - kHead < sizeof incoming.modificationData ? size - kHead : sizeof incoming.modificationData;
	memcpy(incoming.modificationData, data + kHead, stream);

	const tem::EStreamCheck check = tem::CheckModificationStream(incoming, maxMods);
	if (check != tem::STREAM_SOUND) {
		if (tem::CheckIncomingModifications(incoming, incoming, maxMods) != tem::kRefused)
			__builtin_trap();
		return 0;
	}

	// Read back and written again, record by record.
	tmf::CBuffer in(incoming.modificationData, sizeof incoming.modificationData, incoming.modificationDataSize, true);
	tmf::CGrowingBuffer out(false);
	uint32_t records = 0, read = 0;
	while (!in.Eof()) {
		CAnyModification modification;
		const uint16_t bytes = modification.Unserialize(&in);
		if (bytes == 0 || modification.GetSerializedSize() != bytes || modification.Serialize(&out) != bytes)
			__builtin_trap();
		read += bytes;
		++records;
	}
	if (records != incoming.modificationCount || read != incoming.modificationDataSize ||
	    out.GetSize() != read)
		__builtin_trap();
	uint8_t written[tem::kModificationDataBytes];
	out.Seek(tmf::BUFFER_SEEK_SET, 0);
	if (read > 0 && (!out.Read(written, read) || memcmp(written, incoming.modificationData, read) != 0))
		__builtin_trap();

	// A local prefix of the stream: the stream may replace it, not the other
	// way round, and not when a byte of it differs.
	memcpy(&local, &incoming, sizeof local);
	local.modificationCount = incoming.modificationCount == 0 ? 0 : choices % (incoming.modificationCount + 1);
	local.modificationDataSize = PrefixSize(incoming, local.modificationCount);
	memset(local.modificationData + local.modificationDataSize, 0,
	       sizeof local.modificationData - local.modificationDataSize);
	if (tem::CheckIncomingModifications(local, incoming, maxMods) != 0)
		__builtin_trap();
	if (local.modificationDataSize < incoming.modificationDataSize &&
	    tem::CheckIncomingModifications(incoming, local, maxMods) != tem::kRefused)
		__builtin_trap();
	if (local.modificationDataSize > 0) {
		local.modificationData[choices % local.modificationDataSize] ^= 0x5A;
		if (tem::CheckIncomingModifications(local, incoming, maxMods) != tem::kRefused)
			__builtin_trap();
	}
	local.subTileX ^= 1u;
	if (tem::CheckIncomingModifications(local, incoming, maxMods) != tem::kRefused)
		__builtin_trap();
	return 0;
}
