// The stand-ins answer neutrally, journal every call and log a per-frame
// call once.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "engine/standins/GameLogic.h"
#include "engine/standins/Journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Log lines kept in the ring and off the console, so a test counts them.
class CLogRing
{
public:
	CLogRing() : m_pSaved(base::pFrameworkConfig)
	{
		m_Config.lognoconsole = 1;
		m_Config.AddLogInfosToCrashLog = 1;
		base::pFrameworkConfig = &m_Config;
	}
	~CLogRing() { base::pFrameworkConfig = m_pSaved; }

	// Lines since the mark that contain text.
	int Count(const char* text) const
	{
		int found = 0;
		for (uint32_t i = m_uStart; i < base::osGlobal.LogCount; ++i)
			if (std::string(base::osGlobal.LogLines[i % base::kRecentLines].c_str()).find(text) != std::string::npos)
				++found;
		return found;
	}

private:
	base::CFrameworkConfig m_Config;
	base::CFrameworkConfig* m_pSaved;
	uint32_t m_uStart = base::osGlobal.LogCount;
};

}  // namespace

TEST(StandInJournal, RecordsEveryCallAndLogsFrameCallsOnce)
{
	CLogRing ring;
	static bool logged = false;
	const auto frameCall = [] { standins::NoteRepeated("IStandIn::Update", logged); };
	standins::Journal().clear();
	for (int frame = 0; frame < 3; ++frame)
		frameCall();
	const std::vector<std::string> expected = {"IStandIn::Update", "IStandIn::Update", "IStandIn::Update"};
	EXPECT_EQ(standins::Journal(), expected);
	// Logged at most once in the process, never per frame.
	EXPECT_LE(ring.Count("stand-in: IStandIn::Update"), 1);

	// The journal is bounded; what does not fit is dropped.
	standins::Journal().clear();
	for (size_t i = 0; i < standins::kMaxJournalEntries + 5; ++i)
		frameCall();
	EXPECT_EQ(standins::Journal().size(), standins::kMaxJournalEntries);
	standins::Journal().clear();
}
