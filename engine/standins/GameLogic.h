// Stand-in of the game objects not built yet: the camera controller, which
// moves no camera. Main thread only.
#pragma once

namespace gdb {
struct T_CAMERA;
}

// The camera controller of the game.
class CCameraSetup
{
public:
	// Moves the camera to the position.
	static void SetCampos(double x, double y, double z);
	// Places the camera for the frame; false: it did not (the main
	// script's camera hook runs).
	static bool SetCamera();
	// An event of a camera record.
	static void EventHandler(int event, unsigned long id, gdb::T_CAMERA* record);
};

namespace engine::standins {

// The position SetCampos was given last (zeros before the first call).
void GetLastCampos(double out[3]);

}  // namespace engine::standins
