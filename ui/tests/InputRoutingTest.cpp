// Keys, clicks, focus, the modal stack, dragging and toggles, through the
// harness's mouse handler and keyboard receiver.
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

// Every allocation of the program is counted, so that a test can see a
// frame that allocates (not under the address sanitizer, which keeps its
// own allocator). The replacements cover every form of operator new and
// delete: a form left out would come from the first library that defines it
// (Heapwarden's pool, when the program links it ahead of the C++ runtime),
// and its blocks would reach free() here.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_NO_COUNTING_NEW
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KQ_NO_COUNTING_NEW
#endif
static size_t g_Allocations = 0;
#ifndef KQ_NO_COUNTING_NEW
// g++ 12 at -O3 takes the inlined pairs of these replacements for a
// mismatched new and free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
static void* CountedAlloc(size_t size, size_t align) noexcept
{
	++g_Allocations;
	if (align <= alignof(std::max_align_t))
		return malloc(size ? size : 1);
	return aligned_alloc(align, (size + align - 1) / align * align);
}
static void* CountedAllocOrThrow(size_t size, size_t align)
{
	if (void* p = CountedAlloc(size, align))
		return p;
	throw std::bad_alloc();
}
void* operator new(size_t size) { return CountedAllocOrThrow(size, 0); }
void* operator new[](size_t size) { return CountedAllocOrThrow(size, 0); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size, 0); }
void* operator new(size_t size, std::align_val_t a) { return CountedAllocOrThrow(size, size_t(a)); }
void* operator new[](size_t size, std::align_val_t a) { return CountedAllocOrThrow(size, size_t(a)); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return CountedAlloc(size, size_t(a)); }
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return CountedAlloc(size, size_t(a)); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
#endif

namespace uitest {
bool CountsAllocations()
{
#ifdef KQ_NO_COUNTING_NEW
	return false;
#else
	return true;
#endif
}
size_t AllocationCount() { return g_Allocations; }
}  // namespace uitest

using O2DS::C2DApp;
using O2DS::I2DWindow;
using uitesting::CUiHarness;

