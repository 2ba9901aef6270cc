// The stand-ins answer neutrally, journal every call and log a per-frame
// call once.
#include "base/tests/LogWatch.h"
#include "engine/standins/Journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StandInJournal, RecordsEveryCallAndLogsFrameCallsOnce)
{
	CLogWatch ring;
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
