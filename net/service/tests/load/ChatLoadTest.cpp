// The dedicated server under load: 64 raw clients of this one process log
// in on loopback, reach the game, and each says 50 chat lines, one a
// game-logic tick. Every client must hear the other 63 clients' lines,
// each once and in its sender's order, within 90 s; nobody is dropped or
// times out, and the server's log holds no drop.
#include "net/service/tests/LiveServer.h"
#include "net/service/tests/UdpPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

namespace {

constexpr int kClients = 64;
constexpr int kLines = 50;
constexpr auto kTick = std::chrono::milliseconds(64);
constexpr auto kDeliveryLimit = std::chrono::seconds(90);
constexpr const char* kPrefix = "load line ";

std::string Line(int sender, int line)
{
	char text[40];
	snprintf(text, sizeof text, "%s%02d.%02d", kPrefix, sender, line);
	return text;
}

TEST(ChatLoad, SixtyFourClientsHearEveryLineOnceInOrder)
{
	const uint16_t port = livetest::FreePort(SOCK_DGRAM);
	livetest::CLiveServer server(std::filesystem::temp_directory_path() / ("chat_load_" + std::to_string(getpid())),
	                             {"port=" + std::to_string(port), "maxclients=64", "clienttimeout=120",
	                              "synchtimeout=120", "lanrate=1000000"});
	ASSERT_TRUE(server.Start());
	ASSERT_TRUE(server.WaitFor("python: Server: Init(")) << server.Log();

	const auto start = std::chrono::steady_clock::now();
	auto now = [&] {
		return static_cast<uint32_t>(
		    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
	};
	std::vector<std::unique_ptr<rawpeer::CUdpPeer>> peers;
	for (int i = 0; i < kClients; ++i) {
		char name[16];
		snprintf(name, sizeof name, "loader%02d", i);
		peers.push_back(std::make_unique<rawpeer::CUdpPeer>(port, name));
		peers.back()->heardPrefix = kPrefix;
	}
	// Waits up to 2 ms for a datagram to any of them, then pumps them all.
	std::vector<pollfd> sockets;
	for (auto& peer : peers)
		sockets.push_back({peer->Socket(), POLLIN, 0});
	auto pumpAll = [&] {
		poll(sockets.data(), sockets.size(), 2);
		for (auto& peer : peers) {
			peer->Pump(now());
			peer->ClearCommands();
		}
	};
	auto ready = [&] {
		for (auto& peer : peers)
			if (peer->State() != rawpeer::CUdpPeer::kInGame || !peer->MessageProperty())
				return false;
		return true;
	};
	// All in the game, each with its message property.
	const auto joinEnd = std::chrono::steady_clock::now() + std::chrono::seconds(120);
	while (!ready() && std::chrono::steady_clock::now() < joinEnd)
		pumpAll();
	for (int i = 0; i < kClients; ++i)
		ASSERT_EQ(peers[static_cast<size_t>(i)]->State(), rawpeer::CUdpPeer::kInGame) << "client " << i << "\n"
		                                                                              << server.Log();

	// heard[receiver][sender]: the line numbers in the order they came.
	std::vector<std::vector<std::vector<int>>> heard(kClients, std::vector<std::vector<int>>(kClients));
	std::vector<std::string> strays;
	size_t total = 0;
	auto collect = [&] {
		for (int r = 0; r < kClients; ++r)
			for (const std::string& text : peers[static_cast<size_t>(r)]->TakeHeard()) {
				int sender = -1, line = -1;
				if (sscanf(text.c_str() + strlen(kPrefix), "%d.%d", &sender, &line) != 2 || sender < 0 ||
				    sender >= kClients) {
					strays.push_back(text);
					continue;
				}
				heard[static_cast<size_t>(r)][static_cast<size_t>(sender)].push_back(line);
				++total;
			}
	};
	const size_t expected = static_cast<size_t>(kClients) * (kClients - 1) * kLines;
	const auto sendStart = std::chrono::steady_clock::now();
	auto nextTick = sendStart;
	for (int line = 0; line < kLines;) {
		pumpAll();
		collect();
		if (std::chrono::steady_clock::now() >= nextTick) {
			for (int i = 0; i < kClients; ++i)
				peers[static_cast<size_t>(i)]->Say(Line(i, line));
			++line;
			nextTick += kTick;
		}
	}
	while (total < expected && std::chrono::steady_clock::now() - sendStart < kDeliveryLimit) {
		pumpAll();
		collect();
	}
	const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sendStart).count();
	EXPECT_EQ(total, expected) << "within " << seconds << " s";
	EXPECT_TRUE(strays.empty()) << strays.front();
	std::vector<int> inOrder(kLines);
	for (int i = 0; i < kLines; ++i)
		inOrder[static_cast<size_t>(i)] = i;
	int wrong = 0;
	for (int r = 0; r < kClients; ++r)
		for (int s = 0; s < kClients; ++s) {
			const std::vector<int>& got = heard[static_cast<size_t>(r)][static_cast<size_t>(s)];
			if (r == s ? got.empty() : got == inOrder)
				continue;
			if (++wrong <= 5)
				ADD_FAILURE() << "client " << r << " heard from " << s << " " << got.size() << " lines, not 0.."
				              << kLines - 1 << " in order once";
		}
	EXPECT_EQ(wrong, 0);
	for (auto& peer : peers)
		EXPECT_EQ(peer->State(), rawpeer::CUdpPeer::kInGame);
	printf("%d clients, %zu lines delivered in %.1f s after the first was said\n", kClients, total, seconds);

	peers.clear();
	EXPECT_EQ(server.Stop(), 0);
	// Nothing was dropped, timed out or kicked on the server's side.
	const std::string log = server.Log();
	for (const char* alarm : {"drop", "timeout", "timed out", "kicking", "[ERROR]"}) {
		const size_t at = log.find(alarm);
		EXPECT_EQ(at, std::string::npos) << alarm << ": "
		                                 << log.substr(log.rfind('\n', at == std::string::npos ? 0 : at) + 1, 200);
	}
	std::filesystem::remove_all(server.Root());
}

}  // namespace