namespace {

// Records what reaches its windows, and may act on the way.
class CListener : public O2DS::CDefaultWindowListener
{
public:
	void OnClick(I2DWindow* w, O2DS::EMouseBtns b) override
	{
		log.push_back(std::string("click ") + w->Name() + " " + std::to_string(b));
		if (onClick)
			onClick(w);
	}
	void OnMouseUp(I2DWindow* w, O2DS::EMouseBtns b) override
	{
		log.push_back(std::string("up ") + w->Name() + " " + std::to_string(b));
	}
	bool OnVirtualKeyDown(I2DWindow* w, uint16_t key) override
	{
		log.push_back(std::string("key ") + w->Name() + " " + std::to_string(key));
		if (onKey)
			onKey(w);
		return handles;
	}
	void OnSignal(I2DWindow* w, int a, int, int) override
	{
		log.push_back(std::string("signal ") + w->Name() + " " + std::to_string(a));
	}
	std::vector<std::string> log;
	std::function<void(I2DWindow*)> onClick;
	std::function<void(I2DWindow*)> onKey;
	bool handles = false;
};

// A visible, enabled window of the root at the rectangle.
I2DWindow* Window(C2DApp& app, const char* name, O2DS::C2DRect r, I2DWindow* parent = nullptr, uint32_t flags = 0)
{
	I2DWindow* w = app.CreateI2DWindow("dlg", parent);
	w->SetName(name);
	w->setFlag(flags);
	w->SetRect({r.left, r.top, r.right, r.bottom}, false);
	w->setAlignFlag(O2DS::ALIGN_NONE);
	w->EnableRendering();
	w->Enable();
	w->Show(false);
	app.GetRoot()->Layout();
	return w;
}

TEST(InputRouting, ClicksReachTheWindowUnderThePointer)
{
	CUiHarness ui(640, 480);
	C2DApp& app = ui.App();
	CListener listener;
	I2DWindow* a = Window(app, "a", {10, 10, 110, 60});
	I2DWindow* b = Window(app, "b", {200, 10, 300, 60});
	a->AddWindowListener(&listener);
	b->AddWindowListener(&listener);
	ui.Click(0, 20, 20);
	ui.Click(2, 250, 30);
	EXPECT_EQ(listener.log, (std::vector<std::string>{"up a 0", "click a 0", "up b 1", "click b 1"}));

	// Pressed over a, released outside: up, no click.
	listener.log.clear();
	ui.MoveMouse(20, 20);
	ui.Frame();
	ui.Press(0, 20, 20);
	ui.Release(0, 400, 400);
	EXPECT_EQ(listener.log, (std::vector<std::string>{"up a 0"}));
}

TEST(InputRouting, ClickActionsShowAndHide)
{
	CUiHarness ui(640, 480);
	ui.AddLayout("A.xml", R"xml(<l><WND class="dlg" name="panel" visible="false" ltwh="0 0 10 10"/>
<WND class="dlg" name="opener" align="none" ltwh="100 100 50 50" onClickL="panel.visible(true)" onClickR="panel.visible(no)"/></l>)xml");
	ui.Start();
	ui.Load("A.xml");
	C2DApp& app = ui.App();
	ASSERT_NE(app.GetNamedWnd("panel"), nullptr);
	EXPECT_FALSE(app.GetNamedWnd("panel")->Visible());
	ui.Click(0, 120, 120);
	EXPECT_TRUE(app.GetNamedWnd("panel")->Visible());
	ui.Click(2, 120, 120);
	EXPECT_FALSE(app.GetNamedWnd("panel")->Visible());
}

TEST(InputRouting, AWindowDestroyedByItsOwnListener)
{
	CUiHarness ui(640, 480);
	C2DApp& app = ui.App();
	CListener listener;
	I2DWindow* doomed = Window(app, "doomed", {0, 0, 100, 100}, nullptr, O2DS::WND_MODAL | O2DS::WND_TABSTOP);
	doomed->checkStateRecursive(true);
	// Its click action runs after the listener: it must not touch freed memory.
	doomed->AddWindowListener(&listener);
	listener.onClick = [&](I2DWindow* w) { app.DestroyWindow(w); };
	const uint32_t id = doomed->GetId();
	ui.Click(0, 50, 50);
	EXPECT_EQ(app.GetWindowById(id), nullptr);
	EXPECT_EQ(app.GetNamedWnd("doomed"), nullptr);
	EXPECT_EQ(app.GetModalWindow(), nullptr);
	EXPECT_EQ(app.GetFocusWindow(), nullptr);
	EXPECT_TRUE(app.MouseWindows().size() == 1u);  // the root

	// A modal window destroyed by its key listener: Tab and Return after it
	// find nothing freed.
	I2DWindow* dialog = Window(app, "dialog", {0, 0, 100, 100}, nullptr, O2DS::WND_MODAL);
	dialog->checkStateRecursive(true);
	EXPECT_EQ(app.GetModalWindow(), dialog);
	CListener keys;
	dialog->AddWindowListener(&keys);
	keys.onKey = [&](I2DWindow* w) { app.DestroyWindow(w); };
	ui.KeyDown(O2DS::kKeyReturn);
	EXPECT_EQ(app.GetModalWindow(), nullptr);
}

TEST(InputRouting, ModalStackKeepsItsOrder)
{
	CUiHarness ui(640, 480);
	C2DApp& app = ui.App();
	I2DWindow* a = Window(app, "A", {0, 0, 10, 10}, nullptr, O2DS::WND_MODAL);
	a->checkStateRecursive(true);
	I2DWindow* b = Window(app, "B", {0, 0, 10, 10}, nullptr, O2DS::WND_MODAL);
	b->checkStateRecursive(true);
	I2DWindow* c = Window(app, "C", {0, 0, 10, 10}, nullptr, O2DS::WND_MODAL);
	c->checkStateRecursive(true);
	EXPECT_EQ(app.ModalStack(), (std::vector<I2DWindow*>{a, b, c}));
	EXPECT_EQ(app.GetFocusWindow(), c);
	// Removing one below the top leaves the top and the focus.
	a->Hide(true);
	EXPECT_EQ(app.ModalStack(), (std::vector<I2DWindow*>{b, c}));
	EXPECT_EQ(app.GetModalWindow(), c);
	EXPECT_EQ(app.GetFocusWindow(), c);
	// Removing the top gives the focus to the next.
	c->Hide(true);
	EXPECT_EQ(app.GetModalWindow(), b);
	EXPECT_EQ(app.GetFocusWindow(), b);
	// Destroyed windows leave the stack.
	app.DestroyWindow(b);
	EXPECT_TRUE(app.ModalStack().empty());
	EXPECT_EQ(app.GetFocusWindow(), nullptr);
}

TEST(InputRouting, KeysTabAndReturn)
{
	CUiHarness ui(640, 480);
	C2DApp& app = ui.App();
	I2DWindow* dialog = Window(app, "dialog", {0, 0, 300, 300});
	CListener listener;
	dialog->AddWindowListener(&listener);
	I2DWindow* one = Window(app, "one", {0, 0, 10, 10}, dialog, O2DS::WND_TABSTOP);
	I2DWindow* two = Window(app, "two", {0, 0, 10, 10}, dialog, O2DS::WND_TABSTOP | O2DS::WND_DEFAULT);
	I2DWindow* three = Window(app, "three", {0, 0, 10, 10}, dialog, O2DS::WND_TABSTOP);
	dialog->setFlag(O2DS::WND_MODAL);
	dialog->checkStateRecursive(true);
	// The default tab stop takes the focus first.
	EXPECT_EQ(app.GetFocusWindow(), two);
	EXPECT_EQ(dialog->GetFocusedChild(), two);
	ui.KeyDown(O2DS::kKeyTab);
	EXPECT_EQ(app.GetFocusWindow(), three);
	ui.KeyDown(O2DS::kKeyTab);  // wraps
	EXPECT_EQ(app.GetFocusWindow(), one);
	listener.log.clear();
	ui.KeyDown(O2DS::kKeyReturn);
	EXPECT_EQ(listener.log, (std::vector<std::string>{"key dialog 13", "signal dialog 1002"}));

	// The modal window is asked first; the focus window only when it did
	// not handle the key.
	CListener focused;
	one->AddWindowListener(&focused);
	listener.log.clear();
	listener.handles = true;
	ui.KeyDown('A');
	EXPECT_TRUE(focused.log.empty());
	listener.handles = false;
	ui.KeyDown('A');
	EXPECT_EQ(focused.log, (std::vector<std::string>{"key one 65"}));
}

TEST(InputRouting, DragStaysInsideTheParent)
{
	CUiHarness ui(640, 480);
	C2DApp& app = ui.App();
	I2DWindow* box = Window(app, "box", {100, 100, 150, 150});
	box->EnableDragX(true);
	box->EnableDragY(true);
	CListener listener;
	box->AddWindowListener(&listener);
	ui.MoveMouse(110, 110);
	ui.Frame();
	ui.Press(0, 110, 110);
	ui.Frame();  // the drag starts
	EXPECT_EQ(app.GetDragWindow(), box);
	ui.MoveMouse(130, 140);
	ui.Frame();
	EXPECT_EQ(box->GetScreenRect().left, 130);
	EXPECT_EQ(box->GetScreenRect().top, 140);
	ui.MoveMouse(5000, 5000);
	ui.Frame();
	EXPECT_EQ(box->GetScreenRect().right, 640);
	EXPECT_EQ(box->GetScreenRect().bottom, 480);
	ui.MoveMouse(-5000, -5000);
	ui.Frame();
	EXPECT_EQ(box->GetScreenRect().left, 0);
	EXPECT_EQ(box->GetScreenRect().top, 0);
	ui.MoveMouse(20, 20);
	ui.Frame();
	ui.Release(0, 20, 20);
	EXPECT_EQ(app.GetDragWindow(), nullptr);
	EXPECT_EQ(listener.log.back(), "click box 0");

	// A window destroyed with a pending drag is no longer dragged.
	ui.MoveMouse(30, 30);
	ui.Frame();
	ui.Press(0, 30, 30);
	EXPECT_EQ(app.GetPendingDragWindow(), box);
	app.DestroyWindow(box);
	EXPECT_EQ(app.GetPendingDragWindow(), nullptr);
	ui.Frame();
	EXPECT_EQ(app.GetDragWindow(), nullptr);
}

TEST(InputRouting, ToggleMappings)
{
	CUiHarness ui(640, 480);
	ui.AddLayout("T.xml", R"xml(<l><TOGGLE axis="1" name="map" type="UP|down"/><TOGGLE name="chat" type="down"/>
<TOGGLE name="dbg" type="down" debug="true"/><TOGGLE/></l>)xml");
	ui.Start();
	ui.Load("T.xml");
	C2DApp& app = ui.App();
	ASSERT_EQ(app.Mappings().size(), 4u);
	EXPECT_EQ(app.Mappings()[0].type, 3u);
	EXPECT_EQ(app.Mappings()[3].name, base::CString("UNKNOWN"));
	EXPECT_EQ(app.Mappings()[3].axis, -1);

	struct CToggle : O2DS::IToggleFunction
	{
		void CallToggle(const char* name, int on) override { calls.push_back(std::string(name) + " " + std::to_string(on)); }
		std::vector<std::string> calls;
	} toggle;
	app.SetToggleFunc(&toggle);
	const auto on = IBrellControllerListener::eAxisActivated, off = IBrellControllerListener::eAxisReleased;
	app.OnCtrlAxis(nullptr, 1, on);
	app.OnCtrlAxis(nullptr, 1, off);
	app.OnCtrlAxis(nullptr, 2, off);  // "down" only
	app.OnCtrlAxis(nullptr, 3, on);   // debug, no developer mode
	app.OnCtrlAxis(nullptr, 4, on);   // no type bits
	app.OnCtrlAxis(nullptr, 5, on);   // past the end
	app.OnCtrlAxis(nullptr, 0, on);
	EXPECT_EQ(toggle.calls, (std::vector<std::string>{"map 1", "map 0"}));
	app.EnableToggles(false);
	app.OnCtrlAxis(nullptr, 1, on);
	EXPECT_EQ(toggle.calls.size(), 2u);
	app.SetToggleFunc(nullptr);
}

TEST(InputRouting, ASteadyFrameAllocatesNothingNew)
{
	CUiHarness ui(640, 480);
	C2DApp& app = ui.App();
	for (int i = 0; i < 8; ++i)
		Window(app, ("w" + std::to_string(i)).c_str(), {i * 20, 0, i * 20 + 15, 15});
	ui.MoveMouse(5, 5);
	ui.Frame();
	const size_t before = g_Allocations;
	for (int i = 0; i < 100; ++i) {
		ui.MoveMouse(5 + i % 7, 5);
		ui.Frame();
	}
	EXPECT_EQ(g_Allocations, before);
}

}  // namespace

namespace {

TEST(InputRouting, AModalWindowOfALayoutTakesTheKeys)
{
	CUiHarness ui(640, 480);
	ui.AddLayout("M.xml", R"xml(<l><WND class="dlg" name="menu" flags="modal" ltwh="0 0 300 300">
<WND class="dlg" name="first" flags="tabstop" ltwh="0 0 50 20"/><WND class="dlg" name="preferred" flags="tabstop|default" ltwh="0 0 50 20"/>
</WND></l>)xml");
	ui.Start();
	ui.Load("M.xml");
	C2DApp& app = ui.App();
	ASSERT_NE(app.GetNamedWnd("menu"), nullptr);
	EXPECT_TRUE(app.GetNamedWnd("menu")->IsModal());
	EXPECT_EQ(app.GetModalWindow(), app.GetNamedWnd("menu"));
	EXPECT_EQ(app.GetFocusWindow(), app.GetNamedWnd("preferred"));
}

}  // namespace
