/*
 * Implements the frame profiler. GetPushID and Push put a section id and its start tick on a fixed
 * stack. Each Pop charges the elapsed ticks to the section and stores the stack's id path as a
 * sample. Once per frame, Update draws either the flat per-section list or a tree built from the
 * sample paths, then resets the per-frame state. Section 0 is the root and holds stack place 0, so
 * pushes and pops must balance within a frame. Pop also times itself to set the calibration that
 * is subtracted from open sections.
 */
#include "base/Profiler.h"

#include "base/Assert.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/os/Os.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace bprof {

namespace {

// Only the low 32 bits are kept; Pop subtracts start from end in unsigned arithmetic, so a wrap
// between a push and its pop still yields the right count.
uint32_t TimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
	return static_cast<uint32_t>(__rdtsc());
#else
	return static_cast<uint32_t>(os::PerformanceCounter());
#endif
}

uint32_t Milliseconds()
{
	return os::TickCount();
}

void CopyName(char* out, const char* name)
{
	// The buffer holds kProfileNameChars + 1 bytes, so longer names are cut to 31 characters and
	// always terminated.
	snprintf(out, kProfileNameChars + 1, "%s", name ? name : "");
}

}  // namespace

// --- Number format ---

void FormatNumber(char* out, int size, double value)
{
	if (!out || size <= 0)
		return;
	// Example: 1234567.4 rounds to 1234567, whose 7 digits get a '.' at i = 1 and i = 4, where 6
	// and 3 digits remain, giving "1.234.567"; -1234 gives "-1.234".
	const long long n = std::llround(value);
	char digits[32];
	// The magnitude is negated in unsigned arithmetic so the most negative value does not
	// overflow; the sign is written separately.
	snprintf(digits, sizeof digits, "%llu", n < 0 ? 0ull - static_cast<unsigned long long>(n)
	                                              : static_cast<unsigned long long>(n));
	// At most 20 digits, 6 separators and a sign, so 48 bytes hold any grouping; the copy into out
	// is cut to size.
	char grouped[48];
	int g = 0;
	if (n < 0)
		grouped[g++] = '-';
	const int length = static_cast<int>(strlen(digits));
	for (int i = 0; i < length; ++i) {
		if (i > 0 && (length - i) % 3 == 0)
			grouped[g++] = '.';
		grouped[g++] = digits[i];
	}
	grouped[g] = 0;
	snprintf(out, static_cast<size_t>(size), "%s", grouped);
}

// --- Interface ---

IBrellProfile* IBrellProfile::pProfiler = nullptr;

IBrellProfile::~IBrellProfile() = default;

void IBrellProfile::CreateInstance()
{
	if (!pProfiler)
		pProfiler = new CBrellProfile();
}

void IBrellProfile::DrawText(int x, int y, const char* text) const
{
	if (m_pTextSink)
		m_pTextSink->DrawText(x, y, text);
}

// --- Tree ---

CProfileTree::CProfileTree()
{
	Clear();
}

CProfileTree::~CProfileTree()
{
	delete[] m_Nodes;
}

void CProfileTree::Clear()
{
	// Only the first call allocates; later calls keep the buffer and reset the head, and old nodes
	// are overwritten by later appends.
	if (!m_Nodes) {
		m_Capacity = 64;
		m_Nodes = new SNode[m_Capacity];
	}
	m_Nodes[kHead] = SNode();
	m_Count = 1;
}

int CProfileTree::Append(int parent, const CTreeEntry& entry)
{
	// Capacity doubles when full. Indices stay valid across growth, but references from operator[]
	// do not, so take them after the last Append.
	if (m_Count == m_Capacity) {
		SNode* grown = new SNode[m_Capacity * 2];
		for (int i = 0; i < m_Count; ++i)
			grown[i] = m_Nodes[i];
		delete[] m_Nodes;
		m_Nodes = grown;
		m_Capacity *= 2;
	}
	const int node = m_Count++;
	m_Nodes[node] = SNode();
	m_Nodes[node].entry = entry;
	m_Nodes[node].parent = parent;
	SNode& p = m_Nodes[parent];
	// lastChild makes appending O(1) and keeps siblings in insertion order.
	if (p.lastChild == kNone)
		p.firstChild = node;
	else
		m_Nodes[p.lastChild].nextSibling = node;
	p.lastChild = node;
	return node;
}

