// The service base over a detached host layer: the handler registry, the
// netgraph lists, the command loop's dispatch and gate, the set and delete
// commands with their refusals, the message system's listener, the folder
// deletion and the time-out pace.
#include "net/service/tests/ServiceTestUtil.h"

using nettest::Concat;
using nettest::DataBlock;
using nettest::Datagram;
using nettest::g_Now;
using servicetest::Bytes;
using servicetest::CDatabaseTest;
using servicetest::CLogWatch;
using servicetest::CTestConnection;
using servicetest::CTestService;
using servicetest::T_NETTEST;

namespace {

class ServiceBase : public CDatabaseTest
{
protected:
	// The fixture clock starts at 1000 ms, and the timeout test's expected times build on that
	// value. The shared property "p" is made networkable and locally controlled, which the
	// set-property and message-system tests rely on.
	void SetUp() override
	{
		CDatabaseTest::SetUp();
		g_Now = 1000;
		ASSERT_TRUE(comm.StartDetached(true, nettest::kServerAddress, nettest::kServerPort, &link));
		service = new CTestService(&comm);
		id = NewProperty("p");
		m_pDb->SetPropertyNetworkable(id);
		m_pDb->SetPropertyControlMode(id, gdb::gdbControlLocal);
	}
	void TearDown() override
	{
		// The service is released before the host layer it was built on is cleaned up.
		service->Release();
		comm.Cleanup();
		CDatabaseTest::TearDown();
	}

	// A reliable payload from the client; the host layer names its first host 1.
	void Feed(const Bytes& payload)
	{
		// Each call uses the next reliable block id, starting at 0, so the transport sees an
		// unbroken reliable sequence from the one client address.
		const Bytes d = Datagram(DataBlock(BLOCK_RELIABLE, m_uNextId++, payload));
		comm.GetTransport().ProcessIncomingData(d.data(), static_cast<int>(d.size()), nettest::kClientAddress,
		                                        nettest::kClientPort, g_Now);
	}
	void FeedLan(const Bytes& command, uint16_t port)
	{
		// The unconnected mark sends the command outside any connection, the way LAN queries
		// arrive. Each test call uses a different source port, and the reply warning names that
		// port.
		const Bytes d = Datagram(Concat({{kUnconnectedMark}, command}));
		comm.GetTransport().ProcessIncomingData(d.data(), static_cast<int>(d.size()), nettest::kClientAddress, port,
		                                        g_Now);
	}
	static Bytes Cmd(uint8_t command, const Bytes& payload)
	{
		// The length field counts the header as well as the payload and is written high byte
		// first. For a four-byte payload it is kCommandHeaderBytes + 4.
		const int total = kCommandHeaderBytes + static_cast<int>(payload.size());
		Bytes b{command, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total)};
		b.insert(b.end(), payload.begin(), payload.end());
		return b;
	}
	static Bytes SetProperty(gdb::PropertyId pid, uint32_t time, const Bytes& delta, uint8_t lod, uint8_t flags)
	{
		// The command is built by the same builder the service uses, and its bytes are copied into
		// a new buffer.
		const CCommand* c = BuildSetPropertyCommand(pid, time, delta.data(), static_cast<int>(delta.size()), lod, flags);
		return Bytes(c->GetBuffer(), c->GetBuffer() + c->GetLength());
	}
	// l0 = value, the first member alone.
	static Bytes FirstMember(int32_t value)
	{
		// The mask 0x80 0x00 sets only the top bit. The int32 follows in host byte order, six
		// bytes in all, which is why the direct ApplySetProperty call below passes length 6.
		Bytes b{0x80, 0x00, 0, 0, 0, 0};
		memcpy(b.data() + 2, &value, 4);
		return b;
	}
	void Run()
	{
		// The recorded calls are cleared first, so each check sees only what this round of
		// incoming processing produced.
		service->calls.clear();
		service->ProcessIncoming(base::blGlobal.GameTimeLogic);
	}

