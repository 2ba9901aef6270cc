/*
 * Keeps, for one peer, the outgoing commands and the list of properties it should see, and paces
 * them to a byte budget. Reliable sends are copied and translated to the peer's ids through the
 * mapping, then queued; each Update drains the queues into three buffers, walks the
 * area-of-interest list for level updates within the budget that UpdateBandwidth set, and sends
 * either the mixed buffer or the separate ones. Per-type traffic counts build up until
 * WriteStatistics prints and resets them. The server variant tracks what a client controls and
 * bounds its rate; the client variant requests clock synchs and judges the replies. Public methods
 * take the record's own lock, and nested calls such as PutReliableSetProperty into SendReliable
 * take it again.
 */
#include "net/service/ConnectionRecord.h"

#include "base/AppTimer.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "net/service/ItemNetworkService.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"
#include "net/service/ServiceUtil.h"
#include "net/transport/BrellComm.h"
#include "net/transport/CommandQueue.h"
#include "net/transport/NetLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using gdb::Database;

// Returns "" rather than null when there is no database, the folder is unknown or it has no name,
// so the log lines can always print it.
const char* FolderNameOf(gdb::FolderId folder)
{
	gdb::IGameDataBase* db = Database();
	const char* name = db && db->FolderExists(folder) ? db->GetFolderName(folder) : nullptr;
	return name ? name : "";
}

// The item record's type and the member that holds its current event.
constexpr uint32_t kItemFCC = gdb::MakeFCC("item");
// RecordReliableStatistics reads this member of an item record to count its traffic per event.
constexpr const char* kItemEventMember = "Event";

constexpr unsigned kHalvar = base::LOG_HALVAR | base::LOG_INFO;
using net::kNetInfo;
using net::kNetWarn;

// Leaves the lock on every return path of the scope, including the early returns.
struct SLockGuard
{
	explicit SLockGuard(base::CCriticalSection& lock) : m_Lock(lock) { m_Lock.Enter(); }
	~SLockGuard() { m_Lock.Leave(); }
	base::CCriticalSection& m_Lock;
};

// Gives -1 when there is no database or no data type, which Bump then ignores.
int DataTypeIndex(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	const gdb::CDataType* type = db ? db->GetDataType(id) : nullptr;
	return type ? type->GetIndex() : -1;
}

// Grows both vectors together so that an index is valid in each; for example index 5 on empty
// vectors makes both six zeros long, then counts[5] becomes 1 and bytes[5] becomes size.
void Bump(std::vector<uint32_t>& counts, std::vector<uint32_t>& bytes, int index, int size)
{
	if (index < 0)
		return;
	const auto slot = static_cast<size_t>(index);
	if (counts.size() <= slot) {
		counts.resize(slot + 1, 0);
		bytes.resize(slot + 1, 0);
	}
	++counts[slot];
	bytes[slot] += static_cast<uint32_t>(size);
}

}  // namespace

// The three buffers are tagged 'r', 'u' and 'm'; the keep-alive mark comes from the application
// timer while the bandwidth and status marks start at the time passed in.
CConnectionRecord::CConnectionRecord(int32_t client, uint32_t time, BrellComm* hostLayer)
    : CConnection(client), m_pHostLayer(hostLayer), m_pReliable(new CommandQueue('r', client, hostLayer)),
      m_pUnreliable(new CommandQueue('u', client, hostLayer)), m_pMixed(new CommandQueue('m', client, hostLayer)),
      m_uKeepAliveMark(CAppTimer::GetAppTime()), m_uBandwidthMark(time), m_uStatusMark(time)
{
	m_AOI.reserve(100);
	m_LowPriority.reserve(20);
	m_ReliableQueue.reserve(50);
	m_UnreliableQueue.reserve(20);
}

// The queues own raw command pointers, so they are freed before the buffers they were meant for.
CConnectionRecord::~CConnectionRecord()
{
	logging.Log(kNetInfo, "client %ld: flushing queues %d %d %d", static_cast<long>(GetClientId()),
	            static_cast<int>(m_ReliableQueue.size()), static_cast<int>(m_LowPriority.size()),
	            static_cast<int>(m_UnreliableQueue.size()));
	FreeAll(m_ReliableQueue);
	FreeAll(m_LowPriority);
	FreeAll(m_UnreliableQueue);
	logging.Log(kNetInfo, "client %ld: flushing queues mark 9", static_cast<long>(GetClientId()));
	delete m_pReliable;
	delete m_pUnreliable;
	delete m_pMixed;
}

void CConnectionRecord::FreeAll(std::vector<CCommand*>& queue)
{
	for (CCommand* command : queue)
		delete command;
	queue.clear();
}

// The address text is formatted once, at the first call that yields a non-empty text, and kept;
// "n/a" is returned while there is no host layer or no text.
const char* CConnectionRecord::GetAddressText()
{
	SLockGuard lock(*this);
	if (m_AddressText.empty() && m_pHostLayer)
		m_AddressText = FormatIPAddress(m_pHostLayer->GetHostAddress(GetClientId()),
		                                m_pHostLayer->GetHostPort(GetClientId()));
	return m_AddressText.empty() ? "n/a" : m_AddressText.c_str();
}

// --- Sending ---