int CProfileTree::NextPreOrder(int node) const
{
	if (m_Nodes[node].firstChild != kNone)
		return m_Nodes[node].firstChild;
	// With no child, the walk climbs until a node has a next sibling, and reaching the head ends
	// it. Example: head -> root -> {A, B} with A -> {A1} visits root, A, A1, B, then kNone.
	while (node != kHead && node != kNone) {
		if (m_Nodes[node].nextSibling != kNone)
			return m_Nodes[node].nextSibling;
		node = m_Nodes[node].parent;
	}
	return kNone;
}

// --- Profiler ---

CBrellProfile::CBrellProfile()
	: m_pfnTicks(TimeStampCounter), m_pfnMilliseconds(Milliseconds)
{
	memset(m_Sections, 0, sizeof m_Sections);
	memset(m_StackIds, 0, sizeof m_StackIds);
	memset(m_StackStart, 0, sizeof m_StackStart);
	memset(m_Control, 0, sizeof m_Control);
	memset(m_FilterName, 0, sizeof m_FilterName);
	m_Samples = static_cast<SSample*>(memory::MemMemory.Alloc(sizeof(SSample) * MAX_PROFILE_ENTRIES));
	base::BrellAssert(m_Samples == nullptr, "CBrellProfile: no memory for the samples");
	// Every record starts as 0xFF bytes, so a length of 0xFF marks a record never written.
	if (m_Samples)
		memset(m_Samples, 0xFF, sizeof(SSample) * MAX_PROFILE_ENTRIES);
	CTreeEntry root;
	CopyName(root.name, "root");
	// The root entry keeps the default id 0, matching section 0 at stack place 0, so every sample
	// path starts at this node.
	m_Tree.Append(CProfileTree::kHead, root);
	// The default report is tree mode, with filter "cscenegraph" and depth limit 6.
	SetControl("c:cscenegraph:6");
}

CBrellProfile::~CBrellProfile()
{
	memory::MemMemory.Free(m_Samples);
}

void CBrellProfile::SetClocks(CounterFn ticks, CounterFn milliseconds)
{
	// A null clock restores the default.
	m_pfnTicks = ticks ? ticks : TimeStampCounter;
	m_pfnMilliseconds = milliseconds ? milliseconds : Milliseconds;
}

void CBrellProfile::SetControl(const char* text)
{
	snprintf(m_Control, sizeof m_Control, "%s", text ? text : "");
	// The form is "x:filter[:depth]", with any first character. For example, "c:cscenegraph:6"
	// gives filter "cscenegraph" (the 11 characters before the second colon) and depth limit 6.
	// Without a second colon there is no depth limit, and a non-numeric depth reads as 0 through
	// atoi. Any other text selects the flat list.
	if (m_Control[0] != 0 && m_Control[1] == ':') {
		m_OutputMode = OUTPUT_TREE;
		const char* filter = m_Control + 2;
		const char* colon = strchr(filter, ':');
		size_t n = colon ? static_cast<size_t>(colon - filter) : strlen(filter);
		if (n > static_cast<size_t>(kFilterChars))
			n = kFilterChars;
		memcpy(m_FilterName, filter, n);
		m_FilterName[n] = 0;
		m_DepthLimit = colon ? atoi(colon + 1) : kNoDepthLimit;
	} else {
		m_OutputMode = OUTPUT_FLAT;
	}
}

unsigned char CBrellProfile::GetPushID(const char* name)
{
	if (!name)
		name = "";
	base::BrellAssert(strlen(name) > static_cast<size_t>(kProfileNameChars),
	                "CBrellProfile::GetPushID\nstring %s too long (max %d chars)", name, kProfileNameChars);
	// Past the table there is no id to hand out; the root id keeps the
	// caller's push and pop balanced.
	if (m_NextId >= MAXPROFILEIDENTRY) {
		base::BrellAssert(1, "ProfileCnt>=MAXPROFILEIDENTRY");
		Push(0);
		return 0;
	}
	// Each call takes a new id, even for a name already registered. The parent is the id on top of
	// the stack, and the depth is the stack height before this section is pushed.
	const unsigned char id = static_cast<unsigned char>(m_NextId);
	SSection& section = m_Sections[id];
	memset(&section, 0, sizeof section);
	CopyName(section.name, name);
	section.parent = m_Depth >= 1 && m_Depth <= MAXPROFILEDEPTH ? m_StackIds[m_Depth - 1] : 0;
	section.depth = m_Depth;
	++m_NextId;
	Push(id);
	base::BrellAssert(m_NextId >= MAXPROFILEIDENTRY, "ProfileCnt>=MAXPROFILEIDENTRY");
	return id;
}

