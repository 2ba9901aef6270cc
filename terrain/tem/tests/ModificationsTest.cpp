// Modification records and their streams, the modification database, the
// T_MODIFICATIONS handler with its replay, the replication filters and the
// states of terrain objects.
#include "base/BitStream.h"
#include "base/tests/AssertWatch.h"
#include "terrain/tem/AOIFilters.h"
#include "terrain/tem/Modifications.h"
#include "terrain/tests/TerrainWorld.h"
#include "terrain/tmf/Buffer.h"
#include "terrain/tof/TerrainObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Modifications = CTerrainWorld;

// A record of a size given outright (a peer's, possibly damaged).
void PutRecord(gdb::T_MODIFICATIONS& record, uint16_t size, unsigned char type)
{
	uint8_t* at = record.modificationData + record.modificationDataSize;
	at[0] = uint8_t(size);
	at[1] = uint8_t(size >> 8);
	at[2] = type;
	record.modificationDataSize += size;
	record.modificationCount += 1;
}

// A modification whose data is length bytes.
class CBlob : public tem::CModification
{
public:
	CBlob(unsigned char type, uint16_t length)
	{
		SetType(type);
		const std::vector<uint8_t> data(length, 0x5A);
		SetData(data.data(), length);
	}
	const char* GetKindName() const override { return "blob"; }
};

// Makes a T_MODIFICATIONS property as a replicated one arrives: created in
// the folder, filled under a write lock, unlocked.
gdb::PropertyId ArriveFromPeer(CMsgSys* msgSys, gdb::FolderId folder, const char* name,
                               const gdb::T_MODIFICATIONS& record)
{
	const gdb::PropertyId id = msgSys->CreateProperty(folder, name, gdb::fccT_MODIFICATIONS, 1);
	gdb::SDataRef ref{};
	auto* data = static_cast<gdb::T_MODIFICATIONS*>(msgSys->Lock(id, nullptr, &ref, 0));
	if (data)
		*data = record;
	msgSys->Unlock(id, 0);
	return id;
}

}  // namespace

TEST(ModificationRecord, SizesCopiesAndSerialisation)
{
	// A modification without data is a 3-byte record.
	CCraterModification empty;
	EXPECT_EQ(empty.GetSerializedSize(), 3u);
	EXPECT_EQ(empty.GetSize(), 1u);
	uint8_t memory[16] = {};
	tmf::CBuffer buffer(memory, 16, 0, false);
	EXPECT_EQ(empty.Serialize(&buffer), 3u);
	EXPECT_EQ(std::vector<uint8_t>(memory, memory + 3), (std::vector<uint8_t>{3, 0, CCraterModification::kType}));

	// A copy takes the type, the length and the data, not the type byte as
	// data.
	CCraterModification crater(20, 21, 3, 400);
	CBlob copy(9, 2);
	copy.AssignModification(&crater);
	EXPECT_EQ(copy.GetType(), CCraterModification::kType);
	EXPECT_EQ(copy.GetDataLength(), crater.GetDataLength());
	EXPECT_EQ(std::vector<uint8_t>(copy.GetData(), copy.GetData() + 7),
	          std::vector<uint8_t>(crater.GetData(), crater.GetData() + 7));

	// A record that does not fit: 0, and the buffer holds no part of it.
	tmf::CBuffer small(memory, 16, 10, false);
	CAssertWatch watch;
	EXPECT_EQ(crater.Serialize(&small), 0u);
	EXPECT_EQ(small.GetSize(), 10u);
	EXPECT_EQ(watch.Last(), "Failed to append data.");

	// Read back: the same record; a size below 3 is refused.
	tmf::CBuffer written(memory, 16, 0, false);
	ASSERT_EQ(crater.Serialize(&written), 10u);
	CCraterModification read;
	tmf::CBuffer reading(memory, 16, 10, true);
	EXPECT_EQ(read.Unserialize(&reading), 10u);
	EXPECT_EQ(read.GetDataLength(), 7u);
	for (uint8_t size : {0, 1, 2}) {
		const uint8_t damaged[4] = {size, 0, 1, 0};
		tmf::CBuffer stream(const_cast<uint8_t*>(damaged), 4, 4, true);
		EXPECT_EQ(read.Unserialize(&stream), 0u) << int(size);
	}
}