CCommand* CConnectionRecord::TranslateForPeer(const CCommand& original)
{
	// Returns a new command for the caller, or null when the original cannot be read or rebuilt.
	// Creations get the peer's folder and mapped data, deletions and updates the peer's property
	// id; an id without a mapping is left as the local one, and other commands are copied
	// unchanged.
	const long client = GetClientId();
	auto copy = std::make_unique<CCommand>(original);
	// The copy is read from its start, whatever the original's read position was.
	copy->ResetRead();
	switch (copy->GetId()) {
		case CMDID_CREATE_PROPERTY: {
			auto creation = std::make_unique<SCreatePropertyCommand>();
			if (!ReadCreateProperty(*copy, *creation))
				return nullptr;
			const auto id = static_cast<gdb::PropertyId>(creation->id);
			// A result of 0 means the folder has no mapping, and the creation then keeps the local
			// folder id.
			const gdb::FolderId peerFolder = GetMapping().GetOutFolder(creation->folder);
			if (peerFolder) {
				logging.Log(kNetInfo, "client %ld: sending property creation for %x \"%s\" in folder %x \"%s\" (mapped to %x)",
				            client, creation->id, gdb::PropertyNameOf(id), creation->folder, FolderNameOf(creation->folder),
				            static_cast<unsigned>(peerFolder));
				creation->folder = static_cast<uint16_t>(peerFolder);
			} else {
				logging.Log(kNetInfo, "client %ld: sending property creation for %x \"%s\" in folder %x \"%s\" (not mapped)",
				            client, creation->id, gdb::PropertyNameOf(id), creation->folder, FolderNameOf(creation->folder));
			}
			// The data goes through the mapping only when there is some.
			if (creation->data.size > 0)
				GetMapping().MapOutgoingProperties(id, creation->data.bytes, creation->data.size);
			// Counted under the local id, with the size of the data rather than of the whole
			// command.
			RecordReliableStatistics(id, creation->data.size);
			CCommand* built = BuildCommand(kCreatePropertyLayout, creation.get());
			return built ? new CCommand(*built) : nullptr;
		}
		case CMDID_DELETE_PROPERTY: {
			SDeletePropertyCommand deletion;
			if (!ReadDeleteProperty(*copy, deletion))
				return nullptr;
			const auto id = static_cast<gdb::PropertyId>(deletion.id);
			// The peer id is read before the mapping is dropped, since the deletion must still
			// name the peer's property.
			const gdb::PropertyId peer = GetMapping().GetOutProperty(id);
			if (peer) {
				GetMapping().UnmapProperty(id);
				deletion.id = static_cast<uint32_t>(peer);
				logging.Log(kNetInfo, "client %ld: sending property deletion for %x \"%s\" (mapped to %x)", client,
				            static_cast<unsigned>(id), gdb::PropertyNameOf(id), deletion.id);
			} else {
				logging.Log(kNetInfo, "client %ld: sending property deletion for %x \"%s\" (not mapped)", client,
				            static_cast<unsigned>(id), gdb::PropertyNameOf(id));
			}
			CCommand* built = BuildCommand(kDeletePropertyLayout, &deletion);
			return built ? new CCommand(*built) : nullptr;
		}
		case CMDID_SET_PROPERTY: {
			auto update = std::make_unique<SSetPropertyCommand>();
			if (!ReadSetProperty(*copy, *update))
				return nullptr;
			const auto id = static_cast<gdb::PropertyId>(update->id);
			const gdb::PropertyId peer = GetMapping().GetOutProperty(id);
			if (peer) {
				update->id = static_cast<uint32_t>(peer);
				logging.Log(kHalvar, "client %ld: sending reliable update %x \"%s\" (mapped to %x)", client,
				            static_cast<unsigned>(id), gdb::PropertyNameOf(id), update->id);
			} else {
				logging.Log(kHalvar, "client %ld: sending reliable update %x \"%s\" (not mapped)", client,
				            static_cast<unsigned>(id), gdb::PropertyNameOf(id));
			}
			if (update->data.size > 0)
				GetMapping().MapOutgoingProperties(id, update->data.bytes, update->data.size);
			RecordReliableStatistics(id, update->data.size);
			CCommand* built = BuildCommand(kSetPropertyLayout, update.get());
			return built ? new CCommand(*built) : nullptr;
		}
		default:
			// The unique pointers free the copies on every null return; only this path hands the
			// plain copy on.
			return copy.release();
	}
}

// The queued copy is the translated one, so the caller's command is only read. The queued byte
// count grows with each copy's length and Drain lowers it again.
void CConnectionRecord::SendReliable(const CCommand* command, bool)
{
	if (!command)
		return;
	SLockGuard lock(*this);
	CCommand* copy = TranslateForPeer(*command);
	if (!copy)
		return;
	m_uReliableQueueBytes += static_cast<size_t>(copy->GetLength());
	m_ReliableQueue.push_back(copy);
}

// Unreliable commands are queued as plain copies, with no id translation.
void CConnectionRecord::SendUnreliable(const CCommand* command)
{
	if (!command)
		return;
	SLockGuard lock(*this);
	m_UnreliableQueue.push_back(new CCommand(*command));
}

