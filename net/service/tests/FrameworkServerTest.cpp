// The server through its transport: raw peers written from the wire format
// (checksum, blocks, commands) talk to a detached server on a fake clock;
// nothing of the network code builds or reads their datagrams.
#include "game/items/ItemInterface.h"
#include "net/service/ConnectionRecord.h"
#include "net/service/FrameworkServer.h"
#include "net/service/ItemNetworkService.h"
#include "net/service/Players.h"
#include "net/service/tests/RawPeer.h"
#include "net/service/tests/ServerFixture.h"
#include "net/service/tests/ServiceTestUtil.h"
#include "net/transport/BrellComm.h"
#include "net/transport/NetTrafficStats.h"
#include "net/transport/RemoteHost.h"
#include "platform/os/Os.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using rawpeer::Bytes;
using rawpeer::Command;
using rawpeer::CPeerLink;
using rawpeer::CRawPeer;
using rawpeer::Put16;
using rawpeer::Put32;
using rawpeer::PutText;
using rawpeer::Seal;
using rawpeer::V;
using servicetest::CLogWatch;
using servicetest::FrameworkServer;

// Levels by distance from the client's centre, radius 10.
class CPositionHandler : public INetPropertyHandler
{
public:
	// The handler keeps a reference to the service it asks for levels, so it must not outlive the
	// server it was made with.
	explicit CPositionHandler(INetworkService& service) : m_Service(service) {}
	// An id with no entry in positions gets kOutsideAOI; any other id gets the service's level for
	// its stored position against this client's centre, with radius 10.
	int ComputeLOD(gdb::PropertyId id, int32_t client) const override
	{
		auto it = positions.find(id);
		return it == positions.end() ? kOutsideAOI : m_Service.GetAOILevel(it->second, client, 10.0f);
	}
	// Both validations return 0 whatever they are given, so these tests exercise the server's own
	// checks on writes and creations.
	int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }
	int ValidateCreate(int32_t, gdb::FolderId) override { return 0; }
	// Tests set or move an entry before AddNetProperty or SendUpdate, because the level is
	// computed from this map only when the server asks for it.
	std::map<gdb::PropertyId, base::SVector3D> positions;

private:
	INetworkService& m_Service;
};

TEST_F(FrameworkServer, ChallengeIsAnsweredFromTheByteTable)
{
	// Each peer stands for one source port; a new port is a new client as far as the server can
	// tell.
	CRawPeer peer = Peer(5000);
	const Bytes challenge{0x05, 0x00, 0x0A, 0x42, 0x52, 0x45, 0x4C, 0x00, 0x64, 0x00};
	// The fixture's Challenge() must build exactly these bytes, so the later cases built with its
	// arguments share this layout; the third byte equals the command's length (10 here, 13 in the
	// reply below).
	ASSERT_EQ(Challenge(), challenge);
	peer.Send(challenge, false);
	Step({&peer});
	const Bytes ack{0x06, 0x00, 0x0D, 0x42, 0x52, 0x45, 0x4C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
	// The reply arrives as a command with id 6; exactly one is expected for one challenge.
	ASSERT_EQ(peer.Commands(6).size(), 1u);
	EXPECT_EQ(peer.Commands(6)[0], ack);
	// A record is made at the challenge, before any login.
	EXPECT_EQ(server->GetClientCount(), 1);
	// A repeat before the login is answered again; the record stays one.
	peer.Send(challenge, false);
	// The second answer shows the server replies to every challenge from a known source while the
	// count stays at one.
	Step({&peer});
	EXPECT_EQ(peer.Commands(6).size(), 2u);
	EXPECT_EQ(server->GetClientCount(), 1);
}

TEST_F(FrameworkServer, RefusedChallenges)
{
	struct SCase
	{
		const char* what;
		Bytes command;
		int replies;
		uint8_t result;
	};
	// Each case expects a reply count and, when one reply comes, its result byte.
	const SCase cases[] = {
		{"wrong cookie", Challenge(0x41414141), 0, 0},
		{"wrong version", Challenge(0x4252454C, 99), 1, ERROR_UNSUPPORTED_VERSION},
		{"not a challenge first", Login("abc", ""), 0, 0},
	};
	uint16_t port = 6000;
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.what);
		// A fresh port per case keeps one case's record from affecting the next.
		CRawPeer peer = Peer(port++);
		// A command whose first byte, its id, is 7 goes reliable; the rest go unreliable, as the
		// first test sends its challenge.
		peer.Send(c.command, c.command[0] == 7);
		Step({&peer});
		EXPECT_EQ(static_cast<int>(peer.Commands(6).size()), c.replies);
		if (c.replies) {
			// Byte 7 of a reply to a challenge holds its result; the acknowledgement in the first
			// test has 0 there.
			EXPECT_EQ(peer.Commands(6)[0][7], c.result);
		}
		// No refused source may leave a record behind.
		EXPECT_EQ(server->GetClientCount(), 0);
	}
}

