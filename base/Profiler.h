// The in-game hierarchical frame profiler.
//
// Code brackets a section with a push of its id and a pop of its name; every
// pop records one timing sample in counter ticks. Once per frame Update turns
// the frame's samples into a flat list or a tree report (totals, call counts,
// minimum, maximum and average over a window of 20 frames) and draws it as
// text lines through a text sink. The profiler measures the cost of its own
// calls and subtracts it from the enclosing sections (calibration).
//
// All storage is allocated once with the object: 128 sections, a stack of 27
// levels and 400,000 samples per frame; past the sample limit sampling stops
// until the next Update. A push and a pop only write arrays and read the
// counter. Main thread only: nothing here is locked.
#pragma once

#include <cstdint>

namespace bprof {

constexpr int MAXPROFILEIDENTRY = 128;       // sections, id 0 being the root
constexpr int MAXPROFILEDEPTH = 27;          // stack places
constexpr int MAX_PROFILE_ENTRIES = 400000;  // samples per frame
constexpr int kProfileNameChars = 31;
constexpr int kControlChars = 255;
constexpr int kFilterChars = 127;
constexpr int kNoDepthLimit = 0x7FFFFFFF;
constexpr int kReportPeriod = 20;            // frames of one report window
constexpr int kReportLineChars = 1023;
constexpr int kCalibrationPops = 100001;     // pops per calibration round
constexpr uint32_t kCalibrationExtraTicks = 50;
constexpr uint32_t kFlatAveragePeriodMs = 1000;
constexpr int kSeparatorChars = 96;

// Where the report goes: one call per text line, at a screen position in
// pixels. The screen overlay is provided by the 3D device layer.
class IProfileTextSink
{
public:
	virtual ~IProfileTextSink() = default;
	virtual void DrawText(int x, int y, const char* text) = 0;
};

class IBrellProfile
{
public:
	virtual ~IBrellProfile();
	virtual void Update(int x, int y) = 0;
	virtual unsigned char GetPushID(const char* name) = 0;
	virtual void Pop(const char* name) = 0;
	virtual void Push(unsigned char id) = 0;
	virtual void SetControl(const char* text) = 0;

	// Makes the one profiler of the process (pProfiler); a second call keeps it.
	static void CreateInstance();
	static IBrellProfile* pProfiler;

	// Null draws nothing. The sink is not owned.
	void SetTextSink(IProfileTextSink* sink) { m_pTextSink = sink; }
	IProfileTextSink* GetTextSink() const { return m_pTextSink; }
	// The frame calls Update only while the report is shown (hidden at
	// first): the console command "profile" with a control text shows it,
	// without one hides it.
	void ShowReport(bool shown) { m_bReportShown = shown; }
	bool IsReportShown() const { return m_bReportShown; }

protected:
	void DrawText(int x, int y, const char* text) const;

	IProfileTextSink* m_pTextSink = nullptr;
	bool m_bReportShown = false;
};

// One node of the tree report.
struct CTreeEntry
{
	unsigned char id = 0;
	char name[kProfileNameChars + 1] = {};
	int depth = 0;
	uint32_t frameTotal = 0;
	uint32_t frameCount = 0;
	uint32_t shownMin = 0;
	uint32_t shownMax = 0;
	uint32_t runMin = 0xFFFFFFFFu;
	uint32_t runMax = 0;
	uint32_t shownAverage = 0;
	double accumulatedKiloTicks = 0.0;
};

// A small n-ary tree: a head node (index 0) above the entries; children are
// appended; walked in pre-order.
class CProfileTree
{
public:
	static constexpr int kHead = 0;
	static constexpr int kNone = -1;

	CProfileTree();
	void Clear();
	int Append(int parent, const CTreeEntry& entry);
	int FirstChild(int node) const { return m_Nodes[node].firstChild; }
	int NextSibling(int node) const { return m_Nodes[node].nextSibling; }
	// The node after `node` in pre-order below the head, or kNone.
	int NextPreOrder(int node) const;
	CTreeEntry& operator[](int node) { return m_Nodes[node].entry; }
	const CTreeEntry& operator[](int node) const { return m_Nodes[node].entry; }
	int Size() const { return m_Count; }