// A changed delta of size 0 or less means nothing to send, so nothing is queued. The command
// carries the game logic time and kWholeWhenChangedLevel and then takes the SendReliable path,
// where its id is translated.
void CConnectionRecord::PutReliableSetProperty(gdb::PropertyId id, bool full, bool lowPriority)
{
	SLockGuard lock(*this);
	uint8_t delta[kDeltaBufferBytes];
	if (full)
		logging.Log(kNetInfo, "PutReliableSetProperty: full update for client %ld property %x \"%s\"",
		            static_cast<long>(GetClientId()), static_cast<unsigned>(id), gdb::PropertyNameOf(id));
	const int size = full ? CreateFullDelta(id, delta, sizeof delta) : CreateChangedDelta(id, delta, sizeof delta);
	if (size <= 0)
		return;
	CCommand* command =
	    BuildSetPropertyCommand(id, base::blGlobal.GameTimeLogic, delta, size, kWholeWhenChangedLevel, 0);
	if (!command) {
		logging.Log(kNetWarn, "PutReliableSetProperty: client %ld, cannot have setproperty cmd",
		            static_cast<long>(GetClientId()));
		return;
	}
	SendReliable(command, lowPriority);
}

// Builds a level delta from the current data and adds the command to the unreliable and the mixed
// buffers; returns the bytes the unreliable buffer reports, 0 on any failure, and records
// statistics even when that is 0.
int CConnectionRecord::SendLODUpdate(gdb::PropertyId id, uint32_t time, int level, bool forced)
{
	SLockGuard lock(*this);
	gdb::IGameDataBase* db = Database();
	if (!db)
		return 0;
	uint8_t delta[kDeltaBufferBytes];
	const int size = CreateLevelDelta(id, level, db->GetPropertyData(id, nullptr), delta, sizeof delta);
	if (size <= 0)
		return 0;
	// The mapping sees the delta before the peer id is looked up, and the command is built with
	// the peer id when there is one.
	GetMapping().MapOutgoingProperties(id, delta, size);
	const gdb::PropertyId peer = GetMapping().GetOutProperty(id);
	CCommand* command = BuildSetPropertyCommand(peer ? peer : id, time, delta, size, static_cast<uint8_t>(level),
	                                            forced ? 1 : 0);
	int bytes = 0;
	if (!command) {
		logging.Log(kNetWarn, "client %ld: (1) cannot have setproperty cmd for %x", static_cast<long>(GetClientId()),
		            static_cast<unsigned>(id));
	} else {
		bytes = m_pUnreliable->AddCommand(command, false);
		m_pMixed->AddCommand(command, false);
	}
	RecordUnreliableStatistics(id, bytes);
	return bytes;
}

// A full delta that cannot be made cancels the creation. The stamp is 0 when noTimeStamp is set,
// and the last field is 1 when the peer controls the property; the command goes through
// SendReliable so its folder gets mapped.
bool CConnectionRecord::CreateGhost(gdb::PropertyId id, int interval, bool noTimeStamp)
{
	SLockGuard lock(*this);
	uint8_t delta[kDeltaBufferBytes];
	const int size = CreateFullDelta(id, delta, sizeof delta);
	if (size <= 0) {
		logging.Log(kNetWarn, "CreateGhost(): cannot create full property update for %x, ignoring creation",
		            static_cast<unsigned>(id));
		return false;
	}
	const uint32_t stamp = noTimeStamp ? 0 : base::blGlobal.GameTimeLogic;
	CCommand* command = BuildCreatePropertyCommand(id, delta, size, stamp, static_cast<int16_t>(interval),
	                                               IsControlling(id) ? 1 : 0);
	if (!command) {
		logging.Log(kNetWarn, "CreateGhost(): client %ld, cannot have create cmd for %x",
		            static_cast<long>(GetClientId()), static_cast<unsigned>(id));
		return false;
	}
	SendReliable(command);
	return true;
}

// Like CreateGhost, with the game logic time always stamped and no interval or control field, and
// it logs the source folder.
bool CConnectionRecord::CreateGhostInFolder(gdb::PropertyId id)
{
	SLockGuard lock(*this);
	gdb::IGameDataBase* db = Database();
	if (!db)
		return false;
	const gdb::FolderId folder = db->GetFolderID(id);
	logging.Log(kNetInfo, "CreateGhost: property %x \"%s\" from folder %x \"%s\"", static_cast<unsigned>(id),
	            gdb::PropertyNameOf(id), static_cast<unsigned>(folder), FolderNameOf(folder));
	uint8_t delta[kDeltaBufferBytes];
	const int size = CreateFullDelta(id, delta, sizeof delta);
	if (size <= 0) {
		logging.Log(kNetWarn, "CreateGhost(): cannot create full property update for %x, ignoring creation",
		            static_cast<unsigned>(id));
		return false;
	}
	CCommand* command = BuildCreatePropertyCommand(id, delta, size, base::blGlobal.GameTimeLogic);
	if (!command) {
		logging.Log(kNetWarn, "CreateGhost: client %ld, cannot have create cmd", static_cast<long>(GetClientId()));
		return false;
	}
	SendReliable(command);
	return true;
}

// --- The budget and the send pass ---