TEST_F(FrameworkServer, AFullTableDisplacesOnlyStaleUnloggedRecords)
{
	// Two records fill the table: a logs in, b only sends a challenge.
	Server().maxclients = 2;
	CRawPeer a = Peer(5001), b = Peer(5002), c = Peer(5003);
	Admit(a, "alpha");
	b.Send(Challenge(), false);  // never logs in
	Step({&a, &b});
	ASSERT_EQ(server->GetClientCount(), 2);
	// Within the grace the newcomer finds the table full.
	c.Send(Challenge(), false);
	// The clock has not moved yet, so b's record is still within the login grace and c must be
	// refused.
	Step({&c});
	ASSERT_EQ(c.Commands(6).size(), 1u);
	EXPECT_EQ(c.Commands(6)[0][7], ERROR_SERVER_FULL);
	// Past it the stale record makes room; the logged-in one stays.
	nettest::g_Now += CFrameworkServer::kLoginGraceMs;
	// The fake clock has just moved by exactly kLoginGraceMs, which is enough for b's unlogged
	// record to count as stale.
	c.Send(Challenge(), false);
	Step({&a, &b, &c});
	ASSERT_EQ(c.Commands(6).size(), 2u);
	EXPECT_EQ(c.Commands(6)[1][7], INIT_OK);
	// The count stays at two because b's record gave way to c's.
	EXPECT_EQ(server->GetClientCount(), 2);
	// Client 1 is a, the first one admitted, which keeps its place.
	EXPECT_TRUE(server->FindClient(1)->IsLoggedIn());
}

TEST_F(FrameworkServer, AWrongPasswordIsKickedAndNeverLogged)
{
	// The configured password differs from the one offered below only in its last character.
	snprintf(Server().serverPassword, sizeof Server().serverPassword, "%s", "abc");
	CRawPeer peer = Peer(5000);
	CLogWatch log;
	peer.Send(Challenge(), false);
	Step({&peer});
	peer.Send(Login("mallory", "abd"), true);
	Step({&peer});
	// Command 14 of four bytes is the kick; its last byte is the reason, compared as it stands.
	const Bytes kick{0x0E, 0x00, 0x04, 0x06};
	ASSERT_EQ(peer.Commands(14).size(), 1u);
	EXPECT_EQ(peer.Commands(14)[0], kick);
	EXPECT_EQ(server->GetClientCount(), 0);
	// Neither the configured nor the offered password may appear in any log line written during
	// the attempt.
	EXPECT_FALSE(log.Saw("abc"));
	EXPECT_FALSE(log.Saw("abd"));
}

TEST_F(FrameworkServer, LongPasswordsAndBadNames)
{
	// A 63-character password checks that a long secret is compared whole: the 15-character prefix
	// in the second case must fail.
	const std::string password(63, 'p');
	snprintf(Server().serverPassword, sizeof Server().serverPassword, "%s", password.c_str());
	struct SCase
	{
		std::string name, password;
		bool admitted;
	};
	// Only the first case is admitted: a short password, an empty name and a name holding a
	// control byte are each refused.
	const SCase cases[] = {
		{"anna", password, true},
		{"bert", password.substr(0, 15), false},
		{"", password, false},
		{"ca\x01rl", password, false},
	};
	uint16_t port = 7000;
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.name);
		CRawPeer peer = Peer(port++);
		Admit(peer, c.name, c.password);
		Step({&peer});
		// An admitted peer gets no kick and exactly one command 8; a refused one gets a kick and
		// no command 8.
		EXPECT_EQ(peer.Commands(14).empty(), c.admitted);
		EXPECT_EQ(peer.Commands(8).size(), c.admitted ? 1u : 0u);
	}
}