	nettest::CRecordingLink link;
	BrellComm comm;
	CTestService* service = nullptr;
	gdb::PropertyId id = 0;
	// This is the next reliable block id Feed will use. It is never reset within a test.
	uint32_t m_uNextId = 0;
};

}  // namespace

TEST_F(ServiceBase, HandlersAndNetgraphLists)
{
	struct SHandler : INetPropertyHandler
	{
		int ComputeLOD(gdb::PropertyId, int32_t) const override { return 4; }
		int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }
	} first, second;
	const gdb::EGDB_DATATYPEFCC mods = gdb::MakeFCC("mods");
	CLogWatch log;
	// The log shows the fcc both as hex and as text.
	service->SetPropertyHandler(mods, &first);
	EXPECT_TRUE(log.Saw("SetPropertyHandler: handler for fcc 73646f6d \"mods\" registered"));
	EXPECT_EQ(service->GetPropertyHandler(mods), &first);
	// A handler removed stays removed: the entry keeps its code.
	service->RemovePropertyHandler(mods);
	service->SetPropertyHandler(mods, &second);
	EXPECT_TRUE(log.SawWarning("SetPropertyHandler: handler for fcc 73646f6d has already been set"));
	EXPECT_EQ(service->GetPropertyHandler(mods), nullptr);
	// No handler given: the service's own.
	service->SetPropertyHandler(gdb::fccT_SERVERCONFIG, nullptr);
	EXPECT_EQ(service->GetPropertyHandler(gdb::fccT_SERVERCONFIG), static_cast<INetPropertyHandler*>(service));
	// A handler that does not say lets no client create or delete.
	EXPECT_EQ(first.ValidateCreate(2, m_Folder), 1);
	EXPECT_EQ(first.ValidateDelete(2, id), 1);
	// The service's own answers as the player handler.
	EXPECT_EQ(service->ValidateCreate(2, m_Folder), 1);
	EXPECT_EQ(service->ValidateDelete(2, id), 1);
	// The service's own level-of-detail answer for the property is 0.
	EXPECT_EQ(service->ComputeLOD(id, 2), 0);

	// "BREL" and one version, which the challenge's 16 bits carry.
	EXPECT_EQ(service->GetInitCookie(), 0x4252454Cu);
	EXPECT_EQ(service->GetProtocolVersion(), kProtocolVersion);
	EXPECT_STREQ(NetServiceBase::GetPackageName(), "korvath");

	CAssertWatch watch;
	// Type 4 is rejected with an assertion, so the first 10 bytes fall into the "other" counter.
	// After type 2 is accepted, the next 7 bytes go to slot kNetgraphFirst + 2, and "other" keeps
	// its 10.
	service->SetNetgraphType(servicetest::fccT_NETTEST, 4);
	EXPECT_EQ(watch.Last(), "SetNetgraphType: invalid type 4");
	CNetworkInfo info;
	service->AccountNetgraphTraffic(id, 10, info);
	EXPECT_EQ(info.m_Counters[CNetworkInfo::kNetgraphOther], 10u);
	service->SetNetgraphType(servicetest::fccT_NETTEST, 2);
	service->AccountNetgraphTraffic(id, 7, info);
	EXPECT_EQ(info.m_Counters[CNetworkInfo::kNetgraphFirst + 2], 7u);
	EXPECT_EQ(info.m_Counters[CNetworkInfo::kNetgraphOther], 10u);
	EXPECT_EQ(info.m_Counters[CNetworkInfo::kRate], 1u);
}

