/*
 * Draws shadow volumes into the stencil buffer, then darkens the marked pixels with one screen
 * quad. The constructor makes three one-entry materials only when the device reports a stencil
 * buffer. Render does nothing until all three exist; it draws every volume with the back material,
 * then with the front material, then the darkening quad if the alpha is not negative. SunAlpha
 * supplies that alpha from the sun's direction and the configured limits.
 */
#include "render/scene/StencilShadowRenderer.h"

#include "base/Brell3DMath.h"
#include "base/FrameworkConfig.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/DeviceResources.h"
#include "render/device/DynamicVBIB.h"
#include "render/device/VertexFormat.h"
#include "render/scene/Brell3D.h"
#include "render/scene/ShadowVolume.h"

#include <algorithm>
#include <cstring>

namespace shadow {

namespace {

constexpr const char* kSunPath = "\\SceneGraph\\Scene\\Sun";
constexpr uint32_t kScreenQuadFormat = VF_POSITIONRHW | VF_DIFFUSE;
// Each quad is two triangles, four vertices and six indices, so a batch of 248 quads uses 992
// vertices and 1488 indices.
constexpr uint32_t kQuadsPerBatch = kShadowBatchTriangles / 2;
// These defaults are used when no framework configuration exists.
constexpr int32_t kDefaultShadowColour = 128;
constexpr int32_t kDefaultDarknessLimit = 64;

// Builds a material with the given diffuse, full ambient and one effect entry named by the
// four-character code. Returns null without a device or if CreateMaterial gives none.
IBrellMaterial* MakeMaterial(const char (&effect)[5], uint32_t diffuse)
{
	IBrell3DHal* device = HalDevice();
	if (!device)
		return nullptr;
	SMaterialDesc desc = {};
	desc.diffuse = diffuse;
	desc.ambient = 0xFFFFFFFFu;
	desc.entryCount = 1;
	desc.entries[0].effectCode = MakeFourCC(effect);
	IBrellMaterial* material = nullptr;
	device->CreateMaterial(&desc, &material);
	return material;
}

}  // namespace

CStencilShadowRenderer::CStencilShadowRenderer()
{
	IBrell3DHal* device = HalDevice();
	if (!device || !device->stencilAvailable)
		return;
	m_pFront = MakeMaterial("shdf", 0xFFFFFFFFu);
	m_pBack = MakeMaterial("shdb", 0xFFFFFFFFu);
	m_pDarken = MakeMaterial("shdd", kShadowDarkeningDiffuse);
}

CStencilShadowRenderer::~CStencilShadowRenderer()
{
	for (IBrellMaterial* material : {m_pBack, m_pFront, m_pDarken})
		if (material)
			material->Release();
}

int32_t CStencilShadowRenderer::SunAlpha()
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db)
		return -1;
	// The property id is looked up only once, even when the sun does not exist, and later calls
	// reuse it.
	if (!m_bSunLookedUp) {
		m_idSun = db->GetPropertyIDIfExists(kSunPath);
		m_bSunLookedUp = true;
	}
	const auto* sun = gdb::RecordOfType<gdb::T_LIGHT>(db, m_idSun, gdb::fccT_LIGHT);
	if (!sun)
		return -1;
	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	return DarkeningAlpha({sun->Direction.x, sun->Direction.y, sun->Direction.z},
	                      config ? config->stencilBufferShadowColor : kDefaultShadowColour,
	                      config ? config->ShadowDarknessLimit : kDefaultDarknessLimit);
}

void CStencilShadowRenderer::Render(const base::TArray<CShadowVolumeInstance*>& volumes, int32_t alpha)
{
	if (!IsReady() || !HalDevice())
		return;
	DrawVolumes(m_pBack, volumes);
	DrawVolumes(m_pFront, volumes);
	if (alpha >= 0)
		DrawDarkening(alpha);
}

// Each volume's quads go in batches through the shared dynamic buffers.
void CStencilShadowRenderer::DrawVolumes(IBrellMaterial* material, const base::TArray<CShadowVolumeInstance*>& volumes)
{
	HalDevice()->SetTransform(TT_WORLD, &base::kIdentityMatrix);
	CDynamicVBIB batch(VF_POSITION, 0, 0);
	batch.Begin();
	for (uint32_t v = 0; v < volumes.GetSize(); ++v) {
		const CShadowVolumeInstance* volume = volumes[v];
		if (!volume)
			continue;
		const base::SVector3D* quads = volume->GetQuads();
		// Quad q uses vertices 4q..4q+3 of GetQuads, so 600 quads go in batches of 248, 248 and
		// 104. A failed Allocate abandons only the rest of this volume; the next volume is still
		// tried.
		for (uint32_t done = 0, total = static_cast<uint32_t>(volume->GetQuadCount()); done < total;) {
			const uint32_t n = std::min(kQuadsPerBatch, total - done);
			void* vertices = nullptr;
			unsigned short* indices = nullptr;
			if (!batch.Allocate(material, n * 4, -1, -1, n * 6, &vertices, &indices, 255, &base::kIdentityMatrix))
				break;
			std::memcpy(vertices, quads + done * 4, sizeof(base::SVector3D) * 4 * n);
			CDynamicVBIB::AppendQuadIndices(indices, n);
			done += n;
		}
	}
	batch.End();
}

void CStencilShadowRenderer::DrawDarkening(int32_t alpha)
{
	uint32_t width = 0, height = 0;
	HalDevice()->GetScreenSize(&width, &height);
	if (width == 0 || height == 0)
		GetDrawTargetSize(*HalDevice(), &width, &height);  // no target set yet: the window's
	const IBrell3D* scene = IBrell3D::m_pSingleton;
	// These are pre-transformed screen vertices; they take their depth and RHW from the scene, or
	// 0 and 1 when there is no scene.
	const float z = scene ? scene->m_fScreenVertexZ : 0.0f;
	const float rhw = scene ? scene->m_fScreenVertexRHW : 1.0f;
	// The alpha goes in the top byte and the colour bytes stay zero; alpha 128 gives 0x80000000.
	const uint32_t colour = static_cast<uint32_t>(alpha) << 24;
	struct SScreenVertex
	{
		float x, y, z, rhw;
		uint32_t colour;
	};
	const float w = static_cast<float>(width), h = static_cast<float>(height);
	const SScreenVertex quad[4] = {
	    {0, 0, z, rhw, colour}, {w, 0, z, rhw, colour}, {w, h, z, rhw, colour}, {0, h, z, rhw, colour}};
	CDynamicVBIB batch(kScreenQuadFormat, 0, 0);
	batch.Begin();
	void* vertices = nullptr;
	unsigned short* indices = nullptr;
	if (batch.Allocate(m_pDarken, 4, -1, -1, 6, &vertices, &indices, 255, nullptr)) {
		std::memcpy(vertices, quad, sizeof quad);
		CDynamicVBIB::AppendQuadIndices(indices, 1);
	}
	batch.End();
}

}  // namespace shadow
