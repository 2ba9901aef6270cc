/*
 * Measures nested code sections with a stack of start ticks and record indices. AddTimer or
 * StartTimer pushes a section, StopTimer pops it and adds the elapsed ticks to its record, and
 * Report draws every record, folds the frame into the running average and clears the frame
 * counters. Record 0 and stack slot 0 form a root that is never popped, so a top-level section has
 * parent 0 and depth 1. Each start needs one matching stop.
 */
#include "OdeExtension/CMCTimerSet.h"

#include "OdeExtension/MCReport.h"

#include <cstdio>
#include <cstring>
#include <x86intrin.h>

namespace {

// Placed on the index stack for a section that is not measured.
constexpr int kUnmeasured = -1;

uint64_t TimeStampCounter()
{
	return __rdtsc();
}

CMCTimerSet s_TimerSet;

}  // namespace

CMCTimerSet& MCTimerSet()
{
	return s_TimerSet;
}

CMCTimerSet::CMCTimerSet(TTickClock ticks, TMillisecondClock milliseconds)
    : m_Ticks(ticks ? ticks : &TimeStampCounter), m_Milliseconds(milliseconds ? milliseconds : &MCMilliseconds)
{
}

void CMCTimerSet::SetTextOutput(IMCTextAdapter* adapter)
{
	m_pTextOutput = adapter;
}

// Past kMaxDepth nothing is pushed; m_Overflow counts such starts so that the matching stops are
// used up before any real entry is popped.
void CMCTimerSet::Push(int index)
{
	if (m_Depth >= kMaxDepth) {
		if (!m_bReportedDepth) {
			m_bReportedDepth = true;
			MC_REPORT("CMCTimerSet::StartTimer(...) more than %d nested sections", kMaxDepth - 1);
		}
		++m_Overflow;
		return;
	}
	// Only the low 32 bits of the tick count are kept.
	m_StartStack[m_Depth] = static_cast<uint32_t>(m_Ticks());
	m_IndexStack[m_Depth] = index;
	++m_Depth;
}

int CMCTimerSet::AddTimer(const char* name)
{
	if (m_Count >= kMaxRecords) {
		if (!m_bReportedFull) {
			m_bReportedFull = true;
			MC_REPORT("CMCTimerSet::AddTimer('%s') more than %d sections", name ? name : "", kMaxRecords - 1);
		}
		// A full table still pushes an unmeasured entry, so the caller's StopTimer stays paired.
		Push(kUnmeasured);
		return -1;
	}
	const int index = m_Count;
	SMCTimerRecord& record = m_Records[index];
	record = {};
	// The parent is whichever section is open now, or 0 at the top level.
	record.parent = m_IndexStack[m_Depth - 1];
	record.depth = m_Depth;
	snprintf(record.name, sizeof record.name, "%s", name ? name : "");
	Push(index);
	++m_Count;
	return index;
}

void CMCTimerSet::StartTimer(int index)
{
	if (index < 0 || index >= m_Count) {
		if (!m_bReportedIndex) {
			m_bReportedIndex = true;
			MC_REPORT("CMCTimerSet::StartTimer(%d) no such section", index);
		}
		index = kUnmeasured;
	}
	Push(index);
}

void CMCTimerSet::StopTimer()
{
	if (m_Overflow > 0) {
		--m_Overflow;
		return;
	}
	// Slot 0 is the root, so depth 1 means nothing is open.
	if (m_Depth <= 1) {
		if (!m_bReportedStop) {
			m_bReportedStop = true;
			MC_REPORT("CMCTimerSet::StopTimer() without a started section");
		}
		return;
	}
	--m_Depth;
	const int index = m_IndexStack[m_Depth];
	if (index == kUnmeasured)
		return;
	// Unsigned subtraction gives the right span across a 32-bit wrap. Ticks become units per
	// measurement: 25,000 ticks add 25, and a span under 1000 ticks adds 0.
	const uint32_t elapsed = static_cast<uint32_t>(m_Ticks()) - m_StartStack[m_Depth];
	m_Records[index].time += elapsed / kTicksPerUnit;
	++m_Records[index].calls;
}

void CMCTimerSet::Report(int x, int y)
{
	const uint32_t now = m_Milliseconds();
	// The signed difference keeps the millisecond counter's wrap from stalling the refresh. More
	// than a second since the last refresh starts a new period.
	const bool refresh = static_cast<int32_t>(now - m_LastRefresh) > kRefreshMs;
	if (refresh)
		m_LastRefresh = now;

	for (int i = 0; i < m_Count; ++i) {
		SMCTimerRecord& record = m_Records[i];
		char time[kMCNumberBuffer];
		char average[kMCNumberBuffer] = "";
		MCFormatNumber(time, static_cast<int>(record.time));
		if (record.average)
			MCFormatNumber(average, static_cast<int>(record.average));
		char line[kMCScreenTextChars + 1];
		snprintf(line, sizeof line, "%s %s %s (%d)               ", average, record.name, time,
		         static_cast<int>(record.calls));
		MCDrawTextFormatted(m_pTextOutput, x + kIndent * record.depth, y + kLineHeight * i, "%s", line);

		if (refresh) {
			// The average covers the previous period's frames; the current frame is added after
			// it.
			record.average = record.frames ? record.sum / record.frames : 0;
			record.sum = 0;
			record.frames = 0;
		}
		record.sum += record.time;
		++record.frames;
		record.time = 0;
		record.calls = 0;
	}
}
