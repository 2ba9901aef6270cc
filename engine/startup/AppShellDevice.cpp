// The part of the application shell that reaches the 3D device: the screen
// text. The shell's header is the engine core's (engine/App.h); these calls
// live with the start-up, which owns the services the core may not include.
#include "engine/App.h"

#include "base/Global.h"
#include "render/device/Brell3DHal.h"

#include <cstdarg>
#include <cstdio>

// Screen text is the 3D device's debug text, drawn at the next Present; it
// shows while bNoDebugText is 0.
void CApp::FastTextOut(int x, int y, const char* format, ...)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (base::osGlobal.bNoDebugText || !device || !format)
		return;
	char text[kDebugTextChars + 1];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof text, format, args);
	va_end(args);
	device->DebugTextOut(x, y, "%s", text);
}
void CApp::FastTextOutNoCheck(int, int, const char*, ...) {}
void CApp::FastClearScreen() {}
