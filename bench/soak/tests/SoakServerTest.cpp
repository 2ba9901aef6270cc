// The soak's server against the built dedicated server: the live heap that
// the server's memory report writes to its log reaches the soak's reader,
// and its figures add up and fit in the process's resident size.
#include "bench/soak/SoakRules.h"
#include "bench/soak/SoakServer.h"
#include "net/service/tests/LiveServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(SoakServer, TheServersMemoryReportGivesTheSoakItsLiveHeap)
{
	soak::SServerSettings settings;
	settings.gamePort = livetest::FreePort(SOCK_DGRAM);
	settings.adminPort = livetest::FreePort(SOCK_STREAM);
	settings.maxClients = 4;
	settings.memoryReportMs = 1000;
	ASSERT_NE(settings.gamePort, 0);
	ASSERT_NE(settings.adminPort, 0);
	const fs::path root = fs::temp_directory_path() / ("kq_soak_server_test_" + std::to_string(getpid()));
	soak::CSoakServer server;
	std::string error;
	ASSERT_TRUE(server.Prepare(livetest::BuiltPrograms() / soak::CSoakServer::kProgramName, root, settings, error))
	    << error;
	ASSERT_TRUE(server.Start(error)) << error;

	// Two reports: the first may come before the scripts have started.
	soak::CHeapReportReader reader;
	int reports = 0;
	soak::SResidentKiB resident;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
	while (reports < 2 && server.Running() && std::chrono::steady_clock::now() < end) {
		server.ScanLog([&](std::string_view line) { reports += reader.Read(line); });
		if (reports == 2) {
			ASSERT_TRUE(server.ReadResidentKiB(resident));
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	const std::string log = livetest::ReadFile(server.LogPath());
	EXPECT_EQ(server.Stop(30), 0);
	ASSERT_EQ(reports, 2) << log;

	const soak::SHeapFigures& heap = reader.Latest();
	// The engine, its database and its scripts' bindings hold megabytes in
	// thousands of blocks.
	EXPECT_GT(heap.allocatedKiB, 1024);
	EXPECT_GT(heap.blocks, 1000);
	EXPECT_GT(heap.pooledKiB, 0);
	EXPECT_GT(heap.systemKiB, 0);
	// Each figure is whole KB rounded down.
	EXPECT_GE(heap.pooledKiB + heap.systemKiB, heap.allocatedKiB - 1);
	EXPECT_LE(heap.pooledKiB + heap.systemKiB, heap.allocatedKiB);
	EXPECT_LT(static_cast<uint64_t>(heap.allocatedKiB), resident.total);
	EXPECT_GE(resident.total, resident.anon + resident.file);
	EXPECT_GT(resident.anon, 0u);
	EXPECT_GT(resident.file, 0u);
	std::error_code ignored;
	fs::remove_all(root, ignored);
}

}  // namespace
