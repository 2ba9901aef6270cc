// The id mapping of a connection: properties, folders, the refused mark,
// the paged tables and the ids rewritten inside deltas.
#include "engine/odb/ObjectDataBase.h"
#include "net/service/tests/ServiceTestUtil.h"

using servicetest::Bytes;
using servicetest::CDatabaseTest;
using servicetest::CLogWatch;
using servicetest::CTestConnection;
using servicetest::T_NETTEST;

namespace {

constexpr gdb::PropertyId kFixed = 0x001F8000;      // slot 0xF8000
constexpr gdb::PropertyId kLastFixed = 0x001FFFFF;  // slot 0xFFFFF
constexpr gdb::PropertyId kPeer = 0x00300123;
constexpr gdb::PropertyId kLocal = 0x00500456;

}  // namespace

TEST(Mapping, PropertiesBothWaysFixedIdsNeverStored)
{
	CMapping m;
	struct { gdb::PropertyId local, peer, own, out; } rows[] = {
		{kLocal, kPeer, kLocal, kPeer},
		{kFixed, kPeer + 1, kFixed, 0},        // a fixed local id has no out entry
		{kLocal + 2, kFixed, 0, kFixed},       // nor a fixed peer id an own entry...
		{kLocal + 3, kLastFixed, 0, kLastFixed},
	};
	for (const auto& r : rows) {
		m.MapProperty(r.local, r.peer);
		EXPECT_EQ(m.GetOwnProperty(r.peer), r.own) << std::hex << r.peer;
		EXPECT_EQ(m.GetOutProperty(r.local), gdb::IsFixedSlot(gdb::SlotOf(r.local)) ? 0 : r.out) << std::hex << r.local;
	}
	// ...and a lookup of a fixed id gives 0 even after it was "mapped".
	EXPECT_EQ(m.GetOwnProperty(kFixed), 0);
	EXPECT_EQ(m.GetOutProperty(kFixed), 0);

	// Unmapping clears the way out only.
	m.UnmapProperty(kLocal);
	EXPECT_EQ(m.GetOutProperty(kLocal), 0);
	EXPECT_EQ(m.GetOwnProperty(kPeer), kLocal);

	// A refused creation marks the peer id and leaves slot 0 alone.
	m.MapProperty(static_cast<gdb::PropertyId>(kRefusedMark), kPeer + 9);
	EXPECT_EQ(static_cast<uint32_t>(m.GetOwnProperty(kPeer + 9)), kRefusedMark);
	EXPECT_EQ(m.GetOutProperty(static_cast<gdb::PropertyId>(kRefusedMark)), 0);
	EXPECT_EQ(m.GetOwnProperty(0), 0);
}

TEST(Mapping, FoldersBelowTheLimitOnly)
{
	CMapping m;
	CAssertWatch watch;
	m.MapFolder(7, 3);
	EXPECT_EQ(m.GetOwnFolder(3), 7);
	EXPECT_EQ(m.GetOutFolder(7), 3);
	EXPECT_EQ(watch.Raised(), 0u);

	struct { const char* what; int call; gdb::FolderId id; const char* assertion; } rows[] = {
		{"own fid", 0, 16384, "MapFolder: illegal own fid 4000"},
		{"out fid", 1, 16384, "MapFolder: illegal out fid 4000"},
		{"lookup own", 2, 16384, "GetOwnFolder: illegal fid 4000"},
		{"lookup out", 3, 0x7FFFFFFF, "GetOutFolder: illegal fid 7fffffff"},
	};
	for (const auto& r : rows) {
		watch.Reset();
		gdb::FolderId got = -1;
		switch (r.call) {
			case 0: m.MapFolder(r.id, 3); break;
			case 1: m.MapFolder(7, r.id); break;
			case 2: got = m.GetOwnFolder(r.id); break;
			case 3: got = m.GetOutFolder(r.id); break;
		}
		EXPECT_EQ(watch.Last(), r.assertion) << r.what;
		if (got != -1) {
			EXPECT_EQ(got, 0) << r.what;
		}
	}
	// Nothing was stored by the refused calls.
	EXPECT_EQ(m.GetOwnFolder(3), 7);
	EXPECT_EQ(m.GetOutFolder(7), 3);
}

TEST(Mapping, PagesAreMadeOnFirstWrite)
{
	std::vector<std::unique_ptr<CMapping>> records;
	size_t total = 0;
	for (int i = 0; i < 100; ++i) {
		records.push_back(std::make_unique<CMapping>());
		// A connection maps a few hundred properties and folders.
		for (int k = 0; k < 300; ++k)
			records.back()->MapProperty(0x00100000 | (0xF7FFF - k), 0x00100000 | (0x10 + k));
		for (int f = 1; f < 50; ++f)
			records.back()->MapFolder(f, f + 100);
		total += records.back()->GetAllocatedBytes();
	}
	// Flat tables would be 8.1 MB a record.
	EXPECT_LT(total, size_t{8} << 20);
	EXPECT_EQ(records[99]->GetOwnProperty(0x00100010), 0x001F7FFF);
	EXPECT_EQ(records[99]->GetOutProperty(0x001F7FFF), 0x00100010);
	EXPECT_EQ(records[99]->GetOwnProperty(0x00177777), 0);  // a page never written
}