void CBrellProfile::Push(unsigned char id)
{
	// While sampling is stopped, pushes are dropped, matching Pop, which also returns early.
	if (m_SampleCount == -1)
		return;
	// An id that was never handed out would index past the section table.
	if (id >= m_NextId && id != 0) {
		base::BrellAssert(1, "CBrellProfile::Push() unknown id %u", id);
		return;
	}
	// Stack places run from 0 to 26; deeper pushes are dropped.
	if (m_Depth >= MAXPROFILEDEPTH) {
		base::BrellAssert(1, "ProfileDepth>=MAXPROFILEDEPTH");
		return;
	}
	m_StackStart[m_Depth] = m_pfnTicks();
	m_StackIds[m_Depth] = id;
	++m_Depth;
}

void CBrellProfile::Pop(const char* name)
{
	// The counter is read first so the bookkeeping below is not charged to the section.
	const uint32_t now = m_pfnTicks();
	// Counted even after sampling stops, for DrawTree's overflow message.
	++m_PopCount;
	if (m_SampleCount == -1)
		return;
	++m_SampleCount;
	// The count is raised before the check, so the sample index is m_SampleCount - 1 and at most
	// MAX_PROFILE_ENTRIES - 1 samples are kept per frame.
	if (m_SampleCount >= MAX_PROFILE_ENTRIES) {
		m_SampleCount = -1;
		return;
	}
	if (m_Depth - 1 < 1) {
		// The depth stays at its floor: a lower one would index before the
		// stack on the next push or pop.
		base::BrellAssert(1, "BrellProfile: ProfileDepth<1");
	} else {
		--m_Depth;
		const int level = m_Depth;
		const unsigned char id = m_StackIds[level];
		// Shifting the start of every open section, this one included, by the calibration removes
		// one pop's cost from each. Example: start 4000, calibration 120 and now 5000 give 880
		// ticks.
		for (int i = 0; i <= level; ++i)
			m_StackStart[i] += m_Calibration;
		// A section shorter than the calibration would wrap to a huge count.
		const int32_t elapsed = static_cast<int32_t>(now - m_StackStart[level]);
		const uint32_t ticks = elapsed > 0 ? static_cast<uint32_t>(elapsed) : 0;
		SSection& section = m_Sections[id];
		// Names are stored cut to their first 31 characters.
		base::BrellAssert(strncmp(name ? name : "", section.name, kProfileNameChars) != 0, "Push / Pop doesn´t match\n%s %s",
		                name ? name : "", section.name);
		section.frameTotal += ticks;
		++section.frameCount;
		if (m_Samples) {
			SSample& sample = m_Samples[m_SampleCount - 1];
			// The path is the stack ids from place 0 (the root) to the popped section.
			memcpy(sample.path, m_StackIds, static_cast<size_t>(level) + 1);
			sample.length = static_cast<unsigned char>(level + 1);
			sample.ticks = ticks;
			if (m_SampleCount > m_UsedSamples)
				m_UsedSamples = m_SampleCount;
		}
	}
	// The pop's own time is summed; after 100001 pops, the average plus 50 becomes the
	// calibration, e.g. a sum of 12,000,120 gives 120 + 50 = 170.
	m_CalibrationSum += static_cast<uint32_t>(m_pfnTicks() - now);
	if (++m_CalibrationCount >= static_cast<uint32_t>(kCalibrationPops)) {
		m_Calibration = static_cast<uint32_t>(m_CalibrationSum / m_CalibrationCount) + kCalibrationExtraTicks;
		m_CalibrationSum = 0;
		m_CalibrationCount = 0;
	}
}

