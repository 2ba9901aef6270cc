// The script module "o2ds" of the 2D user interface: functions on the UI
// application and its named windows, the wrapper types I2DWindow,
// IWindowListener, C2DSlider, CXMLGridView, C2DRadioButton,
// CTextListWidget and C2DScrollView (readied by InitClasses), and the
// constants of mouse buttons, notifications, text flags and colours.
//
// Wrappers hold window ids, never pointers: a wrapper whose window is gone
// acts without window (commands do nothing, getters give 0 or ""), and its
// widget methods raise RuntimeError; a widget method on another wrapper type
// or on a window of another class raises TypeError. A listener object that
// dies removes its dispatcher from every window it was added to. Main thread
// only.
#pragma once

class C2DScriptExtension
{
public:
	// Registers "o2ds" with the script system once (again for a new script
	// system); before the interpreter starts.
	static void RegisterModule();
	// Frees the registration; the id becomes -1.
	static void UnregisterModule();
	// The module id, -1 while unregistered.
	static int ModuleId();
};