class MappingDelta : public CDatabaseTest
{
protected:
	// A full delta of the record as the server's side would send it.
	Bytes FullDelta(gdb::PropertyId id)
	{
		CTestConnection sender(1, servicetest::SIDE_SERVER);
		uint8_t buffer[kDeltaBufferBytes];
		const int n = sender.CreateFullDelta(id, buffer, sizeof buffer);
		return Bytes(buffer, buffer + n);
	}
	// The member bytes of refs, folder and rangedRefs in a full delta.
	static int32_t At(const Bytes& delta, size_t offset)
	{
		int32_t v;
		memcpy(&v, delta.data() + offset, 4);
		return v;
	}
};

TEST_F(MappingDelta, IdsInsideDataBothWays)
{
	const gdb::PropertyId id = NewProperty("p");
	m_pDb->SetPropertyControlMode(id, gdb::gdbControlRemote);
	T_NETTEST& data = Data<T_NETTEST>(id);
	data.refs[0] = kPeer;
	data.refs[1] = 0;        // 0 stays 0
	data.folder = 3;
	data.rangedRefs[0] = kFixed;
	data.rangedRefs[1] = kPeer + 1;
	Bytes delta = FullDelta(id);
	ASSERT_FALSE(delta.empty());
	// Where the ids lie: after the mask (2), levels 0-4 (20), whole5 (6),
	// the range block of ranged6 (2 + 1 + 1 + 10), text7 (16).
	const size_t refs = 2 + 20 + 6 + 14 + 16;
	const size_t folder = refs + 8;
	const size_t ranged = folder + 4 + 2 + 1 + 1;
	ASSERT_EQ(At(delta, refs), kPeer);

	CMapping m;
	m.MapProperty(kLocal, kPeer);
	m.MapProperty(kLocal + 1, kPeer + 1);
	m.MapFolder(9, 3);
	Bytes in = delta;
	ASSERT_TRUE(m.MapIncomingProperties(id, in.data(), static_cast<int>(in.size())));
	EXPECT_EQ(At(in, refs), kLocal);
	EXPECT_EQ(At(in, refs + 4), 0);
	EXPECT_EQ(At(in, folder), 9);
	EXPECT_EQ(At(in, ranged), kFixed);  // fixed ids are the same everywhere
	EXPECT_EQ(At(in, ranged + 4), kLocal + 1);
	// The way out undoes it.
	ASSERT_TRUE(m.MapOutgoingProperties(id, in.data(), static_cast<int>(in.size())));
	EXPECT_EQ(in, delta);

	// An empty mask changes nothing; a broken delta is refused untouched.
	Bytes empty{0, 0};
	EXPECT_TRUE(m.MapIncomingProperties(id, empty.data(), 2));
	EXPECT_EQ(empty, (Bytes{0, 0}));
	Bytes cut(delta.begin(), delta.end() - 1);
	const Bytes before = cut;
	EXPECT_FALSE(m.MapIncomingProperties(id, cut.data(), static_cast<int>(cut.size())));
	EXPECT_EQ(cut, before);
}

TEST_F(MappingDelta, OnTheServerAnUnmappedIdFromAClientBecomesZero)
{
	const gdb::PropertyId config = NewProperty("Config");  // any local property
	const gdb::PropertyId id = NewProperty("p");
	Data<T_NETTEST>(id).refs[0] = config;
	Data<T_NETTEST>(id).refs[1] = kFixed;
	Bytes delta = FullDelta(id);
	const size_t refs = 2 + 20 + 6 + 14 + 16;

	CMapping m;
	m.SetClient(4);
	CLogWatch log;
	base::blGlobal.bIsServer = true;
	Bytes server = delta;
	ASSERT_TRUE(m.MapIncomingProperties(id, server.data(), static_cast<int>(server.size())));
	EXPECT_EQ(At(server, refs), 0);
	EXPECT_EQ(At(server, refs + 4), kFixed);
	EXPECT_TRUE(log.SawWarning("client 4: unmapped property id"));
	// A client takes the server's unmapped ids as they are.
	base::blGlobal.bIsServer = false;
	Bytes client = delta;
	ASSERT_TRUE(m.MapIncomingProperties(id, client.data(), static_cast<int>(client.size())));
	EXPECT_EQ(At(client, refs), config);
}

TEST_F(MappingDelta, ObjectKeysMustBeRootKeys)
{
	CObjectDataBase::CreateSingleton();
	const gdb::FolderId objects = CObjectDataBase::m_pSingleton->GetObjectsFolderID();
	ASSERT_NE(objects, 0);
	const gdb::PropertyId root = m_pDb->CreateProperty(objects, "Rifle", gdb::fccT_ODBKEY, 1);
	const gdb::PropertyId below = m_pDb->CreateProperty(objects, "Rifle\\Item", gdb::fccT_ODBKEY, 1);
	const gdb::PropertyId id = NewProperty("p");
	CMapping m;
	CAssertWatch watch;
	for (gdb::PropertyId key : {root, below}) {
		Data<T_NETTEST>(id).refs[0] = key;
		Bytes delta = FullDelta(id);
		ASSERT_TRUE(m.MapIncomingProperties(id, delta.data(), static_cast<int>(delta.size())));
	}
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "CMapping::MapIncomingProperties(): mapping non-rootkey 'Rifle\\Item' is not allowed");
	CObjectDataBase::DeleteSingleton();
}
