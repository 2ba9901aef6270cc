#include "base/EventSystem.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using events::CEventSystem;
using events::event_id;
using events::kNoEvent;

namespace {

// Keeps log lines in the crash ring (and off the console) while it lives,
// so that a test reads what was logged.
struct SLogRing
{
	SLogRing() : m_pSaved(base::pFrameworkConfig)
	{
		m_Config.lognoconsole = 1;
		base::pFrameworkConfig = &m_Config;
	}
	~SLogRing() { base::pFrameworkConfig = m_pSaved; }
	base::CFrameworkConfig m_Config;
	base::CFrameworkConfig* m_pSaved;
};

std::string LastLogLine(uint32_t since)
{
	if (base::osGlobal.LogCount == since)
		return "";
	return base::osGlobal.LogLines[(base::osGlobal.LogCount - 1) % base::kRecentLines].c_str();
}

// A listener that writes "name:id" for each call into a shared journal and
// runs an optional action inside onEvent.
class CListener : public events::IEventListener
{
public:
	CListener(std::string name, std::vector<std::string>* journal) : m_Name(std::move(name)), m_pJournal(journal) {}

	const char* getName() const override { return m_bNullName ? nullptr : m_Name.c_str(); }
	void onEvent(unsigned int id, const void*) override
	{
		m_pJournal->push_back(m_Name + ":" + std::to_string(id));
		if (m_Action)
			m_Action();
	}
	void onUnregisterEvent(unsigned int id) override { m_pJournal->push_back(m_Name + ":gone" + std::to_string(id)); }

	std::string m_Name;
	bool m_bNullName = false;
	std::function<void()> m_Action;

private:
	std::vector<std::string>* m_pJournal;
};

// The hub is one instance at a time; each test makes its own on the heap.
std::unique_ptr<CEventSystem, void (*)(CEventSystem*)> MakeHub()
{
	return {new CEventSystem(), [](CEventSystem* hub) { hub->Release(); }};
}

}  // namespace

TEST(EventSystem, RegistrationCountsAndSlotReuse)
{
	SLogRing ring;
	std::vector<std::string> journal;
	CListener a("a", &journal), b("b", &journal);
	auto hub = MakeHub();

	const event_id first = hub->registerEvent("Terrain");
	EXPECT_EQ(first, 0u);
	EXPECT_EQ(hub->registerEvent("Terrain"), first);
	EXPECT_EQ(hub->registerEvent("terrain"), 1u);  // names are case-sensitive
	EXPECT_EQ(hub->getEventIDByName("Terrain"), first);
	EXPECT_EQ(hub->getEventIDByName("Missing"), kNoEvent);
	EXPECT_EQ(hub->getEventIDByName(nullptr), kNoEvent);
	EXPECT_EQ(hub->registerEvent(""), kNoEvent);
	EXPECT_EQ(hub->registerEvent(nullptr), kNoEvent);
	EXPECT_STREQ(hub->getEventNameByID(1), "terrain");
	EXPECT_EQ(hub->getEventNameByID(2), nullptr);
	EXPECT_EQ(hub->getEventNameByID(999), nullptr);

	ASSERT_TRUE(hub->registerEventListener("Terrain", &a));
	ASSERT_TRUE(hub->registerEventListener(first, &b));
	EXPECT_FALSE(hub->registerEventListener("Missing", &a));
	EXPECT_FALSE(hub->registerEventListener(first, nullptr));
	EXPECT_FALSE(hub->registerEventListener(7u, &a));
	EXPECT_FALSE(hub->registerEventListener(300u, &a));

	// The first withdrawal keeps the event and its listeners.
	EXPECT_TRUE(hub->unregisterEvent(first));
	EXPECT_TRUE(hub->sendEvent(first, nullptr));
	EXPECT_EQ(journal, (std::vector<std::string>{"a:0", "b:0"}));
	journal.clear();

	// The second tells every listener and frees the slot.
	EXPECT_TRUE(hub->unregisterEvent("Terrain"));
	EXPECT_EQ(journal, (std::vector<std::string>{"a:gone0", "b:gone0"}));
	EXPECT_EQ(hub->getEventNameByID(first), nullptr);
	EXPECT_FALSE(hub->sendEvent(first, nullptr));
	EXPECT_FALSE(hub->unregisterEvent("Terrain"));

	uint32_t logs = base::osGlobal.LogCount;
	EXPECT_FALSE(hub->unregisterEvent(first));
	EXPECT_NE(LastLogLine(logs).find("The eventID 0x0000 is invalid."), std::string::npos);
	EXPECT_FALSE(hub->unregisterEvent(kNoEvent));
	EXPECT_FALSE(hub->unregisterEvent(256u));

	// The freed slot is the lowest free one; the new event starts clean.
	EXPECT_EQ(hub->getEventIDByName("Weather", true), first);
	EXPECT_EQ(hub->getEventIDByName("Weather", true), first);  // a second registration
	EXPECT_EQ(hub->getEventIDByName("Weather", false), first);
	journal.clear();
	EXPECT_TRUE(hub->sendEvent(first, nullptr));
	EXPECT_TRUE(journal.empty());
	EXPECT_TRUE(hub->unregisterEvent(first));
	EXPECT_STREQ(hub->getEventNameByID(first), "Weather");
	EXPECT_TRUE(hub->unregisterEvent(first));
	EXPECT_EQ(hub->getEventNameByID(first), nullptr);
}

