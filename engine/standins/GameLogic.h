// Stand-in of the game objects not built yet: the camera controller, which
// moves no camera. Main thread only.
#pragma once

// The camera controller of the game.
class CCameraSetup
{
public:
	// Moves the camera to the position.
	static void SetCampos(double x, double y, double z);
};

namespace engine::standins {

// The position SetCampos was given last (zeros before the first call).
void GetLastCampos(double out[3]);

}  // namespace engine::standins
