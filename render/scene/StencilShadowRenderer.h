// The stencil shadow renderer: draws the frame's shadow volumes into the
// stencil buffer (back faces with the effect "shdb", then front faces with
// "shdf") and darkens the pixels they mark with one black screen quad
// ("shdd") whose alpha follows the sun's elevation. The scene renderer makes
// it on the first opaque pass that has volumes and keeps it while it lives.
// Without a stencil buffer on the device it makes nothing and draws
// nothing. Main thread only.
//
// Buffers: the volumes and the darkening quad go through the device's shared
// dynamic buffers (CDynamicVBIB), not through two quad buffers of the
// renderer's own (1024 vertices and 512 triangles each, filled up to 1008 and
// 496). The draw sequence is the same, in batches of at most
// kShadowBatchTriangles triangles, and no buffer stays locked across a pass;
// only the two dedicated buffer pairs are saved. The darkening quad covers
// the device's screen size.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>

class IBrellMaterial;

namespace shadow {

class CShadowVolumeInstance;

constexpr uint32_t kShadowDarkeningDiffuse = 0x80000000u;
// Volume quads go to the device in batches of at most this many triangles.
constexpr uint32_t kShadowBatchTriangles = 496;

class CStencilShadowRenderer : public base::IBCom
{
public:
	CStencilShadowRenderer();
	CStencilShadowRenderer(const CStencilShadowRenderer&) = delete;
	CStencilShadowRenderer& operator=(const CStencilShadowRenderer&) = delete;
	~CStencilShadowRenderer() override;

	// All three materials were made.
	bool IsReady() const { return m_pBack && m_pFront && m_pDarken; }
	// Both stencil passes over the volumes' quads, then the darkening quad
	// of the alpha (none below 0).
	void Render(const base::TArray<CShadowVolumeInstance*>& volumes, int32_t alpha);
	// The alpha of the sun light "\SceneGraph\Scene\Sun" under the
	// configuration's limits; -1 without a usable sun.
	int32_t SunAlpha();

private:
	void DrawVolumes(IBrellMaterial* material, const base::TArray<CShadowVolumeInstance*>& volumes);
	void DrawDarkening(int32_t alpha);

	IBrellMaterial* m_pBack = nullptr;
	IBrellMaterial* m_pFront = nullptr;
	IBrellMaterial* m_pDarken = nullptr;
	gdb::PropertyId m_idSun = 0;
	bool m_bSunLookedUp = false;
};

}  // namespace shadow
