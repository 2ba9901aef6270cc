/*
 * Renders the server's status screen every kStatusRefreshTicks calls. RefreshStatusScreen gathers
 * statistics, the first two teams' players and the last console lines, and draws them with
 * TextOut, which also copies each string into a character grid. The grid rows are joined into
 * m_Text and handed to WriteFile. WriteFile replaces the status file through a temporary file and
 * a rename, and skips a write when nothing changed or only the memory row changed on a fresh file.
 * ReportMemory logs a memory report every memoryLogRateMS, keeping the last readings as baselines
 * for its deltas. m_pClock and m_pReadMemory, when set, replace the clock and the process-memory
 * reader.
 */
#include "game/logic/ServerStatus.h"

#include "base/AppTimer.h"
#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "game/logic/Components.h"
#include "game/logic/GameLogic.h"
#include "game/logic/GameStateTypes.h"
#include "net/service/Players.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/os/Os.h"
#include "script/Console.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Pixel y of the screen's sections. TextOut turns each y into a grid row by dividing by
// kStatusLinePixels.
constexpr int kStatusStatisticsTop = 14;
constexpr int kTeamHeaderY = 224;
constexpr int kPlayersTop = 238;
constexpr int kHistoryHeaderY = 462;
constexpr int kHistoryTop = 476;
constexpr int kValueChars = 255;
// Equals the labelled rows of `rows`, so each of them is drawn. A twelfth labelled row would be
// dropped.
constexpr int kStatisticsValues = 11;
// The row whose allocation counters change at every refresh, and how old the
// file must be before a change of that row alone replaces it.
constexpr const char* kMemoryRowLabel = "Bytes Allocated";
constexpr uint32_t kMemoryRowFileMs = 10000;

// A value as the screen shows it: each run of "%" one blank, each control
// byte "?", at most kValueChars bytes of it.
std::string Clean(const char* text, size_t capacity = static_cast<size_t>(-1))
{
	std::string out;
	if (!text)
		return out;
	// strnlen keeps a record member without a NUL within its array.
	const size_t n = std::min(strnlen(text, capacity), static_cast<size_t>(kValueChars));
	for (size_t i = 0; i < n; ++i) {
		const unsigned char c = static_cast<unsigned char>(text[i]);
		if (c == '%') {
			while (i + 1 < n && text[i + 1] == '%')
				++i;
			out += ' ';
		} else {
			out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
		}
	}
	return out;
}

// N is the member's array size, so reads stop at the member's end.
template <size_t N>
std::string CleanMember(const char (&member)[N])
{
	return Clean(member, N);
}

uint32_t AppClock() { return CAppTimer::GetAppTime(); }

// A number of the form "12345 kB" from a line of /proc/self/status.
uint32_t StatusKilobytes(const char* status, const char* key)
{
	const char* at = strstr(status, key);
	if (!at)
		return 0;
	unsigned long kb = 0;
	if (sscanf(at + strlen(key), " %lu", &kb) != 1)
		return 0;
	return static_cast<uint32_t>(std::min<unsigned long>(kb, 0xFFFFFFFFul / 1024) * 1024);
}

}  // namespace

// Fields keep their defaults when the status file cannot be opened or getrusage fails. The read
// stops at 4095 bytes and is NUL-terminated, so the key search stays in the buffer. Page faults
// are minor and major faults added together.
SProcessMemory ReadProcessMemory()
{
	SProcessMemory memory;
	char status[4096] = {};
	if (FILE* file = fopen("/proc/self/status", "r")) {
		const size_t n = fread(status, 1, sizeof status - 1, file);
		status[n] = 0;
		fclose(file);
		memory.workingSet = StatusKilobytes(status, "VmRSS:");
		memory.peakWorkingSet = StatusKilobytes(status, "VmHWM:");
	}
	struct rusage usage{};
	if (getrusage(RUSAGE_SELF, &usage) == 0)
		memory.pageFaults = static_cast<uint32_t>(usage.ru_minflt + usage.ru_majflt);
	return memory;
}

