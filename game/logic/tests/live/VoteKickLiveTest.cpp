// A kick vote on the dedicated server over loopback: three raw clients of
// this process log in; the first asks to kick the third, the first two vote
// yes, and on its next game-logic tick the server passes the vote, kicks the
// third with the vote's reason and takes its player record away. The server
// runs the sample rules, which place their supply crates through "Item".
#include "game/logic/Votes.h"
#include "net/service/Players.h"
#include "net/service/tests/LiveServer.h"
#include "net/service/tests/UdpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <vector>

namespace {

using rawpeer::Bytes;

constexpr auto kPatience = std::chrono::seconds(90);
constexpr uint8_t kCreateProperty = 1;
constexpr uint8_t kDeleteProperty = 3;
constexpr uint8_t kDisconnect = 14;
constexpr const char* kNames[] = {"voter1", "voter2", "target"};

uint32_t Word(const Bytes& c, size_t at)
{
	return uint32_t{c[at]} << 24 | uint32_t{c[at + 1]} << 16 | uint32_t{c[at + 2]} << 8 | c[at + 3];
}

#define KQ_MEMBER_NAME(member, type, count, access, detail) #member,
constexpr const char* kPlayerMembers[] = {KQ_T_PLAYER_MEMBERS(KQ_MEMBER_NAME)};
#undef KQ_MEMBER_NAME

// The index of a member of the player record.
int PlayerMember(const char* name)
{
	for (size_t i = 0; i < std::size(kPlayerMembers); ++i)
		if (strcmp(kPlayerMembers[i], name) == 0)
			return static_cast<int>(i);
	return -1;
}

// A vote request as a client writes it into its own player record: the
// request code, the bumped trigger and the player it names.
Bytes VoteRequest(uint32_t self, int8_t code, int8_t trigger, uint32_t named)
{
	// A mask bit per member (member 0 is bit 7 of the first byte), then the
	// marked members in order.
	Bytes delta((std::size(kPlayerMembers) + 7) / 8, 0);
	for (const char* member : {"votecmd", "votetrigger", "voteplayer"}) {
		const int index = PlayerMember(member);
		delta[static_cast<size_t>(index / 8)] |= static_cast<uint8_t>(0x80 >> (index % 8));
	}
	delta.push_back(static_cast<uint8_t>(code));
	delta.push_back(static_cast<uint8_t>(trigger));
	for (int i = 0; i < 4; ++i)  // as the id lies in the record
		delta.push_back(static_cast<uint8_t>(named >> (8 * i)));
	return rawpeer::SetProperty(self, delta);
}

// What a client heard of the server's properties.
struct SHeard
{
	std::map<std::string, uint32_t> created;  // property name -> id
	std::map<std::string, uint32_t> players;  // login name -> player record id
	std::set<uint32_t> deleted;
	int disconnectReason = -1;

