// The vector system's text layer: the user interface's multi-text window
// "textlayer". The start-up's creator of the vector system (id 6) hands it
// this layer, so that the effects and the interface never include each
// other. Text is dropped while there is no application, no window of that
// name, or the window is not a multi-text window. Main thread only.
#pragma once

#include "effects/vector/VectorSystem.h"

#include <cstdint>

namespace O2DS {
class C2DApp;
class C2DMultiTextWindow;
}  // namespace O2DS

namespace engine {

class CUiTextLayer final : public IVectorTextLayer
{
public:
	void AddTextPosition(int x, int y, const char* text, uint32_t colour) override;
	void AddTextCenterPosition(int x, int y, const char* text, uint32_t colour) override;
	// Until the window has been found, sets up the application's window
	// controller first (the interface's toggles wait for it).
	void AddTextPosition(const base::SVector3D& scenePosition, const char* text, uint32_t colour) override;

private:
	O2DS::C2DMultiTextWindow* window(bool initController);

	// The application the window record was found in (the record is looked
	// up on each call, so that it never outlives its application).
	O2DS::C2DApp* m_pFoundIn = nullptr;
};

// The one layer of the process.
CUiTextLayer& UiTextLayer();

// The vector system, with UiTextLayer as its text layer.
base::IBComInterface* CreateVectorSystemWithTextLayer();

}  // namespace engine