void CBrellProfile::Update(int x, int y)
{
	// At frame end, only the root should remain on the stack.
	if (m_SampleCount != -1)
		base::BrellAssert(m_Depth != 1, "ProfileDepth!=1");
	++m_FrameNumber;
	// Every 20th frame, WindowStep publishes the window's figures.
	if (m_FrameNumber % kReportPeriod == 0)
		m_bReport = true;
	if (m_OutputMode == OUTPUT_FLAT)
		DrawFlat(x, y);
	else
		DrawTree(x, y);
	m_bReport = false;
	// Resetting the count and depth restarts sampling after an overflow and drops any pushes left
	// open this frame.
	m_SampleCount = 0;
	m_PopCount = 0;
	m_Depth = 1;
}

void CBrellProfile::DrawFlat(int x, int y)
{
	if (m_SampleCount == -1)
		DrawText(x, y, "m_actProfileEntry == -1");
	const uint32_t now = m_pfnMilliseconds();
	// Once per second, each section's average becomes its accumulated per-frame totals divided by
	// the frames counted; until then the average is 0 and its column stays empty.
	if (now - m_LastAverageTime > kFlatAveragePeriodMs) {
		m_LastAverageTime = now;
		for (int id = 0; id < m_NextId; ++id) {
			SSection& s = m_Sections[id];
			s.average = s.accumulatedFrames ? static_cast<double>(s.accumulatedTotal) / s.accumulatedFrames : 0.0;
			s.accumulatedTotal = 0;
			s.accumulatedFrames = 0;
		}
	}
	char line[kReportLineChars + 1];
	char average[48], total[48];
	for (int id = 0; id < m_NextId; ++id) {
		SSection& s = m_Sections[id];
		average[0] = 0;
		if (s.average != 0.0)
			FormatNumber(average, sizeof average, s.average);
		FormatNumber(total, sizeof total, s.frameTotal);
		snprintf(line, sizeof line, "%s %s %s (%d)               ", average, s.name, total,
		         static_cast<int>(s.frameCount));
		// 16 pixels of indent per depth level and 16 pixels per line.
		DrawText(x + 16 * s.depth, y, line);
		y += 16;
		s.accumulatedTotal += s.frameTotal;
		++s.accumulatedFrames;
		s.frameTotal = 0;
		s.frameCount = 0;
	}
	// The records are overwritten from the start next frame; only the ones
	// used go back to their idle pattern.
	ResetSamples();
}

void CBrellProfile::WindowStep()
{
	// Runs before this frame's samples are added, so frameTotal still holds the previous frame's
	// figures; a node not sampled in that frame folds 0 into its minimum.
	for (int n = m_Tree.FirstChild(CProfileTree::kHead); n != CProfileTree::kNone; n = m_Tree.NextPreOrder(n)) {
		CTreeEntry& e = m_Tree[n];
		if (e.frameTotal < e.runMin)
			e.runMin = e.frameTotal;
		if (e.frameTotal > e.runMax)
			e.runMax = e.frameTotal;
		e.frameTotal = 0;
		e.frameCount = 0;
		if (m_bReport) {
			e.shownMin = e.runMin;
			e.shownMax = e.runMax;
			// accumulatedKiloTicks holds thousands of ticks, so 3000.0 gives an average of 150 per
			// frame. With the reset here and the adds after it, each report covers the 20 frames
			// before the report frame.
			e.shownAverage = static_cast<uint32_t>(std::lround(e.accumulatedKiloTicks / kReportPeriod));
			e.runMin = 0xFFFFFFFFu;
			e.runMax = 0;
			e.accumulatedKiloTicks = 0.0;
		}
	}
}