TEST_F(ServiceBase, TheLoopDispatchesByIdAfterTheGate)
{
	service->m_bAcceptAll = true;
	service->AddClient(1, servicetest::SIDE_SERVER);
	// On a connection, commands 0, 2, 11, 15 and 16 are logged as never expected from a client, 18
	// and 200 as unsupported, and each remaining id reaches exactly one handler named in its row.
	struct { uint8_t command; const char* call; const char* line; } rows[] = {
		{0, nullptr, "ParseCommand: received cmd 0 from client 1 which should never happen"},
		{2, nullptr, "ParseCommand: received cmd 2 from client 1 which should never happen"},
		{11, nullptr, "ParseCommand: received cmd 11 from client 1 which should never happen"},
		{15, nullptr, "ParseCommand: received cmd 15 from client 1 which should never happen"},
		{16, nullptr, "ParseCommand: received cmd 16 from client 1 which should never happen"},
		{18, nullptr, "ParseCommand: Unsupported command 18 from client 1"},
		{200, nullptr, "ParseCommand: Unsupported command 200 from client 1"},
		{1, "CmdCreateProperty", nullptr},
		{5, "CmdChallenge", nullptr},
		{6, "CmdChallengeAck", nullptr},
		{7, "CmdInitClient", nullptr},
		{8, "CmdInitAck", nullptr},
		{9, "CmdSynchFolder", nullptr},
		{10, "CmdSyncProperty", nullptr},
		{12, "CmdCheckpoint", nullptr},
		{13, "CmdClock", nullptr},
		{14, "CmdDisconnect", nullptr},
		{17, "CmdKeepAlive", nullptr},
	};
	for (const auto& r : rows) {
		// The reject log is reset before every case, so each case starts from an empty reject log.
		net::RejectLog().Reset();
		CLogWatch log;
		Feed(Cmd(r.command, {}));
		Run();
		if (r.call) {
			EXPECT_EQ(service->calls, std::vector<std::string>{r.call}) << int(r.command);
		} else {
			EXPECT_TRUE(service->calls.empty()) << int(r.command);
		}
		if (r.line) {
			EXPECT_TRUE(log.Saw(r.line)) << r.line;
		}
	}

	// LAN datagrams: 15 and 16 only.
	FeedLan(Cmd(15, {0}), 6000);
	FeedLan(Cmd(16, {0}), 6001);
	net::RejectLog().Reset();
	CLogWatch log;
	FeedLan(Cmd(4, {}), 6002);
	Run();
	EXPECT_EQ(service->calls, (std::vector<std::string>{"CmdServerInfoReply", "CmdServerInfoRequest"}));
	EXPECT_TRUE(log.SawWarning("ParseBroadcast: Unsupported command 4 from host 0a000002:6002"));

	// The gate discards.
	service->m_bAcceptAll = false;
	net::RejectLog().Reset();
	Feed(Cmd(12, {}));
	Run();
	EXPECT_TRUE(service->calls.empty());
	EXPECT_TRUE(log.SawWarning("client 1: got cmd 12 but client is not authorized"));
}

TEST_F(ServiceBase, SetPropertyAppliesStampsAndForwards)
{
	service->m_bAcceptAll = true;
	service->AddClient(1, servicetest::SIDE_CLIENT);
	// The logic clock is 5000. Row 2, with time 0, is stamped 5000. Row 3, at 9000, is in the
	// future and is also stamped 5000. Row 4, at 4000, is older than that stamp and is dropped.
	// Row 5 has level 8 and is dropped. Only level 7 keeps its own time 100.
	base::blGlobal.GameTimeLogic = 5000;
	struct { const char* what; uint32_t time; uint8_t lod; uint8_t flags; int32_t value; std::vector<std::string> calls; } rows[] = {
		{"level 7: no stamp check, forwarded reliably", 100, 7, 0, 1,
		 {"UpdateProperty " + CTestService::Hex(id) + " lod 7 time 100", "SendPropertyUpdate " + CTestService::Hex(id) + " 1 0 0"}},
		{"time 0 is now", 0, 2, 0, 2, {"UpdateProperty " + CTestService::Hex(id) + " lod 2 time 5000"}},
		{"the future is now, forwarded unreliably", 9000, 3, kSetPropertyForward, 3,
		 {"UpdateProperty " + CTestService::Hex(id) + " lod 3 time 5000",
		  "SendUnreliablePropertyUpdate " + CTestService::Hex(id) + " 1"}},
		{"older than the recent update", 4000, 2, 0, 4, {}},
		{"level 8 is illegal", 6000, 8, 0, 5, {}},
	};
	for (const auto& r : rows) {
		Feed(SetProperty(id, r.time, FirstMember(r.value), r.lod, r.flags));
		Run();
		EXPECT_EQ(service->calls, r.calls) << r.what;
		if (!r.calls.empty()) {
			// The unary plus promotes the member so the assertion compares and prints it as a
			// number.
			EXPECT_EQ(+Data<T_NETTEST>(id).l0, r.value) << r.what;
		}
	}
	// The value is 3, not 5, because the last two rows were refused and left the data unchanged.
	EXPECT_EQ(+Data<T_NETTEST>(id).l0, 3);
}

