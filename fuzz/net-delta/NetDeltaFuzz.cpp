// Takes the input as what a peer sends. Byte 0 chooses: bits 0-1 the record
// (T_PLAYER, T_STATES or a record of every detail level), bit 2 the side whose
// rules apply, bit 3 whether this process is the server, bit 4 the control
// mode. The rest is a delta: ApplyDelta may write only inside the
// destination and nothing at all when it refuses; the id rewrites may change
// nothing of a delta they refuse. The rest is also record data: its full and
// changed-members deltas, applied on the other side, give back every member
// that may cross. Last, the rest is a command of every layout for the
// readers.
#include "base/Global.h"
#include "base/FrameworkConfig.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "net/service/Mapping.h"
#include "net/service/NetPropertyDelta.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr gdb::EGDB_DATATYPEFCC fccLEVELS = gdb::MakeFCC("fzlv");
constexpr int kGuard = 64;

struct SRules : IMemberRules
{
	bool server = false;
	bool MaySendMember(gdb::PropertyId id, int access) const override
	{
		return MemberTableAllows(server ? kServerMemberTable : kClientMemberTable, access, Controlled(id));
	}
	bool MayReceiveMember(gdb::PropertyId id, int access) const override
	{
		return MemberTableAllows(server ? kClientMemberTable : kServerMemberTable, access, Controlled(id));
	}
	static bool Controlled(gdb::PropertyId id)
	{
		return gdb::IGameDataBase::m_pSingleton->GetPropertyControlMode(id) == gdb::gdbControlLocal;
	}
};

struct SWorld
{
	gdb::PropertyId ids[3];
	CMapping mapping;
};

SWorld& World()
{
	static SWorld* world = [] {
		static base::CFrameworkConfig config;
		config.lognoconsole = 1;
		base::pFrameworkConfig = &config;
		gdb::IGameDataBase::CreateSingleton();
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		RegisterPlayerType();
		static const SRecordMemberRow members[] = {
			{"INT32", "l0", 1, 0, 0},       {"INT16", "l1", 1, 1, 1},        {"UINT8", "l2", 3, 3, 2},
			{"REAL32", "l3", 1, 1, 3},      {"INT8", "l4", 1, 2, 4},         {"UINT8", "whole5", 5, 1, 5},
			{"UINT8", "ranged6", 40, 1, 6}, {"ASTRING", "text7", 12, 1, 7},  {"INT32", "never8", 1, 1, 8},
			{"PROPERTYID", "refs", 3, 1, 7}, {"FOLDERID", "folders", 2, 3, 7}, {"PROPERTYID", "rangedRefs", 4, 1, 6},
		};
		RegisterRecordType("T_FUZZLEVELS", fccLEVELS, members, static_cast<int>(sizeof members / sizeof members[0]));
		const gdb::FolderId folder = db->CreateFolder(0, "Fuzz");
		auto* made = new SWorld();
		made->ids[0] = db->CreateProperty(folder, "Player 1", fccT_PLAYER, 1);
		made->ids[1] = db->CreateProperty(folder, "States", gdb::fccT_STATES, 1);
		made->ids[2] = db->CreateProperty(folder, "Levels", fccLEVELS, 1);
		for (uint32_t k = 1; k < 64; ++k) {
			made->mapping.MapProperty(static_cast<gdb::PropertyId>(0x00100000 | k), static_cast<gdb::PropertyId>(0x00200000 | (k * 7)));
			made->mapping.MapFolder(static_cast<gdb::FolderId>(k), static_cast<gdb::FolderId>(k + 100));
		}
		return made;
	}();
	return *world;
}

// What may cross from the sender's rules to the receiver's, member by member.
void CheckIdentity(gdb::PropertyId id, const SRules& sender, const SRules& receiver, const uint8_t* wanted,
                   const uint8_t* got, bool reliableOnly)
{
	const gdb::CDataType* type = gdb::IGameDataBase::m_pSingleton->GetDataType(id);
	int offset = 0;
	for (unsigned i = 0; i < type->GetMemberCount(); ++i) {
		const gdb::CDataType& member = *type->GetMember(i);
		const int size = member.GetCount() * member.GetSize();
		const int level = member.GetDetailLevel();
		const bool crosses = level != gdb::kLodPlainUnlock && (!reliableOnly || gdb::IsReservedLOD(level)) &&
		                     sender.MaySendMember(id, member.GetAccessLevel()) &&
		                     receiver.MayReceiveMember(id, member.GetAccessLevel());
		bool same = memcmp(wanted + offset, got + offset, static_cast<size_t>(size)) == 0;
		// A level-7 text only counts up to its NUL.
		if (!same && reliableOnly && level == kWholeWhenChangedLevel && member.GetFCC() == gdb::fccASTRING)
			same = strncmp(reinterpret_cast<const char*>(wanted + offset), reinterpret_cast<const char*>(got + offset),
			               static_cast<size_t>(size)) == 0;
		if (crosses && !same)
			__builtin_trap();
		offset += size;
	}
}