TEST(EventSystem, LimitsOf256EventsAnd1024Listeners)
{
	std::vector<std::string> journal;
	CListener a("a", &journal);
	auto hub = MakeHub();

	for (unsigned i = 0; i < events::kMaxEvents; ++i)
		ASSERT_EQ(hub->registerEvent(("e" + std::to_string(i)).c_str()), i);
	EXPECT_EQ(hub->registerEvent("one too many"), kNoEvent);
	EXPECT_EQ(hub->getEventIDByName("one too many", true), kNoEvent);
	EXPECT_EQ(hub->registerEvent("e255"), 255u);  // existing names still count

	// The same listener may register many times and is called each time.
	for (unsigned i = 0; i < events::kMaxEventListeners; ++i)
		ASSERT_TRUE(hub->registerEventListener(255u, &a)) << i;
	EXPECT_FALSE(hub->registerEventListener(255u, &a));
	EXPECT_TRUE(hub->sendEvent(255u, nullptr));
	EXPECT_EQ(journal.size(), events::kMaxEventListeners);

	EXPECT_TRUE(hub->unregisterEventListener(&a, 255u));
	EXPECT_FALSE(hub->unregisterEventListener(&a, 255u));
	journal.clear();
	EXPECT_TRUE(hub->sendEvent(255u, nullptr));
	EXPECT_TRUE(journal.empty());
}

TEST(EventSystem, ListenersNeedANameThatStaysTheSame)
{
	std::vector<std::string> journal;
	CListener unnamed("", &journal), nulled("n", &journal), renamed("r", &journal), kept("k", &journal);
	auto hub = MakeHub();
	nulled.m_bNullName = true;
	const event_id id = hub->registerEvent("Named");

	CAssertWatch watch;
	EXPECT_FALSE(hub->registerEventListener(id, &unnamed));
	EXPECT_NE(watch.Last().find("[vessik]: Even listeners must provide a name."), std::string::npos);
	watch.Reset();
	EXPECT_FALSE(hub->registerEventListener(id, &nulled));
	EXPECT_NE(watch.Last().find("Even listeners must provide a name."), std::string::npos);

	// A listener whose name changed is reported and not told; the others are
	// told and the event goes away all the same.
	ASSERT_TRUE(hub->registerEventListener(id, &renamed));
	ASSERT_TRUE(hub->registerEventListener(id, &kept));
	renamed.m_Name = "other";
	watch.Reset();
	EXPECT_FALSE(hub->unregisterEvent(id));
	EXPECT_NE(watch.Last().find("Event listener names are different ( pListenerName = 'r', "
	                            "pEventListener->getName() = 'other')."),
	          std::string::npos);
	EXPECT_EQ(journal, (std::vector<std::string>{"k:gone0"}));
	EXPECT_EQ(hub->getEventNameByID(id), nullptr);
}

TEST(EventSystem, RemovalDuringDeliveryCallsEveryOtherListenerOnce)
{
	// Listeners a, b, c, d; one of them acts inside its onEvent. Each row
	// gives the calls of that delivery and the list order afterwards, seen
	// through a second delivery.
	struct SRow
	{
		const char* what;
		char actor;
		char removed;  // removed by actor
		std::vector<std::string> first, second;
	} rows[] = {
		{"first removes itself", 'a', 'a', {"a:0", "b:0", "c:0", "d:0"}, {"d:0", "b:0", "c:0"}},
		{"second removes itself", 'b', 'b', {"a:0", "b:0", "c:0", "d:0"}, {"a:0", "d:0", "c:0"}},
		{"last removes itself", 'd', 'd', {"a:0", "b:0", "c:0", "d:0"}, {"a:0", "b:0", "c:0"}},
		{"one removes a later one", 'a', 'c', {"a:0", "b:0", "d:0"}, {"a:0", "b:0", "d:0"}},
		{"one removes an earlier one", 'd', 'a', {"a:0", "b:0", "c:0", "d:0"}, {"d:0", "b:0", "c:0"}},
		{"one removes the last", 'b', 'd', {"a:0", "b:0", "c:0"}, {"a:0", "b:0", "c:0"}},
	};
	for (const auto& row : rows) {
		std::vector<std::string> journal;
		CListener l[4] = {{"a", &journal}, {"b", &journal}, {"c", &journal}, {"d", &journal}};
		auto hub = MakeHub();  // after the listeners: its end still tells them
		const event_id id = hub->registerEvent("Tick");
		for (auto& listener : l)
			ASSERT_TRUE(hub->registerEventListener(id, &listener));
		CListener* removed = &l[row.removed - 'a'];
		l[row.actor - 'a'].m_Action = [&] { EXPECT_TRUE(hub->unregisterEventListener(removed)); };

		EXPECT_TRUE(hub->sendEvent(id, nullptr));
		EXPECT_EQ(journal, row.first) << row.what;
		l[row.actor - 'a'].m_Action = nullptr;
		journal.clear();
		EXPECT_TRUE(hub->sendEvent(id, nullptr));
		EXPECT_EQ(journal, row.second) << row.what;
	}
}