TEST_F(ServiceBase, SetPropertyRefusals)
{
	service->m_bAcceptAll = true;
	// The mapping gets three entries: one to a live property, one carrying the refused-creation
	// mark, and one to a local id with no property behind it.
	CTestConnection* entry = service->AddClient(1, servicetest::SIDE_CLIENT);
	const gdb::PropertyId local = NewProperty("local");  // not networked, like "\Config"
	const gdb::PropertyId mapped = NewProperty("mapped");
	entry->GetMapping().MapProperty(mapped, 0x00300001);
	entry->GetMapping().MapProperty(static_cast<gdb::PropertyId>(kRefusedMark), 0x00300002);
	entry->GetMapping().MapProperty(0x00700007, 0x00300003);  // a local id that is gone
	struct { const char* what; int32_t sender; gdb::PropertyId target; Bytes delta; const char* line; } rows[] = {
		{"no connection record", 9, id, FirstMember(1), "setproperty"},
		{"an unmapped id of no property", 1, 0x00400004, FirstMember(1), "property does not exist, dropping update"},
		{"an unmapped id of a local property", 1, local, FirstMember(1), "property is not networked, dropping update"},
		{"a refused creation", 1, 0x00300002, FirstMember(1), "creation was denied"},
		{"a mapped id that is gone", 1, 0x00300003, FirstMember(1), "(mapped from 300003), dropping update"},
		{"a malformed delta", 1, id, {0x80, 0x00, 1}, "malformed delta"},
	};
	// The unnetworked property's bytes are recorded, so the check after the loop proves the
	// refused update never wrote to it.
	const T_NETTEST before = Data<T_NETTEST>(local);
	for (const auto& r : rows) {
		net::RejectLog().Reset();
		CLogWatch log;
		// Each refusal returns 0 and leaves a warning containing its row's text. Sender 9 has no
		// connection record at all.
		EXPECT_EQ(service->ApplySetProperty(r.sender, r.target, 2, 0, r.delta.data(), static_cast<int>(r.delta.size())),
		          0)
		    << r.what;
		EXPECT_TRUE(log.SawWarning(r.line)) << r.what;
	}
	EXPECT_EQ(memcmp(&Data<T_NETTEST>(local), &before, sizeof before), 0);
	// A mapped id reaches its local property.
	EXPECT_EQ(service->ApplySetProperty(1, 0x00300001, 2, 0, FirstMember(8).data(), 6), mapped);
	EXPECT_EQ(+Data<T_NETTEST>(mapped).l0, 8);
}

