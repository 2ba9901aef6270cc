/*
 * Drives one simulated player through the game protocol over its own non-blocking loopback UDP
 * socket. Join makes the socket and a detached host, and that host's outgoing datagrams come back
 * through SendDatagram, where the send loss filter may drop them. Receive reads the socket,
 * applies the receive loss filter and feeds what is left to the host's transport. Tick passes the
 * decoded commands through the client gate into Handle, which walks the phases from challenge to
 * game and records the ids of the chat, interaction, player and crate properties; Say and UseItem
 * build property deltas from those ids. A server disconnect, a lost server, a failed join and
 * Leave all end in Close.
 */
#include "bench/soak/SoakClient.h"

#include "base/AppTimer.h"
#include "base/Global.h"
#include "game/items/ItemInterface.h"
#include "game/items/ItemRecords.h"
#include "net/service/Chat.h"
#include "net/service/ConnectionRecord.h"
#include "net/service/NetClient.h"
#include "net/service/Protocol.h"
#include "net/transport/BrellComm.h"
#include "platform/net/Net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace soak {

namespace {

// Size of Receive's stack buffer; recvfrom would cut a longer datagram to this size.
constexpr int kReceiveBytes = 2048;  // above the transport's largest datagram

// The mask of a delta that marks the members (bit 7 of byte 0 is member 0),
// written to out; its bytes.
int PutMemberMask(uint8_t* out, int memberCount, std::initializer_list<int> members)
{
	// Bytes rounded up to whole bytes: 8 members take 1 byte, 9 take 2.
	const int bytes = (memberCount + 7) / 8;
	// Cleared first, because members only OR their bits in.
	memset(out, 0, static_cast<size_t>(bytes));
	// Member 3 sets 0x80 >> 3 = 0x10 in byte 0, and member 9 sets 0x40 in byte 1; each member must
	// be below memberCount.
	for (int member : members)
		out[member / 8] |= static_cast<uint8_t>(0x80 >> (member % 8));
	return bytes;
}

// Expands each interaction member to +1 after the 0, so kInteractMembers follows the member list.
#define KQ_COUNT_MEMBER(member, type, count, access, detail) +1
constexpr int kInteractMembers = 0 KQ_T_ITEM_INTERACT_MEMBERS(KQ_COUNT_MEMBER);
#undef KQ_COUNT_MEMBER
constexpr int kMessageMembers = 8;  // T_GEN_MESSAGE

// The sizes of the members of an item's record, and the index of its user.
#define KQ_MEMBER_SIZE(member, type, count, access, detail) static_cast<int>(sizeof(gdb::TRecordMember<gdb::type, count>::Type)),
// One size per member, in the list's order, which is the order TakeCrateUser uses for the mask
// bits.
constexpr int kItemMemberSizes[] = {KQ_T_ITEM_MEMBERS(KQ_MEMBER_SIZE)};
#undef KQ_MEMBER_SIZE
constexpr int kItemUserMember = 5;
// Fails the build if the user member leaves offset 29 or stops being 4 bytes, since TakeCrateUser
// copies exactly four bytes for member 5.
static_assert(offsetof(gdb::T_ITEM, UserID) == 29 && kItemMemberSizes[kItemUserMember] == 4);

bool StartsWith(const char* text, const char* prefix)
{
	// Compares only the prefix's length, so "Chat 12" starts with "Chat ".
	return strncmp(text, prefix, strlen(prefix)) == 0;
}

}  // namespace

// The two loss filters of a client are seeded from the run seed with index * 2 for sending and
// index * 2 + 1 for receiving, so no two filters of one run get the same seed.
CSoakClient::CSoakClient(int index, uint16_t serverPort, double lossPercent, uint64_t seed, SClientCounts& counts)
    : m_iIndex(index), m_uServerPort(serverPort), m_Counts(counts),
      m_SendLoss(lossPercent, seed * 0x100000001B3ull + static_cast<uint64_t>(index) * 2),
      m_ReceiveLoss(lossPercent, seed * 0x100000001B3ull + static_cast<uint64_t>(index) * 2 + 1)
{
}

CSoakClient::~CSoakClient()
{
	// Close resets only what is set, so destroying a client that is already closed does nothing
	// more.
	Close();
}

