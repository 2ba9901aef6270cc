// The connection record: everything the service keeps for one peer beyond
// what the base relies on (Connection.h). Commands wait in whole in the
// reliable and unreliable queues until the record's byte budget lets them
// into its three command queues ('r', 'u', 'm'); the send pass of each tick
// drains the queues, then sends the net properties of the peer's area of
// interest whose interval has passed (round robin, while the budget lasts),
// and hands the buffers to the host layer: before the game the reliable and
// unreliable buffers, in game the mixed one. The budget is a leaky bucket
// that drains at the rate; resends get the first claim on half of each
// tick's budget.
//
// CServerConnection is the server's record of a client (area-of-interest
// centre, control list, synchronisation step); CClientConnection is a
// client's record of its server (clock synchronisation). Every operation
// takes the record's lock; callers are on the game thread.
#pragma once

#include "base/Vector3D.h"
#include "net/service/Connection.h"
#include "net/service/NetworkService.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class BrellComm;
class CCommand;
class CommandQueue;

class CConnectionRecord : public CConnection
{
public:
	static constexpr int kInitialRate = 3000;
	static constexpr uint32_t kRetainFlag = 0x4;
	static constexpr uint32_t kForcedFlag = 0x10000;
	static constexpr uint32_t kStatusIntervalMs = 1000;

	struct SAOIEntry
	{
		gdb::PropertyId id;
		int level;
		uint32_t interval;
		uint32_t flags;
		uint32_t lastSent;
	};

	CConnectionRecord(int32_t client, uint32_t time, BrellComm* hostLayer);
	~CConnectionRecord() override;
	CConnectionRecord(const CConnectionRecord&) = delete;
	CConnectionRecord& operator=(const CConnectionRecord&) = delete;

	// --- Variant operations ---
	virtual const char* GetAddressText();
	// Whether the peer controls the property.
	virtual bool IsControlling(gdb::PropertyId id) const = 0;
	virtual void SetRate(int rate) { m_iRate = rate; }
	virtual int GetRate() const { return m_iRate; }
	virtual void OnFrame() {}

	// --- Sending ---
	// A copy of the command joins the reliable queue; ids of creations,
	// deletions and updates become the peer's. Null does nothing.
	void SendReliable(const CCommand* command, bool lowPriority = false);
	void SendUnreliable(const CCommand* command);
	// Command 4 with the full or the changed-members delta at level 7.
	void PutReliableSetProperty(gdb::PropertyId id, bool full, bool lowPriority = false);
	// Command 4 at a detail level into the unreliable and mixed buffers; the
	// bytes added.
	int SendLODUpdate(gdb::PropertyId id, uint32_t time, int level, bool forced);
	// Command 1 with the full delta; false (logged) when nothing can be sent.
	bool CreateGhost(gdb::PropertyId id, int interval, bool noTimeStamp);
	bool CreateGhostInFolder(gdb::PropertyId id);
	// Spends the budget of the time passed since the last call.
	void UpdateBandwidth(uint32_t time);
	// The send pass of one tick.
	void Update(uint32_t time);
	void FlushReliableBuffers();
	bool HasQueuedReliable();
	void MarkForcedUpdate(gdb::PropertyId id);
	void AddInputStatistics(int bytes);
	void WriteStatistics(FILE* file);
	void ResetBandwidthMark();

	// --- The area-of-interest list ---
	SAOIEntry* FindAOIEntry(gdb::PropertyId id);
	void AddNetPropertyEntry(gdb::PropertyId id, int interval);
	void RemoveAOIEntry(gdb::PropertyId id);
	// 1 appended, 0 level and timing updated, -1 a retained entry re-entered.
	int EnterAOIList(gdb::PropertyId id, int level, uint32_t interval, uint32_t flags);
	// -1 not in the list, 0 retained at level 8, 1 removed (from phase 30
	// the peer gets the deletion).
	int LeaveAOIList(gdb::PropertyId id, bool forced);
	const std::vector<SAOIEntry>& GetAOIList() const { return m_AOI; }
	int GetCursor() const { return m_iCursor; }

	// --- Statistics and state for tests and the service ---
	int GetPendingBytes() const { return m_iPending; }
	int GetBudget() const { return m_iBudget; }
	uint32_t GetResentBytes() const { return m_uResentBytes; }
	uint32_t GetResentCount() const { return m_uResentCount; }
	const CNetworkInfo& GetPreviousInfo() const { return m_Previous; }
	CNetworkInfo& GetCurrentInfo() { return m_Current; }
	uint32_t GetKeepAliveMark() const { return m_uKeepAliveMark; }
	void SetKeepAliveMark(uint32_t mark) { m_uKeepAliveMark = mark; }
	size_t GetReliableQueueBytes() const { return m_uReliableQueueBytes; }
	BrellComm* GetHostLayer() const { return m_pHostLayer; }

protected:
	// A buffer of delta bytes and its size.
	void RecordReliableStatistics(gdb::PropertyId id, int bytes);
	void RecordUnreliableStatistics(gdb::PropertyId id, int bytes);
	// Rewrites the ids of a creation, deletion or update for the peer.
	CCommand* TranslateForPeer(const CCommand& command);

	BrellComm* m_pHostLayer;
	CommandQueue* m_pReliable;
	CommandQueue* m_pUnreliable;
	CommandQueue* m_pMixed;
	std::string m_AddressText;

private:
	void Drain(std::vector<CCommand*>& queue, CommandQueue* buffer, bool reliable);
	static void FreeAll(std::vector<CCommand*>& queue);