	void Take(const rawpeer::CUdpPeer& peer)
	{
		for (const Bytes& c : peer.Commands(kCreateProperty)) {
			// id, folder, the data block (a length byte, or 0xFF and two
			// bytes), the property name.
			if (c.size() < 10)
				continue;
			const uint32_t id = Word(c, 3);
			size_t length = c[9], at = 10;
			if (length == 0xFF) {
				if (c.size() < 12)
					continue;
				length = size_t{c[10]} << 8 | c[11];
				at = 12;
			}
			if (at + length >= c.size())
				continue;
			const Bytes data(c.begin() + static_cast<std::ptrdiff_t>(at),
			                 c.begin() + static_cast<std::ptrdiff_t>(at + length));
			const auto name = c.begin() + static_cast<std::ptrdiff_t>(at + length);
			const std::string property(name, std::find(name, c.end(), uint8_t{0}));
			created[property] = id;
			if (property.rfind("Player ", 0) != 0)
				continue;
			for (const char* login : kNames) {
				const std::string text = std::string(login) + '\0';
				if (std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end())
					players[login] = id;
			}
		}
		for (const Bytes& c : peer.Commands(kDeleteProperty))
			if (c.size() >= 7)
				deleted.insert(Word(c, 3));
		for (const Bytes& c : peer.Commands(kDisconnect))
			disconnectReason = c.size() >= 4 ? c[3] : kNoReason;
	}
	static constexpr int kNoReason = 11;
};

TEST(VoteKickLive, APassedKickVoteKicksThePlayerOverLoopback)
{
	const uint16_t port = livetest::FreePort(SOCK_DGRAM);
	livetest::CLiveServer server(std::filesystem::temp_directory_path() / ("vote_kick_" + std::to_string(getpid())),
	                             {"port=" + std::to_string(port)});
	ASSERT_TRUE(server.Start());
	ASSERT_TRUE(server.WaitFor("python: Server: Init(")) << server.Log();
	// The sample rules placed their supply crates through "Item".
	ASSERT_TRUE(server.WaitFor("Rules: 2 supply crates")) << server.Log();

	const auto start = std::chrono::steady_clock::now();
	auto now = [&] {
		return static_cast<uint32_t>(
		    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
	};
	std::vector<std::unique_ptr<rawpeer::CUdpPeer>> peers;
	std::vector<pollfd> sockets;
	for (const char* name : kNames) {
		peers.push_back(std::make_unique<rawpeer::CUdpPeer>(port, name));
		sockets.push_back({peers.back()->Socket(), POLLIN, 0});
	}
	std::vector<SHeard> heard(peers.size());
	// Pumps the clients (waiting up to 2 ms for a datagram) until done holds
	// or the patience ends.
	auto runUntil = [&](auto done) {
		const auto end = std::chrono::steady_clock::now() + kPatience;
		while (!done() && std::chrono::steady_clock::now() < end) {
			poll(sockets.data(), sockets.size(), 2);
			for (size_t i = 0; i < peers.size(); ++i) {
				peers[i]->Pump(now());
				heard[i].Take(*peers[i]);
				peers[i]->ClearCommands();
			}
		}
		return done();
	};
	auto player = [&](size_t client, const char* name) {
		const auto it = heard[client].players.find(name);
		return it == heard[client].players.end() ? 0u : it->second;
	};

	// All in the game, each knowing every player record.
	ASSERT_TRUE(runUntil([&] {
		for (size_t i = 0; i < peers.size(); ++i)
			if (peers[i]->State() != rawpeer::CUdpPeer::kInGame || heard[i].players.size() != std::size(kNames))
				return false;
		return true;
	})) << server.Log();
	const uint32_t target = player(0, "target");
	ASSERT_NE(target, 0u);
	std::string targetRecord;
	for (const auto& [name, id] : heard[0].created)
		if (id == target)
			targetRecord = name;
	ASSERT_EQ(targetRecord.rfind("Player ", 0), 0u) << targetRecord;
	const std::string targetClient = targetRecord.substr(7);

	// The kick vote is asked for; every client hears of its record.
	peers[0]->Send(VoteRequest(player(0, "voter1"), voteKick, 1, target));
	ASSERT_TRUE(runUntil([&] {
		return std::all_of(heard.begin(), heard.end(), [](const SHeard& h) { return h.created.count("Kick") != 0; });
	})) << server.Log();
	const uint32_t vote = heard[0].created["Kick"];

	// Two of three say yes: the target is kicked with the vote's reason,
	// its record goes, and so does the decided vote.
	peers[0]->Send(VoteRequest(player(0, "voter1"), voteYes, 2, 0));
	peers[1]->Send(VoteRequest(player(1, "voter2"), voteYes, 1, 0));
	const std::string kicked = "disconnecting client " + targetClient + ", reason " + std::to_string(kKickedFromVote);
	ASSERT_TRUE(runUntil([&] {
		return heard[2].disconnectReason >= 0 && heard[0].deleted.count(target) && heard[1].deleted.count(target) &&
		       heard[0].deleted.count(vote) && server.Log().find(kicked) != std::string::npos;
	})) << "reason " << heard[2].disconnectReason << "\n"
	    << server.Log();
	EXPECT_EQ(heard[2].disconnectReason, kKickedFromVote);
	EXPECT_NE(server.Log().find("Vote passed"), std::string::npos);
	EXPECT_EQ(peers[2]->State(), rawpeer::CUdpPeer::kRefused);
	for (size_t voter : {0u, 1u})
		EXPECT_EQ(peers[voter]->State(), rawpeer::CUdpPeer::kInGame);

	peers.clear();
	EXPECT_EQ(server.Stop(), 0);
	std::filesystem::remove_all(server.Root());
}

}  // namespace