TEST_F(FrameworkServer, PhasesToTheGameKeepTheSynchCountSound)
{
	CRawPeer peer = Peer(5000);
	const int32_t client = Admit(peer, "anna");
	ASSERT_EQ(peer.Commands(8).size(), 1u);
	// After the login the client counts as synchronising until it reaches the game phase.
	EXPECT_EQ(CFrameworkServer::GetSynchingClients(), 1);
	Synchronise(peer, client);
	EXPECT_EQ(server->FindClient(client)->GetPhase(), synchPhaseInGame);
	EXPECT_EQ(CFrameworkServer::GetSynchingClients(), 0);
	// Synchronise leaves three command 12s from the server on the way to the game.
	EXPECT_EQ(peer.Commands(12).size(), 3u);  // the server's checkpoints
	// A client removed before it logged in ends no synchronisation.
	CRawPeer stray = Peer(5001);
	stray.Send(Challenge(), false);
	Step({&stray});
	// Index 1 of the id array is the stray's record, the second one made; it is kicked before any
	// login.
	server->ScheduleKick((*server->GetIdArray())[1], drUnauthorised);
	Step({&stray});
	EXPECT_EQ(server->GetClientCount(), 1);
	// The count of synchronising clients stays at 0 rather than being decremented by a client that
	// never started.
	EXPECT_EQ(CFrameworkServer::GetSynchingClients(), 0);
}

TEST_F(FrameworkServer, ServerInfoRepliesAreLimited)
{
	// Three header bytes, then command 16 with a body of {1}; Seal adds what the wire format needs
	// for the datagram to be accepted.
	Bytes request{0, 0, 3};
	const Bytes command = Command(16, {1});
	request.insert(request.end(), command.begin(), command.end());
	request = Seal(request);
	CRawPeer peer = Peer(5000);
	// Five identical requests arrive from one source within a single step, so the limit must drop
	// four of them.
	for (int i = 0; i < 5; ++i)
		peer.Feed(request);
	Step({&peer});
	// One reply set (the information; no players yet) per source a second.
	EXPECT_EQ(peer.raw.size(), 1u);
}

TEST_F(FrameworkServer, ReplicationByAreaOfInterest)
{
	// The handler is installed for the test type, so every net property made with NewProperty gets
	// its level from positions.
	CPositionHandler handler(*server);
	const gdb::EGDB_DATATYPEFCC code = servicetest::fccT_NETTEST;
	server->SetPropertyHandler(code, &handler);
	CRawPeer a = Peer(5001), b = Peer(5002);
	const int32_t ca = Admit(a, "anna");
	Synchronise(a, ca);
	const int32_t cb = Admit(b, "bert");
	Synchronise(b, cb);
	server->SetAOICenter(ca, V(0, 0, 0));
	// b's centre is 1000 units away, far enough that a property near a is outside b's area.
	server->SetAOICenter(cb, V(1000, 0, 0));

	struct SCase
	{
		float x;
		int level;
	};
	// With the fixture's settings, points at y 50 and x 9, 24, 49 and 99 from a's centre give
	// levels 4, 3, 2 and 1.
	for (const SCase& c : {SCase{9, 4}, SCase{24, 3}, SCase{49, 2}, SCase{99, 1}}) {
		SCOPED_TRACE(c.x);
		EXPECT_EQ(server->GetAOILevel(V(c.x, 50, 0), ca, 10.0f), c.level);
	}
	// The limits are set both in the environment's config and in the server's own settings, so
	// whichever the level computation reads sees 5 and 15.
	m_Env.m_Config.aoi_min = 5;
	m_Env.m_Config.aoi_max = 15;
	Server().aoi_min = 5;
	Server().aoi_max = 15;
	// With these limits a point at x 101 gets level 8; after SetAOIFactor(1.0f) the same point
	// gets 0.
	EXPECT_EQ(server->GetAOILevel(V(101, 0, 0), ca, 10.0f), 8);
	server->SetAOIFactor(1.0f, ca);
	EXPECT_EQ(server->GetAOILevel(V(101, 0, 0), ca, 10.0f), 0);

	// A ghost for A as the property comes near, deleted as it leaves.
	const gdb::PropertyId unit = NewProperty("unit");
	// At (5, 0, 0) the unit is near a and about 995 units from b.
	handler.positions[unit] = V(5, 0, 0);
	server->AddNetProperty(unit, 0, 100, 0, 0);
	Step({&a, &b});
	// Command 1 creates a ghost: a gets one, b none.
	EXPECT_EQ(a.About(1, unit), 1u);
	EXPECT_EQ(b.About(1, unit), 0u);
	handler.positions[unit] = V(500, 0, 500);
	server->SendUpdate(unit);
	Step({&a, &b});
	// After the move and the update, a gets one command 3 for the unit and the unit leaves a's
	// area.
	EXPECT_EQ(a.About(3, unit), 1u);
	EXPECT_FALSE(server->IsPropertyInClientAOI(unit, ca));

	// Retained: leaves at level 8 and comes back without a new creation.
	const gdb::PropertyId kept = NewProperty("kept");
	handler.positions[kept] = V(5, 0, 0);
	// With netflagRetainProperty, leaving keeps the client's entry at level 8 instead of deleting
	// it, so coming back sends no second creation and no deletion.
	server->AddNetProperty(kept, 0, 100, CFrameworkServer::netflagRetainProperty, 0);
	Step({&a});
	ASSERT_EQ(a.About(1, kept), 1u);
	handler.positions[kept] = V(500, 0, 500);
	server->SendUpdate(kept);
	EXPECT_EQ(server->GetClientPropertyLevel(kept, ca), 8);
	handler.positions[kept] = V(5, 0, 0);
	server->SendUpdate(kept);
	Step({&a});
	EXPECT_EQ(a.About(1, kept), 1u);
	EXPECT_EQ(a.About(3, kept), 0u);
	// Back at (5, 0, 0) the level returns to 4.
	EXPECT_EQ(server->GetClientPropertyLevel(kept, ca), 4);

	// Flags 0x10 and 0x20 send nothing when added.
	const gdb::PropertyId waits = NewProperty("waits");
	const gdb::PropertyId updatesOnly = NewProperty("updatesOnly");
	handler.positions[waits] = handler.positions[updatesOnly] = V(5, 0, 0);
	// With either flag, adding sends nothing, so neither property is in a's area after the step.
	server->AddNetProperty(waits, 0, 100, CFrameworkServer::netflagWaitForUpdate, 0);
	server->AddNetProperty(updatesOnly, 0, 100, CFrameworkServer::netflagUpdatesOnly, 0);
	Step({&a});
	EXPECT_FALSE(server->IsPropertyInClientAOI(waits, ca));
	EXPECT_FALSE(server->IsPropertyInClientAOI(updatesOnly, ca));
	// An unreliable update does not bring updatesOnly in; the reliable SendUpdate that follows
	// brings in both.
	server->SendUnreliableUpdate(updatesOnly);
	EXPECT_FALSE(server->IsPropertyInClientAOI(updatesOnly, ca));
	server->SendUpdate(waits);
	server->SendUpdate(updatesOnly);
	EXPECT_TRUE(server->IsPropertyInClientAOI(waits, ca));
	EXPECT_TRUE(server->IsPropertyInClientAOI(updatesOnly, ca));
}

