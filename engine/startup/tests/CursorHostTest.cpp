// The engine's cursor host: the physics library's mouse control reading and
// moving the cursor of a window of the window layer.
#include "engine/startup/CursorHost.h"
#include "engine/startup/PhysicsBridge.h"

#include "OdeExtension/MCMouse.h"
#include "platform/window/Window.h"
#include "platform/window/WindowFake.h"

#include <gtest/gtest.h>

namespace {

// Passes every message to the default handler, so the test window behaves as a plain window.
long Proc(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
	return win::DefWindowProc(hWnd, msg, wParam, lParam);
}

class CursorHost : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The fake back end lets the test move the cursor and read cursor and clip state without a
		// display.
		ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
		ASSERT_TRUE(win::RegisterClass({"CursorHostTest", &Proc, 0, win::ECursor::Arrow}));
		m_Wnd = win::CreateWindow("CursorHostTest", "Mouse", win::EWindowStyle::Windowed, 30, 40, 800, 600);
		ASSERT_NE(m_Wnd, nullptr);
		win::ShowWindow(m_Wnd, win::SW_SHOW);
	}
	void TearDown() override
	{
		// Clears the mouse's host before the window layer shuts down, so no later test reaches a
		// host that depends on a closed layer.
		CMCMouse::SetCursorHost(nullptr);
		win::Shutdown();
	}

	// Init takes the window as an integer handle.
	uintptr_t Window() const { return reinterpret_cast<uintptr_t>(m_Wnd); }

	void* m_Wnd = nullptr;
};

}  // namespace

TEST_F(CursorHost, TheMouseReadsCentresAndClipsThroughTheWindowLayer)
{
	// Starting the universe installs the engine's host on CMCMouse, as the next line checks.
	StartMCUniverse();
	ASSERT_EQ(CMCMouse::GetCursorHost(), GetMCCursorHost());
	CMCMouse mouse;
	mouse.SetMouseMode(CMCMouse::MOUSE_LINEAR);
	mouse.Init(Window(), 50);
	EXPECT_FLOAT_EQ(mouse.GetFactorScale(), 1.0f / 250);
	win::fake::MouseMove(650, 200);
	mouse.UpdateMouseFactors(0);
	EXPECT_FLOAT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_X), 0.8f);
	EXPECT_FLOAT_EQ(mouse.GetMouseFactor(CMCMouse::MOUSE_Y), 0.2f);

	mouse.Center();
	win::SPoint p{};
	win::GetCursorPos(p);
	ASSERT_TRUE(win::ScreenToClient(m_Wnd, p));
	// 400 and 300 are half of the 800 by 600 that the window was made with.
	EXPECT_EQ(p.x, 400);
	EXPECT_EQ(p.y, 300);

	mouse.Capture(true);
	EXPECT_TRUE(mouse.IsCaptured());
	win::SRect clip{}, outer{};
	ASSERT_TRUE(win::GetClipCursor(clip));
	win::GetWindowRect(m_Wnd, outer);
	EXPECT_EQ(clip.left, outer.left);
	EXPECT_EQ(clip.bottom, outer.bottom);
	mouse.Capture(false);
	// Releasing the capture removes the clip, so no clip rectangle is reported.
	EXPECT_FALSE(win::GetClipCursor(clip));

	StopMCUniverse();
	EXPECT_EQ(CMCMouse::GetCursorHost(), nullptr);
	// Restarted so that later tests find the universe running.
	StartMCUniverse();
}
