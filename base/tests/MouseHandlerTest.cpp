/*
 * Tests CMouseHandler, which turns window messages into OnMouseEvent calls on every registered
 * listener, together with the parameter-packing macros it reads. Only one handler is meant to
 * exist: it becomes mSingleton, and a second construction is reported. CRecorder stores every
 * event it hears, so the tests can compare what each listener received. Listeners sit in an array,
 * and removing one moves the last into the gap. The last test checks that delivery still reaches
 * everyone when a listener leaves or joins from inside its own callback.
 */
#include "base/MouseHandler.h"
#include "base/tests/AssertWatch.h"
#include "platform/window/Messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using base::CMouseHandler;

namespace {

// One delivered event; the defaulted comparison lets whole event vectors be compared at once.
struct SEvent
{
	int button, action, x, y;
	float wheel;
	bool operator==(const SEvent&) const = default;
};

class CRecorder : public base::IMouseHandlerListener
{
public:
	void OnMouseEvent(int button, int action, const base::SMousePoint* p, float wheel) override
	{
		// Copies x and y out, so the point only needs to live for the duration of the call.
		events.push_back({button, action, p->x, p->y, wheel});
	}
	std::vector<SEvent> events;
};

}  // namespace

// Pins these message numbers to the values Windows uses.
static_assert(WM_MOUSEWHEEL == 0x020A && WM_LBUTTONDOWN == 0x0201 && WM_CLOSE == 0x0010 && WM_QUIT == 0x0012);

TEST(WindowMessages, ParameterPacking)
{
	// The rows include negative values and the 16-bit extremes, which must survive packing into a
	// 32-bit value.
	struct { int x, y; } rows[] = {{0, 0}, {640, 480}, {-1, -1}, {-32768, 32767}, {12, -300}};
	for (const auto& r : rows) {
		const int64_t lParam = MAKELPARAM(r.x, r.y);
		// GET_X_LPARAM and GET_Y_LPARAM sign-extend the 16-bit halves, so -1 stored as 0xFFFF
		// reads back as -1.
		EXPECT_GE(lParam, 0);  // zero-extended, as Windows packs it
		EXPECT_EQ(GET_X_LPARAM(lParam), r.x);
		EXPECT_EQ(GET_Y_LPARAM(lParam), r.y);
	}
	// The wheel delta is the signed high word, so -WHEEL_DELTA reads back as -120.
	EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(MAKEWPARAM(MK_LBUTTON, -WHEEL_DELTA)), -120);
	// The key state is the low word, and it is kept intact next to a delta of 240.
	EXPECT_EQ(GET_KEYSTATE_WPARAM(MAKEWPARAM(MK_LBUTTON | MK_SHIFT, 240)), MK_LBUTTON | MK_SHIFT);
	EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
	EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
}

TEST(MouseHandler, MessagesBecomeEvents)
{
	CMouseHandler handler;
	CRecorder first, second;
	handler.registerListener(&first);
	handler.registerListener(&second);
	EXPECT_EQ(CMouseHandler::mSingleton, &handler);
	EXPECT_EQ(handler.GetCapacity(), CMouseHandler::kListenerCapacity);

	// Every row uses the same position, with a negative x, to check that the sign reaches the
	// listener.
	const long at = static_cast<long>(MAKELPARAM(-5, 700));
	// From the table: button 0, 1, 2 and 3 stand for left, middle, right and wheel. Action 1, 2,
	// 3, 4 and 5 stand for double click, press, release, focus and wheel turn.
	struct
	{
		unsigned message;
		unsigned wParam;
		bool delivered;
		SEvent event;
	} rows[] = {
		{WM_SETFOCUS, 0, true, {0, 4, -5, 700, 0.0f}},
		{WM_LBUTTONDOWN, MK_LBUTTON, true, {0, 2, -5, 700, 0.0f}},
		{WM_LBUTTONUP, 0, true, {0, 3, -5, 700, 0.0f}},
		{WM_LBUTTONDBLCLK, MK_LBUTTON, true, {0, 1, -5, 700, 0.0f}},
		{WM_MBUTTONDOWN, MK_MBUTTON, true, {1, 2, -5, 700, 0.0f}},
		{WM_MBUTTONUP, 0, true, {1, 3, -5, 700, 0.0f}},
		{WM_MBUTTONDBLCLK, 0, true, {1, 1, -5, 700, 0.0f}},
		{WM_RBUTTONDOWN, MK_RBUTTON, true, {2, 2, -5, 700, 0.0f}},
		{WM_RBUTTONUP, 0, true, {2, 3, -5, 700, 0.0f}},
		{WM_RBUTTONDBLCLK, 0, true, {2, 1, -5, 700, 0.0f}},
		// The wheel in steps of 120 per notch; towards the user is negative.
		{WM_MOUSEWHEEL, static_cast<unsigned>(MAKEWPARAM(0, -120)), true, {3, 5, -5, 700, -1.0f}},
		{WM_MOUSEWHEEL, static_cast<unsigned>(MAKEWPARAM(MK_SHIFT, 360)), true, {3, 5, -5, 700, 3.0f}},
		{WM_MOUSEWHEEL, static_cast<unsigned>(MAKEWPARAM(0, 60)), true, {3, 5, -5, 700, 0.5f}},
		{WM_MOUSEMOVE, 0, false, {}},
		{WM_KEYDOWN, 'A', false, {}},
		{WM_KILLFOCUS, 0, false, {}},
		{WM_CLOSE, 0, false, {}},
	};
	// Both recorders are cleared before each row, so each row sees only its own events.
	for (const auto& r : rows) {
		first.events.clear();
		second.events.clear();
		handler.handleMessages(r.message, r.wParam, at);
		if (!r.delivered) {
			EXPECT_TRUE(first.events.empty()) << r.message;
			EXPECT_TRUE(second.events.empty()) << r.message;
			continue;
		}
		ASSERT_EQ(first.events.size(), 1u) << r.message;
		EXPECT_EQ(first.events[0], r.event) << r.message;
		// The second listener must hear exactly what the first heard.
		EXPECT_EQ(second.events, first.events) << r.message;
	}

	// While the application is closing no listener is called.
	base::blGlobal.bClosing = true;
	first.events.clear();
	handler.handleMessages(WM_LBUTTONDOWN, MK_LBUTTON, at);
	// Resetting the global flag right away means later tests find it cleared.
	base::blGlobal.bClosing = false;
	EXPECT_TRUE(first.events.empty());

	// Both listeners are removed before the handler dies, avoiding the report of listeners left
	// attached.
	handler.unregisterListener(&first);
	handler.unregisterListener(&second);
}