TEST_F(FrameworkServer, ControlledPropertiesAndRefusedWrites)
{
	CPositionHandler handler(*server);
	server->SetPropertyHandler(servicetest::fccT_NETTEST, &handler);
	CRawPeer a = Peer(5001), b = Peer(5002);
	const int32_t ca = Admit(a, "anna");
	Synchronise(a, ca);
	const int32_t cb = Admit(b, "bert");
	Synchronise(b, cb);
	server->SetAOICenter(ca, V(0, 0, 0));
	server->SetAOICenter(cb, V(0, 0, 0));
	const gdb::PropertyId avatar = NewProperty("avatar");
	handler.positions[avatar] = V(1, 0, 1);
	// The second argument makes ca the controlling client of the avatar.
	server->AddNetProperty(avatar, ca, 50, 0, 0);
	Step({&a, &b});
	EXPECT_TRUE(server->IsPropertyControlledBy(avatar, ca));
	EXPECT_FALSE(server->IsPropertyControlledBy(avatar, cb));

	// A's update (level 7, member text7) reaches B, never A.
	auto update = [](gdb::PropertyId id, const char* text) {
		// Body of command 4: id, a zero word, the delta's length in one byte, the delta, then
		// level 7 and a zero byte. The text is padded with zeros, or cut, to 16 bytes, so the
		// delta is always 18 bytes and its length fits the one byte.
		Bytes body;
		Put32(body, static_cast<uint32_t>(id));
		Put32(body, 0);
		Bytes delta{0x01, 0x00};  // member 7: text7
		for (int i = 0; i < 16; ++i)
			delta.push_back(static_cast<uint8_t>(i < static_cast<int>(strlen(text)) ? text[i] : 0));
		uint32_t n = static_cast<uint32_t>(delta.size());
		body.push_back(static_cast<uint8_t>(n));
		body.insert(body.end(), delta.begin(), delta.end());
		body.push_back(7);
		body.push_back(0);
		return Command(4, body);
	};
	// Counts are taken before sending so only the commands this update causes are compared.
	const size_t aBefore = a.Commands(4).size();
	const size_t bBefore = b.Commands(4).size();
	a.Send(update(avatar, "from a"), true);
	Step({&a, &b});
	EXPECT_STREQ(Data<servicetest::T_NETTEST>(avatar).text7, "from a");
	EXPECT_GT(b.Commands(4).size(), bBefore);
	// The controlling client gets no echo of its own update.
	EXPECT_EQ(a.Commands(4).size(), aBefore);
	// B may not write it.
	CLogWatch log;
	// b does not control the avatar, so its write must leave the data unchanged and be logged.
	b.Send(update(avatar, "from b"), true);
	Step({&a, &b});
	EXPECT_STREQ(Data<servicetest::T_NETTEST>(avatar).text7, "from a");
	EXPECT_TRUE(log.Saw("which is not under its control"));

	// A folder deleted on the server: both get command 3.
	const size_t a3 = a.Commands(3).size(), b3 = b.Commands(3).size();
	// The deletion is made on the server side through the message system; each peer must then get
	// exactly one more command 3.
	m_pMsgSys->DeleteProperty(avatar, true);
	Step({&a, &b});
	EXPECT_EQ(a.Commands(3).size(), a3 + 1);
	EXPECT_EQ(b.Commands(3).size(), b3 + 1);
}

