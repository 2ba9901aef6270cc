// The report timer set: nested code sections measured with the processor's
// time-stamp counter, drawn once per frame as a table of their costs beside
// the average of the last one-second period. One process-wide instance
// (IMCUniverse::GetTimerSet); used from the thread that steps the physics.
#pragma once

#include <cstdint>

class IMCTextAdapter;

struct SMCTimerRecord
{
	char name[32];     // at most 31 characters kept
	uint32_t time;     // this frame, in units of kTicksPerUnit ticks
	uint32_t calls;    // completed measurements this frame
	int32_t parent;    // the record being measured when this one was added
	int32_t depth;     // nesting depth when added; 1 for a top-level section
	uint32_t sum;      // frame times since the last average
	uint32_t frames;   // frames in sum
	uint32_t average;  // sum / frames at the last refresh
};

class CMCTimerSet
{
public:
	static constexpr int kMaxRecords = 128;
	static constexpr int kMaxDepth = 32;
	static constexpr uint32_t kTicksPerUnit = 1000;
	static constexpr int32_t kRefreshMs = 1000;
	static constexpr int kLineHeight = 16;
	static constexpr int kIndent = 16;

	using TTickClock = uint64_t (*)();
	using TMillisecondClock = uint32_t (*)();

	// Null clocks are the time-stamp counter and a steady millisecond clock.
	explicit CMCTimerSet(TTickClock ticks = nullptr, TMillisecondClock milliseconds = nullptr);
	virtual ~CMCTimerSet() = default;
	CMCTimerSet(const CMCTimerSet&) = delete;
	CMCTimerSet& operator=(const CMCTimerSet&) = delete;

	virtual void SetTextOutput(IMCTextAdapter* adapter);
	// Draws one line per record at (x, y) and closes the frame of every record.
	virtual void Report(int x, int y);

	// Adds a record and starts measuring it at once; -1 when the table is
	// full (reported once; the section is then not measured).
	int AddTimer(const char* name);
	// A bad index or a full stack is reported once; the section is not
	// measured, but its StopTimer still pairs with it.
	void StartTimer(int index);
	// A stop without a start is reported once and changes nothing.
	void StopTimer();

	int Count() const { return m_Count; }
	const SMCTimerRecord& Record(int index) const { return m_Records[index]; }

private:
	void Push(int index);

	TTickClock m_Ticks;
	TMillisecondClock m_Milliseconds;
	IMCTextAdapter* m_pTextOutput = nullptr;
	int m_Count = 1;
	SMCTimerRecord m_Records[kMaxRecords] = {};
	int m_Depth = 1;
	int m_IndexStack[kMaxDepth] = {};
	uint32_t m_StartStack[kMaxDepth] = {};
	// Sections started past kMaxDepth; they stop first.
	int m_Overflow = 0;
	uint32_t m_LastRefresh = 0;
	bool m_bReportedFull = false;
	bool m_bReportedIndex = false;
	bool m_bReportedDepth = false;
	bool m_bReportedStop = false;
};

CMCTimerSet& MCTimerSet();
