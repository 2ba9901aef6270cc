/*
 * Keeps one square render-target texture into which object shadows are drawn, one packed rectangle
 * per caster, and turns those rectangles into terrain decals. A frame runs BeginShadowPass, which
 * points the device at the texture and saves its former targets. Next come AddShadowCaster for
 * each object, which packs a rectangle with a guillotine split tree and sets the view and
 * projection the caller draws with, and AddFadeQuad. EndShadowPass then flushes the fade quads and
 * restores the targets. Finally Render hands the packed spots to the scene services and empties
 * both the spots and the tree.
 */
#include "render/scene/ShadowMap.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/DeviceResources.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/Brell3D.h"
#include "render/scene/SceneServices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

IShadowInterface* IShadowInterface::s_pSingleton = nullptr;

IShadowInterface::~IShadowInterface() = default;

// Does nothing when a singleton already exists; the nothrow new leaves the pointer null when
// allocation fails.
void IShadowInterface::CreateSingleton()
{
	if (s_pSingleton)
		return;
	s_pSingleton = new (std::nothrow) CShadowMap();
	base::BrellAssert(s_pSingleton == nullptr, "IShadowInterface == NULL !");
}

// Nulls the pointer after deleting, so a later CreateSingleton makes a fresh map.
void IShadowInterface::DestroySingleton()
{
	delete s_pSingleton;
	s_pSingleton = nullptr;
}

