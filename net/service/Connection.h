// The part of a connection record that the service base relies on: one
// record per peer (the server keeps one for each admitted client, a client one
// for its server), holding the connection's id mapping, the peer's client id,
// whether the peer has logged in and the synchronisation phase. The variants
// of the server and the client add their queues and decide which members may
// cross (IMemberRules); the deltas of the record follow those rules. The lock
// is the record's own, for the statistics readers.
#pragma once

#include "base/Monitor.h"
#include "net/service/Mapping.h"
#include "net/service/NetPropertyDelta.h"

#include <cstdint>

class CConnection : public base::CCriticalSection, public IMemberRules
{
public:
	explicit CConnection(int32_t client);
	~CConnection() override;

	CMapping& GetMapping() { return m_Mapping; }
	const CMapping& GetMapping() const { return m_Mapping; }
	int32_t GetClientId() const { return m_iClient; }
	bool IsLoggedIn() const { return m_bLoggedIn; }
	void SetLoggedIn(bool loggedIn) { m_bLoggedIn = loggedIn; }
	// An ESynchPhase value (Protocol.h).
	int GetPhase() const { return m_iPhase; }
	void SetPhase(int phase) { m_iPhase = phase; }

	// The deltas of NetPropertyDelta under this record's rules; source of
	// the rejection lines: the peer.
	int CreateFullDelta(gdb::PropertyId id, uint8_t* buffer, int size) const;
	int CreateLevelDelta(gdb::PropertyId id, int level, const void* data, uint8_t* buffer, int size) const;
	int CreateChangedDelta(gdb::PropertyId id, uint8_t* buffer, int size) const;
	bool ApplyDelta(gdb::PropertyId id, const uint8_t* delta, int deltaSize, void* destination,
	                int destinationSize) const;

private:
	CMapping m_Mapping;
	int32_t m_iClient;
	bool m_bLoggedIn = false;
	int m_iPhase = 0;
};
