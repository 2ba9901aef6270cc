// The administration server of a running dedicated server, for the tests
// that talk to it as a browser does: the server on loopback with a web
// port, a password and a macro file of the test's, curl for the requests,
// and a raw client on a thread of its own that keeps a player in the game.
#pragma once

#include "net/service/tests/LiveServer.h"
#include "net/service/tests/UdpPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace liveadmin {

constexpr const char* kPassword = "tidal-quartz-7";

// Two macros: a general one that passes its value to a team message, a
// player macro that kicks the selected player.
constexpr const char* kMacros =
    "<macros><group name=\"Talk\"/>"
    "<macro name=\"Tell\" desc=\"tells team 1\" com=\"teammsg 1 $1\" p1=\"Text\"/>"
    "<playermacro name=\"Kick\" desc=\"kicks the player\" com=\"kick $0\"/></macros>";

// A word for the shell, quoted.
inline std::string Quoted(const std::string& word)
{
	std::string out = "'";
	for (char c : word)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

// Runs a command line; its standard output.
inline std::string RunCommand(const std::string& line)
{
	std::string out;
	if (FILE* pipe = popen(line.c_str(), "r")) {
		char buffer[4096];
		size_t n = 0;
		while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
			out.append(buffer, n);
		pclose(pipe);
	}
	return out;
}

// Whether a program is on the PATH.
inline bool HaveProgram(const char* name)
{
	return RunCommand(std::string("command -v ") + name + " 2>/dev/null").find(name) != std::string::npos;
}

// The first group of the first match of pattern in text ("" when none).
inline std::string Find(const std::string& text, const char* pattern)
{
	std::smatch m;
	return std::regex_search(text, m, std::regex(pattern)) && m.size() > 1 ? m[1].str() : std::string();
}

class LiveAdmin : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(HaveProgram("curl")) << "curl is not installed: these tests need the Debian package curl";
		m_uWeb = livetest::FreePort(SOCK_STREAM);
		m_uGame = livetest::FreePort(SOCK_DGRAM);
		const std::string root = (std::filesystem::temp_directory_path() /
		                          (std::string("admin_live_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
		                           "_" + std::to_string(getpid())))
		                             .string();
		server = std::make_unique<livetest::CLiveServer>(
		    root, std::vector<std::string>{"WWWPort=" + std::to_string(m_uWeb), std::string("WWWPassword=") + kPassword,
		                                   "WWWBytesPerSecond=1000000", "port=" + std::to_string(m_uGame),
		                                   "clienttimeout=600", "synchtimeout=600", "lanrate=1000000"});
		server->Write("Content/Layouts/webmacros", kMacros);
		BeforeStart();
		ASSERT_TRUE(server->Start());
		ASSERT_TRUE(server->WaitFor("webserver: listening on")) << server->Log();
	}
	void TearDown() override
	{
		m_bStop = true;
		if (m_Pump.joinable())
			m_Pump.join();
		if (server) {
			EXPECT_EQ(server->Stop(), 0);
			std::filesystem::remove_all(server->Root());
		}
	}
	// Files of the layout the server reads when it starts.
	virtual void BeforeStart() {}

	// A request with curl: the status line, the header and the body.
	std::string Get(const std::string& path, const std::string& options = "")
	{
		return RunCommand("curl -s -S -i --path-as-is --max-time 60 " + options + " " +
		           Quoted("http://127.0.0.1:" + std::to_string(m_uWeb) + path) + " 2>&1");
	}
	// Logs in; the key's path ("/key" and eight hex digits).
	std::string Login()
	{
		const std::string page = Get(std::string("/login?code=") + kPassword);
		return Find(page, "URL=(/key[0-9a-f]{8})\"");
	}
	// A player in the game under that name, kept there by a thread of its
	// own; whether it got in within a minute.
	bool JoinPlayer(const std::string& name, const std::string& line = "")
	{
		m_Pump = std::thread([this, name, line] {
			rawpeer::CUdpPeer peer(m_uGame, name);
			const auto start = std::chrono::steady_clock::now();
			bool said = false;
			while (!m_bStop) {
				const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
				peer.Pump(static_cast<uint32_t>(ms.count()));
				peer.ClearCommands();
				if (peer.State() == rawpeer::CUdpPeer::kInGame && peer.MessageProperty() && !said) {
					said = true;
					if (!line.empty())
						peer.Say(line);
					m_iJoined = 1;
				}
				if (peer.State() == rawpeer::CUdpPeer::kRefused)
					m_iJoined = -1;
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
		});
		for (int i = 0; i < 6000 && m_iJoined == 0; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		return m_iJoined == 1;
	}

	std::unique_ptr<livetest::CLiveServer> server;
	uint16_t m_uWeb = 0, m_uGame = 0;
	std::atomic<bool> m_bStop{false};
	std::atomic<int> m_iJoined{0};  // 1 in the game, -1 refused
	std::thread m_Pump;
};

}  // namespace liveadmin
