/*
 * Shows a loading screen: Show loads an image into a managed texture in the back buffer's format
 * and makes a two-texel bar texture once. ShowBar counts loader steps and, at most once per
 * kLoadingRedrawMs, opens its own scene, stretches the background over the client area and draws
 * the bar along the bottom edge. Show must run before ShowBar for either texture to appear.
 */
#include "render/scene/LoadingScreen.h"

#include "base/AppTimer.h"
#include "base/Brell3DMath.h"
#include "base/File.h"
#include "base/Global.h"
#include "render/device/Brell3DHal.h"
#include "render/device/ImageHelper.h"

#include <algorithm>

namespace {

constexpr uint32_t kClearColourAndDepth = CLEAR_TARGET | CLEAR_ZBUFFER;
constexpr uint32_t kClearBlack = 0xFF000000u;

// Nulls the pointer so that a later Show or the destructor does not release the texture a second
// time.
void ReleaseTexture(IBrellTexture*& texture)
{
	if (texture)
		texture->Release();
	texture = nullptr;
}

}  // namespace

CLoadingScreen::~CLoadingScreen()
{
	ReleaseTexture(m_pBackground);
	ReleaseTexture(m_pBar);
}

void CLoadingScreen::Show(const char* imagePath, bool drawNow, ImageHelper* images)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	ReleaseTexture(m_pBackground);
	if (!device)
		return;
	auto* file = new base::CStdFile(imagePath ? imagePath : "");
	SSurfaceInfo back = {};
	if (IBrellSurface* surface = device->GetBackBuffer()) {
		surface->GetDesc(&back);
		surface->Release();
	}
	SImageInfo image = {};
	if (images)
		images->GetImageInfo(file, &image);
	if (image.width > 0 && image.height > 0) {
		// When there is no back buffer, the description is zeroed and that zero format is used.
		STextureDesc desc = {back.format, TP_MANAGED, image.width, image.height, 1, 0, "backscreen"};
		device->CreateTexture(&desc, &m_pBackground);
		if (m_pBackground)
			images->LoadTexture(file, m_pBackground);
	}
	file->Release();
	if (!m_pBar)
		CreateBar();
	if (drawNow)
		ShowBar(true);
}

void CLoadingScreen::CreateBar()
{
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 2, 1, 1, 0, "loadbar"};
	IBrell3DHal::m_pSingleton->CreateTexture(&desc, &m_pBar);
	IBrellSurface* level = m_pBar ? m_pBar->GetSurfaceLevel(0) : nullptr;
	if (!level)
		return;
	SGfxRect rect = {};
	level->LockRect(&rect, nullptr, 0);
	// Texels are written only when the lock returned memory and a row of at least two texels.
	if (rect.bits && rect.width >= 2) {
		auto* texels = static_cast<uint32_t*>(rect.bits);
		texels[0] = kLoadingBarLeftTexel;
		texels[1] = kLoadingBarRightTexel;
	}
	level->UnlockRect();
	level->Release();
}

void CLoadingScreen::ShowBar(bool advance)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// ShowBar opens its own scene, so it does nothing while one is already open.
	if (!device || device->IsInScene())
		return;
	if (advance)
		++m_uSteps;
	const bool active = (base::blGlobal.StateFlags & base::SGlobal::AppActive) != 0;
	if (!active && base::osGlobal.bFullscreen)
		return;
	// Loaders call as often as they like: a frame only every 20 ms, and none
	// on the first call, which starts the clock.
	const uint32_t now = CAppTimer::GetAppTime();
	if (!m_bTimeTaken) {
		m_bTimeTaken = true;
		m_uLastDrawMs = now;
		return;
	}
	if (now - m_uLastDrawMs < kLoadingRedrawMs)
		return;
	m_uLastDrawMs = now;

	device->BeginScene();
	device->Clear(0, nullptr, kClearColourAndDepth, kClearBlack, 1.0f, 0);
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	device->SetTransform(TT_WORLD, &identity);
	const float width = static_cast<float>(std::max(base::osGlobal.ClientWidth, 0));
	const float height = static_cast<float>(std::max(base::osGlobal.ClientHeight, 0));
	if (m_pBackground) {
		device->SetDisplayedTexture(m_pBackground, 0.0f, 0.0f, width, height);
		device->RenderTexture();
	}
	// A call with advance false redraws only the background.
	if (advance && m_pBar) {
		// The share is capped at 1, so the bar never exceeds the width; with steps at half of
		// kLoadingBarSteps and a width of 1024, the bar is 512 pixels.
		const double share = std::min(1.0, static_cast<double>(m_uSteps) / kLoadingBarSteps);
		const float bar = static_cast<float>(static_cast<uint32_t>(share * width));
		device->SetDisplayedTexture(m_pBar, 0.0f, height - kLoadingBarHeight, bar, kLoadingBarHeight);
		device->RenderTexture();
	}
	device->EndScene();
	device->Present(nullptr, nullptr);
}