TEST(ModificationStream, DamagedStreamsAreFoundWithoutWalkingPastTheBytes)
{
	struct SRow
	{
		const char* what;
		std::vector<uint16_t> sizes;  // records of these sizes
		uint32_t count;               // the count the record claims
		uint32_t size;                // the size it claims (0: the sum)
		tem::EStreamCheck check;
	} rows[] = {
	    {"empty", {}, 0, 0, tem::STREAM_SOUND},
	    {"two records", {3, 10}, 2, 0, tem::STREAM_SOUND},
	    {"one of exactly 1024 bytes", {1024}, 1, 0, tem::STREAM_SOUND},
	    {"4e9 records", {}, 4000000000u, 0, tem::STREAM_TOO_MANY_RECORDS},
	    {"17 records", {}, 17, 0, tem::STREAM_TOO_MANY_RECORDS},
	    {"1025 bytes", {}, 0, 1025, tem::STREAM_TOO_LONG},
	    {"a record of size 0", {0}, 1, 3, tem::STREAM_RECORD_TOO_SHORT},
	    {"a record of size 2", {2}, 1, 3, tem::STREAM_RECORD_TOO_SHORT},
	    {"a record past the bytes", {10}, 1, 8, tem::STREAM_RECORD_CUT},
	    {"a header cut off", {3}, 2, 5, tem::STREAM_RECORD_CUT},
	    {"more records than claimed", {3, 3}, 1, 0, tem::STREAM_COUNT_MISMATCH},
	    {"fewer records than claimed", {3}, 2, 0, tem::STREAM_COUNT_MISMATCH},
	};
	for (const SRow& row : rows) {
		gdb::T_MODIFICATIONS record{};
		for (uint16_t size : row.sizes)
			PutRecord(record, size, 1);
		record.modificationCount = row.count;
		if (row.size)
			record.modificationDataSize = row.size;
		EXPECT_EQ(tem::CheckModificationStream(record, 16), row.check) << row.what;
	}
}

TEST_F(Modifications, RecordsAreAppendedUpTo1024BytesAndNamedAfterTheirSubTile)
{
	CEventRecorder recorder(m_pEvents);
	// Sub-tile (0, 0): one record of exactly 1024 bytes is kept.
	m_pService->AddModification(0, 0, new CBlob(CCraterModification::kType, 1021));
	const gdb::T_MODIFICATIONS* first = Record(0, 0);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->modificationCount, 1u);
	EXPECT_EQ(first->modificationDataSize, 1024u);
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	EXPECT_STREQ(database->GetPropertyName(m_pService->GetDatabase().getModificationPropertyID(0, 0)),
	             "       0-       0");
	EXPECT_STREQ(database->GetFullFolderName(m_pService->GetDatabase().GetModificationsFolder()).c_str(),
	             "\\Modifications");

	// Sub-tile (2, 3): one byte more is refused, the counters stay.
	CAssertWatch watch;
	m_pService->AddModification(2, 3, new CBlob(CCraterModification::kType, 1022));
	EXPECT_TRUE(watch.Saw("Modification data property is full."));
	const gdb::T_MODIFICATIONS* second = Record(2, 3);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->modificationCount, 0u);
	EXPECT_EQ(second->modificationDataSize, 0u);
	EXPECT_STREQ(database->GetPropertyName(m_pService->GetDatabase().getModificationPropertyID(2, 3)),
	             "     0x2-     0x3");
	m_pService->AddModification(2, 3, new CCraterModification());

	// The rectangle of sub-tile (2, 3).
	tem::IModifications* records = m_pService->accessModifications(2, 3);
	ASSERT_NE(records, nullptr);
	teg::CTerrainDataTypeSet types;
	uint32_t x0 = 1, y0 = 1, x1 = 1, y1 = 1;
	records->fillInModificationInformation(0, &types, x0, y0, x1, y1);
	EXPECT_EQ(std::vector<uint32_t>({x0, y0, x1, y1}), std::vector<uint32_t>({8192, 12288, 12288, 16384}));
	EXPECT_TRUE(types.Contains(teg::kDataTypeElevation));
	// Nothing from index 1 on: neither the set nor the rectangle change.
	types.Clear();
	x0 = 7;
	records->fillInModificationInformation(1, &types, x0, y0, x1, y1);
	EXPECT_EQ(types.GetCount(), 0u);
	EXPECT_EQ(x0, 7u);
	tmf::IModification* back = records->getModification(0);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->GetSerializedSize(), 3u);
	back->free();
	EXPECT_EQ(records->getModification(1), nullptr);
	records->free();
}

