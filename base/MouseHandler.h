// The mouse handler: turns the main window's mouse messages into calls on
// its registered listeners (the 2D user interface registers here).
//
// Button messages, double clicks, the wheel and the focus message reach every
// listener in list order; mouse moves and all other messages do not. Nothing
// is delivered while the application is closing (base::blGlobal.bClosing).
// There is at most one handler; it runs on the window's thread.
#pragma once

#include "base/Array.h"

#include <cstdint>

namespace base {

// A client position.
struct SMousePoint
{
	int32_t x;
	int32_t y;
};

enum EMouseButton : int
{
	MOUSE_BUTTON_LEFT = 0,
	MOUSE_BUTTON_MIDDLE = 1,
	MOUSE_BUTTON_RIGHT = 2,
	MOUSE_BUTTON_WHEEL = 3,
};

enum EMouseAction : int
{
	MOUSE_ACTION_DBLCLK = 1,
	MOUSE_ACTION_DOWN = 2,
	MOUSE_ACTION_UP = 3,
	MOUSE_ACTION_FOCUS = 4,
	MOUSE_ACTION_WHEEL = 5,
};

class IMouseHandlerListener
{
public:
	// wheel: notches turned (positive away from the user), 0 for other events.
	virtual void OnMouseEvent(int button, int action, const SMousePoint* position, float wheel) = 0;

protected:
	~IMouseHandlerListener() = default;
};

class CMouseHandler : public TArray<IMouseHandlerListener*>
{
public:
	static constexpr uint32_t kListenerCapacity = 16;

	CMouseHandler();
	CMouseHandler(const CMouseHandler&) = delete;
	CMouseHandler& operator=(const CMouseHandler&) = delete;
	~CMouseHandler() override;

	void registerListener(IMouseHandlerListener* listener);
	void unregisterListener(IMouseHandlerListener* listener);
	void handleMessages(unsigned int message, unsigned int wParam, long lParam);

	static CMouseHandler* mSingleton;

private:
	int find(const IMouseHandlerListener* listener) const;
};

}  // namespace base
