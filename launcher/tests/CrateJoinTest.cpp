// The supply crates of the server's rules on a joined client's screen: the
// built dedicated server and the built client in one scratch copy of the
// build's layout, the client joined by the server's address. The client's
// main script (the sample's, through a small one of the test's) reports in
// its log where the scene object of each crate stands, whenever that
// changes; the server's place of a crate, and a move of it, come from the
// console command "itempos" of the test's extension library
// (ItemProbe_PlugIn.so), run through the administration server's console
// page as an administrator runs a command.
#include "net/admin/tests/live/LiveAdmin.h"
#include "net/service/tests/LiveServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using CProgram = livetest::CLiveProgram;

using livetest::kStartLimit;
using livetest::kStopLimit;
constexpr const char* kCrates[] = {"SupplyCrate1", "SupplyCrate2"};
// The replication's steps: 1/256 unit across, 1/4096 up, and the printing.
constexpr double kAcross = 1.0 / 256 + 1e-3, kUp = 1.0 / 4096 + 1e-3;

// The client's main script: the sample's does everything a player sees; once
// a game-logic tick this one reports the scene object of each crate of the
// server's rules (the object named like the item in "\scenegraph\scene",
// made for that item of the model "crate"), when it is new or has moved,
// with the number of scene objects made for the item.
constexpr const char* kClientScript = R"(import sys

import DI
import MsgSys
import ZozoZadav

CRATES = ("SupplyCrate1", "SupplyCrate2")
reported = {}


def Init(text):
    ZozoZadav.Init(text)
    for name, value in vars(ZozoZadav).items():
        if callable(value) and name[:1].isupper() and name not in globals():
            globals()[name] = value


def Record(sgp):
    record = DI.newDataItem(DI.T_SGP3DOBJECT)
    DI.fillDataItem(record, sgp)
    return record


def GameLogicExecuted(time):
    ZozoZadav.GameLogicExecuted(time)
    items = MsgSys.GetFolderID("\\Items")
    scene = MsgSys.GetFolderID("\\scenegraph\\scene")
    if not items or not scene:
        return
    for name in CRATES:
        item = MsgSys.GetPropertyID(items, name)
        sgp = MsgSys.GetPropertyID(scene, name)
        if not item or not sgp or DI.getFCC(sgp) != DI.T_SGP3DOBJECT:
            continue
        record = Record(sgp)
        if record.ItemID != item or not MsgSys.PropertyExists(record.MeshID):
            continue
        p = record.Position
        at = "%.4f %.4f %.4f" % (p.x, p.y, p.z)
        if reported.get(name) == at:
            continue
        reported[name] = at
        copies = sum(1 for other in MsgSys.GetPropertyList(scene)
                     if DI.getFCC(other) == DI.T_SGP3DOBJECT and Record(other).ItemID == item)
        sys.stderr.write("CrateTest: %s shown %d at %s model %s copies %d\n"
                         % (name, not record.flags & 1, at, MsgSys.GetPropertyName(record.MeshID), copies))


def ShutDown():
    ZozoZadav.ShutDown()
)";

struct SAt
{
	double x = 0, y = 0, z = 0;
	bool found = false;
};

// The numbers after the last "<before>" of the text, and what follows them.
SAt LastPosition(const std::string& text, const std::string& before, std::string* after = nullptr)
{
	SAt at;
	const size_t mark = text.rfind(before);
	if (mark == std::string::npos)
		return at;
	const std::string rest = text.substr(mark + before.size());
	int used = 0;
	at.found = sscanf(rest.c_str(), "%lf %lf %lf%n", &at.x, &at.y, &at.z, &used) == 3;
	if (after && at.found)
		*after = rest.substr(used, rest.find('\n') - used);
	return at;
}

bool Near(const SAt& a, const SAt& b)
{
	return a.found && b.found && std::fabs(a.x - b.x) <= kAcross && std::fabs(a.z - b.z) <= kAcross &&
	       std::fabs(a.y - b.y) <= kUp;
}

std::string Text(const SAt& at)
{
	return at.found ? std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(at.z) : "(none)";
}

