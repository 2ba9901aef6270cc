// What the effects' golden-image tests share on the OpenGL device
// (render/device/tests/DeviceTestUtil.h): the device reset with the content's
// effects, content textures added by name, and a frame on the back buffer
// seen from a camera (field of view 0.9, the 48 x 64 aspect, 0.5 to 50).
// Only the GL test programs include it.
#pragma once

#include "base/Brell3DMath.h"
#include "base/File.h"
#include "render/device/ImageHelper.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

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

// One golden test's device session, in its fixture's order: Open before the
// fixture's own set-up (the device and an image helper), AddTextures and
// Begin after it, EndScene before the fixture's own tear-down and Close
// after it (the textures' files, the image helper, the device's resources).
class CGoldenSession
{
public:
	// The device, null when it cannot be had.
	CBrell3DDirectX8* Open()
	{
		m_pDevice = GoldenDevice();
		if (m_pDevice)
			m_pImages = new ImageHelper();
		return m_pDevice;
	}
	// Adds the content textures by name; false when one cannot be added.
	bool AddTextures(std::initializer_list<const char*> names)
	{
		for (const char* name : names) {
			m_Files.push_back(AddContentTexture(name));
			if (!m_Files.back())
				return false;
		}
		return true;
	}
	void Begin(const base::SVector3D& eye, const base::SVector3D& at) { BeginGoldenScene(m_pDevice, eye, at); }
	void EndScene()
	{
		if (m_pDevice && m_pDevice->IsInScene())
			m_pDevice->EndScene();
	}
	void Close()
	{
		for (base::IFile* file : m_Files)
			if (file)
				file->Release();
		m_Files.clear();
		if (m_pImages)
			m_pImages->Release();
		m_pImages = nullptr;
		if (m_pDevice)
			EndGoldenDevice(m_pDevice);
		m_pDevice = nullptr;
	}

private:
	CBrell3DDirectX8* m_pDevice = nullptr;
	ImageHelper* m_pImages = nullptr;
	std::vector<base::IFile*> m_Files;
};

}  // namespace effectstest