bool CSoakClient::Join()
{
	// A rejoin starts from nothing: the previous socket and host go first.
	Close();
	// Non-blocking, so Receive's loop ends on recvfrom's error once the socket is empty.
	m_iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (m_iSocket < 0)
		return false;
	// Asks the kernel for kReceiveBufferBytes (1 MiB) of receive buffer.
	setsockopt(m_iSocket, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
	sockaddr_in local{};
	local.sin_family = AF_INET;
	// The port stays 0 so that bind picks a free loopback port; getsockname then reads it back
	// into local for the host.
	local.sin_addr.s_addr = htonl(sock::kLoopbackAddress);
	socklen_t length = sizeof local;
	if (bind(m_iSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
	    getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
		Close();
		return false;
	}
	m_pHost = std::make_unique<BrellComm>();
	// The host is told the socket's address and gets this client as its datagram link, so the
	// datagrams it sends go out through SendDatagram.
	if (!m_pHost->StartDetached(false, sock::kLoopbackAddress, ntohs(local.sin_port), this)) {
		Close();
		return false;
	}
	SServerAddress server{};
	snprintf(server.name, sizeof server.name, "127.0.0.1");
	server.port = m_uServerPort;
	// The server's host index, negative on failure; later sends and the timeout check address the
	// server by this index.
	m_iServerHost = m_pHost->StartClient(server);
	if (m_iServerHost < 0) {
		Close();
		return false;
	}
	// A new connection record for each session, on the shared game-logic time; it keeps a pointer
	// to the host.
	m_pServer = std::make_unique<CClientConnection>(m_iServerHost, base::blGlobal.GameTimeLogic, m_pHost.get());
	m_eState = kJoining;
	// The session number makes each join's login differ, e.g. soak03.1, then soak03.2.
	++m_iSession;
	// Everything learnt in the last session is forgotten; a challenge number of 0 makes the next
	// Tick send the first challenge at once.
	m_bChallengeAcknowledged = false;
	m_uChallengeNumber = 0;
	// Start of the join limit that Tick checks.
	m_uJoinedAt = CAppTimer::GetAppTime();
	m_uChat = m_uInteract = 0;
	m_iClientId = 0;
	m_Players.clear();
	m_Crates.clear();
	m_uTrigger = 0;
	return true;
}

void CSoakClient::Leave()
{
	if (m_pHost && m_iServerHost >= 0) {
		// A single try, unreliable, and it passes through the send loss filter like any other
		// datagram.
		m_pHost->SendCommand(BuildDisconnectCommand(-1), m_iServerHost, 'u');
		++m_Counts.leaves;
	}
	Close();
}

void CSoakClient::Close()
{
	// The record holds a pointer to the host, so it goes first, and the host is cleaned up before
	// the socket it sends on is closed.
	m_pServer.reset();
	if (m_pHost) {
		m_pHost->Cleanup();
		m_pHost.reset();
	}
	if (m_iSocket >= 0)
		close(m_iSocket);
	m_iSocket = -1;
	// A failed Join also ends here, so the state is kAway and Tick returns at once until the next
	// Join.
	m_iServerHost = -1;
	m_eState = kAway;
}

int CSoakClient::SendDatagram(const uint8_t* data, int size, uint32_t address, uint16_t port)
{
	// Counted before the loss, so the dropped share is droppedOut / datagramsOut.
	++m_Counts.datagramsOut;
	if (m_SendLoss.Drop()) {
		++m_Counts.droppedOut;
		// The same value a full sendto returns.
		return size;  // gone on the way
	}
	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_addr.s_addr = htonl(address);
	to.sin_port = htons(port);
	const ssize_t sent = sendto(m_iSocket, data, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
	// Bytes sent, or the negated errno, e.g. -EAGAIN when the socket's buffer is full.
	return sent < 0 ? -errno : static_cast<int>(sent);
}

void CSoakClient::Receive()
{
	uint8_t buffer[kReceiveBytes];
	// Runs until the socket has nothing left, where recvfrom fails with EAGAIN, or until any other
	// error.
	while (m_iSocket >= 0) {
		sockaddr_in from{};
		socklen_t length = sizeof from;
		const ssize_t n = recvfrom(m_iSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
		if (n < 0)
			break;
		// Counted before the loss, so the per-client downstream figure includes dropped datagrams.
		m_Counts.received += static_cast<uint64_t>(n);
		++m_Counts.datagramsIn;
		if (m_ReceiveLoss.Drop()) {
			++m_Counts.droppedIn;
			continue;
		}
		if (!m_pHost)
			continue;
		// Only datagrams past the loss filter count as heard; the main loop's silence check reads
		// this time.
		m_uLastHeard = CAppTimer::GetAppTime();
		m_pHost->GetTransport().ProcessIncomingData(buffer, static_cast<int>(n), ntohl(from.sin_addr.s_addr),
		                                            ntohs(from.sin_port), m_uLastHeard);
	}
}

void CSoakClient::Tick(uint32_t logicTime)
{
	// Away: Close has dropped the connection record.
	if (!m_pServer)
		return;
	const uint32_t now = CAppTimer::GetAppTime();
	m_pServer->UpdateBandwidth(logicTime);
	m_pHost->BeginFrame();
	while (CCommand* received = m_pHost->GetNextCommand()) {
		std::unique_ptr<CCommand> command(received);
		// The gate gets the server's host index, whether the challenge and the login were
		// acknowledged, and decides whether Handle sees the command; either way, the unique_ptr
		// deletes the command at the end of its turn.
		const SClientGateState gate{m_iServerHost, m_bChallengeAcknowledged, m_pServer->IsLoggedIn()};
		if (ClientGateAccepts(gate, command->GetSender(), command->GetId()))
			Handle(*command);
		if (!m_pServer)
			return;  // disconnected by the server
	}
	// Applies only after the challenge was answered; before that, the join limit below is the
	// limit.
	if (m_bChallengeAcknowledged && m_pHost->HostCheckTimeout(m_iServerHost, kLostServerMs)) {
		++m_Counts.lost;
		Close();
		return;
	}
	// Unsigned subtraction keeps the difference right across a wrap of the application time;
	// kJoining lasts until the last checkpoint.
	if (m_eState == kJoining && now - m_uJoinedAt > kJoinLimitMs) {
		++m_Counts.failedJoins;
		Leave();
		return;
	}
	// The challenge is unreliable: asked again until it is answered.
	if (!m_bChallengeAcknowledged &&
	    (m_uChallengeNumber == 0 || now - m_uChallengeTime > NetClient::kChallengeIntervalMs)) {
		// Only the low byte of the count is sent, so the 257th challenge goes out as 0 again.
		m_uChallengeTime = now;
		m_pHost->SendCommand(BuildChallengeCommand(static_cast<uint8_t>(m_uChallengeNumber)), m_iServerHost, 'u');
		++m_uChallengeNumber;
	}
	// The mark also moves before the resources phase, when nothing is sent, so the first
	// keep-alive may wait up to an interval after that phase begins.
	if (now - m_pServer->GetKeepAliveMark() > NetClient::kKeepAliveIntervalMs) {
		m_pServer->SetKeepAliveMark(now);
		if (m_pServer->GetPhase() >= synchPhaseResources)
			m_pServer->SendUnreliable(BuildKeepAliveCommand());
	}
	// Reliable buffers are flushed only in the game; Update runs after that on every tick.
	if (m_pServer->GetPhase() >= synchPhaseInGame)
		m_pServer->FlushReliableBuffers();
	m_pServer->Update(logicTime);
}

void CSoakClient::Handle(CCommand& command)
{
	// Commands not listed here reach default and are ignored.
	switch (command.GetId()) {
		case CMDID_CHALLENGE_ACK: {
			SChallengeAckCommand ack;
			// Ignored when unreadable, when the cookie is another one, or when a challenge was
			// already accepted; resent challenges can bring several acks.
			if (!ReadChallengeAck(command, ack) || ack.cookie != kInitCookie || m_bChallengeAcknowledged)
				return;
			if (ack.result != INIT_OK) {
				++m_Counts.refusals;  // asked again at the next interval
				return;
			}
			m_bChallengeAcknowledged = true;
			char login[32];
			// Client index in two digits, then the session, e.g. soak07.3 for client 7's third
			// session; snprintf cuts the name to 31 characters.
			snprintf(login, sizeof login, "soak%02d.%d", m_iIndex, m_iSession);
			m_pServer->SendReliable(BuildInitClientCommand(login, "", kLoginRate));
			return;
		}
		case CMDID_INIT_ACK: {
			auto ack = std::make_unique<SInitAckCommand>();
			if (!ReadInitAck(command, *ack))
				return;
			// The ack moves the record to the resources phase, and the client's checkpoint for it
			// starts the walk that OnCheckpoint continues.
			m_pServer->SetLoggedIn(true);
			m_pServer->SetRate(ack->rate);
			m_pServer->SetPhase(synchPhaseResources);
			m_pServer->SendReliable(BuildCheckpointCommand(synchPhaseResources));
			return;
		}
		case CMDID_CHECKPOINT:
			OnCheckpoint(command);
			return;
		case CMDID_CLOCK:
			OnClock(command);
			return;
		case CMDID_DISCONNECT:
			++m_Counts.kicked;
			Close();
			return;
		case CMDID_CREATE_PROPERTY:
			OnCreateProperty(command);
			return;
		case CMDID_DELETE_PROPERTY: {
			SDeletePropertyCommand deletion;
			if (!ReadDeleteProperty(command, deletion))
				return;
			// The deleted id may be a crate, a player or one of the client's own properties, so
			// each map and id is cleared of it; the loop takes the next iterator from erase.
			m_Crates.erase(deletion.id);
			for (auto it = m_Players.begin(); it != m_Players.end();)
				it = it->second == deletion.id ? m_Players.erase(it) : std::next(it);
			if (deletion.id == m_uChat)
				m_uChat = 0;
			if (deletion.id == m_uInteract)
				m_uInteract = 0;
			return;
		}
		case CMDID_SET_PROPERTY: {
			auto update = std::make_unique<SSetPropertyCommand>();
			if (!ReadSetProperty(command, *update))
				return;
			// m_uChat is checked first, so an update of id 0 never counts as heard before the chat
			// property is known.
			if (m_uChat && update->id == m_uChat)
				++m_Counts.heard;
			else if (m_Crates.count(update->id))
				TakeCrateUser(update->id, update->data.bytes, update->data.size);
			return;
		}
		default:
			return;
	}
}

void CSoakClient::OnCheckpoint(CCommand& command)
{
	SCheckpointCommand checkpoint;
	if (!ReadCheckpoint(command, checkpoint))
		return;
	// Resources goes to clock, AOI goes to last checkpoint (answered with the client's own
	// checkpoint), and last checkpoint goes to the game; a checkpoint in any other phase is
	// ignored.
	switch (m_pServer->GetPhase()) {
		case synchPhaseResources:
			// The clock requests follow from the record's send pass.
			m_pServer->SetPhase(synchPhaseClock);
			return;
		case synchPhaseAOI:
			m_pServer->SetPhase(synchPhaseLastCheckpoint);
			m_pServer->SendReliable(BuildCheckpointCommand(synchPhaseLastCheckpoint));
			return;
		case synchPhaseLastCheckpoint:
			m_pServer->SetPhase(synchPhaseInGame);
			// Only here does the client count as joined, and Tick's join limit stops applying.
			m_eState = kInGame;
			++m_Counts.joins;
			return;
		default:
			return;
	}
}

void CSoakClient::OnClock(CCommand& command)
{
	SClockReplyCommand reply;
	if (!ReadClockReply(command, reply))
		return;
	const bool first = m_pServer->IsFirstClockPending();
	const uint32_t time = m_pServer->EvaluateClockSynch(reply.clientTime, reply.serverTime, base::blGlobal.GameTime);
	// Only the first clock reply, with a nonzero time and while still in the clock phase, moves
	// the join on; later replies only feed EvaluateClockSynch.
	if (!time || !first || m_pServer->GetPhase() != synchPhaseClock)
		return;
	// The game client puts this checkpoint on its unreliable queue; with
	// datagrams lost on purpose, its loss would stall the join until the
	// synchronisation times out, so the soak's clients send it reliably.
	m_pServer->SetClockSynchTime(base::blGlobal.GameTimeLogic);
	m_pServer->SetPhase(synchPhaseAOI);
	m_pServer->SendReliable(BuildCheckpointCommand(synchPhaseAOI));
}

void CSoakClient::OnCreateProperty(CCommand& command)
{
	auto creation = std::make_unique<SCreatePropertyCommand>();
	if (!ReadCreateProperty(command, *creation))
		return;
	const char* name = creation->name;
	// control 1 marks a property the client controls; only such properties are taken as its chat
	// and interaction properties.
	const bool own = creation->control == 1;
	if (own && StartsWith(name, "Chat ")) {
		m_uChat = creation->id;
	} else if (own && StartsWith(name, "ItemInteract ")) {
		m_uInteract = creation->id;
		// "ItemInteract 14" gives 14, which UseItem looks up among the players; atoi gives 0 when
		// no digits follow.
		m_iClientId = atoi(name + strlen("ItemInteract "));
	} else if (StartsWith(name, "Player ")) {
		// Kept under the number in the name, whoever controls it; a second "Player 14" replaces
		// the first id.
		m_Players[atoi(name + strlen("Player "))] = creation->id;
	} else if (creation->fcc == fccT_ITEM && StartsWith(name, "SupplyCrate")) {
		// A new crate starts free, and its creation data may already name a user.
		m_Crates[creation->id] = 0;
		TakeCrateUser(creation->id, creation->data.bytes, creation->data.size);
	}
}

void CSoakClient::TakeCrateUser(uint32_t crate, const uint8_t* delta, int size)
{
	// A mask of (members + 7) / 8 bytes, then the marked members whole (an
	// item's record has no member sent as ranges).
	constexpr int kMembers = static_cast<int>(std::size(kItemMemberSizes));
	constexpr int kMaskBytes = (kMembers + 7) / 8;
	// A delta shorter than its mask is ignored.
	if (size < kMaskBytes)
		return;
	int at = kMaskBytes;
	// Marked members before the user are skipped by their sizes: with members 0 and 5 marked, the
	// user starts at kMaskBytes plus member 0's size.
	for (int member = 0; member < kMembers; ++member) {
		if (!(delta[member / 8] & (0x80 >> (member % 8))))
			continue;
		// A cut-short delta ends the walk and leaves the crate's known user as it was.
		if (at + kItemMemberSizes[member] > size)
			return;
		if (member == kItemUserMember) {
			uint32_t user = 0;
			// memcpy, because at need not be aligned; the bytes are taken in the delta's order.
			memcpy(&user, delta + at, sizeof user);
			m_Crates[crate] = user;
			// Members after the user are not needed.
			return;
		}
		at += kItemMemberSizes[member];
	}
}

bool CSoakClient::Say(const std::string& text)
{
	// False until the client is in the game and knows its chat property.
	if (m_eState != kInGame || !m_uChat)
		return false;
	T_GEN_MESSAGE message{};
	// At most size - 1 bytes go into the zeroed array, so the text keeps a closing zero and a
	// longer line is cut.
	memcpy(message.Data, text.data(), std::min(text.size(), sizeof message.Data - 1));
	message.ClientMsgFlags = kChatSendRequest;
	// Members 1 to 4 (sender, recipient, text, flags) lie one after another.
	constexpr size_t kFirst = offsetof(T_GEN_MESSAGE, message_from_player);
	constexpr size_t kEnd = offsetof(T_GEN_MESSAGE, ServerMsgFlags);
	// One byte more than the record: the mask of 8 members takes 1 byte.
	uint8_t delta[1 + sizeof message];
	// Bits 1 to 4 give the mask byte 0x78.
	const int mask = PutMemberMask(delta, kMessageMembers, {1, 2, 3, 4});
	memcpy(delta + mask, reinterpret_cast<const uint8_t*>(&message) + kFirst, kEnd - kFirst);
	// The payload runs from the sender member up to ServerMsgFlags, so the delta's size is the
	// mask byte plus kEnd - kFirst.
	m_pServer->SendReliable(
	    BuildSetPropertyCommand(m_uChat, 0, delta, mask + static_cast<int>(kEnd - kFirst), kWholeWhenChangedLevel, 0));
	++m_Counts.said;
	return true;
}

bool CSoakClient::UseItem()
{
	const auto player = m_Players.find(m_iClientId);
	// The client's own player is the one named by its ItemInteract number; all four conditions
	// must hold.
	if (m_eState != kInGame || !m_uInteract || m_Crates.empty() || player == m_Players.end())
		return false;
	auto crate = m_Crates.begin();
	// Clients spread over the crates by index: with 3 crates, client 7 takes the second in id
	// order (7 % 3 = 1), and the choice shifts when crates come or go.
	std::advance(crate, m_iIndex % static_cast<int>(m_Crates.size()));
	// A user that is no player the client knows has left the game.
	const bool holding = crate->second == player->second;
	// Only a user that is another known player keeps the client off; a user missing from m_Players
	// is claimed.
	const bool usedByAnother = crate->second && !holding &&
	                           std::any_of(m_Players.begin(), m_Players.end(),
	                                       [&](const auto& p) { return p.second == crate->second; });
	if (usedByAnother)
		return false;
	T_ITEM_INTERACT request{};
	// The first request of a session sends 1, and the uint8_t wraps from 255 to 0.
	request.event_trigger = ++m_uTrigger;
	request.event = static_cast<int8_t>(IItemEvent::eOnUseRequest);
	request.item = crate->first;
	// 0 asks to release a crate the client holds; the player's property id asks to become its
	// user.
	request.UserID = holding ? 0 : player->second;
	// Members 0 to 3 (trigger, event, item, user) lie one after another.
	constexpr size_t kEnd = offsetof(T_ITEM_INTERACT, OwnerID);
	// Room for the record plus a mask of up to two bytes.
	uint8_t delta[2 + sizeof request];
	const int mask = PutMemberMask(delta, kInteractMembers, {0, 1, 2, 3});
	// The record's bytes from its start up to OwnerID, which are members 0 to 3.
	memcpy(delta + mask, &request, kEnd);
	m_pServer->SendReliable(
	    BuildSetPropertyCommand(m_uInteract, 0, delta, mask + static_cast<int>(kEnd), kWholeWhenChangedLevel, 0));
	++m_Counts.itemRequests;
	return true;
}

}  // namespace soak
