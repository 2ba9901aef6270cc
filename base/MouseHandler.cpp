/*
 * Keeps the listener list in the inherited array and maps window messages to a button, an action
 * and a wheel amount. It then hands these to a snapshot of the listeners. Listeners may register
 * or be removed while a message is being delivered, so each delivery first checks that the
 * listener is still registered.
 */
#include "base/MouseHandler.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "platform/window/Messages.h"

namespace base {

CMouseHandler* CMouseHandler::mSingleton = nullptr;

CMouseHandler::CMouseHandler() : TArray<IMouseHandlerListener*>(kListenerCapacity)
{
	// BrellAssert reports when its condition holds, which here means a handler already exists.
	base::BrellAssert(mSingleton != nullptr, "CMouseHandler::CMouseHandler() Second construction of singleton!");
	mSingleton = this;
}

CMouseHandler::~CMouseHandler()
{
	if (mSingleton == this)
		mSingleton = nullptr;
	base::BrellAssert(GetSize() != 0, "CMouseHandler::~CMouseHandler() Not all listeners(%d) detached!",
	                static_cast<int>(GetSize()));
}

int CMouseHandler::find(const IMouseHandlerListener* listener) const
{
	for (uint32_t i = 0; i < GetSize(); ++i)
		if ((*this)[i] == listener)
			return static_cast<int>(i);
	return -1;
}

void CMouseHandler::registerListener(IMouseHandlerListener* listener)
{
	// A listener that is already present is reported, and Add runs in either case.
	base::BrellAssert(find(listener) >= 0, "CMouseHandler::registerListener() Already registered!");
	Add(listener);
}

void CMouseHandler::unregisterListener(IMouseHandlerListener* listener)
{
	const int i = find(listener);
	if (i < 0) {
		base::BrellAssert(1, "CMouseHandler::unregisterListener() Not registered!");
		return;
	}
	Delete(static_cast<uint32_t>(i));
}

void CMouseHandler::handleMessages(unsigned int message, unsigned int wParam, long lParam)
{
	int button = 0;
	int action = 0;
	float wheel = 0;
	switch (message) {
	case WM_SETFOCUS: button = MOUSE_BUTTON_LEFT; action = MOUSE_ACTION_FOCUS; break;
	case WM_LBUTTONDOWN: button = MOUSE_BUTTON_LEFT; action = MOUSE_ACTION_DOWN; break;
	case WM_LBUTTONUP: button = MOUSE_BUTTON_LEFT; action = MOUSE_ACTION_UP; break;
	case WM_LBUTTONDBLCLK: button = MOUSE_BUTTON_LEFT; action = MOUSE_ACTION_DBLCLK; break;
	case WM_MBUTTONDOWN: button = MOUSE_BUTTON_MIDDLE; action = MOUSE_ACTION_DOWN; break;
	case WM_MBUTTONUP: button = MOUSE_BUTTON_MIDDLE; action = MOUSE_ACTION_UP; break;
	case WM_MBUTTONDBLCLK: button = MOUSE_BUTTON_MIDDLE; action = MOUSE_ACTION_DBLCLK; break;
	case WM_RBUTTONDOWN: button = MOUSE_BUTTON_RIGHT; action = MOUSE_ACTION_DOWN; break;
	case WM_RBUTTONUP: button = MOUSE_BUTTON_RIGHT; action = MOUSE_ACTION_UP; break;
	case WM_RBUTTONDBLCLK: button = MOUSE_BUTTON_RIGHT; action = MOUSE_ACTION_DBLCLK; break;
	case WM_MOUSEWHEEL:
		button = MOUSE_BUTTON_WHEEL;
		action = MOUSE_ACTION_WHEEL;
		// The wheel delta comes in units of WHEEL_DELTA (120), so 240 gives 2.0 notches and -120
		// gives -1.0.
		wheel = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / static_cast<float>(WHEEL_DELTA);
		break;
	default: return;
	}
	if (blGlobal.bClosing)
		return;
	// GET_X_LPARAM and GET_Y_LPARAM sign-extend, so positions left of or above the client area
	// stay negative.
	const SMousePoint position = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
	// The listeners registered when the message came, less those removed
	// on the way (removal moves another listener into the gap, which must
	// not make it miss the message).
	IMouseHandlerListener* listeners[kListenerCapacity];
	uint32_t count = 0;
	// The snapshot holds at most kListenerCapacity entries. With 20 listeners, the first 16 are
	// delivered when index 16 is reached; indices 16 to 19 are then copied and delivered by the
	// final loop.
	for (uint32_t i = 0; i < GetSize(); ++i) {
		if (count == kListenerCapacity) {
			for (uint32_t k = 0; k < count; ++k)
				if (find(listeners[k]) >= 0)
					listeners[k]->OnMouseEvent(button, action, &position, wheel);
			count = 0;
		}
		listeners[count++] = (*this)[i];
	}
	for (uint32_t k = 0; k < count; ++k)
		if (listeners[k] && find(listeners[k]) >= 0)
			listeners[k]->OnMouseEvent(button, action, &position, wheel);
}

}  // namespace base
