#include "base/Global.h"

namespace base {

SGlobal blGlobal = {};

SosGlobal::SosGlobal()
	: hInstance(nullptr), hWnd(nullptr), hIcon(nullptr), nCmdShow(0), pCommandLine(nullptr),
	  WindowTitle{}, ClientOrigin{}, ClientWidth(0), ClientHeight(0), ClientRect{},
	  WindowWidth(0), WindowHeight(0), bCloseAllowed(0), bKeyStateValid(false), KeyState{},
	  PrevKeyState{}, bNoDebugText(0), BuildText{}, BuildNumber(0), bSSE(false), bSSE2(false),
	  b3DNow(false), bFullscreen(false), LogCount(0), CheckCount(0), bStarted(0), ScaleX2D(0), ScaleY2D(0)
{
}

// Constructed before the engine's other statics so that their constructors
// may log and assert.
__attribute__((init_priority(101))) SosGlobal osGlobal;

}  // namespace base