// The grid is cleared with the screen, so a shorter refresh leaves none of the old text.
void CServerStatusScreen::ClearScreen()
{
	CApp::FastClearScreen();
	m_Grid.clear();
}

// The text is always drawn, then recorded at grid row y / kStatusLinePixels and column x /
// kStatusColumnPixels. It is cut at kStatusColumns, and the line is padded with blanks up to the
// column. Negative coordinates, or a column past the grid, are drawn but not recorded.
void CServerStatusScreen::TextOut(int x, int y, const char* text)
{
	CApp::FastTextOutNoCheck(x, y, "%s", text);
	if (x < 0 || y < 0)
		return;
	const size_t row = static_cast<size_t>(y / kStatusLinePixels);
	const size_t column = static_cast<size_t>(x / kStatusColumnPixels);
	if (column >= static_cast<size_t>(kStatusColumns))
		return;
	if (m_Grid.size() <= row)
		m_Grid.resize(row + 1);
	std::string& line = m_Grid[row];
	const std::string shown(text, std::min(strlen(text), static_cast<size_t>(kStatusColumns) - column));
	if (line.size() < column + shown.size())
		line.resize(column + shown.size(), ' ');
	line.replace(column, shown.size(), shown);
}

// Writes path plus ".new", then renames it over the status file only after every byte is written
// and close succeeded. On any failure the temporary is unlinked and the old file stays.
bool WriteServerStatusFile(const std::string& text)
{
	const std::string path = os::ToPosixPath(base::CreatePathName(kStatusFile).c_str());
	if (path.empty())
		return false;
	const std::string temporary = path + ".new";
	const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	// O_CREAT's mode applies only to a new file, so fchmod also sets 0600 on a temporary file that
	// was already there.
	bool ok = fchmod(fd, 0600) == 0;
	size_t done = 0;
	while (ok && done < text.size()) {
		const ssize_t n = write(fd, text.data() + done, text.size() - done);
		// A write of 0 bytes or an error ends the loop as a failure.
		ok = n > 0;
		if (ok)
			done += static_cast<size_t>(n);
	}
	// A failing close also fails the write, even after every byte was written.
	ok = close(fd) == 0 && ok;
	if (ok && rename(temporary.c_str(), path.c_str()) == 0)
		return true;
	unlink(temporary.c_str());
	return false;
}

namespace {

// The screen's text without its "Bytes Allocated" row.
std::string WithoutMemoryRow(const std::string& text)
{
	const size_t row = text.find(kMemoryRowLabel);
	if (row == std::string::npos || (row != 0 && text[row - 1] != '\n'))
		return text;
	const size_t end = text.find('\n', row);
	return text.substr(0, row) + (end == std::string::npos ? std::string() : text.substr(end + 1));
}

}  // namespace

// Every replacement costs the disk a new file and the old one's blocks, on
// the game thread. A screen that did not change is written again only when
// its file has gone. An idle server's screen still changes at every refresh
// in its allocation counters alone: such a change waits until the file is
// kMemoryRowFileMs old; any other change is written at once.
void CServerStatusScreen::WriteFile()
{
	// Presence is checked on every call, so a removed file is written again even when the text is
	// unchanged.
	const bool present = access(os::ToPosixPath(base::CreatePathName(kStatusFile).c_str()).c_str(), F_OK) == 0;
	const uint32_t now = (m_pClock ? m_pClock : &AppClock)();
	if (present && m_Text == m_Written)
		return;
	// Unsigned subtraction still gives the elapsed time when the clock has wrapped.
	if (present && now - m_uWrittenAt < kMemoryRowFileMs && WithoutMemoryRow(m_Text) == WithoutMemoryRow(m_Written))
		return;
	if (WriteServerStatusFile(m_Text)) {
		m_Written = m_Text;
		m_uWrittenAt = now;
	} else {
		// The next call does not treat the failed text as written.
		m_Written.clear();
	}
}

