// The render passes of the post-effects: the pools of render targets and
// depth surfaces, redirecting rendering into a target and back, clearing it,
// the effect light, the fog override and the visible objects drawn into
// targets.
#include "effects/postfx/PostFX.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/Brell3DObject.h"

#include <cstring>
#include <new>

namespace {

// Runs the render passes of active effects. Render targets and depth surfaces are pooled by size,
// so effects of equal size share them. RenderOffscreenTargets draws the visible list into each
// active target that does not replace the back buffer. BeginBackBufferTargets then sends the rest
// of the scene into the first active replacing target, RenderVisibleObjects draws the list there,
// and EndBackBufferTargets restores the back buffer; these three bracket the frame's scene in that
// order. Only one redirection can be open at a time, because m_pSavedTarget and m_pSavedDepth keep
// the surfaces to restore.
constexpr const char* kTargetName = "PostFX";
constexpr uint32_t kEffectLights = 7;  // lights 1..7 go off under an effect light
constexpr uint32_t kEffectLight = 1;
constexpr uint32_t kDirectionalLight = 3;

// A missing size read as 0 fails this test, so no target or depth surface is made for it.
bool IsTargetEdge(int edge) { return edge >= 1 && edge <= kPostFXMaxTargetEdge; }

// Render states take a 32-bit word, so a float state is passed as its bit pattern; memcpy copies
// it without breaking aliasing rules.
uint32_t PassFloatBits(float value)
{
	uint32_t bits = 0;
	memcpy(&bits, &value, sizeof bits);
	return bits;
}

}  // namespace

// Any pooled entry of the same size except exclude is reused. A new texture takes the back
// buffer's format, and entries stay in the pool until the destructor.
SRenderTargetEntry* CPostFX::GetTargetTexture(int width, int height, SRenderTargetEntry* exclude)
{
	if (!IsTargetEdge(width) || !IsTargetEdge(height))
		return nullptr;
	for (SRenderTargetEntry* entry : m_TargetPool)
		if (entry->width == width && entry->height == height && entry != exclude)
			return entry;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return nullptr;
	IBrellSurface* back = device->GetBackBuffer();
	if (!back) {
		base::BrellAssert(1, "can't get backBuffer");
		return nullptr;
	}
	SSurfaceInfo info = {};
	back->GetDesc(&info);
	back->Release();
	STextureDesc desc = {info.format, TP_DEFAULT, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1,
	                     RU_RENDERTARGET, {}};
	// The name is zero-initialised and strncpy writes at most size minus one bytes, so the last
	// byte stays a terminator.
	strncpy(desc.name, kTargetName, sizeof desc.name - 1);
	IBrellTexture* texture = nullptr;
	if (!device->CreateTexture(&desc, &texture) || !texture)
		return nullptr;
	auto* entry = new SRenderTargetEntry{height, width, texture, nullptr};
	m_TargetPool.push_back(entry);
	return entry;
}

// Unlike targets there is no exclusion, so every target of one size shares a single depth surface.
SRenderTargetEntry* CPostFX::GetDepthSurface(int width, int height)
{
	if (!IsTargetEdge(width) || !IsTargetEdge(height))
		return nullptr;
	for (SRenderTargetEntry* entry : m_DepthPool)
		if (entry->width == width && entry->height == height)
			return entry;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return nullptr;
	const SDepthSurfaceDesc desc = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0};
	IBrellSurface* surface = nullptr;
	device->CreateDepthStencilSurface(&desc, &surface);
	if (!surface)
		return nullptr;
	auto* entry = new SRenderTargetEntry{height, width, nullptr, surface};
	m_DepthPool.push_back(entry);
	return entry;
}

// Keeps the current depth and colour surfaces until EndRenderToTarget, then binds level 0 of the
// target texture with the target's depth surface, if it has one.
void CPostFX::BeginRenderToTarget(const SPostFXTarget& target)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device || !target.target || !target.target->texture)
		return;
	IBrellSurface* level = target.target->texture->GetSurfaceLevel(0);
	if (!level)
		return;
	// One redirection at a time: a second would lose the first's saved target.
	if (m_pSavedTarget || m_pSavedDepth) {
		level->Release();
		return;
	}
	m_pSavedDepth = device->GetDepthStencilSurface();
	m_pSavedTarget = device->GetRenderTarget();
	device->SetRenderTarget(level, target.depth ? target.depth->surface : nullptr);
	level->Release();
}