namespace {

constexpr uint32_t kCasterBoxColour = 0xFF8080FFu;
constexpr uint32_t kDirectionLineColour = 0xFF00FF00u;
// A caster's size in pixels is the resolution times its light-space size times min(kMaxSizeFactor,
// kSizeFactor x squared box size / squared eye distance). kProjectionMargin widens the projection
// so the box covers 1/1.1 of its rectangle on each axis.
constexpr float kSizeFactor = 16.0f;
constexpr float kMaxSizeFactor = 1.5f;
constexpr float kProjectionMargin = 1.1f;
constexpr uint32_t kShadowClearColour = 0xFF000000u;
constexpr float kDebugView = 256.0f;
constexpr float kDebugViewAt = 10.0f;

// Builds a one-entry material description with white diffuse and ambient; the effect code comes
// from a four-letter literal, the fifth char being its terminator.
SMaterialDesc Desc(const char (&effect)[5])
{
	SMaterialDesc desc = {};
	desc.diffuse = 0xFFFFFFFFu;
	desc.ambient = 0xFFFFFFFFu;
	desc.entryCount = 1;
	desc.entries[0].effectCode = MakeFourCC(effect);
	return desc;
}

float ShadowClamp01(float f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

using base::Finite;

}  // namespace

// The mask quads take up to kShadowMapMaskQuads screen-space quads of position, RHW and diffuse
// colour, the layout AddFadeQuad writes; ResetPacking sizes the root for the default resolution of
// 512.
CShadowMap::CShadowMap() : m_MaskQuads(kShadowMapMaskQuads, VF_POSITIONRHW | VF_DIFFUSE)
{
	ResetPacking();
}

// Releases every reference the map holds and detaches the mask material from the quads.
CShadowMap::~CShadowMap()
{
	ReleaseSaved();
	if (m_pMapMaterial)
		m_pMapMaterial->Release();
	if (m_pDecalMaterial)
		m_pDecalMaterial->Release();
	if (m_pShadowMap)
		m_pShadowMap->Release();
	m_MaskQuads.SetMaterial(nullptr);
}

// The root spans the whole map in inclusive pixels, 0..resolution-1 on both axes, and the pool
// count restarts so later splits overwrite old nodes; needed after any change of resolution, since
// the tree's coordinates depend on it.
void CShadowMap::ResetPacking()
{
	m_Root = SNode{};
	m_Root.right = m_iResolution - 1;
	m_Root.bottom = m_iResolution - 1;
	m_iNodesUsed = 0;
}

// Steps through 0..kShadowMapDebugLevels-1 and wraps, so 4 goes back to 0; level 1 shows the map,
// 2 adds caster boxes, 3 adds rectangle and direction overlays.
int CShadowMap::CycleDebugLevel()
{
	m_iDebugLevel = (m_iDebugLevel + 1) % kShadowMapDebugLevels;
	return m_iDebugLevel;
}

// Level 1 marks the map failed, so casters get blobs, and drops the texture and pending spots;
// levels 2..6 give 64 << (level - 2) pixels, e.g. level 4 gives 256; any other level sets
// resolution -1, which turns the map off but leaves m_bFailed and the texture as they were.
void CShadowMap::SetResolution(int level)
{
	if (m_bInPass)
		return;
	if (level == 1) {
		m_bFailed = true;
		m_iResolution = 0;
		m_Spots.clear();
	} else if (level >= 2 && level <= 6) {
		m_iResolution = 64 << (level - 2);
		m_bFailed = false;
	} else {
		m_iResolution = -1;
	}
	m_iLevel = level;
	if (m_bFailed) {
		if (m_pShadowMap)
			m_pShadowMap->Release();
		m_pShadowMap = nullptr;
	} else if (m_iResolution > 0) {
		MakeShadowMap();
	}
}

// Replaces the texture with a square single-level render target of the current resolution; a
// missing device or failed creation marks the map failed. On success packing restarts for the new
// size and the decal material, once made, samples the new texture in stage 0.
void CShadowMap::MakeShadowMap()
{
	if (m_pShadowMap)
		m_pShadowMap->Release();
	m_pShadowMap = nullptr;
	IBrell3DHal* device = HalDevice();
	STextureDesc desc = {};
	desc.format = kShadowMapFormat;
	desc.pool = TP_DEFAULT;
	desc.width = desc.height = static_cast<uint32_t>(m_iResolution);
	desc.levels = 1;
	desc.usage = RU_RENDERTARGET;
	std::strncpy(desc.name, "ShadowMap", sizeof desc.name - 1);
	if (!device || device->CreateTexture(&desc, &m_pShadowMap) == 0 || !m_pShadowMap) {
		m_pShadowMap = nullptr;
		m_bFailed = true;
		return;
	}
	ResetPacking();
	if (m_pDecalMaterial)
		m_pDecalMaterial->SetTexture(0, 0, m_pShadowMap);
}

// Called from the first shadow pass; if the map material cannot be made, m_bMaterialsMade stays
// false and the next pass tries again. Decal and blob materials both use "sdec"; only the blob one
// gets the "shadowspot" texture, the decal one gets the map in MakeShadowMap.
bool CShadowMap::MakeMaterials()
{
	IBrell3DHal* device = HalDevice();
	if (!device)
		return false;
	const SMaterialDesc map = Desc("shdm");
	if (device->CreateMaterial(&map, &m_pMapMaterial) == 0 || !m_pMapMaterial) {
		m_pMapMaterial = nullptr;
		return false;
	}
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	base::BrellAssert(materials == nullptr, "can't get material manager!");
	IBrellTextureManager* textures = IBrellTextureManager::m_pSingleton;
	base::BrellAssert(textures == nullptr, "can't get Texture Manager !");
	if (materials) {
		const SMaterialDesc decal = Desc("sdec");
		m_iDecalMaterial = materials->AddMaterial(&decal, 0, true);
		m_pDecalMaterial = materials->GetMaterial(m_iDecalMaterial);
		base::BrellAssert(m_pDecalMaterial == nullptr, "can't get pointer to decal material with projected shadow!");
		SMaterialDesc blob = Desc("sdec");
		blob.entries[0].textures[0] = textures ? textures->GetTexture("shadowspot") : nullptr;
		m_iBlobMaterial = materials->AddMaterial(&blob, 0, true);
		// The material holds the texture now; the manager's reference goes.
		if (blob.entries[0].textures[0])
			blob.entries[0].textures[0]->Release();
		const SMaterialDesc mask = Desc("mask");
		IBrellMaterial* maskMaterial = materials->GetMaterial(materials->AddMaterial(&mask, 0, true));
		m_MaskQuads.SetMaterial(maskMaterial);
		if (maskMaterial)
			maskMaterial->Release();
	}
	// A texture made by SetResolution before this point had no decal material to bind to, so it is
	// made again now that m_pDecalMaterial exists.
	if (!m_bFailed && m_iResolution > 0)
		MakeShadowMap();
	logging.Log(base::LOG_INFO, "CShadowMap::CreateMaterials() Done. Now some seconds will be used for terrain initializing.");
	m_bMaterialsMade = true;
	return true;
}

// Drops the references to the render targets saved by BeginShadowPass.
void CShadowMap::ReleaseSaved()
{
	if (m_pSavedColour)
		m_pSavedColour->Release();
	if (m_pSavedDepth)
		m_pSavedDepth->Release();
	m_pSavedColour = m_pSavedDepth = nullptr;
}

// A changed ShadowMapRes is applied first, while no pass is open, since SetResolution refuses
// during one.
void CShadowMap::BeginShadowPass()
{
	if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig))
		if (config->ShadowMapRes != m_iLevel)
			SetResolution(config->ShadowMapRes);
	if (m_bInPass || m_iResolution == -1)
		return;
	// Materials are made here on demand; the pass does not open until they exist.
	if (!m_bMaterialsMade && !MakeMaterials())
		return;
	IBrell3DHal* device = HalDevice();
	// When the map has failed the pass still opens without touching the device, so AddShadowCaster
	// records blob spots and EndShadowPass has a pass to close.
	if (!m_bFailed && device) {
		IBrellSurface* surface = m_pShadowMap ? m_pShadowMap->GetSurfaceLevel(0) : nullptr;
		// Without a surface the pass stays closed, and the matching EndShadowPass does nothing.
		if (!surface)
			return;
		// Earlier saved targets are released before the current ones are saved, so no reference is
		// held twice.
		ReleaseSaved();
		m_pSavedDepth = device->GetDepthStencilSurface();
		m_pSavedColour = device->GetRenderTarget();
		// Renders into the map with no depth buffer; the reference GetSurfaceLevel returned is
		// dropped once the target is set.
		device->SetRenderTarget(surface, nullptr);
		surface->Release();
		// Clears the whole map, so rectangles from the last pass do not show through.
		device->Clear(0, nullptr, CLEAR_TARGET, kShadowClearColour, 1.0f, 0);
		m_pMapMaterial->Apply(255);
		device->BeginScene();
		m_MaskQuads.Begin();
	}
	m_bInPass = true;
}