TEST_F(Modifications, BeyondMaxModsAModificationIsNotStoredAndRunsNoHandler)
{
	for (int i = 0; i < 16; ++i)
		m_pService->AddModification(4, 4, new CCraterModification());
	ASSERT_NE(Record(4, 4), nullptr);
	EXPECT_EQ(Record(4, 4)->modificationCount, 16u);
	const uint32_t before = Record(4, 4)->modificationDataSize;
	CEventRecorder recorder(m_pEvents);
	CAssertWatch watch;
	m_pService->AddModification(4, 4, new CCraterModification());
	EXPECT_EQ(Record(4, 4)->modificationCount, 16u);
	EXPECT_EQ(Record(4, 4)->modificationDataSize, before);
	EXPECT_TRUE(recorder.events.empty());
	EXPECT_EQ(watch.Raised(), 0u);  // a warning in the log, no check
}

TEST_F(Modifications, SubTilesThatTheIndexCannotHoldAndClientsCreateNothing)
{
	CAssertWatch watch;
	m_pService->AddModification(1u << 20, 0, new CCraterModification());
	EXPECT_TRUE(watch.Saw("Sub-tile (1048576, 0) lies outside [0..2^20[: no modifications property is created."));
	EXPECT_TRUE(watch.Saw("GetMDBItemData() failed!"));
	base::TArray<gdb::PropertyId> ids;
	gdb::IGameDataBase::m_pSingleton->GetPropertyListCopy(m_pService->GetDatabase().GetModificationsFolder(), ids);
	EXPECT_EQ(ids.GetSize(), 0u);

	// A client has no property for a sub-tile it did not receive.
	base::blGlobal.bIsAuthority = false;
	watch.Reset();
	m_pService->AddModification(3, 3, new CCraterModification());
	EXPECT_EQ(watch.Last(), "GetMDBItemData() failed!");
	EXPECT_EQ(m_pService->GetDatabase().getModificationPropertyID(3, 3), 0);
}

TEST_F(Modifications, AnAppendIsAnnouncedAppliedAndReplayed)
{
	SMapLayout layout;
	layout.width = layout.height = 64;
	ASSERT_TRUE(OpenMap(layout));
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(24, 24, 0), 10.0f);
	CEventRecorder recorder(m_pEvents);
	m_pService->AddModification(1, 1, new CCraterModification(24, 24, 1, 300));

	// Announced for the whole sub-tile, elevation among the types.
	ASSERT_EQ(recorder.Names(), (std::vector<std::string>{"InvalidatedTerrainData", "TerrainGeometryHasChanged"}));
	for (const CEventRecorder::SEvent& event : recorder.events) {
		EXPECT_EQ(event.area.kind, 1u);
		EXPECT_EQ(std::vector<uint32_t>({event.area.x0, event.area.y0, event.area.x1, event.area.y1}),
		          std::vector<uint32_t>({4096, 4096, 8192, 8192}));
	}
	EXPECT_EQ(Record(1, 1)->processedModificationCount, 1u);
	// The object records are applied twice: in the invalidation and after it.
	EXPECT_EQ(CCraterModification::s_ObjectReplays, 2);

	// Applied to the ground, and replayed on every block made again.
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(24, 24, 0), 7.0f);
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(25, 24, 0), 7.0f);
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(26, 24, 0), 10.0f);
	m_pService->clearCache();
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(24, 24, 0), 7.0f);
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(24, 24, 2), 7.0f);
	// Level 3 has a resolution of 2048: generated data alone.
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(24, 24, 3), 10.0f);
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	EXPECT_LT(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(24.2f, 0.0f, 24.1f), nullptr), 8.0f);

	// A second record touches only what it changes; the first is not
	// announced again.
	recorder.events.clear();
	m_pService->AddModification(1, 1, new CCraterModification(30, 30, 0, 100));
	EXPECT_EQ(recorder.Names().size(), 2u);
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(30, 30, 0), 9.0f);
	EXPECT_EQ(Record(1, 1)->processedModificationCount, 2u);

	// Deleted: the database forgets it, and the ground is generated again.
	m_pService->deleteModifications(1, 1);
	EXPECT_EQ(m_pService->GetDatabase().getModificationPropertyID(1, 1), 0);
	m_pService->clearCache();
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(24, 24, 0), 10.0f);
}