void CBrellProfile::AddSamplesToTree()
{
	if (!m_Samples)
		return;
	// Each path is walked from the head and missing nodes are appended, so a section reached
	// through different parents gets one node per path. Ticks go to the last node only; each
	// ancestor gets its own sample from its own pop.
	for (int i = 0; i < m_SampleCount; ++i) {
		const SSample& sample = m_Samples[i];
		if (sample.length == 0xFF || sample.length == 0)
			continue;  // a pop that recorded nothing
		int node = CProfileTree::kHead;
		for (int level = 0; level < sample.length; ++level) {
			const unsigned char id = sample.path[level];
			int child = m_Tree.FirstChild(node);
			while (child != CProfileTree::kNone && m_Tree[child].id != id)
				child = m_Tree.NextSibling(child);
			if (child == CProfileTree::kNone) {
				CTreeEntry entry;
				entry.id = id;
				CopyName(entry.name, m_Sections[id].name);
				entry.depth = level;
				child = m_Tree.Append(node, entry);
			}
			node = child;
		}
		CTreeEntry& e = m_Tree[node];
		e.frameTotal += sample.ticks;
		++e.frameCount;
		e.accumulatedKiloTicks += sample.ticks * 0.001;
	}
}

void CBrellProfile::DrawTree(int x, int y)
{
	char line[kReportLineChars + 1];
	// On overflow, only this message is drawn and the frame's samples are not added to the tree.
	if (m_SampleCount == -1) {
		snprintf(line, sizeof line, "Too much entries (%d. max:%d)", m_PopCount, MAX_PROFILE_ENTRIES);
		DrawText(x, y, line);
		return;
	}
	WindowStep();
	AddSamplesToTree();

	snprintf(line, sizeof line, "%s (%d entries, %d calibration)  ", m_Control, m_SampleCount,
	         static_cast<int>(m_Calibration));
	DrawText(x, y, line);
	int lineY = y + 20;

	const size_t filterLength = strlen(m_FilterName);
	int matchDepth = -1;
	int depthLimit = m_DepthLimit;
	char average[48], minimum[48], maximum[48], current[48];
	char indent[2 * MAXPROFILEDEPTH + 1];
	for (int n = m_Tree.FirstChild(CProfileTree::kHead); n != CProfileTree::kNone; n = m_Tree.NextPreOrder(n)) {
		const CTreeEntry& e = m_Tree[n];
		// The filter is a case-insensitive prefix match on the name, and an empty filter matches
		// the first node. The first match and its subtree are shown, ending at the next node at or
		// above its depth.
		if (matchDepth < 0) {
			if (os::StrNICmp(e.name, m_FilterName, filterLength) != 0)
				continue;
			matchDepth = e.depth;
			// The limit counts from the root at depth 0. A limit above the match is ignored: a
			// match at depth 8 with limit 6 shows the whole subtree.
			if (depthLimit < matchDepth)
				depthLimit = kNoDepthLimit;
		} else if (e.depth <= matchDepth) {
			break;
		}
		if (e.depth > depthLimit)
			continue;
		// Capped at 54 blanks, the indent buffer's size less one.
		const int blanks = e.depth < MAXPROFILEDEPTH ? 2 * e.depth : 2 * MAXPROFILEDEPTH;
		memset(indent, ' ', static_cast<size_t>(blanks));
		indent[blanks] = 0;
		FormatNumber(average, sizeof average, e.shownAverage);
		// Minimum, maximum and current are shown in thousands of ticks, like the average.
		FormatNumber(minimum, sizeof minimum, e.shownMin / 1000);
		FormatNumber(maximum, sizeof maximum, e.shownMax / 1000);
		FormatNumber(current, sizeof current, e.frameTotal / 1000);
		snprintf(line, sizeof line,
		         "%s:%8s [%d] %s (%d) ( min %s / max %s / cur %s )                             ", indent, average,
		         e.depth, e.name, static_cast<int>(e.frameCount), minimum, maximum, current);
		DrawText(x, lineY, line);
		lineY += 13;
	}

	memset(line, '=', kSeparatorChars);
	line[kSeparatorChars] = 0;
	DrawText(x, lineY, line);
	lineY += 13;
	// line[96] still holds the terminator written above.
	memset(line, ' ', kSeparatorChars);
	for (int i = 0; i < 3; ++i) {
		DrawText(x, lineY, line);
		lineY += 13;
	}
	ResetSamples();
}

void CBrellProfile::ResetSamples()
{
	// Only the records written since the last reset go back to 0xFF.
	if (m_Samples && m_UsedSamples > 0)
		memset(m_Samples, 0xFF, sizeof(SSample) * static_cast<size_t>(m_UsedSamples));
	m_UsedSamples = 0;
}

}  // namespace bprof