void CShadowMap::EndShadowPass()
{
	if (!m_bInPass || m_iResolution == -1)
		return;
	// Closes the pass even when the map has failed; only a pass that opened on the device is
	// flushed.
	m_bInPass = false;
	IBrell3DHal* device = HalDevice();
	if (m_bFailed || !device)
		return;
	// Fade quads are flushed into the map before the scene ends and the saved targets come back.
	m_MaskQuads.End();
	device->EndScene();
	device->SetRenderTarget(m_pSavedColour, m_pSavedDepth);
	ReleaseSaved();
}

CShadowMap::SNode* CShadowMap::Pack(int32_t width, int32_t height)
{
	// Marks the found leaf used so a later Pack skips it; Insert only returns leaves of exactly
	// the requested size.
	SNode* node = Insert(&m_Root, width, height);
	if (node)
		node->used = true;
	return node;
}

// An interior node tries its first child, then its second; a used or too-small leaf fails, an
// exact fit is the answer, and a larger leaf is split from the pool and the request goes into the
// first half, which splits again on the other axis until it fits. Running out of pool nodes fails
// only this leaf; the search goes on in the sibling.
CShadowMap::SNode* CShadowMap::Insert(SNode* node, int32_t width, int32_t height)
{
	if (node->child[0]) {
		if (SNode* found = Insert(node->child[0], width, height))
			return found;
		return Insert(node->child[1], width, height);
	}
	if (node->used)
		return nullptr;
	const int32_t w = node->right - node->left + 1, h = node->bottom - node->top + 1;
	if (width > w || height > h)
		return nullptr;
	if (width == w && height == h)
		return node;
	if (m_iNodesUsed + 2 > kShadowMapNodes)
		return nullptr;
	SNode* a = &m_Nodes[m_iNodesUsed++];
	SNode* b = &m_Nodes[m_iNodesUsed++];
	*a = *b = SNode{};
	// Cuts across the axis with more room to spare. For a 512 x 512 root and a 100 x 60 request,
	// 412 is not more than 452, so a 512 x 60 top strip is cut; in it 412 > 0, so it splits into
	// 100 x 60 and 412 x 60, the exact fit is returned, and four pool nodes are used.
	if (w - width > h - height) {
		*a = SNode{{nullptr, nullptr}, false, node->left, node->top, node->left + width - 1, node->bottom};
		*b = SNode{{nullptr, nullptr}, false, node->left + width, node->top, node->right, node->bottom};
	} else {
		*a = SNode{{nullptr, nullptr}, false, node->left, node->top, node->right, node->top + height - 1};
		*b = SNode{{nullptr, nullptr}, false, node->left, node->top + height, node->right, node->bottom};
	}
	node->child[0] = a;
	node->child[1] = b;
	return Insert(a, width, height);
}