TEST_F(Modifications, ReplicatedPropertiesAreIndexedAndDamagedOnesLeftAlone)
{
	SMapLayout layout;
	layout.width = layout.height = 128;
	ASSERT_TRUE(OpenMap(layout));
	base::blGlobal.bIsAuthority = false;
	const gdb::FolderId folder = m_pService->GetDatabase().GetModificationsFolder();

	// A sound stream from the server: indexed when it appears, applied.
	gdb::T_MODIFICATIONS record{};
	record.subTileX = 5;
	record.subTileY = 6;
	CCraterModification crater(5 * 16 + 3, 6 * 16 + 3, 0, 500);
	tmf::CBuffer buffer(record.modificationData, tem::kModificationDataBytes, 0, false);
	ASSERT_EQ(crater.Serialize(&buffer), 10u);
	record.modificationCount = 1;
	record.modificationDataSize = 10;
	const gdb::PropertyId id = ArriveFromPeer(m_pMsgSys, folder, "sound", record);
	EXPECT_EQ(m_pService->GetDatabase().getModificationPropertyID(5, 6), id);
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(5 * 16 + 3, 6 * 16 + 3, 0), 5.0f);

	// 4e9 records of size 0 are refused before any walk, at once.
	gdb::T_MODIFICATIONS damaged{};
	damaged.subTileX = 2;
	damaged.subTileY = 2;
	PutRecord(damaged, 0, CCraterModification::kType);
	damaged.modificationCount = 4000000000u;
	damaged.modificationDataSize = 3;
	const auto start = std::chrono::steady_clock::now();
	CEventRecorder recorder(m_pEvents);
	ArriveFromPeer(m_pMsgSys, folder, "damaged", damaged);
	tem::IModifications* records = m_pService->accessModifications(2, 2);
	ASSERT_NE(records, nullptr);
	records->apply(teg::kDataTypeElevation, 2, 2, nullptr, 0);
	EXPECT_EQ(records->getModification(0), nullptr);
	records->free();
	m_pService->clearCache();
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(2 * 16 + 3, 2 * 16 + 3, 0), 10.0f);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
	EXPECT_TRUE(recorder.events.empty());

	// A peer's sub-tile at 2^20 is not indexed.
	gdb::T_MODIFICATIONS far{};
	far.subTileX = 1u << 20;
	ArriveFromPeer(m_pMsgSys, folder, "far", far);
	EXPECT_EQ(m_pService->GetDatabase().getModificationPropertyID(0, 0), 0);
}

TEST_F(Modifications, FiltersPlaceSubTilesAndAcceptOnlyGrowth)
{
	CAssertWatch watch;
	tem::CAOIStates low(7.9f);
	EXPECT_EQ(watch.Last(), "threshold distance must be at least 8 * 10m.");
	watch.Reset();
	tem::CAOIStates enough(8.0f);
	EXPECT_EQ(watch.Raised(), 0u);

	m_pService->AddModification(0, 0, new CCraterModification(1, 1, 1, 1));
	const gdb::PropertyId id = m_pService->GetDatabase().getModificationPropertyID(0, 0);
	tem::CAOIModifications& filter = m_pService->GetModificationsFilter();
	EXPECT_EQ(m_pNetwork->GetPropertyHandler(gdb::fccT_MODIFICATIONS), &filter);
	m_pNetwork->SetAOIAnswer(3);
	EXPECT_EQ(filter.ComputeLOD(id, 7), 3);
	EXPECT_EQ(m_pNetwork->GetLastAOIQuestion().position, base::SVector3D(8.0f, 0.0f, 8.0f));
	EXPECT_EQ(m_pNetwork->GetLastAOIQuestion().client, 7);
	EXPECT_EQ(m_pNetwork->GetLastAOIQuestion().radius, 1.0f);
	EXPECT_EQ(filter.ValidateDelete(7, id), 1);
	EXPECT_EQ(filter.ValidateCreate(7, 0), 0);

	const gdb::T_MODIFICATIONS local = *Record(0, 0);
	struct SRow
	{
		const char* what;
		std::function<void(gdb::T_MODIFICATIONS&)> change;
		int answer;
	} rows[] = {
	    {"the same", [](gdb::T_MODIFICATIONS&) {}, 0},
	    {"one record appended", [](gdb::T_MODIFICATIONS& r) { PutRecord(r, 3, 1); }, 0},
	    {"history rewritten", [](gdb::T_MODIFICATIONS& r) { r.modificationData[4] ^= 0xFF; }, 1},
	    {"another sub-tile", [](gdb::T_MODIFICATIONS& r) { r.subTileY = 1; }, 1},
	    {"fewer records", [](gdb::T_MODIFICATIONS& r) { r.modificationCount = 0, r.modificationDataSize = 0; }, 1},
	    {"a damaged stream", [](gdb::T_MODIFICATIONS& r) { PutRecord(r, 1, 1); }, 1},
	};
	for (const SRow& row : rows) {
		gdb::T_MODIFICATIONS incoming = local;
		row.change(incoming);
		EXPECT_EQ(filter.ValidatePropertyData(SPropertyUpdateInfo{id, &incoming, 7}), row.answer) << row.what;
	}
	watch.Reset();
	EXPECT_EQ(filter.ValidatePropertyData(SPropertyUpdateInfo{id, nullptr, 7}), 1);
	EXPECT_EQ(filter.ValidatePropertyData(SPropertyUpdateInfo{0, &local, 7}), 1);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"pData is 0.", "Do not handle these."}));
}

