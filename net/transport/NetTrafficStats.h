// Traffic statistics (cNetTrafficStats): the process's recorder of network
// traffic per client, and the overall file "$0\overall_network.csv" that the
// engine's close writes once, after the network service has stopped. The
// transport counts the blocks of each host; the server moves the counts in
// on the game thread. No per-client files are written. It has no thread: its one effect while the
// transport runs, trafficLogEnabled on, happens when the transport starts
// listening. Game thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The six kinds of counter, each kept for the three kinds of block.
enum ETrafficKind
{
	TRAFFIC_RECEIVED,
	TRAFFIC_SENT,
	OVERHEAD_RECEIVED,
	OVERHEAD_SENT,
	PACKETS_RECEIVED,
	PACKETS_SENT,
	kTrafficKinds
};

enum ETrafficBlock
{
	TRAFFIC_BLOCK_ACK,
	TRAFFIC_BLOCK_RELIABLE,
	TRAFFIC_BLOCK_UNRELIABLE,
	kTrafficBlocks
};

class cNetTrafficStats
{
public:
	static constexpr const char* kOverallFile = "$0\\overall_network.csv";
	static constexpr uint32_t kOverheadBytes = 42;  // Ethernet, IP and UDP headers of one block

	// The transport starts listening: trafficLogEnabled goes on, whatever
	// the configuration said.
	void OnTransportListening();

	// One block of a client: its packets + 1, its traffic + bytes, its
	// overhead + kOverheadBytes, on the received or the sent side.
	void CountBlock(int32_t client, bool sent, ETrafficBlock block, uint32_t bytes);
	// The same for count blocks of bytes in all.
	void CountBlocks(int32_t client, bool sent, ETrafficBlock block, uint32_t count, uint32_t bytes);
	int GetClientCount() const { return static_cast<int>(m_Clients.size()); }

	// The file's one line: the header groups and the 24 sums over all
	// clients, with its line end.
	std::string FormatOverall() const;
	// Writes the line to the engine path, replacing an older file, and then
	// forgets every client; false (logged) when the file cannot be written.
	bool WriteOverall(const char* enginePath = kOverallFile);

private:
	struct SClientRecord
	{
		uint32_t counters[kTrafficKinds][kTrafficBlocks] = {};
	};
	std::map<int32_t, SClientRecord> m_Clients;
};

// The process's one recorder.
cNetTrafficStats& NetTrafficStats();