TEST_F(FrameworkServer, NoPasswordOnTheWire)
{
	const char* canary = "canary-7f3a";
	// One distinctive text is used as both the server and the admin password, so any leak of
	// either shows up in a byte search.
	snprintf(Server().serverPassword, sizeof Server().serverPassword, "%s", canary);
	snprintf(Server().adminpw, sizeof Server().adminpw, "%s", canary);
	// With no handler for the config type, the config property is added with no level computation
	// of its own and sent to the client.
	server->SetPropertyHandler(gdb::fccT_SERVERCONFIG, nullptr);
	server->AddNetProperty(m_Config, 0, 0, 0, 0);
	CRawPeer peer = Peer(5000);
	const int32_t client = Admit(peer, "anna", canary);
	Synchronise(peer, client);
	server->SendUpdate(m_Config);
	// Forty steps give the full update of the config time to reach the peer.
	for (int i = 0; i < 40; ++i)
		Step({&peer});
	ASSERT_FALSE(peer.raw.empty());
	// Every datagram the peer received is searched byte for byte, headers included.
	for (const Bytes& d : peer.raw)
		EXPECT_EQ(std::string(d.begin(), d.end()).find(canary), std::string::npos);
}

TEST_F(FrameworkServer, ACreationInAnUnmappedFolderIsRefused)
{
	CPositionHandler handler(*server);
	server->SetPropertyHandler(servicetest::fccT_NETTEST, &handler);
	CRawPeer peer = Peer(5000);
	const int32_t client = Admit(peer, "anna");
	Synchronise(peer, client);
	Bytes body;
	Put32(body, 0x1234);
	// The creation names the server's folder id, which the client never received.
	Put16(body, static_cast<uint16_t>(m_Folder));  // the server's folder id, never mapped for the client
	body.push_back(0);                             // no data
	PutText(body, "intruder");
	body.push_back(1);                             // count (multibyte)
	uint32_t fcc = static_cast<uint32_t>(servicetest::fccT_NETTEST);
	Put32(body, fcc);
	Put32(body, 0);
	peer.Send(Command(1, body), true);
	Step({&peer});
	// No property named "intruder" may appear in the folder.
	EXPECT_EQ(m_pDb->GetPropertyIDIfExists(m_Folder, "intruder", true), 0);
}

// The item system's answer: what owns what.
std::map<gdb::PropertyId, gdb::PropertyId> g_Owners;
gdb::PropertyId FakeRootOwner(gdb::PropertyId id)
{
	// The chain of owners is followed until an id with no owner; an id without an entry is its own
	// root.
	while (g_Owners.count(id))
		id = g_Owners[id];
	return id;
}