void CConnectionRecord::UpdateBandwidth(uint32_t time)
{
	SLockGuard lock(*this);
	const uint32_t elapsed = time - m_uBandwidthMark;
	m_iBudget = static_cast<int>(static_cast<int64_t>(GetRate()) * elapsed / 1000);
	if (m_iPending > 0)
		m_iPending = std::max(0, m_iPending - m_iBudget);
	m_uBandwidthMark = time;
	if (m_iPending < m_iBudget / 2 && m_pHostLayer) {
		int count = 0;
		const int resent = m_pHostLayer->ResendDue(GetClientId(), m_iBudget / 2 - m_iPending, count);
		m_iPending += resent;
		m_uResentBytes += static_cast<uint32_t>(resent);
		m_uResentCount += static_cast<uint32_t>(count);
	}
	// The received and sent counters are kept, because Update refills them from the host layer.
	for (int i = 0; i < CNetworkInfo::kCounters; ++i)
		if (i != CNetworkInfo::kReceived && i != CNetworkInfo::kSent)
			m_Current.m_Counters[i] = 0;
	m_Current.m_Counters[CNetworkInfo::kRate] = static_cast<uint32_t>(GetRate());
}

// Takes commands from the front while the pending bytes are below the budget, so the last one
// taken may go past it. Each command goes into its own buffer, where its bytes are counted, and
// into the mixed buffer with the reliable flag; the queue owns it and frees it afterwards. The
// taken prefix is erased in one step.
void CConnectionRecord::Drain(std::vector<CCommand*>& queue, CommandQueue* buffer, bool reliable)
{
	size_t taken = 0;
	while (taken < queue.size() && m_iPending < m_iBudget) {
		CCommand* command = queue[taken++];
		m_iPending += buffer->AddCommand(command, false);
		m_pMixed->AddCommand(command, reliable);
		if (&queue == &m_ReliableQueue)
			m_uReliableQueueBytes -= std::min(m_uReliableQueueBytes, static_cast<size_t>(command->GetLength()));
		delete command;
	}
	queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
}

// OnFrame runs first so that a clock request joins this frame's reliable queue, and reliable
// commands are drained before unreliable ones so they take the budget first.
void CConnectionRecord::Update(uint32_t time)
{
	SLockGuard lock(*this);
	const long client = GetClientId();
	OnFrame();
	Drain(m_ReliableQueue, m_pReliable, true);
	Drain(m_UnreliableQueue, m_pUnreliable, false);

	const bool inGame = GetPhase() == synchPhaseInGame;
	gdb::IGameDataBase* db = Database();
	if (inGame && db && !m_AOI.empty()) {
		const int count = static_cast<int>(m_AOI.size());
		// The walk goes backwards from the cursor and wraps, so a frame that runs out of budget
		// resumes at the next entry; with three entries and cursor 0 the order is 0, 2, 1.
		if (m_iCursor < 0 || m_iCursor >= count)
			m_iCursor = count - 1;
		for (int visited = 0; visited < count && m_iPending < m_iBudget; ++visited) {
			const int index = m_iCursor;
			m_iCursor = m_iCursor > 0 ? m_iCursor - 1 : count - 1;
			SAOIEntry& entry = m_AOI[static_cast<size_t>(index)];
			if (!db->PropertyExists(entry.id)) {
				logging.Log(base::LOG_NET | base::LOG_ERROR, "client %ld: net property %x does not exist", client,
				            static_cast<unsigned>(entry.id));
				continue;
			}
			// Retained entries outside the area of interest stay listed but get no updates.
			if (entry.level == kOutsideAOI)
				continue;
			bool forced = false;
			// A forced entry is sent whatever its interval, its flag is cleared and its last send
			// time is left as it was.
			if (entry.flags & kForcedFlag) {
				entry.flags &= ~kForcedFlag;
				forced = true;
			} else {
				// An interval of 0 means the entry is sent only when forced. The last send time is
				// set before the control check, so properties the peer controls still advance
				// their timer.
				if (entry.interval == 0 || time - entry.lastSent < entry.interval)
					continue;
				entry.lastSent = time;
			}
			// The peer is not sent updates of the properties it controls.
			if (IsControlling(entry.id))
				continue;
			logging.Log(kHalvar, "client %ld: sending unreliable update for %x \"%s\" pending %d rate %d lod %d", client,
			            static_cast<unsigned>(entry.id), gdb::PropertyNameOf(entry.id), m_iPending, GetRate(), entry.level);
			m_iPending += SendLODUpdate(entry.id, time, entry.level, forced);
		}
	}
	if (m_pReliable->GetBufferCount())
		logging.Log(kHalvar, "client %ld: flushing reliable packets %d commands %d bytes %d", client,
		            m_pReliable->GetBufferCount(), m_pReliable->GetCommandCount(), m_pReliable->GetByteCount());
	if (m_pUnreliable->GetBufferCount())
		logging.Log(kHalvar, "client %ld: flushing unreliable packets %d commands %d bytes %d", client,
		            m_pUnreliable->GetBufferCount(), m_pUnreliable->GetCommandCount(), m_pUnreliable->GetByteCount());
	// Drain and SendLODUpdate put every command into both a separate and the mixed buffer, so
	// exactly one set is sent and the other is cleared: the mixed one in game, the separate ones
	// before.
	if (inGame) {
		m_pMixed->Send();
		m_pReliable->Clear();
		m_pUnreliable->Clear();
	} else {
		m_pReliable->Send();
		m_pUnreliable->Send();
		m_pMixed->Clear();
	}
	if (m_pHostLayer) {
		uint32_t received = 0, sent = 0;
		if (m_pHostLayer->GetReceiveStats(GetClientId(), received, sent)) {
			m_Current.m_Counters[CNetworkInfo::kReceived] = received;
			m_Current.m_Counters[CNetworkInfo::kSent] = sent;
		}
		// The ping is read and the status line logged only every kStatusIntervalMs.
		if (time - m_uStatusMark >= kStatusIntervalMs) {
			uint32_t in = 0, out = 0;
			m_pHostLayer->GetSendStats(GetClientId(), in, out);
			m_Current.m_Counters[CNetworkInfo::kPing] = static_cast<uint32_t>(m_pHostLayer->GetPing(GetClientId()));
			logging.Log(kHalvar, "client %ld network status: ip %s in %d out %d ping %d", client,
			            FormatIPAddress(m_pHostLayer->GetHostAddress(GetClientId()),
			                            m_pHostLayer->GetHostPort(GetClientId())),
			            static_cast<int>(in), static_cast<int>(out),
			            static_cast<int>(m_Current.m_Counters[CNetworkInfo::kPing]));
			m_uStatusMark = time;
		}
	}
	m_Previous = m_Current;
}