// A rate of 0 or less, or no framework config, turns the report off. The first call only takes
// baselines. Later calls log once more than `rate` ms have passed, then move the baselines to the
// current readings.
void CServerStatusScreen::ReportMemory(int players)
{
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	const int rate = config ? config->memoryLogRateMS : 0;
	if (rate <= 0)
		return;
	const uint32_t now = (m_pClock ? m_pClock : &AppClock)();
	const memory::SMemoryStatus heap = memory::MemMemory.MemoryStatus();
	if (!m_bMemoryStarted) {
		m_bMemoryStarted = true;
		m_uMemoryTime = now;
		m_uMemoryAllocations = heap.dwAllocations;
		m_uMemoryBytes = heap.dwBytesAllocated;
		m_iMemoryBalance = static_cast<int64_t>(heap.dwAllocations) - heap.dwFrees;
		m_uMemoryFaults = 0;
		return;
	}
	if (now - m_uMemoryTime <= static_cast<uint32_t>(rate))
		return;
	const SProcessMemory process = (m_pReadMemory ? m_pReadMemory : &ReadProcessMemory)();
	const int64_t balance = static_cast<int64_t>(heap.dwAllocations) - heap.dwFrees;
	// An interval under a second counts as one second.
	const int seconds = std::max(1, rate / 1000);
	const auto kb = [](int64_t bytes) { return static_cast<int>(bytes / 1024); };
	logging.Log(base::LOG_INFO, " ");
	logging.Log(base::LOG_INFO, "  ------------------ Memory Stats -------------------");
	logging.Log(base::LOG_INFO, "  allocated          : %d KB (%d KB delta, %d KB pool, %d KB system)",
	            kb(heap.dwBytesAllocated), kb(static_cast<int64_t>(heap.dwBytesAllocated) - m_uMemoryBytes),
	            kb(heap.dwPooledBytes), kb(heap.dwSystemBytes));
	logging.Log(base::LOG_INFO, "  workingSet         : %d KB (%d KB delta WS - allocated, %d KB WS peak)",
	            kb(process.workingSet), kb(static_cast<int64_t>(process.workingSet) - heap.dwBytesAllocated),
	            kb(process.peakWorkingSet));
	logging.Log(base::LOG_INFO, "  pageFaults         : %d (%d delta)", static_cast<int>(process.pageFaults),
	            static_cast<int>(process.pageFaults - m_uMemoryFaults));
	logging.Log(base::LOG_INFO, "  poolsize           : %d KB (%d KB unused)", kb(heap.dwPoolReservedBytes),
	            kb(static_cast<int64_t>(heap.dwPoolReservedBytes) - heap.dwPooledBytes));
	logging.Log(base::LOG_INFO, "  delta alloc - free : %d (%d delta)", static_cast<int>(balance),
	            static_cast<int>(balance - m_iMemoryBalance));
	logging.Log(base::LOG_INFO, "  avg. allocs / sec  : %d",
	            static_cast<int>((heap.dwAllocations - m_uMemoryAllocations) / static_cast<uint32_t>(seconds)));
	logging.Log(base::LOG_INFO, "  players            : %d", players);
	logging.Log(base::LOG_INFO, "  ---------------------------------------------------");
	logging.Log(base::LOG_INFO, " ");
	m_uMemoryTime = now;
	m_uMemoryAllocations = heap.dwAllocations;
	m_uMemoryBytes = heap.dwBytesAllocated;
	m_uMemoryFaults = process.pageFaults;
	m_iMemoryBalance = balance;
}

