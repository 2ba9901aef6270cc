// Stand-in of the 2D user interface's application object (registry id 24),
// with no windows. Main thread only.
#pragma once

#include "base/Com.h"
#include "input/BrellInput.h"

namespace O2DS {

class C2DApp : public base::IBCom, public IBrellKeyboardReceiver
{
public:
	// The application, while one exists.
	static C2DApp* m_pInstance;

	C2DApp();
	~C2DApp() override;

	// Opens the display with a layout (null: none); true on success.
	virtual bool OpenDisplay(const char* layout);
	// Deletes the window tree while the application's instance is set.
	virtual void ShutDown();
	// Shows or hides the named window; there are none.
	virtual void ShowWindow(const char* name, bool show);
	// No windows take keys.
	void HandleKeyEvent(base::EKeyboardEventType, uint16_t) override {}
};

// The registry's creator of id 24: the application with its display opened.
base::IBComInterface* Create2DApp();

}  // namespace O2DS