// Sends what the reliable and mixed buffers hold now; the queue vectors are left for the next
// Update.
void CConnectionRecord::FlushReliableBuffers()
{
	SLockGuard lock(*this);
	m_pReliable->Send();
	m_pMixed->Send();
}

// The low-priority queue counts too, although SendReliable only ever fills the reliable one.
bool CConnectionRecord::HasQueuedReliable()
{
	SLockGuard lock(*this);
	return !m_ReliableQueue.empty() || !m_LowPriority.empty();
}

// A property outside the list is left alone.
void CConnectionRecord::MarkForcedUpdate(gdb::PropertyId id)
{
	SLockGuard lock(*this);
	if (SAOIEntry* entry = FindAOIEntry(id))
		entry->flags |= kForcedFlag;
}

void CConnectionRecord::AddInputStatistics(int bytes)
{
	SLockGuard lock(*this);
	m_uInputBytes += static_cast<uint32_t>(bytes);
	++m_uInputCount;
}

void CConnectionRecord::ResetBandwidthMark() { m_uBandwidthMark = base::blGlobal.GameTimeLogic; }

// --- Statistics ---

void CConnectionRecord::RecordReliableStatistics(gdb::PropertyId id, int bytes)
{
	Bump(m_RelCount, m_RelBytes, DataTypeIndex(id), bytes);
	gdb::IGameDataBase* db = Database();
	if (!db || !db->PropertyExists(id) || db->GetPropertyFCC(id) != kItemFCC)
		return;
	// An item also counts under its current event and its type.
	const int event = static_cast<int>(ReadRecordMember(id, kItemEventMember));
	++m_EventCount[event];
	m_EventBytes[event] += static_cast<uint32_t>(bytes);
	const char* type = CItemNetworkService::ItemTypeName(id);
	if (type && *type) {
		++m_ItemTypeCount[type];
		m_ItemTypeBytes[type] += static_cast<uint32_t>(bytes);
	}
}

void CConnectionRecord::RecordUnreliableStatistics(gdb::PropertyId id, int bytes)
{
	Bump(m_UnrelCount, m_UnrelBytes, DataTypeIndex(id), bytes);
}

// Prints the totals, then each data type from the highest index down, skipping all-zero rows and
// naming unknown types by number. The counters are reset even when file is null: the vectors are
// zeroed, keeping their size, and the maps are cleared.
void CConnectionRecord::WriteStatistics(FILE* file)
{
	SLockGuard lock(*this);
	if (file) {
		uint32_t rb = 0, rc = 0, ub = 0, uc = 0;
		for (size_t i = 0; i < m_RelCount.size(); ++i) {
			rb += m_RelBytes[i];
			rc += m_RelCount[i];
		}
		for (size_t i = 0; i < m_UnrelCount.size(); ++i) {
			ub += m_UnrelBytes[i];
			uc += m_UnrelCount[i];
		}
		fprintf(file, "Client %d: property throughput r=%d/%d u=%d/%d resent=%d/%d\n", static_cast<int>(GetClientId()),
		        static_cast<int>(rb), static_cast<int>(rc), static_cast<int>(ub), static_cast<int>(uc),
		        static_cast<int>(m_uResentBytes), static_cast<int>(m_uResentCount));
		gdb::IGameDataBase* db = Database();
		const size_t types = std::max(m_RelCount.size(), m_UnrelCount.size());
		for (size_t i = types; i-- > 0;) {
			// The reliable and unreliable vectors can differ in length, so a missing slot reads as
			// 0.
			auto at = [i](const std::vector<uint32_t>& v) { return i < v.size() ? v[i] : 0u; };
			if (!at(m_RelCount) && !at(m_RelBytes) && !at(m_UnrelCount) && !at(m_UnrelBytes))
				continue;
			const gdb::CDataType* type =
			    db && db->GetDataTypeList() ? db->GetDataTypeList()->GetDataType(static_cast<int>(i)) : nullptr;
			char fallback[32];
			snprintf(fallback, sizeof fallback, "(datatype %d)", static_cast<int>(i));
			fprintf(file, "  %-15s r=%5d/%4d   u=%5d/%4d\n", type ? type->GetName() : fallback,
			        static_cast<int>(at(m_RelBytes)), static_cast<int>(at(m_RelCount)),
			        static_cast<int>(at(m_UnrelBytes)), static_cast<int>(at(m_UnrelCount)));
		}
		fprintf(file, "  T_ITEM_INTERACT r=%5d/%3d (input)\n", static_cast<int>(m_uInputBytes),
		        static_cast<int>(m_uInputCount));
		fprintf(file, "  Item events:\n");
		for (const auto& [event, count] : m_EventCount) {
			const char* name = CItemNetworkService::ItemEventName(event);
			char fallback[32];
			snprintf(fallback, sizeof fallback, "(event %d)", event);
			fprintf(file, "    %-15s r=%5d/%3d\n", name ? name : fallback, static_cast<int>(m_EventBytes[event]),
			        static_cast<int>(count));
		}
		fprintf(file, "  Item types:\n");
		for (const auto& [name, count] : m_ItemTypeCount)
			fprintf(file, "    %-15s r=%5d/%3d\n", name.c_str(), static_cast<int>(m_ItemTypeBytes[name]),
			        static_cast<int>(count));
	}
	std::fill(m_RelCount.begin(), m_RelCount.end(), 0);
	std::fill(m_RelBytes.begin(), m_RelBytes.end(), 0);
	std::fill(m_UnrelCount.begin(), m_UnrelCount.end(), 0);
	std::fill(m_UnrelBytes.begin(), m_UnrelBytes.end(), 0);
	m_EventCount.clear();
	m_EventBytes.clear();
	m_uInputBytes = m_uInputCount = 0;
	m_ItemTypeBytes.clear();
	m_ItemTypeCount.clear();
}

