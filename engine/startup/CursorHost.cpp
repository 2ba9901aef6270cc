/*
 * Connects the physics library's cursor host interface to the window layer. One CCursorHost at
 * file scope is handed out by GetMCCursorHost, and each of its calls converts between the SMC
 * point and rect types and the window layer's types. The uintptr_t window word is reinterpreted as
 * the window handle. When the window call fails, the method returns false and leaves its output
 * untouched.
 */
#include "engine/startup/CursorHost.h"

#include "OdeExtension/MCMouse.h"
#include "platform/window/Window.h"

namespace {

void* Handle(uintptr_t window)
{
	return reinterpret_cast<void*>(window);
}

SMCRect ToRect(const win::SRect& r)
{
	return {r.left, r.top, r.right, r.bottom};
}

class CCursorHost : public IMCCursorHost
{
public:
	bool GetCursorPos(SMCPoint& out) override
	{
		win::SPoint p{};
		if (!win::GetCursorPos(p))
			return false;
		out = {p.x, p.y};
		return true;
	}

	bool SetCursorPos(int32_t x, int32_t y) override { return win::SetCursorPos(x, y); }

	bool ClientToScreen(uintptr_t window, SMCPoint& point) override
	{
		return Convert(window, point, &win::ClientToScreen);
	}

	bool ScreenToClient(uintptr_t window, SMCPoint& point) override
	{
		return Convert(window, point, &win::ScreenToClient);
	}

	bool GetClientRect(uintptr_t window, SMCRect& out) override
	{
		return Rect(window, out, &win::GetClientRect);
	}

	bool GetWindowRect(uintptr_t window, SMCRect& out) override
	{
		return Rect(window, out, &win::GetWindowRect);
	}

	bool ClipCursor(const SMCRect* rect) override
	{
		if (!rect)
			return win::ClipCursor(nullptr);
		const win::SRect r{rect->left, rect->top, rect->right, rect->bottom};
		return win::ClipCursor(&r);
	}

private:
	// Copies the point in, lets the window call convert it, and writes it back only on success.
	static bool Convert(uintptr_t window, SMCPoint& point, bool (*convert)(void*, win::SPoint&))
	{
		win::SPoint p{point.x, point.y};
		if (!convert(Handle(window), p))
			return false;
		point = {p.x, p.y};
		return true;
	}

	static bool Rect(uintptr_t window, SMCRect& out, bool (*get)(void*, win::SRect&))
	{
		win::SRect r{};
		if (!get(Handle(window), r))
			return false;
		out = ToRect(r);
		return true;
	}
};

// One instance for the process; callers get only its address and never own it.
CCursorHost s_Host;

}  // namespace

IMCCursorHost* GetMCCursorHost()
{
	return &s_Host;
}