TEST(EventSystem, ListenerAddedDuringDeliveryWaitsForTheNextOne)
{
	std::vector<std::string> journal;
	CListener a("a", &journal), late("late", &journal);
	auto hub = MakeHub();
	const event_id id = hub->registerEvent("Tick");
	hub->registerEventListener(id, &a);
	a.m_Action = [&] {
		hub->registerEventListener(id, &late);
		a.m_Action = nullptr;
	};
	hub->sendEvent(id, nullptr);
	EXPECT_EQ(journal, (std::vector<std::string>{"a:0"}));
	journal.clear();
	hub->sendEvent(id, nullptr);
	EXPECT_EQ(journal, (std::vector<std::string>{"a:0", "late:0"}));
}

TEST(EventSystem, NestedDeliveryAndWithdrawalWhileDelivering)
{
	SLogRing ring;
	std::vector<std::string> journal;
	CListener outer1("o1", &journal), outer2("o2", &journal), inner("i", &journal);
	auto hub = MakeHub();
	const event_id a = hub->registerEvent("A");
	const event_id b = hub->registerEvent("B");
	hub->registerEventListener(a, &outer1);
	hub->registerEventListener(a, &outer2);
	hub->registerEventListener(b, &inner);

	// o1 sends B; B's listener may not withdraw B (innermost) but may
	// withdraw A, whose delivery then calls no further listener.
	bool refused = false, accepted = false;
	std::string warning;
	outer1.m_Action = [&] { EXPECT_TRUE(hub->sendEvent(b, nullptr)); };
	inner.m_Action = [&] {
		const uint32_t logs = base::osGlobal.LogCount;
		refused = !hub->unregisterEvent(b);
		warning = LastLogLine(logs);
		EXPECT_FALSE(hub->unregisterEvent("B"));
		accepted = hub->unregisterEvent(a);
	};
	EXPECT_TRUE(hub->sendEvent(a, nullptr));
	EXPECT_TRUE(refused);
	EXPECT_NE(warning.find("Cannot unregister 'B' event because it is currently processed."), std::string::npos);
	EXPECT_TRUE(accepted);
	EXPECT_EQ(journal, (std::vector<std::string>{"o1:0", "i:1", "o1:gone0", "o2:gone0"}));
	EXPECT_EQ(hub->getEventNameByID(a), nullptr);

	// The same event sent from inside its own delivery nests as well.
	journal.clear();
	int depth = 0;
	inner.m_Action = [&] {
		if (++depth < 3)
			hub->sendEvent(b, nullptr);
	};
	EXPECT_TRUE(hub->sendEvent(b, nullptr));
	EXPECT_EQ(journal, (std::vector<std::string>{"i:1", "i:1", "i:1"}));

	// After the deliveries B can be withdrawn again.
	inner.m_Action = nullptr;
	EXPECT_TRUE(hub->unregisterEvent(b));
}

TEST(EventSystem, RemovingAListenerFromEveryEventAndTheHubsEnd)
{
	std::vector<std::string> journal;
	CListener a("a", &journal), b("b", &journal);
	{
		auto hub = MakeHub();
		const event_id x = hub->registerEvent("X");
		const event_id y = hub->registerEvent("Y");
		hub->registerEventListener(x, &a);
		hub->registerEventListener(y, &a);
		hub->registerEventListener(y, &b);
		EXPECT_TRUE(hub->unregisterEventListener(&a));
		EXPECT_FALSE(hub->unregisterEventListener(&a));
		EXPECT_FALSE(hub->unregisterEventListener(nullptr));
		EXPECT_FALSE(hub->unregisterEventListener(&a, x));  // no listeners left
		hub->sendEvent(x, nullptr);
		hub->sendEvent(y, nullptr);
		EXPECT_EQ(journal, (std::vector<std::string>{"b:1"}));
		journal.clear();

		void* out = nullptr;
		hub->QueryInterface(30, &out);
		EXPECT_EQ(out, hub.get());
		hub->QueryInterface(29, &out);
		EXPECT_EQ(out, nullptr);

		// A second hub while one exists is reported.
		CAssertWatch watch;
		auto second = MakeHub();
		EXPECT_NE(watch.Last().find("There is already an instance of CEventSystem."), std::string::npos);
	}
	// The hub's end tells the listeners of the events still registered.
	EXPECT_EQ(journal, (std::vector<std::string>{"b:gone1"}));
}