// --- The area-of-interest list ---

CConnectionRecord::SAOIEntry* CConnectionRecord::FindAOIEntry(gdb::PropertyId id)
{
	// The returned pointer stays valid only until the list is next appended to or erased from.
	const auto found = m_AOIIndex.find(id);
	return found == m_AOIIndex.end() ? nullptr : &m_AOI[found->second];
}

void CConnectionRecord::AppendAOIEntry(const SAOIEntry& entry)
{
	// The index is stored before the push, when the current size equals the new entry's position.
	m_AOIIndex.emplace(entry.id, static_cast<uint32_t>(m_AOI.size()));
	m_AOI.push_back(entry);
}

void CConnectionRecord::EraseAOIEntry(size_t index)
{
	m_AOIIndex.erase(m_AOI[index].id);
	m_AOI.erase(m_AOI.begin() + static_cast<std::ptrdiff_t>(index));
	// Erasing shifts later entries down, so each of them gets its index rewritten.
	for (size_t i = index; i < m_AOI.size(); ++i)
		m_AOIIndex[m_AOI[i].id] = static_cast<uint32_t>(i);
}

// An entry already listed is raised to kLevelDeltaMaxLevel; a non-zero interval replaces its
// interval and clears its flags, forced included, while 0 keeps both. A new entry gets the
// interval and no flags, and the cursor moves off -1 when the list was empty.
void CConnectionRecord::AddNetPropertyEntry(gdb::PropertyId id, int interval)
{
	SLockGuard lock(*this);
	if (SAOIEntry* entry = FindAOIEntry(id)) {
		entry->level = kLevelDeltaMaxLevel;
		if (interval != 0) {
			entry->interval = static_cast<uint32_t>(interval);
			entry->flags = 0;
		}
		return;
	}
	AppendAOIEntry({id, kLevelDeltaMaxLevel, static_cast<uint32_t>(interval), 0, 0});
	if (m_iCursor < 0)
		m_iCursor = 0;
	logging.Log(kNetInfo, "AddNetProperty: added property %x \"%s\", net properties listing (%d), netindex %d:",
	            static_cast<unsigned>(id), gdb::PropertyNameOf(id), static_cast<int>(m_AOI.size()),
	            static_cast<int>(m_AOI.size()) - 1);
}

// Removes the entry without sending the peer a deletion. When the removed index is at or before
// the cursor, the cursor steps back to keep pointing at the same next entry; cursor 4 with index 2
// removed becomes 3, and cursor 0 wraps to the last entry, or -1 once the list is empty.
void CConnectionRecord::RemoveAOIEntry(gdb::PropertyId id)
{
	SLockGuard lock(*this);
	const auto found = m_AOIIndex.find(id);
	if (found == m_AOIIndex.end())
		return;
	const size_t i = found->second;
	EraseAOIEntry(i);
	if (static_cast<int>(i) <= m_iCursor)
		m_iCursor = m_iCursor > 0 ? m_iCursor - 1 : static_cast<int>(m_AOI.size()) - 1;
	logging.Log(kNetInfo, "RemoveNetProperty: removed property %x \"%s\", net properties listing (%d), netindex %d:",
	            static_cast<unsigned>(id), gdb::PropertyNameOf(id), static_cast<int>(m_AOI.size()), static_cast<int>(i));
}

