// What the effects' golden-image tests share on the OpenGL device
// (render/device/tests/DeviceTestUtil.h): the device reset with the content's
// effects, content textures added by name, and a frame on the back buffer
// seen from a camera (field of view 0.9, the 48 x 64 aspect, 0.5 to 50).
// Only the GL test programs include it.
#pragma once

#include "base/Brell3DMath.h"
#include "base/File.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace effectstest {

constexpr uint32_t kGoldenTextureFormat = 103;  // the texture manager's default format

// The program's device, reset, with at least two content effects; null when
// it cannot be had.
inline CBrell3DDirectX8* GoldenDevice()
{
	CBrell3DDirectX8* d = devicetest::Device();
	if (!d || !d->ResetDevice() || devicetest::AddContentEffects() < 2)
		return nullptr;
	return d;
}

// Adds content/Textures/<name>.tga under its name; the file, which the caller
// releases after the texture manager has gone. Null without KQ_SOURCE_DIR.
inline base::IFile* AddContentTexture(const char* name)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	if (!source || !IBrellTextureManager::m_pSingleton)
		return nullptr;
	base::IFile* file = new base::CStdFile((std::string(source) + "/content/Textures/" + name + ".tga").c_str());
	STextureDesc desc = {kGoldenTextureFormat, TP_MANAGED, 0, 0, 1, 0, {}};
	snprintf(desc.name, sizeof desc.name, "%s", name);
	IBrellTextureManager::m_pSingleton->AddTexture(name, &desc, file);
	return file;
}

// The back buffer as render target, the scene begun, the camera at eye
// looking at at.
inline void BeginGoldenScene(CBrell3DDirectX8* d, const base::SVector3D& eye, const base::SVector3D& at)
{
	IBrellSurface* back = d->GetBackBuffer();
	IBrellSurface* depth = d->GetDepthStencilSurface();
	d->SetRenderTarget(back, depth);
	back->Release();
	depth->Release();
	d->BeginScene();
	base::_SMatrix view, projection;
	base::CBrell3DMath::SetViewMatrix(view, eye, at, base::SVector3D(0, 1, 0));
	base::CBrell3DMath::SetProjectionMatrix(projection, 0.9f, 48.0f / 64.0f, 0.5f, 50.0f);
	d->SetTransform(TT_VIEW, &view);
	d->SetTransform(TT_PROJECTION, &projection);
}

// After the fixture's own tear-down: the device's resources dropped.
inline void EndGoldenDevice(CBrell3DDirectX8* d)
{
	d->ReleaseAll();
	d->BeginScene();
	d->EndScene();
}

}  // namespace effectstest