TEST(MouseHandler, ListenerBookkeeping)
{
	CRecorder a, b, c;
	CAssertWatch watch;
	{
		CMouseHandler handler;
		handler.registerListener(&a);
		handler.registerListener(&b);
		handler.registerListener(&c);

		// Registering twice is reported and appends all the same.
		watch.Reset();
		handler.registerListener(&a);
		EXPECT_NE(watch.Last().find("CMouseHandler::registerListener() Already registered!"), std::string::npos);
		// A duplicate is stored a second time, so a is called twice for a single message.
		EXPECT_EQ(handler.GetSize(), 4u);
		handler.handleMessages(WM_LBUTTONDOWN, 0, 0);
		EXPECT_EQ(a.events.size(), 2u);

		// Removal moves the last listener into the gap: [a b c a] gives
		// [a b c], then [c b].
		handler.unregisterListener(&a);
		// The first removal finds a at index 0 and moves the last entry (also a) into that slot,
		// giving [a b c]. The second moves c into slot 0, giving [c b].
		EXPECT_EQ(handler[0], &a);
		handler.unregisterListener(&a);
		EXPECT_EQ(handler.GetSize(), 2u);
		EXPECT_EQ(handler[0], &c);
		EXPECT_EQ(handler[1], &b);
		handler.unregisterListener(&b);

		watch.Reset();
		// A listener that is not registered is reported, and the array stays as it was.
		handler.unregisterListener(&b);
		EXPECT_NE(watch.Last().find("CMouseHandler::unregisterListener() Not registered!"), std::string::npos);
		EXPECT_EQ(handler.GetSize(), 1u);
		EXPECT_EQ(handler[0], &c);

		watch.Reset();
		// The second handler is reported at construction. After the block, both are gone and
		// mSingleton is null.
		CMouseHandler second;
		EXPECT_NE(watch.Last().find("CMouseHandler::CMouseHandler() Second construction of singleton!"),
		          std::string::npos);
		watch.Reset();
	}
	// The first handler ends with c still registered.
	EXPECT_NE(watch.Last().find("CMouseHandler::~CMouseHandler() Not all listeners(1) detached!"),
	          std::string::npos);
	EXPECT_EQ(CMouseHandler::mSingleton, nullptr);
}

// A listener that leaves while a message is delivered must not make the one
// moved into its place miss it; one added on the way hears the next one.
TEST(MouseHandler, ListenersLeavingDuringDelivery)
{
	// On its first event, this listener removes `leave` and adds `join`, then clears both so later
	// events change nothing.
	struct CLeaver : CRecorder
	{
		void OnMouseEvent(int button, int action, const base::SMousePoint* p, float wheel) override
		{
			CRecorder::OnMouseEvent(button, action, p, wheel);
			if (leave)
				handler->unregisterListener(leave);
			leave = nullptr;
			if (join)
				handler->registerListener(join);
			join = nullptr;
		}
		CMouseHandler* handler = nullptr;
		base::IMouseHandlerListener* leave = nullptr;
		base::IMouseHandlerListener* join = nullptr;
	};
	CLeaver b;
	CRecorder a, c, d, late;
	{
		CMouseHandler handler;
		b.handler = &handler;
		// Registration order is [a b c d]. Removing a moves d into slot 0, and late joins at the
		// end.
		for (base::IMouseHandlerListener* l : std::initializer_list<base::IMouseHandlerListener*>{&a, &b, &c, &d})
			handler.registerListener(l);
		// b removes a, which moves d into a's place, before b: c and d
		// still hear the release.
		b.leave = &a;
		b.join = &late;
		handler.handleMessages(WM_LBUTTONUP, 0, 0);
		// a heard the release before it was removed, since it came first.
		EXPECT_EQ(a.events.size(), 1u);
		EXPECT_EQ(b.events.size(), 1u);
		EXPECT_EQ(c.events.size(), 1u);
		EXPECT_EQ(d.events.size(), 1u);
		EXPECT_EQ(late.events.size(), 0u);
		// The following message reaches late, and d, now in slot 0, hears it as its second event.
		handler.handleMessages(WM_LBUTTONDOWN, 0, 0);
		EXPECT_EQ(late.events.size(), 1u);
		EXPECT_EQ(d.events.size(), 2u);
		// a was already removed during delivery, so only the other four remain to unregister.
		for (base::IMouseHandlerListener* l : std::initializer_list<base::IMouseHandlerListener*>{&b, &c, &d, &late})
			handler.unregisterListener(l);
	}
}