// Returns 1 for a new entry, 0 for an update, and -1 when a retained entry outside the area of
// interest comes back. An update replaces level, interval and flags but keeps a pending forced
// send.
int CConnectionRecord::EnterAOIList(gdb::PropertyId id, int level, uint32_t interval, uint32_t flags)
{
	SLockGuard lock(*this);
	if (SAOIEntry* entry = FindAOIEntry(id)) {
		const bool retained = entry->level == kOutsideAOI;
		if (retained)
			logging.Log(kNetInfo, "property %x \"%s\" is re-entering AOI of client %ld, was retained",
			            static_cast<unsigned>(id), gdb::PropertyNameOf(id), static_cast<long>(GetClientId()));
		entry->level = level;
		entry->interval = interval;
		entry->flags = flags | (entry->flags & kForcedFlag);
		return retained ? -1 : 0;
	}
	AppendAOIEntry({id, level, interval, flags, 0});
	if (m_iCursor < 0)
		m_iCursor = 0;
	logging.Log(kNetInfo, "property %x \"%s\" is entering AOI of client %ld, netindex %d, AOI has %d properties",
	            static_cast<unsigned>(id), gdb::PropertyNameOf(id), static_cast<long>(GetClientId()),
	            static_cast<int>(m_AOI.size()) - 1, static_cast<int>(m_AOI.size()));
	return 1;
}

// Returns -1 when the property is not listed. Without forced, an entry with kRetainFlag stays
// listed with kOutsideAOI and 0 is returned; otherwise it is removed, the cursor adjusted as in
// RemoveAOIEntry, and a deletion queued only once the phase has reached synchPhaseAOI.
int CConnectionRecord::LeaveAOIList(gdb::PropertyId id, bool forced)
{
	SLockGuard lock(*this);
	const auto found = m_AOIIndex.find(id);
	if (found == m_AOIIndex.end())
		return -1;
	const size_t i = found->second;
	if (!forced && (m_AOI[i].flags & kRetainFlag)) {
		m_AOI[i].level = kOutsideAOI;
		logging.Log(kNetInfo, "property %x \"%s\" is leaving AOI of client %ld but will be retained",
		            static_cast<unsigned>(id), gdb::PropertyNameOf(id), static_cast<long>(GetClientId()));
		return 0;
	}
	EraseAOIEntry(i);
	if (static_cast<int>(i) <= m_iCursor)
		m_iCursor = m_iCursor > 0 ? m_iCursor - 1 : static_cast<int>(m_AOI.size()) - 1;
	if (GetPhase() >= synchPhaseAOI) {
		SendReliable(BuildDeletePropertyCommand(id));
		logging.Log(kNetInfo, "property %x \"%s\" is leaving AOI of client %ld", static_cast<unsigned>(id),
		            gdb::PropertyNameOf(id), static_cast<long>(GetClientId()));
	}
	return 1;
}

// --- The server's record of a client ---

CServerConnection::CServerConnection(int32_t client, uint32_t time, BrellComm* hostLayer)
    : CConnectionRecord(client, time, hostLayer)
{
	m_Control.reserve(kControlCapacity);
}

const char* CServerConnection::GetAddressText() { return CConnectionRecord::GetAddressText(); }

// A linear search of the controlled properties.
bool CServerConnection::IsControlling(gdb::PropertyId id) const
{
	return std::find(m_Control.begin(), m_Control.end(), id) != m_Control.end();
}

// The upper bound is at least minrate, so std::clamp always gets a valid range; minrate 2000 with
// maxrate 1000 sets any rate to 2000.
void CServerConnection::SetRate(int rate)
{
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	if (config)
		rate = std::clamp(rate, config->minrate, std::max(config->minrate, config->maxrate));
	CConnectionRecord::SetRate(rate);
}

// In a LAN-only server the configured LAN rate replaces the stored rate.
int CServerConnection::GetRate() const
{
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	if (config && config->serverlanonly)
		return config->lanrate;
	return CConnectionRecord::GetRate();
}

// The control row applies only when the property is locally controlled here and this client
// controls it.
bool CServerConnection::MaySendMember(gdb::PropertyId id, int access) const
{
	gdb::IGameDataBase* db = Database();
	const bool controlRow = db && db->GetPropertyControlMode(id) == gdb::gdbControlLocal && IsControlling(id);
	return MemberTableAllows(kServerMemberTable, access, controlRow);
}

bool CServerConnection::MayReceiveMember(gdb::PropertyId id, int access) const
{
	gdb::IGameDataBase* db = Database();
	const bool controlRow = db && db->GetPropertyControlMode(id) == gdb::gdbControlLocal;
	return MemberTableAllows(kClientMemberTable, access, controlRow);
}

// Duplicates are not added, so one RemoveControl call clears the entry.
void CServerConnection::AddControl(gdb::PropertyId id)
{
	SLockGuard lock(*this);
	if (!IsControlling(id))
		m_Control.push_back(id);
}

bool CServerConnection::RemoveControl(gdb::PropertyId id)
{
	SLockGuard lock(*this);
	auto it = std::find(m_Control.begin(), m_Control.end(), id);
	if (it == m_Control.end())
		return false;
	m_Control.erase(it);
	return true;
}

// --- A client's record of its server ---

CClientConnection::CClientConnection(int32_t client, uint32_t time, BrellComm* hostLayer)
    : CConnectionRecord(client, time, hostLayer)
{
}

// A client counts every property whose control mode is at or below gdbControlRemote as controlled,
// so Update never sends it updates of them.
bool CClientConnection::IsControlling(gdb::PropertyId id) const
{
	gdb::IGameDataBase* db = Database();
	return db && db->GetPropertyControlMode(id) <= gdb::gdbControlRemote;
}

bool CClientConnection::MaySendMember(gdb::PropertyId id, int access) const
{
	gdb::IGameDataBase* db = Database();
	const bool controlRow = db && db->GetPropertyControlMode(id) == gdb::gdbControlLocal;
	return MemberTableAllows(kClientMemberTable, access, controlRow);
}

