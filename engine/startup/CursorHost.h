// The cursor host the physics library's mouse control (CMCMouse) reaches the
// window through: the window layer's cursor and window calls. The window
// word the mouse holds is the window layer's handle. Installed by
// StartMCUniverse, removed by StopMCUniverse. Main thread only.
#pragma once

class IMCCursorHost;

IMCCursorHost* GetMCCursorHost();