TEST_F(FrameworkServer, AnItemAndItsUserAreSeenTogether)
{
	CPositionHandler handler(*server);
	server->SetPropertyHandler(servicetest::fccT_NETTEST, &handler);
	// The server is registered as the network service for CItemNetworkService to find; the
	// registration and both hooks are undone at the end so later tests see none of them.
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, server);
	CRawPeer a = Peer(5001);
	const int32_t ca = Admit(a, "anna");
	Synchronise(a, ca);
	server->SetAOICenter(ca, V(0, 0, 0));
	const gdb::PropertyId soldier = NewProperty("soldier");
	const gdb::PropertyId item = NewProperty("item");
	const gdb::PropertyId user = NewProperty("user");
	handler.positions[soldier] = V(1, 0, 1);
	// The user is far from a's centre, while the soldier, the item's root owner, is near it.
	handler.positions[user] = V(900, 0, 900);
	server->AddNetProperty(soldier, 0, 100, 0, 0);
	server->AddNetProperty(user, 0, 100, 0, 0);
	base::IBCom plain;
	m_pDb->SetObject(user, &plain);
	// The map says the item belongs to the soldier, so RootOwner(item) must return the soldier.
	g_Owners = {{item, soldier}};
	CItemNetworkService::SetRootOwnerOf(&FakeRootOwner);
	EXPECT_EQ(CItemNetworkService::RootOwner(item), soldier);
	ASSERT_TRUE(server->IsPropertyInClientAOI(soldier, ca));
	// Afterwards neither the item's root owner nor the user may stay in a's area, even though the
	// soldier was in it just before.
	CItemNetworkService::DeleteInvalidAOIInteractionPropertys(user, item);
	EXPECT_FALSE(server->IsPropertyInClientAOI(soldier, ca));
	EXPECT_FALSE(server->IsPropertyInClientAOI(user, ca));
	CItemNetworkService::SetRootOwnerOf(nullptr);
	m_pDb->SetObject(user, nullptr);
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, nullptr);
}

// The item system's answers for the statistics: one type for every item.
const char* FakeItemType(gdb::PropertyId) { return "SupplyCrate"; }

// A reliable update of an item counts under its current event and its type,
// and the statistics name both.
TEST_F(FrameworkServer, StatisticsNameTheItemEventAndTheItemType)
{
	// The item record as far as the statistics read it: its current event.
	const SRecordMemberRow itemMembers[] = {{"UINT8", "Event", 1, 3, 7}, {"INT32", "UserValue_0", 1, 3, 7}};
	// Registers a record type of two members, so the statistics can read the item's Event.
	RegisterRecordType("T_ITEM", gdb::MakeFCC("item"), itemMembers, 2);
	CRawPeer peer = Peer(5000);
	const int32_t client = Admit(peer, "anna");
	Synchronise(peer, client);
	const gdb::PropertyId item = m_pDb->CreateProperty(m_Folder, "crate", gdb::MakeFCC("item"), 1);
	ASSERT_NE(item, 0);
	gdb::SDataRef ref{};
	// Lock returns a pointer to the Event member alone; the unlock after writing it commits the
	// value.
	auto* event = static_cast<uint8_t*>(m_pDb->Lock(item, "Event", &ref, 0));
	ASSERT_NE(event, nullptr);
	*event = 5;  // eOnUse
	m_pDb->Unlock(item);
	// What the statistics write: once with the item system's names, once without.
	auto written = [&] {
		server->SendFullUpdate(item, client);
		char* text = nullptr;
		size_t size = 0;
		FILE* file = open_memstream(&text, &size);
		server->FindClient(client)->WriteStatistics(file);
		fclose(file);
		std::string out(text, size);
		free(text);
		return out;
	};
	// The first text is written with both naming hooks set, the second with neither, so the event
	// shows as a name in one and as "(event 5)" in the other.
	CItemNetworkService::SetItemNames(&FakeItemType, &IItemEvent::Name);
	const std::string named = written();
	CItemNetworkService::SetItemNames(nullptr, nullptr);
	const std::string bare = written();
	// Each pair gives the text to search and a line that must appear in it, spaces included.
	for (const auto& [text, line] : {std::pair{&named, "    eOnUse          r="},
	                                 {&named, "  Item types:\n    SupplyCrate     r="},
	                                 {&bare, "    (event 5)       r="}})
		EXPECT_NE(text->find(line), std::string::npos) << line << "\n" << *text;
	// The counts: one update of so many bytes, under the event and the type.
	const size_t at = named.find("eOnUse");
	// In sscanf a space matches any run of white space, so "eOnUse r=" reads the padded line.
	int bytes = 0, count = 0;
	ASSERT_EQ(sscanf(named.c_str() + at, "eOnUse r=%d/%d", &bytes, &count), 2);
	EXPECT_GT(bytes, 0);
	EXPECT_EQ(count, 1);
	// The byte count is right-aligned in five columns: for 42 bytes the line reads "
	// SupplyCrate     r=   42/  1".
	EXPECT_NE(named.find("    SupplyCrate     r=" + std::string(5 - std::to_string(bytes).size(), ' ') +
	                     std::to_string(bytes) + "/  1\n"),
	          std::string::npos)
	    << named;
	// Without the type hook no "Item types" block is written.
	EXPECT_EQ(bare.find("Item types:\n    "), std::string::npos) << "a type only with the item system";
}