namespace {

// A terrain object of a few state bits.
class CStateObject : public tof::ITerrainObject
{
public:
	CStateObject(uint32_t bits, uint8_t value, uint32_t reads = 0) : m_uBits(bits), m_Value(value), m_uReads(reads) {}
	uint32_t GetStateBitCount() const override { return m_uBits; }
	void WriteState(base::CBitStream& stream) const override
	{
		const uint8_t shifted = static_cast<uint8_t>(m_Value << (8 - m_uBits));
		stream.writeBits(&shifted, m_uBits);
	}
	uint32_t ReadState(base::CBitStream& stream) override
	{
		uint8_t read = 0;
		const uint32_t moved = stream.readBits(&read, m_uReads ? m_uReads : m_uBits);
		m_Value = static_cast<uint8_t>(read >> (8 - moved));
		return moved;
	}
	uint32_t GetContactFlags() const override { return 1; }
	void SetID(uint16_t) override {}
	bool Attach(tof::ETerrainObjectOwner, void*) override { return true; }
	void Destroy() override {}
	bool SaveStates(base::IFileAccessor&) const override { return true; }
	bool LoadStates(base::IFileAccessor&) override { return true; }
	void ReattachSGP3DObjectProperty(gdb::PropertyId) override {}
	const char* GetObjectClassName() const override { return "CStateObject"; }
	uint16_t GetID() const override { return 0; }
	void OnDraw() override {}
	void DrawLabel(O2DS::C2DMultiTextWindow&, int, int) override {}

	uint32_t m_uBits;
	uint8_t m_Value;
	uint32_t m_uReads;  // bits it reads, when it differs from what it says
};

// Terrain objects of sub-tile (1, 2) only.
class CFakeInstanceMill : public tof::CTerrainInstanceMill
{
public:
	tof::STerrainObjects* getTerrainObjects(uint32_t id) override { return id == 0 ? &objects : nullptr; }
	tof::STerrainObjects* getTerrainObjectsAt(uint32_t x, uint32_t y) override
	{
		return x == 1 && y == 2 ? &objects : nullptr;
	}
	bool saveTerrainObjectStates(const tof::STerrainObjects&) override { return true; }

	tof::STerrainObjects objects = {};
};

}  // namespace