// Runs only on a server, and only on every kStatusRefreshTicks-th call. It needs both the console
// and the network, and drops each reference it obtained on every return.
void CServerStatusScreen::RefreshStatusScreen()
{
	if (!base::blGlobal.bIsServer)
		return;
	if (++m_iTicks < kStatusRefreshTicks)
		return;
	m_iTicks = 0;

	CGameConsole* console = game::ObtainComponent<CGameConsole>(base::IID_GAMECONSOLE, "RefreshStatusScreen");
	INetworkService* network = game::ObtainComponent<INetworkService>(base::IID_NETWORKSERVICE, "RefreshStatusScreen");
	if (!console || !network) {
		game::DropComponent(console);
		game::DropComponent(network);
		return;
	}

	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const T_GAMESTATE* state =
	    gdb::RecordOfType<T_GAMESTATE>(db, m_pLogic ? m_pLogic->GetGameStateID() : 0, fccT_GAMESTATE);
	const memory::SMemoryStatus heap = memory::MemMemory.MemoryStatus();
	// Made once, from m_StartTime when it was set. If localtime_r fails the text stays empty, and
	// the next refresh tries again.
	if (m_StartText.empty()) {
		const time_t now = m_bStartTimeSet ? m_StartTime : time(nullptr);
		struct tm local{};
		char text[64] = {};
		if (localtime_r(&now, &local))
			strftime(text, sizeof text, "%d.%m.%Y [ %H:%M:%S ]", &local);
		m_StartText = text;
	}
	uint32_t received = 0;
	uint32_t sent = 0;
	network->GetTraffic(received, sent);

	// The players of the first two teams met in the folder's order.
	std::vector<std::string> columns[2];
	gdb::PropertyId teams[2] = {0, 0};
	int connected = 0;
	base::TArray<gdb::PropertyId> players;
	if (db && network->GetPlayersFolder())
		db->GetPropertyListCopy(network->GetPlayersFolder(), players);
	// Players with no client id or the local one are neither counted nor listed. A connected
	// player without a team is counted but not listed. Example: teams met in the order B, A, C put
	// B in column 0 and A in column 1, and C's players are not listed.
	for (uint32_t i = 0; i < players.GetSize(); ++i) {
		const T_PLAYER* player = gdb::RecordOfType<T_PLAYER>(db, players[i], fccT_PLAYER);
		if (!player || player->cid == kNoClientId || player->cid == kLocalClientId)
			continue;
		++connected;
		const gdb::PropertyId team = player->team;
		if (!team)
			continue;
		int column = -1;
		for (int c = 0; c < 2 && column < 0; ++c) {
			if (teams[c] == team)
				column = c;
			else if (teams[c] == 0) {
				teams[c] = team;
				column = c;
			}
		}
		if (column >= 0)
			columns[column].push_back(CleanMember(player->name));
	}

	ReportMemory(connected);

	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	const auto* server = static_cast<const gdb::T_SERVERCONFIG*>(base::blGlobal.pServerConfig);
	char traffic[64];
	// Sent comes first, matching the label "Data Sent/Received".
	snprintf(traffic, sizeof traffic, "%d bytes / %d bytes", static_cast<int>(sent), static_cast<int>(received));
	char players_[16];
	snprintf(players_, sizeof players_, "%d", connected);
	char allocated[160];
	// Counts the allocations since the previous refresh's reading in m_uLastAllocations.
	snprintf(allocated, sizeof allocated, "%d KB (alloc-free %d, alloc/frame %d, pool %d of %d KB)",
	         static_cast<int>(heap.dwBytesAllocated / 1024), static_cast<int>(heap.dwAllocations - heap.dwFrees),
	         static_cast<int>(heap.dwAllocations - m_uLastAllocations), static_cast<int>(heap.dwPooledBytes / 1024),
	         static_cast<int>(heap.dwPoolReservedBytes / 1024));
	m_uLastAllocations = heap.dwAllocations;

	struct SRow
	{
		const char* label;
		std::string value;
	};
	// Portal Login is blank when the server is LAN-only or has no server config.
	const SRow rows[] = {
		{"Build Version", Clean(base::osGlobal.BuildText, sizeof base::osGlobal.BuildText)},
		{"Local Name", server ? CleanMember(server->servername) : ""},
		{"Local IP", server ? CleanMember(server->ipaddress) : ""},
		{"-", ""},
		{"Portal Info", Clean(network->GetPortalStatus())},
		{"Portal Login", (config && config->serverlanonly) || !server ? "" : CleanMember(server->portalid)},
		{"-", ""},
		{"Current Map", state ? CleanMember(state->gamemap_mapname) : ""},
		{"Current Game Mode", state ? CleanMember(state->gamemodename) : ""},
		{"Players Connected", players_},
		{"-", ""},
		{"Running Since", m_StartText},
		{"Data Sent/Received", traffic},
		{kMemoryRowLabel, allocated},
	};

	ClearScreen();
	char line[512];
	TextOut(0, 0, "---------------------------------- STATISTICS ----------------------------------");
	int y = kStatusStatisticsTop;
	int values = 0;
	// "-" rows advance y without drawing, which leaves a blank line, and they do not count toward
	// kStatisticsValues.
	for (const SRow& row : rows) {
		if (values == kStatisticsValues)
			break;
		if (strcmp(row.label, "-") != 0) {
			snprintf(line, sizeof line, "%-20s : %s", row.label, row.value.c_str());
			TextOut(0, y, line);
			++values;
		}
		y += kStatusLinePixels;
	}
	TextOut(0, kTeamHeaderY, "------------- TEAM 1 ----------- ACTIVE PLAYERS ----------- TEAM 2 -------------");
	// Line i pairs the i-th name of both columns, or "[unassigned]" past the end of a column.
	for (int i = 0; i < kStatusPlayerRows; ++i) {
		const auto name = [&](int c) {
			return static_cast<size_t>(i) < columns[c].size() ? columns[c][static_cast<size_t>(i)] : "[unassigned]";
		};
		snprintf(line, sizeof line, "%2d: %-30s     | %2d: %-30s", i + 1, name(0).c_str(), i + 1, name(1).c_str());
		TextOut(0, kPlayersTop + i * kStatusLinePixels, line);
	}
	TextOut(0, kHistoryHeaderY, "----------------------------------- HISTORY ------------------------------------");
	const std::vector<SConsoleLine>& history = console->GetLines();
	// Starts the loop at the last kStatusHistoryLines console lines. With fewer lines, the rest
	// are drawn as a bare "-->".
	const size_t first = history.size() > static_cast<size_t>(kStatusHistoryLines)
	                         ? history.size() - static_cast<size_t>(kStatusHistoryLines)
	                         : 0;
	for (int i = 0; i < kStatusHistoryLines; ++i) {
		const size_t at = first + static_cast<size_t>(i);
		if (at < history.size()) {
			// A masked secret never grows a line by more than a third.
			const char* text = history[at].stripped.c_str();
			// Zero-filled, so the copied text stays NUL-terminated through masking.
			std::vector<char> masked(strlen(text) * 2 + 8, 0);
			memcpy(masked.data(), text, strlen(text));
			logging.MaskSecrets(masked.data(), masked.size());
			// Pads to 76 characters. Clean has already limited the value to 255 bytes and replaced
			// its control bytes.
			snprintf(line, sizeof line, "--> %-76s", Clean(masked.data()).c_str());
		} else {
			snprintf(line, sizeof line, "--> ");
		}
		TextOut(0, kHistoryTop + i * kStatusLinePixels, line);
	}
	TextOut(0, kHistoryTop + kStatusHistoryLines * kStatusLinePixels, std::string(kStatusColumns, '-').c_str());

	// The file's text is exactly what TextOut recorded, one grid row per line.
	m_Text.clear();
	for (const std::string& row : m_Grid) {
		m_Text += row;
		m_Text += '\n';
	}
	WriteFile();
	game::DropComponent(console);
	game::DropComponent(network);
}