TEST_F(FrameworkServer, StatisticsFileAndTrafficCounts)
{
	namespace fs = std::filesystem;
	// A folder named by the process id keeps parallel test runs apart.
	const fs::path root = fs::temp_directory_path() / ("serverstats_" + std::to_string(getpid()));
	fs::create_directories(root);
	// The install directory is saved and pointed at the scratch folder, where the statistics and
	// traffic files are written; it is copied back at the end.
	char saved[sizeof base::blGlobal.InstallDirectory0];
	memcpy(saved, base::blGlobal.InstallDirectory0, sizeof saved);
	os::SnPrintf(base::blGlobal.InstallDirectory0, sizeof saved, "%s", root.c_str());
	CRawPeer peer = Peer(5000);
	const int32_t client = Admit(peer, "anna");
	Synchronise(peer, client);
	// One millisecond past the interval makes the next step write the statistics.
	nettest::g_Now += CFrameworkServer::kStatisticsIntervalMs + 1;
	peer.Send(Command(17, {0, 0, 0, 0}), false);  // keeps it from timing out
	Step({&peer});
	ASSERT_FALSE(CFrameworkServer::GetStatisticsPath().empty());
	// The expected name is "serverstats-100-1.txt" in the scratch folder.
	std::ifstream in(root / "serverstats-100-1.txt");
	std::stringstream text;
	text << in.rdbuf();
	EXPECT_NE(text.str().find("*** SERVER STATISTICS VER 100 START "), std::string::npos);
	EXPECT_NE(text.str().find("clients: 1"), std::string::npos);
	EXPECT_NE(text.str().find("Client 1: property throughput"), std::string::npos);
	EXPECT_NE(text.str().find("---"), std::string::npos);
	// The blocks went into the traffic recorder: the overall file holds them.
	server->Stop();
	// Stopping first lets the overall traffic line be formatted and compared with the file that
	// WriteOverall produces.
	const std::string line = NetTrafficStats().FormatOverall();
	ASSERT_TRUE(NetTrafficStats().WriteOverall());
	std::ifstream overall(root / "overall_network.csv");
	std::stringstream written;
	written << overall.rdbuf();
	EXPECT_EQ(written.str(), line);
	// The 7 skips the text "unrel ," itself; what follows must hold a digit other than zero, so
	// some traffic was counted.
	const std::string sums = line.substr(line.rfind("unrel ,") + 7);
	EXPECT_NE(sums.find_first_of("123456789"), std::string::npos) << sums;
	memcpy(base::blGlobal.InstallDirectory0, saved, sizeof saved);
	fs::remove_all(root);
}

TEST_F(FrameworkServer, ManyUpdatesKeepQueuesBounded)
{
	CPositionHandler handler(*server);
	server->SetPropertyHandler(servicetest::fccT_NETTEST, &handler);
	CRawPeer peer = Peer(5000);
	const int32_t client = Admit(peer, "anna");
	Synchronise(peer, client);
	server->SetAOICenter(client, V(0, 0, 0));
	const gdb::PropertyId unit = NewProperty("unit");
	handler.positions[unit] = V(1, 0, 1);
	server->AddNetProperty(unit, 0, 50, 0, 0);
	// 157 steps of 64 updates each cover 10,048 ms of the fake clock. Every lock and unlock
	// changes text7 and l4, so each one is a real change to send.
	size_t worst = 0;
	// 1,000 updates a second for 10 s: 64 per step of 64 ms.
	for (int step = 0; step < 157; ++step) {
		for (int i = 0; i < 64; ++i) {
			auto* data = static_cast<servicetest::T_NETTEST*>(m_pMsgSys->Lock(unit, nullptr, nullptr, 0));
			ASSERT_NE(data, nullptr);
			data->text7[0] = static_cast<char>('a' + (step + i) % 26);
			data->l4 = step * 64 + i;
			m_pMsgSys->Unlock(unit, 0);
		}
		Step({&peer});
		// The first 21 steps are not measured, so the queue's steady size is compared and not its
		// start.
		if (step > 20)
			worst = std::max(worst, server->FindClient(client)->GetReliableQueueBytes());
	}
	// The queue drains at the rate; it does not grow past a few seconds' worth.
	EXPECT_LT(worst, CFrameworkServer::kMaxReliableQueueBytes);
	// The client is still connected after the load.
	EXPECT_NE(server->FindClient(client), nullptr);
}