	bool m_bFirstClockPending = true;
	uint32_t m_uKeepAliveMark;
	CNetworkInfo m_Current;
	CNetworkInfo m_Previous;
	uint32_t m_uInputBytes = 0, m_uInputCount = 0;
	std::map<std::string, uint32_t> m_ItemTypeBytes, m_ItemTypeCount;
	// Appends an entry; removes the entry at an index (the cursor is the
	// caller's). The index follows the list: an area-of-interest pass asks
	// for every net property, so a lookup must not walk the list.
	void AppendAOIEntry(const SAOIEntry& entry);
	void EraseAOIEntry(size_t index);
	std::vector<SAOIEntry> m_AOI;
	std::unordered_map<gdb::PropertyId, uint32_t> m_AOIIndex;  // id to its place in m_AOI
	int m_iCursor = -1;
	uint32_t m_uBandwidthMark;
	int m_iRate = kInitialRate;
	std::vector<CCommand*> m_LowPriority, m_ReliableQueue, m_UnreliableQueue;
	size_t m_uReliableQueueBytes = 0;
	std::vector<uint32_t> m_RelCount, m_RelBytes, m_UnrelCount, m_UnrelBytes;
	std::map<int, uint32_t> m_EventCount, m_EventBytes;
	int m_iPending = 0;
	int m_iBudget = 0;
	uint32_t m_uStatusMark;
	uint32_t m_uResentBytes = 0, m_uResentCount = 0;

	friend class CClientConnection;
};

class CServerConnection : public CConnectionRecord
{
public:
	static constexpr int kControlCapacity = 16;

	CServerConnection(int32_t client, uint32_t time, BrellComm* hostLayer);

	const char* GetAddressText() override;
	bool IsControlling(gdb::PropertyId id) const override;
	// Clamped to the configuration's minrate to maxrate.
	void SetRate(int rate) override;
	// lanrate on a LAN-only server.
	int GetRate() const override;
	bool MaySendMember(gdb::PropertyId id, int access) const override;
	bool MayReceiveMember(gdb::PropertyId id, int access) const override;

	void AddControl(gdb::PropertyId id);
	bool RemoveControl(gdb::PropertyId id);
	const std::vector<gdb::PropertyId>& GetControlList() const { return m_Control; }

	base::SVector3D m_Center = base::SVector3D::ZERO;
	bool m_bCenterKnown = false;
	gdb::PropertyId m_Player = 0;
	uint32_t m_uLastAOIPass = 0;
	int m_iSynchStep = -1;
	int m_iHighPingCount = 0;
	int32_t m_iLastTeamkiller = -1;
	// The teamkills: game-logic time of the kill, the victim.
	std::vector<std::pair<uint32_t, int32_t>> m_TeamKills;
	float m_fAOIFactor = 0.0f;
	// Counted among the synchronising clients: from an acknowledged login
	// (or a re-synchronisation) to phase 100 or removal.
	bool m_bSynchronising = false;
	// Set-property data taken from the client: this second's bytes, the
	// second it started, how many seconds in a row went over twice the rate.
	uint64_t m_uUpdateBytes = 0;
	uint32_t m_uUpdateSecond = 0;
	int m_iFloodSeconds = 0;
	bool m_bFloodLogged = false;
	uint32_t m_uLoginMark = 0;  // application time of the challenge

private:
	std::vector<gdb::PropertyId> m_Control;
};

class CClientConnection : public CConnectionRecord
{
public:
	static constexpr uint32_t kResynchIntervalMs = 60000;
	static constexpr int kSteadySamples = 4;

	CClientConnection(int32_t client, uint32_t time, BrellComm* hostLayer);

	bool IsControlling(gdb::PropertyId id) const override;
	bool MaySendMember(gdb::PropertyId id, int access) const override;
	bool MayReceiveMember(gdb::PropertyId id, int access) const override;
	// The clock request when one is due.
	void OnFrame() override;
	// The new game time, or 0 while no synchronisation is complete.
	uint32_t EvaluateClockSynch(uint32_t requestTime, uint32_t serverTime, uint32_t localTime);
	bool IsSynchRunning() const { return m_bSynchRunning; }
	// Whether the first clock synchronisation is still to come.
	bool IsFirstClockPending() const { return m_bFirstClockPending; }
	// The game-logic time at which the first synchronisation completed.
	void SetClockSynchTime(uint32_t time) { m_uClockSynchTime = time; }
	uint32_t GetClockSynchTime() const { return m_uClockSynchTime; }
	// The ping the evaluation uses; the host layer's unless a test set one.
	void SetPingForTests(int ping) { m_iTestPing = ping; }

private:
	void ResetSamples();

	bool m_bSynchRunning = false;
	uint32_t m_uLastSynch = 0;
	uint32_t m_uClockSynchTime = 0;
	uint32_t m_uLastRequestGameTime = 0;
	bool m_bRequested = false;
	int64_t m_iPrevDiff = 0;
	int64_t m_iPrevServerTime = 0;
	int m_iPrevPing = 999;
	int64_t m_iPrevServerStep = 0;
	int m_iSteady = 0;
	bool m_bHavePrevious = false;
	int m_iTestPing = -1;
};
