// The log-message throttle: once per interval per key, the oldest key
// forgotten first, a wrapping clock.
#include "base/MessageThrottle.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageThrottle, OncePerIntervalPerKey)
{
	base::TMessageThrottle<4> throttle(1000);
	const uint64_t a = base::MessageKey("surface", "a.tga"), b = base::MessageKey("surface", "b.tga");
	struct SCase
	{
		uint64_t key;
		uint32_t ms;
		bool admitted;
	} cases[] = {
	    {a, 5000, true},  {a, 5999, false}, {b, 5999, true}, {a, 6000, true},
	    {a, 6999, false}, {b, 7000, true},
	    // The clock wraps: 0xFFFFFF00 + 1000 is past 0.
	    {a, 0xFFFFFF00u, true}, {a, 100, false}, {a, 0xFFFFFF00u + 1000, true},
	};
	for (const SCase& c : cases)
		EXPECT_EQ(throttle.Admit(c.key, c.ms), c.admitted) << c.key << " at " << c.ms;
	throttle.Forget();
	EXPECT_TRUE(throttle.Admit(a, 1000));
}

TEST(MessageThrottle, TheOldestKeyIsForgottenFirst)
{
	base::TMessageThrottle<2> throttle(1000);
	EXPECT_TRUE(throttle.Admit(1, 0));
	EXPECT_TRUE(throttle.Admit(2, 0));
	EXPECT_TRUE(throttle.Admit(3, 0));   // takes the slot of 1
	EXPECT_FALSE(throttle.Admit(2, 1));
	EXPECT_TRUE(throttle.Admit(1, 1));   // forgotten, so admitted
}

TEST(MessageThrottle, KeysKeepTheTextsApart)
{
	EXPECT_EQ(base::MessageKey("ab"), base::MessageKey("ab", nullptr));
	EXPECT_NE(base::MessageKey("a", "b"), base::MessageKey("ab", ""));
	EXPECT_NE(base::MessageKey("a", "b"), base::MessageKey("ab"));
	EXPECT_EQ(base::MessageKey(nullptr, "x"), base::MessageKey("", "x"));
}

}  // namespace