// --- The record alone ---

TEST(ConnectionRecord, ResendThresholds)
{
	// Each case fills the round-trip history with kRttSamples copies of its samples and expects
	// the threshold: no samples give 1998, samples of 0 or 5 give 16, and samples of 9 give 18.
	struct SCase
	{
		std::vector<uint32_t> samples;
		uint32_t threshold;
	};
	const SCase cases[] = {{{}, 1998}, {{0}, 16}, {{5}, 16}, {{9}, 18}};
	for (const SCase& c : cases) {
		cRemoteHost host(1, 0, 0, 0);
		for (int i = 0; i < kRttSamples; ++i)
			for (uint32_t s : c.samples)
				host.AddCleanSample(s);
		EXPECT_EQ(host.ResendThreshold(), c.threshold);
	}
}

class RecordTest : public servicetest::CDatabaseTest
{
};

TEST_F(RecordTest, BudgetOfAThreeThousandByteRate)
{
	// The clock is set before the record is made, so the record starts at a known time.
	nettest::g_Now = 1000;
	CServerConnection record(1, 0, nullptr);
	m_Env.m_Config.serverlanonly = 0;
	record.SetRate(3000);
	record.UpdateBandwidth(64);
	// A rate of 3000 bytes a second over 64 ms gives 3000 × 64 / 1000 = 192 bytes.
	EXPECT_EQ(record.GetBudget(), 192);
	CCommand big;
	big.Init(CMDID_CLOCK);
	// 149 words plus one byte make 597 bytes of payload; with what Init adds, the command is 600
	// bytes long.
	for (int i = 0; i < 149; ++i)
		big.PutU32(0);
	big.PutU8(0);
	ASSERT_EQ(big.GetLength(), 600);
	record.SendReliable(&big);
	record.Update(64);
	// A command larger than the whole budget still leaves on its tick, and the overdraft shows as
	// pending bytes above 192.
	EXPECT_FALSE(record.HasQueuedReliable());  // it left in the first tick
	EXPECT_GT(record.GetPendingBytes(), 192);
	record.SendReliable(&big);
	record.UpdateBandwidth(128);
	record.Update(128);
	// After the first send the bucket is still over budget, so the second command waits in the
	// queue.
	EXPECT_TRUE(record.HasQueuedReliable());  // the bucket is still full
}

TEST_F(RecordTest, IntervalZeroOnlyWhenForced)
{
	CServerConnection record(1, 0, nullptr);
	const gdb::PropertyId id = NewProperty("p");
	Data<servicetest::T_NETTEST>(id).l4 = 7;
	record.SetPhase(synchPhaseInGame);
	// The property enters the list at level 4; without a forced mark, the first update at time
	// 1000 sends nothing.
	record.EnterAOIList(id, 4, 0, 0);
	record.UpdateBandwidth(1000);
	record.Update(1000);
	EXPECT_EQ(record.GetPendingBytes(), 0);
	record.MarkForcedUpdate(id);
	// After MarkForcedUpdate the next update queues bytes for it.
	record.Update(1064);
	EXPECT_GT(record.GetPendingBytes(), 0);
}

TEST_F(RecordTest, ClockNeedsFiveSteadyReplies)
{
	// The fixed tick length and ping of 20 make the result below exact.
	base::blGlobal.LogicTickLength = 64;
	CClientConnection record(1, 0, nullptr);
	record.SetPingForTests(20);
	record.SetPhase(synchPhaseClock);
	record.OnFrame();
	ASSERT_TRUE(record.IsSynchRunning());
	uint32_t result = 0;
	// Request times are 1000 to 1400, server times 100 to 500, and every reply comes 30 later; the
	// first four replies return 0.
	for (int i = 0; i < 5; ++i) {
		const uint32_t request = 1000 + 100 * i;
		result = record.EvaluateClockSynch(request, 100 + 100 * i, request + 30);
		if (i < 4) {
			EXPECT_EQ(result, 0u) << i;
		}
	}
	// The fifth reply gives the last server time, 500, plus the ping of 20, and ends the
	// synchronisation.
	EXPECT_EQ(result, 500u + 20u);
	EXPECT_FALSE(record.IsSynchRunning());
	// A negative difference resets the state.
	CClientConnection other(1, 0, nullptr);
	other.SetPingForTests(20);
	other.SetPhase(synchPhaseClock);
	other.OnFrame();
	// A reply time of 900, earlier than the request at 1000, gives 0.
	EXPECT_EQ(other.EvaluateClockSynch(1000, 5000, 900), 0u);
}

}  // namespace
