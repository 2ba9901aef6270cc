/*
 * Routes the vector system's text into the user interface's "textlayer" window, which is looked up
 * through the current application on every call. Screen-position text never touches the window
 * controller. Text at a 3D position first sets it up, once for each application, until the window
 * has been found.
 */
#include "engine/startup/VectorTextLayer.h"

#include "ui/App.h"
#include "ui/TextWindow.h"

namespace engine {

namespace {

constexpr const char* kTextLayerName = "textlayer";

}  // namespace

O2DS::C2DMultiTextWindow* CUiTextLayer::window(bool initController)
{
	O2DS::C2DApp* app = O2DS::C2DApp::GetApp();
	if (!app) {
		// Forgetting the application makes a later one count as new, so its controller gets set
		// up.
		m_pFoundIn = nullptr;
		return nullptr;
	}
	// m_pFoundIn is set only once the record is found, so until then every 3D call repeats
	// InitController.
	const bool known = m_pFoundIn == app;
	if (!known && initController)
		app->InitController();
	O2DS::_SNamedWindow* record = app->GetNamedWndInfo(kTextLayerName);
	if (!record)
		return nullptr;
	m_pFoundIn = app;
	// Null when the named window is not a multi-text window, and the caller then drops the text.
	return dynamic_cast<O2DS::C2DMultiTextWindow*>(record->window);
}

void CUiTextLayer::AddTextPosition(int x, int y, const char* text, uint32_t colour)
{
	if (O2DS::C2DMultiTextWindow* layer = window(false))
		layer->AddTextPosition(O2DS::C2DPoint{x, y}, text, colour);
}

void CUiTextLayer::AddTextCenterPosition(int x, int y, const char* text, uint32_t colour)
{
	if (O2DS::C2DMultiTextWindow* layer = window(false))
		layer->AddTextCenterPosition(O2DS::C2DPoint{x, y}, text, colour);
}

void CUiTextLayer::AddTextPosition(const base::SVector3D& scenePosition, const char* text, uint32_t colour)
{
	if (O2DS::C2DMultiTextWindow* layer = window(true))
		layer->AddTextPosition(scenePosition, text, colour);
}

CUiTextLayer& UiTextLayer()
{
	static CUiTextLayer s_Layer;
	return s_Layer;
}

base::IBComInterface* CreateVectorSystemWithTextLayer()
{
	base::IBComInterface* made = Create2DVectorSystem();
	// The layer is attached only when the created object is a C2DVectorSystem; the object is
	// returned either way, null included.
	if (auto* vectors = dynamic_cast<C2DVectorSystem*>(made))
		vectors->SetTextLayer(&UiTextLayer());
	return made;
}

}  // namespace engine