	~CProfileTree();
	CProfileTree(const CProfileTree&) = delete;
	CProfileTree& operator=(const CProfileTree&) = delete;

private:
	struct SNode
	{
		CTreeEntry entry;
		int parent = kNone;
		int firstChild = kNone;
		int lastChild = kNone;
		int nextSibling = kNone;
	};
	SNode* m_Nodes = nullptr;
	int m_Count = 0;
	int m_Capacity = 0;
};

class CBrellProfile : public IBrellProfile
{
public:
	enum EOutputMode : int
	{
		OUTPUT_TREE = 0,
		OUTPUT_FLAT = 1,
	};

	struct SSection
	{
		char name[kProfileNameChars + 1];
		uint32_t frameTotal;
		uint32_t frameCount;
		unsigned char parent;
		int depth;
		uint64_t accumulatedTotal;
		uint32_t accumulatedFrames;
		double average;
	};

	struct SSample
	{
		unsigned char path[MAXPROFILEDEPTH];
		unsigned char length;
		uint32_t ticks;
	};

	// The counter of ticks (the processor's time-stamp counter) and the
	// millisecond clock of the flat list's averaging; replaceable for tests.
	using CounterFn = uint32_t (*)();

	CBrellProfile();
	~CBrellProfile() override;

	void Update(int x, int y) override;
	unsigned char GetPushID(const char* name) override;
	void Pop(const char* name) override;
	void Push(unsigned char id) override;
	void SetControl(const char* text) override;

	void SetClocks(CounterFn ticks, CounterFn milliseconds);

	int GetOutputMode() const { return m_OutputMode; }
	const char* GetControl() const { return m_Control; }
	const char* GetFilterName() const { return m_FilterName; }
	int GetDepthLimit() const { return m_DepthLimit; }
	int GetDepth() const { return m_Depth; }
	int GetSampleCount() const { return m_SampleCount; }
	int GetSectionCount() const { return m_NextId; }
	const SSection& GetSection(unsigned char id) const { return m_Sections[id]; }
	const SSample& GetSample(int index) const { return m_Samples[index]; }
	uint32_t GetCalibration() const { return m_Calibration; }
	const CProfileTree& GetTree() const { return m_Tree; }

	CBrellProfile(const CBrellProfile&) = delete;
	CBrellProfile& operator=(const CBrellProfile&) = delete;

private:
	void DrawFlat(int x, int y);
	void DrawTree(int x, int y);
	void WindowStep();
	void AddSamplesToTree();
	void ResetSamples();

	CProfileTree m_Tree;
	int m_OutputMode = OUTPUT_TREE;
	int m_NextId = 1;
	SSection m_Sections[MAXPROFILEIDENTRY];
	int m_Depth = 1;
	unsigned char m_StackIds[MAXPROFILEDEPTH];
	uint32_t m_StackStart[MAXPROFILEDEPTH];
	SSample* m_Samples = nullptr;
	int m_SampleCount = 0;   // -1: sampling stopped until the next Update
	int m_UsedSamples = 0;   // records written since they were last reset
	int m_PopCount = 0;
	bool m_bReport = false;
	uint32_t m_FrameNumber = 0;
	char m_Control[kControlChars + 1];
	char m_FilterName[kFilterChars + 1];
	int m_DepthLimit = kNoDepthLimit;

	uint32_t m_Calibration = 0;
	uint64_t m_CalibrationSum = 0;
	uint32_t m_CalibrationCount = 0;
	uint32_t m_LastAverageTime = 0;

	CounterFn m_pfnTicks;
	CounterFn m_pfnMilliseconds;
};

// A whole number grouped in threes with '.', as the report shows numbers
// ("1.234.567"); rounded to the nearest integer.
void FormatNumber(char* out, int size, double value);

}  // namespace bprof