TEST_F(Modifications, StateBitsGoFromObjectsToTheirPropertyAndBack)
{
	auto* mill = new CFakeInstanceMill();
	Unregister(base::IID_TERRAININSTANCEMILL);
	Register(base::IID_TERRAININSTANCEMILL, mill);
	// The service asked for id 20 when it was made: make it again.
	Unregister(base::IID_TERRAINMODIFIER);
	m_pService = new tem::CTerrainModifier();
	Register(base::IID_TERRAINMODIFIER, static_cast<tem::ITerrainModifier*>(m_pService));
	m_pService->AttachTerrainGenerator(&m_Generator);

	CStateObject a(3, 5), b(2, 2);
	mill->objects.entries[0].pObject = &a;
	mill->objects.entries[1].pObject = &b;
	mill->objects.count = 2;
	mill->objects.subTileX = 1;
	mill->objects.subTileY = 2;
	mill->objects.physical = 1;

	const gdb::FolderId states = gdb::IGameDataBase::m_pSingleton->GetFolderID("\\States");
	ASSERT_NE(states, 0);
	const gdb::PropertyId id = m_pMsgSys->CreateProperty(states, "     0x1-     0x2", gdb::fccT_STATES, 1);
	gdb::SDataRef ref{};
	auto* record = static_cast<gdb::T_STATES*>(m_pMsgSys->Lock(id, nullptr, &ref, 0));
	ASSERT_NE(record, nullptr);
	record->subTileX = 1;
	record->subTileY = 2;
	m_pMsgSys->Unlock(id, 0);
	EXPECT_EQ(m_pService->GetStatesPropertyID(1, 2), id);
	// Linked both ways: the record's handle names the objects.
	const gdb::T_STATES* linked = tem::FindStatesRecord(id);
	EXPECT_EQ(m_pService->ResolveTerrainObjects(linked->terrainObjectsPtr), &mill->objects);
	EXPECT_EQ(mill->objects.statesPropertyId, id);

	// Not initialised: the objects write their bits, 101 and 10.
	record = static_cast<gdb::T_STATES*>(m_pMsgSys->Lock(id, nullptr, &ref, 0));
	record->initialised = 0;
	m_pMsgSys->Unlock(id, 0);
	EXPECT_EQ(linked->data[0], 0xB0);  // 101 10 000
	EXPECT_EQ(linked->initialised, 1);

	// On a client new bits are read into the objects; one that reads another
	// number of bits than it has is reported.
	base::blGlobal.bIsAuthority = false;
	record = static_cast<gdb::T_STATES*>(m_pMsgSys->Lock(id, nullptr, &ref, 0));
	record->data[0] = 0x48;  // 010 01 000
	m_pMsgSys->Unlock(id, 0);
	EXPECT_EQ(a.m_Value, 2);
	EXPECT_EQ(b.m_Value, 1);
	b.m_uReads = 1;
	CAssertWatch watch;
	record = static_cast<gdb::T_STATES*>(m_pMsgSys->Lock(id, nullptr, &ref, 0));
	m_pMsgSys->Unlock(id, 0);
	EXPECT_EQ(watch.Last(), "CTerrainmodifier::SynchronizeObjects() [sorrel]: different bit size!");

	// Without their physical forms the objects take nothing.
	mill->objects.physical = 0;
	record = static_cast<gdb::T_STATES*>(m_pMsgSys->Lock(id, nullptr, &ref, 0));
	record->data[0] = 0xFF;
	m_pMsgSys->Unlock(id, 0);
	EXPECT_EQ(a.m_Value, 2);

	// The states filter guards the sub-tile, whatever the bits.
	gdb::T_STATES incoming = *linked;
	incoming.data[5] = 0x77;
	EXPECT_EQ(m_pService->GetStatesFilter().ValidatePropertyData(SPropertyUpdateInfo{id, &incoming, 3}), 0);
	incoming.subTileX = 2;
	EXPECT_EQ(m_pService->GetStatesFilter().ValidatePropertyData(SPropertyUpdateInfo{id, &incoming, 3}), 1);
	EXPECT_EQ(m_pService->GetStatesFilter().ValidateDelete(3, id), 1);

	// The service's own locks: a write lock by sub-tile runs the handler at
	// its unlock, as the message system's does; a read lock by id runs none.
	base::blGlobal.bIsAuthority = true;
	mill->objects.physical = 1;
	b.m_uReads = 0;
	b.m_Value = 1;
	gdb::T_STATES* locked = m_pService->LockStatesProperty(1, 2, 1);
	ASSERT_EQ(locked, linked);
	locked->initialised = 0;
	locked->data[0] = 0;
	m_pService->UnlockStatesProperty(1, 2);
	EXPECT_EQ(linked->data[0], 0x48) << "the objects wrote their bits";
	EXPECT_EQ(linked->initialised, 1);
	locked = m_pService->LockStatesProperty(id, 0);
	ASSERT_EQ(locked, linked);
	locked->initialised = 0;
	m_pService->UnlockProperty(id);
	EXPECT_EQ(linked->initialised, 0) << "a read lock's unlock runs no handler";
	// No property, or one of another type: nothing locked, asserted.
	watch.Reset();
	EXPECT_EQ(m_pService->LockStatesProperty(7, 7, 1), nullptr);
	EXPECT_EQ(watch.Last(), "The property whose id is 0 does not exist.");
	m_pService->UnlockStatesProperty(7, 7);
	const gdb::PropertyId other = m_pMsgSys->CreateProperty(states, "other", gdb::fccUINT32, 1);
	EXPECT_EQ(m_pService->LockStatesProperty(other, 0), nullptr);
	EXPECT_EQ(watch.Raised(), 2u);

	// Deleted: the objects forget the property.
	m_pMsgSys->DeleteProperty(id, true);
	EXPECT_EQ(mill->objects.statesPropertyId, 0);
	mill->objects.count = 0;
}