class CratesOnTheClient : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(liveadmin::HaveProgram("curl")) << "curl is not installed: this test needs the Debian package curl";
		m_Root = fs::temp_directory_path() / ("crates_" + std::to_string(getpid()));
		livetest::CopyLayout(m_Root, {"KorvathQuarrow", "KorvathQuarrowServer"});
		const fs::path bin = m_Root / "bin";
		const fs::path plugIn =
		    livetest::BuiltPrograms().parent_path() / "tests" / "plugin-root" / "bin" / "plugin" / "ItemProbe_PlugIn.so";
		fs::create_directories(bin / "plugin");
		fs::copy_file(plugIn, bin / "plugin" / plugIn.filename());
		m_Port = livetest::FreePort(SOCK_DGRAM);
		m_Web = livetest::FreePort(SOCK_STREAM);
		ASSERT_NE(m_Port, 0);
		ASSERT_NE(m_Web, 0);
		std::ofstream(bin / "Config" / "Config.ini") << "[default]\nport=" << m_Port << "\n";
		std::ofstream(bin / "Config" / "Server.ini")
		    << "[server]\nlogfilter=NET\nport=" << m_Port << "\nWWWPort=" << m_Web
		    << "\nWWWPassword=" << liveadmin::kPassword << "\nWWWBytesPerSecond=1000000\n";
		std::ofstream(bin / "python" / "cratetest.py") << kClientScript;
	}
	void TearDown() override
	{
		if (!HasFailure())
			fs::remove_all(m_Root);
	}

	// A console command of the server, run through the administration
	// server's console page; the page. Without a command, the switch from
	// the rules' page to the built-in pages.
	std::string Console(const std::string& command)
	{
		std::string query;
		for (char c : command)
			query += c == ' ' ? '+' : c;
		const std::string page = command.empty() ? "/oldgui" : "/console?cmd=" + query;
		return liveadmin::RunCommand("curl -s -S --max-time 60 " +
		                             liveadmin::Quoted("http://127.0.0.1:" + std::to_string(m_Web) + m_Key + page) +
		                             " 2>&1");
	}
	// Where the server has a crate, after moving it when a place is given.
	SAt ServerPlace(const std::string& crate, const std::string& place = "")
	{
		const std::string page = Console("itempos " + crate + (place.empty() ? "" : " " + place));
		const SAt at = LastPosition(page, "itempos: " + crate + " at ");
		EXPECT_TRUE(at.found) << page;
		return at;
	}
	// Waits until the client's last report of the crate's scene object is
	// near the place; the report's tail ("model ... copies ...").
	std::string WaitForSceneObject(CProgram& client, const std::string& crate, const SAt& place)
	{
		const std::string before = "python: CrateTest: " + crate + " shown 1 at ";
		const auto end = std::chrono::steady_clock::now() + kStartLimit;
		std::string tail;
		SAt seen;
		while (std::chrono::steady_clock::now() < end) {
			seen = LastPosition(client.Log(), before, &tail);
			if (Near(seen, place))
				return tail;
			std::this_thread::sleep_for(100ms);
		}
		ADD_FAILURE() << crate << ": the client's scene object is at " << Text(seen) << ", the server's crate at "
		              << Text(place) << "\n"
		              << client.Log();
		return tail;
	}

	fs::path m_Root;
	uint16_t m_Port = 0, m_Web = 0;
	std::string m_Key;
};

// A joined client shows each crate with its model where the server placed
// it, one scene object for each; when the server moves one, the client's
// object follows and the other stays.
TEST_F(CratesOnTheClient, TheClientShowsEachCrateWhereTheServerPutsIt)
{
	CProgram server(m_Root, "KorvathQuarrowServer", {"-user:server", "-nulldevice", "-ignoreregistrypath"},
	                m_Root / "server.log");
	ASSERT_TRUE(server.Start());
	ASSERT_TRUE(server.WaitFor("webserver: listening on", kStartLimit)) << server.Log();
	ASSERT_TRUE(server.WaitFor("python: Rules: 2 supply crates")) << server.Log();
	const std::string login = liveadmin::RunCommand(
	    "curl -s -S --max-time 60 " +
	    liveadmin::Quoted("http://127.0.0.1:" + std::to_string(m_Web) + "/login?code=" + liveadmin::kPassword) + " 2>&1");
	m_Key = liveadmin::Find(login, "URL=(/key[0-9a-f]{8})\"");
	ASSERT_FALSE(m_Key.empty()) << login;
	// From the rules' page to the built-in ones, which hold the console.
	ASSERT_NE(Console("").find("Uptime:"), std::string::npos);
	std::vector<SAt> places;
	for (const char* crate : kCrates)
		places.push_back(ServerPlace(crate));

	const std::string host = "127.0.0.1:" + std::to_string(m_Port);
	CProgram client(m_Root, "KorvathQuarrow",
	                {"-user:cratetest", "-nulldevice", "-ignoreregistrypath", "-init:connect:" + host},
	                m_Root / "client.log");
	ASSERT_TRUE(client.Start());
	ASSERT_TRUE(client.WaitFor("python: Client: joined " + host + " as Player ", kStartLimit))
	    << client.Log() << "\n--- server\n" << server.Log();
	for (size_t i = 0; i < places.size(); ++i)
		EXPECT_EQ(WaitForSceneObject(client, kCrates[i], places[i]), " model crate copies 1") << kCrates[i];

	// The server moves the first crate (to a place the replication carries
	// exactly); the client's object follows, the other stays.
	const SAt moved = ServerPlace(kCrates[0], "30.5 0.25 55.75");
	EXPECT_TRUE(Near(moved, {30.5, 0.25, 55.75, true})) << Text(moved);
	EXPECT_EQ(WaitForSceneObject(client, kCrates[0], moved), " model crate copies 1");
	EXPECT_TRUE(Near(LastPosition(client.Log(), std::string("python: CrateTest: ") + kCrates[1] + " shown 1 at "),
	                 places[1]));

	EXPECT_EQ(client.Stop(kStopLimit), 0) << client.Log();
	EXPECT_EQ(server.Stop(kStopLimit), 0) << server.Log();
}

}  // namespace