bool CClientConnection::MayReceiveMember(gdb::PropertyId id, int access) const
{
	gdb::IGameDataBase* db = Database();
	const bool controlRow = db && db->GetPropertyControlMode(id) == gdb::gdbControlLocal;
	return MemberTableAllows(kServerMemberTable, access, controlRow);
}

// A request is due in the clock phase while the first synch is pending, or in game every
// kResynchIntervalMs; at most one request goes out per game logic time value, and the synch stays
// running until EvaluateClockSynch accepts.
void CClientConnection::OnFrame()
{
	const uint32_t now = CAppTimer::GetAppTime();
	const bool due = (GetPhase() == synchPhaseClock && m_bFirstClockPending) ||
	                 (GetPhase() == synchPhaseInGame && now - m_uLastSynch >= kResynchIntervalMs);
	if (!due)
		return;
	m_bSynchRunning = true;
	const uint32_t gameTime = base::blGlobal.GameTimeLogic;
	if (m_bRequested && gameTime == m_uLastRequestGameTime)
		return;
	m_bRequested = true;
	m_uLastRequestGameTime = gameTime;
	logging.Log(kNetInfo, "requesting clock synch from server at %lu", static_cast<unsigned long>(gameTime));
	SendReliable(BuildClockRequestCommand(gameTime));
}

void CClientConnection::ResetSamples()
{
	m_iPrevDiff = 0;
	m_iPrevServerTime = 0;
	m_iPrevPing = 999;
	m_iPrevServerStep = 0;
	m_iSteady = 0;
	m_bHavePrevious = false;
}

// Returns 0 unless the synch is accepted. The offset is local time minus half the ping minus the
// request time: request 1000, local 1100 and ping 40 give 80. A negative offset resets the
// samples, and the first sample is only stored. A sample is steady when the offset and the server
// step change by less than two logic ticks and the ping by less than 10; after kSteadySamples
// steady samples in a row it returns server time plus offset, 5080 for server 5000.
uint32_t CClientConnection::EvaluateClockSynch(uint32_t requestTime, uint32_t serverTime, uint32_t localTime)
{
	SLockGuard lock(*this);
	const auto old = static_cast<unsigned long>(requestTime);
	const auto local = static_cast<unsigned long>(localTime);
	const auto server = static_cast<unsigned long>(serverTime);
	if (!m_bSynchRunning) {
		logging.Log(kNetInfo, "no clock synch, clock is already synched: old time %lu local time %lu server time %lu", old,
		            local, server);
		return 0;
	}
	// m_iTestPing replaces the measured ping when it is zero or more; without a host layer the
	// ping is 0.
	const int ping = m_iTestPing >= 0 ? m_iTestPing : (m_pHostLayer ? m_pHostLayer->GetPing(GetClientId()) : 0);
	const int64_t diff = static_cast<int64_t>(localTime) - ping / 2 - static_cast<int64_t>(requestTime);
	if (diff < 0) {
		logging.Log(kNetInfo, "no clock synch, time screw: old time %lu local time %lu server time %lu ping %d", old,
		            local, server, ping);
		ResetSamples();
		return 0;
	}
	const int64_t step = static_cast<int64_t>(serverTime) - m_iPrevServerTime;
	const int64_t diffChange = diff - m_iPrevDiff;
	const int pingChange = ping - m_iPrevPing;
	const int64_t stepChange = step - m_iPrevServerStep;
	m_iPrevDiff = diff;
	m_iPrevPing = ping;
	m_iPrevServerTime = serverTime;
	m_iPrevServerStep = step;
	if (!m_bHavePrevious) {
		logging.Log(kNetInfo, "no clock synch, need at least two synchs: old time %lu local time %lu server time %lu ping %d",
		            old, local, server, ping);
		m_bHavePrevious = true;
		m_iSteady = 0;
		return 0;
	}
	const int64_t tick = base::blGlobal.LogicTickLength;
	const bool steady = std::llabs(diffChange) < 2 * tick && std::abs(pingChange) < 10 && std::llabs(stepChange) < 2 * tick;
	if (!steady) {
		logging.Log(kNetInfo, "no clock synch, unsteady traffic: old %lu local %lu server %lu, tdiff %d sdiff %d ping %d pdiff %d",
		            old, local, server, static_cast<int>(diffChange), static_cast<int>(stepChange), ping, pingChange);
		m_iSteady = 0;
		return 0;
	}
	++m_iSteady;
	if (m_iSteady >= kSteadySamples) {
		logging.Log(kNetInfo, "clock synch (%d/%d) successful: old %lu local %lu server %lu, tdiff %d sdiff %d ping %d pdiff %d",
		            m_iSteady, kSteadySamples, old, local, server, static_cast<int>(diffChange),
		            static_cast<int>(stepChange), ping, pingChange);
		m_uLastSynch = CAppTimer::GetAppTime();
		m_bSynchRunning = false;
		m_bFirstClockPending = false;
		ResetSamples();
		return static_cast<uint32_t>(serverTime + diff);
	}
	logging.Log(kNetInfo, "clock synch (%d/%d): old %lu local %lu server %lu, tdiff %d sdiff %d ping %d pdiff %d", m_iSteady,
	            kSteadySamples, old, local, server, static_cast<int>(diffChange), static_cast<int>(stepChange), ping,
	            pingChange);
	return 0;
}
