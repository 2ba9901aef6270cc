// The dedicated server's status screen: every fifth game-logic tick, the
// server's identity and state, the players of the first two teams and the
// last console lines, drawn as text in the window and written as the same 80
// columns to "$0\ServerStatus.txt" (replaced whole whenever the screen
// changed or the file is gone, readable by the server's user only); and,
// every `memoryLogRateMS` milliseconds, a memory report in the log. Nothing happens outside the server process.
//
// Every value shown is cleaned first: a run of "%" becomes one blank and a
// control byte "?"; console lines show with the log's secrets masked.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CGameLogicParser;

constexpr int kStatusColumns = 80;
constexpr int kStatusLinePixels = 14;
constexpr int kStatusColumnPixels = 8;
constexpr int kStatusRefreshTicks = 5;    // redrawn on every fifth tick
constexpr int kStatusPlayerRows = 16;
constexpr int kStatusHistoryLines = 10;
constexpr int kStatusNameChars = 30;
constexpr const char* kStatusFile = "$0\\ServerStatus.txt";

// The process's memory as the operating system counts it: page faults,
// resident and peak resident bytes; all 0 when it cannot be read.
struct SProcessMemory
{
	uint32_t pageFaults = 0;
	uint32_t workingSet = 0;
	uint32_t peakWorkingSet = 0;
};
SProcessMemory ReadProcessMemory();

// Replaces the status file with a text, readable by the server's user only;
// false when it could not be written.
bool WriteServerStatusFile(const std::string& text);

class CServerStatusScreen
{
public:
	explicit CServerStatusScreen(CGameLogicParser* logic) : m_pLogic(logic) {}

	// Once per game-logic tick.
	void RefreshStatusScreen();

	// The text of the last screen drawn, one line per row ("" before).
	const std::string& GetText() const { return m_Text; }
	// For tests: the start time shown (instead of the first refresh's), the
	// millisecond clock of the memory report and the memory reader.
	void SetStartTime(time_t when) { m_StartTime = when; m_bStartTimeSet = true; }
	void SetClock(uint32_t (*clock)()) { m_pClock = clock; }
	void SetMemoryReader(SProcessMemory (*reader)()) { m_pReadMemory = reader; }

private:
	void ReportMemory(int players);
	// Text calls into the window and the 80-column grid (row y / 14).
	void ClearScreen();
	void TextOut(int x, int y, const char* text);
	void WriteFile();

	CGameLogicParser* m_pLogic;
	int m_iTicks = 0;
	std::string m_StartText;
	time_t m_StartTime = 0;
	bool m_bStartTimeSet = false;
	uint32_t m_uLastAllocations = 0;
	bool m_bMemoryStarted = false;
	uint32_t m_uMemoryTime = 0;
	uint32_t m_uMemoryAllocations = 0;
	uint32_t m_uMemoryBytes = 0;
	uint32_t m_uMemoryFaults = 0;
	int64_t m_iMemoryBalance = 0;
	uint32_t (*m_pClock)() = nullptr;
	SProcessMemory (*m_pReadMemory)() = nullptr;
	std::vector<std::string> m_Grid;
	std::string m_Text;
	std::string m_Written;     // the text the file holds
	uint32_t m_uWrittenAt = 0;  // the clock when it was written
};
