/*
 * Keeps per-client counters of blocks, bytes and a fixed header overhead, and turns them into a
 * single summary line. CountBlock and CountBlocks add into a map keyed by client id, which creates
 * a zeroed record on first use. FormatOverall sums every client's counters per kind and block.
 * WriteOverall formats that line, then empties the map, then writes the file.
 */
#include "net/transport/NetTrafficStats.h"

#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "platform/os/Os.h"

#include <cstdio>

namespace {

// Indexed by ETrafficKind, so the order must match the enum: the header groups and the sums come
// out in this order.
const char* const kKindNames[kTrafficKinds] = {"incTraffic",   "sendTraffic", "incOverhead",
                                               "sendOverhead", "incPackets",  "sendPackets"};

}  // namespace

cNetTrafficStats& NetTrafficStats()
{
	static cNetTrafficStats stats;
	return stats;
}

void cNetTrafficStats::OnTransportListening()
{
	if (base::pFrameworkConfig)
		base::pFrameworkConfig->trafficLogEnabled = 1;
}

void cNetTrafficStats::CountBlock(int32_t client, bool sent, ETrafficBlock block, uint32_t bytes)
{
	CountBlocks(client, sent, block, 1, bytes);
}

void cNetTrafficStats::CountBlocks(int32_t client, bool sent, ETrafficBlock block, uint32_t count, uint32_t bytes)
{
	// Out-of-range blocks and zero counts change nothing. A zero count also keeps a client out of
	// the map, since operator[] below would create its record.
	if (block < 0 || block >= kTrafficBlocks || count == 0)
		return;
	SClientRecord& record = m_Clients[client];
	record.counters[sent ? PACKETS_SENT : PACKETS_RECEIVED][block] += count;
	record.counters[sent ? TRAFFIC_SENT : TRAFFIC_RECEIVED][block] += bytes;
	// Overhead is kOverheadBytes per block whatever its size, so 3 blocks add 126 bytes. The
	// uint32_t counters wrap on overflow.
	record.counters[sent ? OVERHEAD_SENT : OVERHEAD_RECEIVED][block] += kOverheadBytes * count;
}

std::string cNetTrafficStats::FormatOverall() const
{
	uint32_t sums[kTrafficKinds][kTrafficBlocks] = {};
	uint32_t kindSums[kTrafficKinds] = {};
	for (const auto& client : m_Clients)
		for (int k = 0; k < kTrafficKinds; ++k)
			for (int b = 0; b < kTrafficBlocks; ++b) {
				sums[k][b] += client.second.counters[k][b];
				kindSums[k] += client.second.counters[k][b];
			}
	// Every item joined by ", ": first the six header groups, each
	// "NAME ack, NAME rel, NAME unrel " (the group keeps its trailing space),
	// then the 18 sums in the header's order, then the sum of each kind.
	std::string line;
	auto item = [&line](const std::string& text) {
		if (!line.empty())
			line += ", ";
		line += text;
	};
	// For incTraffic the group is "incTraffic ack, incTraffic rel, incTraffic unrel ".
	for (const char* name : kKindNames)
		item(std::string(name) + " ack, " + name + " rel, " + name + " unrel ");
	for (int k = 0; k < kTrafficKinds; ++k)
		for (int b = 0; b < kTrafficBlocks; ++b)
			item(std::to_string(sums[k][b]));
	for (uint32_t sum : kindSums)
		item(std::to_string(sum));
	return line + "\n";
}

bool cNetTrafficStats::WriteOverall(const char* enginePath)
{
	const base::CString path = base::CreatePathName(enginePath);
	const std::string line = FormatOverall();
	// The map is cleared before the file is opened, so a failed write loses the counts too.
	m_Clients.clear();
	FILE* f = os::FOpen(path.c_str(), "w");
	if (!f) {
		logging.Log(base::LOG_NET | base::LOG_WARN, "cNetTrafficStats: cannot write %s", path.c_str());
		return false;
	}
	// fputs returns a negative value on error. fclose still runs so the handle is released, and a
	// failed close also counts as a failed write.
	const bool written = fputs(line.c_str(), f) >= 0;
	const bool closed = fclose(f) == 0;
	if (!written || !closed) {
		logging.Log(base::LOG_NET | base::LOG_WARN, "cNetTrafficStats: cannot write %s", path.c_str());
		return false;
	}
	logging.Log(base::LOG_NET | base::LOG_INFO, "cNetTrafficStats: wrote %s", path.c_str());
	return true;
}