TEST_F(ServiceBase, DeleteProperty)
{
	service->m_bAcceptAll = true;
	CTestConnection* entry = service->AddClient(1, servicetest::SIDE_CLIENT);
	const gdb::PropertyId mapped = NewProperty("mapped");
	entry->GetMapping().MapProperty(mapped, 0x00300001);
	const gdb::PropertyId local = NewProperty("local");
	// The payload is the peer id 0x00300001 high byte first, which the mapping translates to
	// "mapped".
	const Bytes deleteMapped = Cmd(3, {0x00, 0x30, 0x00, 0x01});

	// The server never lets a client delete what the client did not create.
	base::blGlobal.bIsServer = true;
	CLogWatch log;
	const Bytes unmapped = Cmd(3, {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8),
	                   static_cast<uint8_t>(id)});
	Feed(unmapped);
	Run();
	EXPECT_TRUE(log.SawWarning("is not allowed to delete server-created property"));
	EXPECT_TRUE(m_pDb->PropertyExists(id));
	base::blGlobal.bIsServer = false;
	// A client lets its server delete networked properties only.
	net::RejectLog().Reset();
	Feed(Cmd(3, {static_cast<uint8_t>(local >> 24), static_cast<uint8_t>(local >> 16), static_cast<uint8_t>(local >> 8),
	             static_cast<uint8_t>(local)}));
	Run();
	EXPECT_TRUE(m_pDb->PropertyExists(local));
	EXPECT_TRUE(log.SawWarning("may not delete local property"));
	// Refused by the service.
	service->m_bAllowDelete = false;
	Feed(deleteMapped);
	Run();
	EXPECT_TRUE(m_pDb->PropertyExists(mapped));
	// Allowed: unmapped, taken from the net properties, deleted, told.
	service->m_bAllowDelete = true;
	Feed(deleteMapped);
	Run();
	EXPECT_FALSE(m_pDb->PropertyExists(mapped));
	EXPECT_EQ(entry->GetMapping().GetOutProperty(mapped), 0);
	EXPECT_EQ(service->calls, (std::vector<std::string>{"RemoveNetProperty " + CTestService::Hex(mapped),
	                                                     "DeleteNetProperty " + CTestService::Hex(mapped) + " 1"}));
	// Once more: the property is gone.
	net::RejectLog().Reset();
	// Repeating the delete finds neither a mapping nor a property and only leaves a warning.
	Feed(deleteMapped);
	Run();
	EXPECT_TRUE(log.SawWarning("CmdDeleteProperty: property"));
}

TEST_F(ServiceBase, ListensToTheMessageSystem)
{
	const gdb::PropertyId other = NewProperty("other");  // not networked
	// Only networked properties are snapshot and sent.
	m_pMsgSys->Lock(id, nullptr, nullptr, 0);
	Data<T_NETTEST>(id).l0 = 3;
	m_pMsgSys->Unlock(id, 2);
	m_pMsgSys->Lock(other, nullptr, nullptr, 0);
	m_pMsgSys->Unlock(other, 2);
	EXPECT_NE(m_pDb->GetPropertySnapshotPtr(id), nullptr);
	EXPECT_EQ(m_pDb->GetPropertySnapshotPtr(other), nullptr);
	EXPECT_EQ(service->calls, (std::vector<std::string>{"SendPropertyUpdate " + CTestService::Hex(id) + " 0 0 2"}));

	// A folder tree goes property by property through the listener.
	const gdb::FolderId inner = m_pMsgSys->CreateFolder(m_Folder, "inner");
	const gdb::PropertyId deep = m_pDb->CreateProperty(inner, "deep", servicetest::fccT_NETTEST, 1);
	service->calls.clear();
	// Deleting the outer folder also removes the inner one. The listener reports deep, other and
	// id in that order, the reverse of their creation, including "other", which is not networked.
	EXPECT_TRUE(m_pMsgSys->DeleteFolder(m_Folder));
	EXPECT_FALSE(m_pDb->FolderExists(m_Folder));
	EXPECT_FALSE(m_pDb->FolderExists(inner));
	EXPECT_EQ(service->calls, (std::vector<std::string>{"DeleteNetProperty " + CTestService::Hex(deep) + " 0",
	                                                     "DeleteNetProperty " + CTestService::Hex(other) + " 0",
	                                                     "DeleteNetProperty " + CTestService::Hex(id) + " 0"}));
}

TEST_F(ServiceBase, TimeoutChecksAreMoreThanASecondApart)
{
	// The clock runs 1400, 1800, 2001, 3001, 3002, 4003, 4053. A check runs at 2001; 3001 is only
	// 1000 ms later and is skipped; 3002 and 4003 each clear 1001 ms; 4053 is too close.
	for (uint32_t step : {400u, 400u, 201u, 1000u, 1u, 1001u, 50u})
		g_Now += step, Run();
	// 1000 + 1001 = 2001 and 3002 and 4003: never closer than 1001 ms.
	EXPECT_EQ(service->m_TimeoutChecks, (std::vector<uint32_t>{2001, 3002, 4003}));
}