// Restores only when a colour target was saved; with nothing saved it just resets both pointers.
void CPostFX::EndRenderToTarget()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (device && m_pSavedTarget)
		device->SetRenderTarget(m_pSavedTarget, m_pSavedDepth);
	if (m_pSavedDepth)
		m_pSavedDepth->Release();
	if (m_pSavedTarget)
		m_pSavedTarget->Release();
	m_pSavedDepth = nullptr;
	m_pSavedTarget = nullptr;
}

// An opaque back colour (alpha 0xFF) is cleared in one call. Otherwise the depth buffer is left
// alone and a quad over the target's size draws the colour, for example for 0x80000000.
void CPostFX::ClearTarget(const SPostFXTarget& target)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return;
	// The device clears colour with every clear of a frame.
	uint32_t flags = CLEAR_ZBUFFER | CLEAR_TARGET;
	if (target.depth)
		flags |= CLEAR_STENCIL;
	if ((target.backColour >> 24) == 0xFF) {
		device->Clear(0, nullptr, flags, target.backColour, 1.0f, 0);
		return;
	}
	device->Clear(0, nullptr, flags & ~CLEAR_ZBUFFER, target.backColour, 1.0f, 0);
	device->Draw2DQuad(0, 0, target.width, target.height, nullptr, target.backColour, false);
}

// Switches lights 1 to 7 off and saves light 1 in m_SavedLight, which callers put back with
// SetLight after drawing. The new light shines along the eye direction, or against it for
// PFX_LIGHT_OPPOSITE_CAMERA.
void CPostFX::ApplyEffectLight(const SPostFXLight& light)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return;
	for (uint32_t i = 1; i <= kEffectLights; ++i)
		device->LightEnable(i, false);
	device->GetLight(kEffectLight, &m_SavedLight);
	SLightDesc l = {};
	l.Type = kDirectionalLight;
	l.Diffuse = {light.diffuse[0], light.diffuse[1], light.diffuse[2], 1.0f};
	l.Specular = {light.specular[0], light.specular[1], light.specular[2], 1.0f};
	l.Ambient = {light.ambient[0], light.ambient[1], light.ambient[2], 1.0f};
	const float sign = light.directionMode == PFX_LIGHT_OPPOSITE_CAMERA ? -1.0f : 1.0f;
	l.Direction[0] = sign * device->eyeDirection.x;
	l.Direction[1] = sign * device->eyeDirection.y;
	l.Direction[2] = sign * device->eyeDirection.z;
	device->SetLight(kEffectLight, l);
	device->LightEnable(kEffectLight, true);
}

ITerrainRenderer* CPostFX::TerrainRenderer()
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// Kept once found; looked up again while the plug-in has not made it.
	if (!m_TerrainGameId && db)
		m_TerrainGameId = db->GetPropertyIDIfExists(kPostFXTerrainGamePath);
	// Each missing piece is reported once: the fog is asked for at every
	// switch of an effect.
	auto report = [this](int which, const char* text) {
		if (!m_bFogReported[which])
			base::BrellAssert(1, "%s", text);
		m_bFogReported[which] = true;
		return nullptr;
	};
	// Any failure returns null, and SetFog then leaves fog unchanged.
	if (!m_TerrainGameId || !db)
		return report(0, "CPostFX::SetFog() TerrainGame plug-in not found.");
	auto* game = dynamic_cast<CTerrainGame*>(db->GetObject(m_TerrainGameId));
	if (!game)
		return report(1, "CPostFX::SetFog() Could not obtain CTerrainGame object.");
	ITerrainRenderer* renderer = game->GetTerrainRenderer();
	if (!renderer)
		return report(2, "CPostFX::SetFog() Could not obtain ITerrainRenderer object.");
	return renderer;
}

// An overriding record sets the device's fog states and takes fog from the terrain; null or a
// record without an override gives fog handling back to the terrain.
void CPostFX::SetFog(const SPostFXDesc* record)
{
	ITerrainRenderer* terrain = TerrainRenderer();
	if (!terrain)
		return;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (record && record->fog.override && device) {
		const SPostFXFog& fog = record->fog;
		device->SetRenderState(RS_FOGENABLE, 1);
		device->SetRenderState(RS_FOGCOLOR, fog.colour);
		device->SetRenderState(RS_FOGDENSITY, PassFloatBits(fog.density));
		device->SetRenderState(RS_FOGSTART, PassFloatBits(fog.start));
		device->SetRenderState(RS_FOGEND, PassFloatBits(fog.end));
		device->SetRenderState(RS_FOGTABLEMODE, static_cast<uint32_t>(fog.mode));
		device->SetRenderState(RS_FOGVERTEXMODE, static_cast<uint32_t>(fog.mode));
		terrain->SetFogHandling(false);
		return;
	}
	terrain->SetFogHandling(true);
}

