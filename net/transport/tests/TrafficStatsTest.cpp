// The traffic recorder: the flag the transport's start sets, the line of the
// overall file and its writing.
#include "net/transport/tests/NetTestUtil.h"

#include "platform/os/Os.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using nettest::CLogWatch;
using nettest::CNetEnvironment;

namespace fs = std::filesystem;

namespace {

// Eighteen column names in six groups of three, each name followed by ", "; the line carries 24
// values, the last six without names.
const char* const kHeader =
    "incTraffic ack, incTraffic rel, incTraffic unrel , sendTraffic ack, sendTraffic rel, sendTraffic unrel , "
    "incOverhead ack, incOverhead rel, incOverhead unrel , sendOverhead ack, sendOverhead rel, sendOverhead unrel , "
    "incPackets ack, incPackets rel, incPackets unrel , sendPackets ack, sendPackets rel, sendPackets unrel , ";

// Twenty-four zeros joined by ", ", with none trailing.
std::string Zeros()
{
	std::string text;
	for (int i = 0; i < 24; ++i)
		text += i ? ", 0" : "0";
	return text;
}

}  // namespace

TEST(TrafficStats, StartingTheTransportTurnsTheTrafficLogOn)
{
	CNetEnvironment env(false);
	for (bool server : {true, false}) {
		// Cleared before each start so that the start is what sets it; it stays set after Cleanup.
		env.m_Config.trafficLogEnabled = 0;
		BrellComm comm;
		const SServerAddress address{"127.0.0.1", 9};
		if (server)
			ASSERT_TRUE(comm.StartServer(0));
		else
			ASSERT_EQ(comm.StartClient(address), 1);
		EXPECT_EQ(env.m_Config.trafficLogEnabled, 1);
		comm.Cleanup();
		EXPECT_EQ(env.m_Config.trafficLogEnabled, 1);
	}
}

TEST(TrafficStats, TheOverallLineHoldsTheHeaderAndTheSumsInItsOrder)
{
	cNetTrafficStats stats;
	EXPECT_EQ(stats.FormatOverall(), std::string(kHeader).substr(0, std::strlen(kHeader) - 2) + ", " + Zeros() + "\n");

	// Two clients are counted; a true second argument files the block under the send columns.
	stats.CountBlock(1, false, TRAFFIC_BLOCK_RELIABLE, 100);
	stats.CountBlock(2, false, TRAFFIC_BLOCK_RELIABLE, 50);
	stats.CountBlock(2, true, TRAFFIC_BLOCK_ACK, 7);
	stats.CountBlock(2, true, TRAFFIC_BLOCK_UNRELIABLE, 20);
	EXPECT_EQ(stats.GetClientCount(), 2);
	const std::string values =
	    "0, 150, 0, "  // incTraffic
	    "7, 0, 20, "   // sendTraffic
	    "0, 84, 0, "   // incOverhead
	    "42, 0, 42, "  // sendOverhead
	    "0, 2, 0, "    // incPackets
	    "1, 0, 1, "    // sendPackets
	    "150, 27, 84, 84, 2, 2";
	// The last six are the group sums: 0+150+0 = 150, 7+0+20 = 27, 84, 42+0+42 = 84, 2 and 1+0+1 =
	// 2.
	EXPECT_EQ(stats.FormatOverall(), std::string(kHeader) + values + "\n");
}

TEST(TrafficStats, TheOverallFileReplacesAnOlderOneInTheInstallFolder)
{
	CNetEnvironment env;
	CLogWatch log;
	// A folder per process, so concurrent runs do not share the file.
	const fs::path root = fs::temp_directory_path() / ("traffic_" + std::to_string(getpid()));
	fs::create_directories(root);
	// The install folder is pointed at the temporary one and restored before that folder is
	// removed.
	char saved[sizeof base::blGlobal.InstallDirectory0];
	memcpy(saved, base::blGlobal.InstallDirectory0, sizeof saved);
	os::SnPrintf(base::blGlobal.InstallDirectory0, sizeof saved, "%s", root.c_str());
	{
		// Longer than the new line, so any tail of it left behind would fail the comparison below.
		std::ofstream old(root / "overall_network.csv");
		old << "an older file, longer than the new line will be......................................."
		    << std::string(600, 'x');
	}
	cNetTrafficStats stats;
	stats.CountBlock(3, true, TRAFFIC_BLOCK_RELIABLE, 10);
	const std::string line = stats.FormatOverall();
	EXPECT_TRUE(stats.WriteOverall());
	std::ifstream in(root / "overall_network.csv");
	std::stringstream text;
	text << in.rdbuf();
	EXPECT_EQ(text.str(), line);
	EXPECT_EQ(stats.GetClientCount(), 0);  // written, then forgotten

	// A path into a folder that does not exist: WriteOverall returns false and logs a warning.
	EXPECT_FALSE(stats.WriteOverall("$0\\no such folder\\overall_network.csv"));
	EXPECT_TRUE(log.SawWarning("cNetTrafficStats: cannot write"));
	memcpy(base::blGlobal.InstallDirectory0, saved, sizeof saved);
	fs::remove_all(root);
}