void ReadAsCommands(const uint8_t* data, size_t size)
{
	if (size + kCommandHeaderBytes > kCommandCapacity)
		return;
	static const SCommandLayout* const kLayouts[] = {
		&kCreatePropertyLayout, &kCreateFolderLayout, &kDeletePropertyLayout, &kSetPropertyLayout,
		&kChallengeLayout,      &kChallengeAckLayout, &kInitClientLayout,     &kInitAckLayout,
		&kSynchFolderLayout,    &kSyncPropertyLayout, &kCheckpointLayout,     &kClockRequestLayout,
		&kClockReplyLayout,     &kDisconnectLayout,   &kKeepAliveLayout,      &kServerInfoRequestLayout,
		&kServerInfoLayout,
	};
	alignas(8) static uint8_t record[8192];
	std::vector<uint8_t> bytes(size + kCommandHeaderBytes);
	memcpy(bytes.data() + kCommandHeaderBytes, data, size);
	bytes[1] = static_cast<uint8_t>(bytes.size() >> 8);
	bytes[2] = static_cast<uint8_t>(bytes.size());
	for (const SCommandLayout* layout : kLayouts) {
		if (layout->recordSize > sizeof record)
			__builtin_trap();
		bytes[0] = layout->id;
		CCommand command;
		if (!command.InitFromBuffer(bytes.data(), static_cast<int>(bytes.size()), 3))
			return;
		if (ReadCommand(command, *layout, record) && layout == &kCreatePropertyLayout)
			CheckPeerCreation(*reinterpret_cast<SCreatePropertyCommand*>(record), 3);
	}
	bytes[0] = CMDID_SERVER_INFO_REPLY;
	CCommand command;
	if (command.InitFromBuffer(bytes.data(), static_cast<int>(bytes.size()), 3)) {
		static SServerInfoCommand info;
		static SServerInfoPlayersCommand players;
		ReadServerInfoType(command);
		ReadServerInfo(command, info);
		ReadServerInfoPlayers(command, players);
	}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 1)
		return 0;
	SWorld& world = World();
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const uint8_t choice = data[0];
	const gdb::PropertyId id = world.ids[(choice & 3) % 3];
	SRules rules, other;
	rules.server = (choice & 4) != 0;
	other.server = !rules.server;
	base::blGlobal.bIsServer = (choice & 8) != 0;
	db->SetPropertyControlMode(id, (choice & 16) ? gdb::gdbControlLocal : gdb::gdbControlRemote);
	const uint8_t* rest = data + 1;
	const int length = static_cast<int>(size - 1 < 4096 ? size - 1 : 4096);
	const int propertySize = db->GetPropertySize(id);

	// ApplyDelta stays inside its destination, and writes nothing when it refuses.
	std::vector<uint8_t> target(static_cast<size_t>(propertySize + 2 * kGuard), 0xA5);
	const std::vector<uint8_t> before = target;
	uint8_t* destination = target.data() + kGuard;
	const bool applied = NetPropertyDelta::ApplyDelta(rules, id, rest, length, destination, propertySize, 0);
	if (memcmp(target.data(), before.data(), kGuard) != 0 ||
	    memcmp(destination + propertySize, before.data(), kGuard) != 0 || (!applied && target != before))
		__builtin_trap();

	// The rewrites refuse what ApplyDelta refuses, and change nothing then.
	std::vector<uint8_t> delta(rest, rest + length);
	for (bool incoming : {true, false}) {
		std::vector<uint8_t> copy = delta;
		const bool mapped = incoming ? world.mapping.MapIncomingProperties(id, copy.data(), length)
		                             : world.mapping.MapOutgoingProperties(id, copy.data(), length);
		if (mapped != applied || (!mapped && copy != delta))
			__builtin_trap();
	}

	// The input as the record's data: what is built is what arrives.
	auto* current = static_cast<uint8_t*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
	memset(current, 0, static_cast<size_t>(propertySize));
	memcpy(current, rest, static_cast<size_t>(length < propertySize ? length : propertySize));
	uint8_t built[kDeltaBufferBytes];
	int n = NetPropertyDelta::CreateFullDelta(rules, id, built, sizeof built);
	std::vector<uint8_t> received(static_cast<size_t>(propertySize), 0);
	if (n > 0) {
		if (!NetPropertyDelta::ApplyDelta(other, id, built, n, received.data(), propertySize, 0))
			__builtin_trap();
		CheckIdentity(id, rules, other, current, received.data(), false);
	}
	// Against a snapshot of other bytes: the changed members.
	db->SnapshotPropertyData(id);
	std::vector<uint8_t> snapshot(current, current + propertySize);
	for (int i = 0; i < propertySize; ++i)
		current[i] = static_cast<uint8_t>(current[i] ^ (i % 5 == 0 ? choice : 0));
	n = NetPropertyDelta::CreateChangedDelta(rules, id, built, sizeof built);
	if (n > 0 && !NetPropertyDelta::ApplyDelta(other, id, built, n, snapshot.data(), propertySize, 0))
		__builtin_trap();
	CheckIdentity(id, rules, other, current, snapshot.data(), true);

	ReadAsCommands(rest, static_cast<size_t>(length));
	return 0;
}