// With a target material it is applied once and objects draw without their own materials;
// otherwise each object uses its own. Objects farther than maxRenderDistance are skipped.
void CPostFX::RenderVisibleObjectList(const SPostFXTarget& target, bool second)
{
	bool ownMaterials = true;
	if (IBrellMaterial* material = second ? target.material2 : target.material) {
		material->Apply(255);
		ownMaterials = false;
	}
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db)
		return;
	for (uint32_t i = 0; i < m_VisibleObjects.GetSize(); ++i) {
		const SVisibleObject& entry = m_VisibleObjects[i];
		if (entry.distance > target.maxRenderDistance || !entry.record)
			continue;
		base::IBCom* model = db->GetObject(entry.record->MeshID);
		void* object = nullptr;
		if (model)
			model->QueryInterface(OBJECTINTERFACE_BASE, &object);
		if (auto* base = static_cast<IObjectInterfaceBase*>(object))
			base->RenderImmediate(0.0f, entry.record, ownMaterials);
	}
}

// --- Per frame ---

void CPostFX::RenderOffscreenTargets()
{
	// Nothing is drawn when the visible list is empty, even for active targets.
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device || m_VisibleObjects.Empty())
		return;
	for (SPostFXDesc* record : m_Effects) {
		if (!record || !record->active || !record->hasTarget || record->target.replaceBackBuffer)
			continue;
		if (record->hasLight)
			ApplyEffectLight(record->light);
		if (record->fog.override)
			SetFog(record);
		BeginRenderToTarget(record->target);
		ClearTarget(record->target);
		device->BeginScene();
		RenderVisibleObjectList(record->target, false);
		device->EndScene();
		EndRenderToTarget();
		// Only light 1 is restored; lights 2 to 7 stay as ApplyEffectLight left them.
		if (record->hasLight)
			device->SetLight(kEffectLight, m_SavedLight);
	}
}

void CPostFX::BeginBackBufferTargets()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return;
	// The scale starts at 1 and each active effect sets its own, so the last active effect in
	// m_Effects wins.
	device->SetLightScale(1.0f);
	for (size_t i = 0; i < m_Effects.size(); ++i) {
		SPostFXDesc* record = m_Effects[i];
		if (!record || !record->active)
			continue;
		// Effects with a target get their light in their own pass instead.
		if (record->hasLight && !record->hasTarget)
			ApplyEffectLight(record->light);
		// Only the first active replacing effect redirects; each later one is reported once for
		// the manager's lifetime and then ignored.
		if (record->hasTarget && record->target.replaceBackBuffer) {
			if (m_iRedirected >= 0) {
				if (!m_bSecondRedirectReported)
					base::BrellAssert(1, "CPostFX: effect %d also replaces the back buffer; only effect %d does",
					                  static_cast<int>(i), m_iRedirected);
				m_bSecondRedirectReported = true;
			} else {
				// The scene in progress is ended before the redirection and a new one is begun in
				// the target, because a target change happens between scenes.
				device->EndScene();
				BeginRenderToTarget(record->target);
				m_iRedirected = static_cast<int>(i);
				device->BeginScene();
				ClearTarget(record->target);
				if (record->fog.override)
					SetFog(record);
			}
		}
		device->SetLightScale(record->lightScale);
	}
}

void CPostFX::RenderVisibleObjects()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	SPostFXDesc* record = GetEffect(m_iRedirected);
	// Draws only into the target opened by BeginBackBufferTargets and only for an effect still
	// active that asks for the list.
	if (!device || !record || !record->active || !record->target.renderVisibleObjectList)
		return;
	if (record->hasLight)
		ApplyEffectLight(record->light);
	RenderVisibleObjectList(record->target, false);
	if (record->target.material2)
		RenderVisibleObjectList(record->target, true);
	if (record->hasLight)
		device->SetLight(kEffectLight, m_SavedLight);
}

void CPostFX::EndBackBufferTargets()
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (m_iRedirected < 0)
		return;
	// Restored even when the effect went off during the frame.
	m_iRedirected = -1;
	if (!device)
		return;
	// Ends the scene drawn into the target, restores the back buffer and begins a scene again for
	// the rest of the frame.
	device->EndScene();
	EndRenderToTarget();
	device->BeginScene();
}