// Returns false with no spot when the map is off, the light record is missing, its direction is
// zero or non-finite, or the sun is below kShadowMapMinElevation; past those checks a spot is
// recorded every time, packed when room is found and a blob otherwise.
bool CShadowMap::AddShadowCaster(gdb::PropertyId light, const float minimum[3], const float maximum[3],
                                 const base::SVector3D* up)
{
	if (m_iResolution < 0 || !minimum || !maximum)
		return false;
	const auto* record =
	    gdb::RecordOfType<gdb::T_LIGHT>(gdb::IGameDataBase::m_pSingleton, light, gdb::fccT_LIGHT);
	if (!record)
		return false;
	base::SVector3D d(record->Direction.x, record->Direction.y, record->Direction.z);
	const float length = d.Length();
	if (!Finite(d) || !(length > 0.0f))
		return false;
	d = base::SVector3D(d.x / length, d.y / length, d.z / length);
	IBrell3D* scene = IBrell3D::m_pSingleton;
	if (scene)
		scene->m_vSunDirection = d;
	// The direction points from the sun, so its negated y is the sine of the sun's elevation.
	m_fSunElevation = -d.y;
	if (m_fSunElevation < kShadowMapMinElevation)
		return false;

	const base::SVector3D lo(minimum[0], minimum[1], minimum[2]), hi(maximum[0], maximum[1], maximum[2]);
	if (m_iDebugLevel >= 2 && scene)
		scene->DrawBox(lo, hi, kCasterBoxColour, -1);
	const base::SVector3D p((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f);
	base::_SMatrix view{};
	// Looks along the light direction at the box centre from one unit back, with world Y as up.
	base::CBrell3DMath::SetViewMatrix(view, p - d, p, base::SVector3D::UNIT_Y);
	base::SVector3D vmin(0, 0, 0), vmax(0, 0, 0);
	// Bits 0, 1 and 2 of i pick the high or low x, y and z of the eight corners; their light-space
	// bounds give the spot's width, height and depth.
	for (int i = 0; i < 8; ++i) {
		base::SVector3D c((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
		base::CBrell3DMath::VectorMatrixMultiply(c, view);
		if (i == 0)
			vmin = vmax = c;
		vmin = base::SVector3D(std::min(vmin.x, c.x), std::min(vmin.y, c.y), std::min(vmin.z, c.z));
		vmax = base::SVector3D(std::max(vmax.x, c.x), std::max(vmax.y, c.y), std::max(vmax.z, c.z));
	}
	const float w0 = vmax.x - vmin.x, h0 = vmax.y - vmin.y, l = vmax.z - vmin.z;
	SSpot spot{p, {w0 * 0.5f, h0 * 0.5f, l * 0.5f}, d, up ? *up : base::SVector3D::UNIT_Y, 0, 1, 0, 1,
	           m_iBlobMaterial};

	SNode* node = nullptr;
	if (!m_bFailed) {
		const base::SVector3D offset = scene ? scene->GetSceneOffset() : base::SVector3D(0, 0, 0);
		const base::SVector3D eye = HalDevice() ? HalDevice()->eyePosition : base::SVector3D(0, 0, 0);
		const base::SVector3D size = hi - lo;
		const base::SVector3D away = p + offset - eye;
		// The pixel scale grows with the box's squared size over its squared distance from the
		// eye, capped at kMaxSizeFactor, which also replaces an infinite or NaN ratio. E.g.
		// resolution 512, box sides 2 (squared length 12) 40 units away: q = 16 x 12 / 1600 =
		// 0.12, and width 2.83 gives 512 x 2.83 x 0.12, about 174 pixels.
		const float q = kSizeFactor * size.SquaredLength() / away.SquaredLength();
		const float k = q > kMaxSizeFactor || !std::isfinite(q) ? kMaxSizeFactor : q;
		const float pw = static_cast<float>(m_iResolution) * w0 * k, ph = static_cast<float>(m_iResolution) * h0 * k;
		// Spots under kShadowMapMinSpotPixels or larger than the map on either axis stay blobs.
		if (pw >= kShadowMapMinSpotPixels && ph >= kShadowMapMinSpotPixels && pw <= static_cast<float>(m_iResolution) &&
		    ph <= static_cast<float>(m_iResolution))
			node = Pack(static_cast<int32_t>(pw), static_cast<int32_t>(ph));
	}
	// Without a rectangle the blob spot is still recorded and the caller draws nothing.
	if (!node) {
		m_Spots.push_back(spot);
		return false;
	}
	const float res = static_cast<float>(m_iResolution);
	// The rectangle's first and last pixels as fractions of the map.
	spot.s0 = static_cast<float>(node->left) / res;
	spot.s1 = static_cast<float>(node->right) / res;
	spot.t0 = static_cast<float>(node->top) / res;
	spot.t1 = static_cast<float>(node->bottom) / res;
	spot.material = m_iDecalMaterial;
	// w and h are the light-space extents the whole map would span at this rectangle's scale, so
	// the orthographic scale below maps the box onto its rectangle.
	const float w = w0 / (spot.s1 - spot.s0), h = h0 / (spot.t1 - spot.t0);
	base::_SMatrix projection{};
	projection.m[0][0] = -2.0f / (kProjectionMargin * w);
	projection.m[1][1] = -2.0f / (kProjectionMargin * h);
	projection.m[2][2] = 0.0001f;
	projection.m[3][2] = 0.1f;
	projection.m[3][3] = 1.0f;
	// Moves the clip-space centre onto the rectangle's centre, y flipped since t grows downward:
	// for s from 0 to 0.25, 0 + 0.25 - 1 = -0.75, the middle of clip x -1..-0.5.
	projection.m[3][0] = 2.0f * spot.s0 + (spot.s1 - spot.s0) - 1.0f;
	projection.m[3][1] = 1.0f - (2.0f * spot.t0 + (spot.t1 - spot.t0));
	if (IBrell3DHal* device = HalDevice()) {
		device->SetTransform(TT_VIEW, &view);
		device->SetTransform(TT_PROJECTION, &projection);
		if (m_iDebugLevel >= 3) {
			// Debug level 3 overlays each packed rectangle in a random colour with the top byte
			// forced on.
			const uint32_t colour = 0xFF000000u | (static_cast<uint32_t>(std::rand()) & 0xFFFFFFu);
			const uint32_t corners[4] = {colour, colour, colour, colour};
			device->Draw2DQuad(node->left, node->top, node->right - node->left + 1, node->bottom - node->top + 1,
			                   corners, colour, true);
		}
	}
	m_Spots.push_back(spot);
	return true;
}

void CShadowMap::AddFadeQuad(float u, float v)
{
	// Before any caster there is no spot to fade.
	if (m_Spots.empty() || m_iResolution <= 0)
		return;
	const SSpot& spot = m_Spots.back();
	// The fade strengthens as the sun rises: alpha is 1 - 2eu clamped to 0..1, e being the
	// elevation above kShadowMapMinElevation; e = 0.5 and u = 0.4 give 0.6, alpha 153 on the top
	// edge.
	const float e = m_fSunElevation - kShadowMapMinElevation;
	const float a = ShadowClamp01(1.0f - 2.0f * e * u), b = ShadowClamp01(1.0f - 2.0f * e * v);
	const float res = static_cast<float>(m_iResolution);
	// The quad covers the last spot's rectangle in map pixels, truncated to whole pixels.
	const float x0 = static_cast<float>(static_cast<int32_t>(res * spot.s0));
	const float x1 = static_cast<float>(static_cast<int32_t>(res * spot.s1));
	const float y0 = static_cast<float>(static_cast<int32_t>(res * spot.t0));
	const float y1 = static_cast<float>(static_cast<int32_t>(res * spot.t1));
	// Only the alpha byte is set, so the quad is black with alpha running from the top row to the
	// bottom row.
	const uint32_t top = static_cast<uint32_t>(255.0f * a) << 24, bottom = static_cast<uint32_t>(255.0f * b) << 24;
	const IBrell3D* scene = IBrell3D::m_pSingleton;
	const float z = scene ? scene->m_fScreenVertexZ : 0.0f, rhw = scene ? scene->m_fScreenVertexRHW : 1.0f;
	// Matches the position, RHW and diffuse layout the mask quads were made with.
	struct SVertex
	{
		float x, y, z, rhw;
		uint32_t colour;
	};
	const SVertex quad[4] = {{x0, y0, z, rhw, top}, {x1, y0, z, rhw, top}, {x1, y1, z, rhw, bottom},
	                         {x0, y1, z, rhw, bottom}};
	void* vertices = nullptr;
	// When AddQuad hands back no memory the quad is dropped.
	m_MaskQuads.AddQuad(&vertices);
	if (vertices)
		std::memcpy(vertices, quad, sizeof quad);
}

// With the map off the spots are kept for later. Blob spots are skipped, so only packed spots
// become decals.
void CShadowMap::Render()
{
	if (m_iResolution < 0)
		return;
	IBrell3D* scene = IBrell3D::m_pSingleton;
	ISceneServices* services = ActiveSceneServices();
	for (const SSpot& spot : m_Spots) {
		if (spot.material == m_iBlobMaterial)
			continue;
		// The decal's side vector is the light direction crossed with the spot's up, normalised
		// unless it is zero.
		base::SVector3D n = spot.direction.Cross(spot.up);
		if (n.Length() > 0.0f)
			n.Normalize();
		// The length stretches the light-space height over the ground by the sun's slope; every
		// recorded spot has direction.y at most -kShadowMapMinElevation, so it is positive, e.g.
		// half height 1 and y -0.5 give 4.
		const SShadowDecal decal{static_cast<uint32_t>(spot.material),
		                         {spot.centre.x, spot.centre.y, spot.centre.z},
		                         {spot.direction.x, spot.direction.y, spot.direction.z},
		                         {n.x, n.y, n.z},
		                         2.0f * spot.halfExtents.x,
		                         -2.0f * spot.halfExtents.y / spot.direction.y,
		                         spot.s0,
		                         spot.t0,
		                         spot.s1,
		                         spot.t1,
		                         kShadowDecalLineMask};
		if (services)
			services->AddShadowDecal(decal);
		if (m_iDebugLevel >= 3 && scene)
			scene->DrawLine(spot.centre, spot.centre + spot.direction, kDirectionLineColour, -1);
	}
	// Debug level 1 and above shows the whole map on screen.
	if (m_iDebugLevel >= 1 && HalDevice() && m_pShadowMap)
		HalDevice()->SetDisplayedTexture(m_pShadowMap, kDebugViewAt, kDebugViewAt, kDebugView, kDebugView);
	// Spots and packing last one pass; the next pass starts with an empty map.
	m_Spots.clear();
	ResetPacking();
}
