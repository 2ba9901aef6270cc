// Health bars: projecting a unit's box to the screen, the bar quads, who sees
// bars over whom, and the named windows.
#include "effects/hud/HealthBars.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "effects/vector/QuadList.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/Brell3D.h"
#include "ui/App.h"
#include "ui/Window.h"

#include <cfloat>
#include <new>
#include <strings.h>

namespace {

// Colours are 32-bit values with alpha in the top byte.
constexpr uint32_t kFullHealthColour = 0xFF00FF00u;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kLowHealthColour = 0xFFFF0000u;
constexpr uint32_t kBackground = 0xCFCFCFCFu;
constexpr uint32_t kLocalBackground = 0x7FDFDFDFu;
constexpr uint32_t kBorder = 0xFFFFFFFFu;
constexpr const char* kBorderTexture = "Healthbar_border";
constexpr int kMinBarWidth = 75;
constexpr int kMaxBarWidth = 200;
constexpr int kBarHalfHeight = 6;
constexpr float kBarLift = 0.02f;
// The relation value that GetRelation must not return for a bar to be drawn.
constexpr int kRelationNoBar = 2;
// The local bar: 60 x 10 pixels, its centre 80 from the right and 155 from
// the bottom of the back buffer.
constexpr int kLocalHalfWidth = 30;
constexpr int kLocalHalfHeight = 5;
constexpr int kLocalRight = 30 + 50;
constexpr int kLocalBottom = 5 + 150;

void ScreenSize(float& w, float& h)
{
	// Without a device both sizes stay 0.
	uint32_t width = 0, height = 0;
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton)
		device->GetScreenSize(&width, &height);
	w = static_cast<float>(width);
	h = static_cast<float>(height);
}

template <class T>
T* Ability(base::IBComInterface* object, unsigned id)
{
	if (!object)
		return nullptr;
	void* out = nullptr;
	// The result is whatever QueryInterface leaves in `out`; it stays null if the query sets
	// nothing.
	object->QueryInterface(id, &out);
	return static_cast<T*>(out);
}

int32_t MakeMaterial(const char (&code)[5])
{
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	if (!materials)
		return -1;
	// A one-entry material with white diffuse and ambient, whose single entry takes its effect
	// from the four-character code. The function returns -1 when there is no material manager, and
	// Begin then retries on its next call.
	SMaterialDesc desc = {};
	desc.diffuse = 0xFFFFFFFFu;
	desc.ambient = 0xFFFFFFFFu;
	desc.entryCount = 1;
	desc.entries[0].effectCode = MakeFourCC(code);
	return materials->AddMaterial(&desc, 0, false);
}

}  // namespace

IIndicatorRenderer::~IIndicatorRenderer() = default;

HealthBarMgr* HealthBarMgr::m_pSingleton = nullptr;

void HealthBarMgr::CreateSingleton()
{
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) HealthBarMgr();
}

void HealthBarMgr::DeleteSingleton()
{
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

HealthBarMgr::HealthBarMgr() = default;

HealthBarMgr::~HealthBarMgr()
{
	delete m_plstQuads;
	// Releases the texture reference obtained in BorderTexture.
	if (m_pBorder)
		m_pBorder->Release();
}

bool HealthBarMgr::HasList() const
{
	base::BrellAssert(!m_plstQuads, "Assertion failed: '%s'.", "NULL != this->m_plstQuads");
	return m_plstQuads != nullptr;
}

void HealthBarMgr::Begin()
{
	if (m_iTexturedMaterial < 0)
		m_iTexturedMaterial = MakeMaterial("0002");
	if (m_iPlainMaterial < 0)
		m_iPlainMaterial = MakeMaterial("0001");
	// The quad list is only made once a device exists; until then Begin returns before drawing
	// anything.
	if (!m_plstQuads && IBrell3DHal::m_pSingleton)
		m_plstQuads = new TQuadList<STexturedScreenVertex>(kQuadListVertices, kQuadListTriangles,
		                                                   kTexturedScreenVertexFormat, EMaterialChange::Draw);
	if (!HasList())
		return;
	m_plstQuads->Begin();
	// The local bar goes first, into the same batch that End flushes.
	DrawLocalHealthBar(m_pLocalHealth);
}

void HealthBarMgr::End()
{
	if (HasList())
		m_plstQuads->Flush();
}

uint32_t HealthBarMgr::HealthColour(float f)
{
	// Both bounds are strict: 0.5 falls in the middle band, and exactly 2/3 gives kYellow rather
	// than full health.
	if (f > 2.0f / 3.0f)
		return kFullHealthColour;
	if (f > 1.0f / 3.0f)
		return kYellow;
	return kLowHealthColour;
}

IBrellTexture* HealthBarMgr::BorderTexture()
{
	if (!m_pBorder && IBrellTextureManager::m_pSingleton)
		m_pBorder = IBrellTextureManager::m_pSingleton->GetTexture(kBorderTexture);
	return m_pBorder;
}

bool HealthBarMgr::Project(float x, float y, float z, SPoint& out) const
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	const base::_SMatrix* view = device ? device->GetTransform(TT_VIEW) : nullptr;
	const base::_SMatrix* proj = device ? device->GetTransform(TT_PROJECTION) : nullptr;
	base::BrellAssert(!view, "Assertion failed: '%s'.", "NULL != pmatView");
	base::BrellAssert(!proj, "Assertion failed: '%s'.", "NULL != pmatProj");
	if (!view || !proj)
		return false;
	// A row vector times a matrix: result column c sums p[k] * m[k][c].
	auto transform = [](const float p[4], const base::_SMatrix& m, float r[4]) {
		for (int c = 0; c < 4; ++c)
			r[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + p[3] * m.m[3][c];
	};
	const float p[4] = {x, y, z, 1.0f};
	float v[4], clip[4];
	transform(p, *view, v);
	transform(v, *proj, clip);
	if (clip[3] == 0.0f)
		return false;
	const float depth = clip[2] / clip[3];
	// Points whose depth falls outside [0, 1] after the divide are not drawn.
	if (depth < 0.0f || depth > 1.0f)
		return false;
	// The view-space depth, scaled by the global RangeX, must not exceed m_fMaxDistance.
	if (base::blGlobal.RangeX * v[2] > m_fMaxDistance)
		return false;
	float w = 0.0f, h = 0.0f;
	ScreenSize(w, h);
	// NDC [-1, 1] maps to [0, w] and y is flipped, plus a small 1/(2w) offset. For example, ndc x
	// = 0 on an 800-wide screen gives 400 + 1/1600.
	out.x = (clip[0] / clip[3] + 1.0f) * 0.5f * w + 1.0f / (2.0f * w);
	out.y = (1.0f - clip[1] / clip[3]) * 0.5f * h + 1.0f / (2.0f * h);
	out.z = depth;
	out.w = clip[3];
	return true;
}

bool HealthBarMgr::ProjectBox()
{
	m_ScreenMin = base::SVector3D(FLT_MAX, FLT_MAX, FLT_MAX);
	m_ScreenMax = base::SVector3D(-FLT_MAX, -FLT_MAX, -FLT_MAX);
	// Every one of the eight corners must project. A single failing corner drops the whole box,
	// and ProjectBox returns false.
	for (int i = 0; i < 8; ++i) {
		// Corner i takes max x for 0, 1, 4, 5, max y for 0, 3, 4, 7, and max z for 0 to 3; for
		// example, corner 6 is (min x, min y, min z).
		const bool maxX = i == 0 || i == 1 || i == 4 || i == 5;
		const bool maxY = i == 0 || i == 3 || i == 4 || i == 7;
		const bool maxZ = i < 4;
		SPoint s;
		if (!Project(maxX ? m_BoxMax.x : m_BoxMin.x, maxY ? m_BoxMax.y : m_BoxMin.y, maxZ ? m_BoxMax.z : m_BoxMin.z, s))
			return false;
		m_ScreenMin = base::SVector3D(std::min(m_ScreenMin.x, s.x), std::min(m_ScreenMin.y, s.y),
		                              std::min(m_ScreenMin.z, s.z));
		m_ScreenMax = base::SVector3D(std::max(m_ScreenMax.x, s.x), std::max(m_ScreenMax.y, s.y),
		                              std::max(m_ScreenMax.z, s.z));
		// Each corner overwrites this, so the value kept is that of corner 7.
		m_fRHW = 1.0f / s.w;
	}
	return true;
}

void HealthBarMgr::WriteQuad(float ax, float ay, float az, const SIndicatorQuad& bar, float rhw)
{
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	// A bar with a texture uses the textured material, and a bar without one uses the plain
	// material.
	IBrellMaterial* material = materials ? materials->GetMaterial(bar.texture ? m_iTexturedMaterial : m_iPlainMaterial)
	                                     : nullptr;
	if (material && bar.texture)
		material->SetTexture(0, 0, bar.texture);
	m_plstQuads->SetMaterial(material);
	// The reference from GetMaterial is released once the list has been given the material.
	if (material)
		material->Release();
	// The caller must have checked that m_plstQuads exists. The four corners go clockwise from
	// top-left, relative to the anchor, with UVs spanning 0 to 1.
	STexturedScreenVertex* v = m_plstQuads->Reserve();
	const float l = static_cast<float>(bar.left), r = static_cast<float>(bar.right);
	const float t = static_cast<float>(bar.top), b = static_cast<float>(bar.bottom);
	v[0] = {ax + l, ay + t, az, rhw, bar.colour, 0xFFFFFFFFu, 0.0f, 0.0f};
	v[1] = {ax + r, ay + t, az, rhw, bar.colour, 0xFFFFFFFFu, 1.0f, 0.0f};
	v[2] = {ax + r, ay + b, az, rhw, bar.colour, 0xFFFFFFFFu, 1.0f, 1.0f};
	v[3] = {ax + l, ay + b, az, rhw, bar.colour, 0xFFFFFFFFu, 0.0f, 1.0f};
	m_plstQuads->AddQuadIndices();
}

void HealthBarMgr::DrawBarAtObject(const gdb::T_SGP3DOBJECT& record, const SIndicatorQuad& bar)
{
	if (!HasList())
		return;
	const base::SVector3D offset = CurrentSceneOffset();
	const base::SVector3D lo(record.m_vecBoxMin.x, record.m_vecBoxMin.y, record.m_vecBoxMin.z);
	const base::SVector3D hi(record.m_vecBoxMax.x, record.m_vecBoxMax.y, record.m_vecBoxMax.z);
	const base::SVector3D half((hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f);
	// x and z come from the object's position minus the scene offset, and y from the middle of its
	// own box.
	const base::SVector3D centre(static_cast<float>(record.Position.x - offset.x), (lo.y + hi.y) * 0.5f,
	                             static_cast<float>(record.Position.z - offset.z));
	m_BoxMin = base::SVector3D(centre.x - half.x + bar.lift[0], centre.y - half.y + bar.lift[1],
	                           centre.z - half.z + bar.lift[2]);
	m_BoxMax = base::SVector3D(centre.x + half.x + bar.lift[0], centre.y + half.y + bar.lift[1],
	                           centre.z + half.z + bar.lift[2]);
	if (!ProjectBox())
		return;
	const uint32_t f = bar.anchorFlags;
	// Flag bits: 1 picks min x and 2 max x, 4 min y and 8 max y, 16 max z and 32 min z; with
	// neither bit of a pair set, the middle is used.
	const float x = f & 1 ? m_ScreenMin.x : f & 2 ? m_ScreenMax.x : (m_ScreenMin.x + m_ScreenMax.x) * 0.5f;
	const float y = f & 4 ? m_ScreenMin.y : f & 8 ? m_ScreenMax.y : (m_ScreenMin.y + m_ScreenMax.y) * 0.5f;
	const float z = f & 16 ? m_ScreenMax.z : f & 32 ? m_ScreenMin.z : (m_ScreenMin.z + m_ScreenMax.z) * 0.5f;
	WriteQuad(x, y, z, bar, m_fRHW);
}

bool HealthBarMgr::IsEligible(base::IBComInterface* target, base::IBComInterface* viewer)
{
	if (Ability<void>(target, ABILITY_NO_BAR))
		return false;
	auto* t61 = Ability<IIndicatorUnit>(target, ABILITY_UNIT);
	if (!t61)
		return false;
	auto* t60 = Ability<void>(t61, ABILITY_ACTOR);
	auto* t35 = Ability<void>(t61, ABILITY_REPAIRABLE);
	auto* w60 = Ability<IIndicatorActor>(viewer, ABILITY_ACTOR);
	auto* w61 = Ability<IIndicatorUnit>(viewer, ABILITY_UNIT);
	if (!w60 || !w61)
		return false;
	// A viewer never sees a bar over itself.
	if (static_cast<void*>(w60) == t60)
		return false;
	int relation = 0;
	w61->GetRelation(t61, relation);
	if (relation == kRelationNoBar)
		return false;
	IIndicatorHeld* held = w60->GetHeldObject();
	if (!held)
		return false;
	const base::CString name = held->GetName();
	const char* text = name.c_str() ? name.c_str() : "";
	// The comparison ignores case. A medikit shows bars only over targets with the actor ability,
	// and a toolkit only over repairable ones. Any other held object shows none.
	if (strcasecmp(text, "medikit") == 0)
		return t60 != nullptr;
	if (strcasecmp(text, "toolkit") == 0)
		return t35 != nullptr;
	return false;
}

void HealthBarMgr::DrawItemHealthBar(IIndicatorItem* item, gdb::PropertyId viewer)
{
	auto* health = Ability<IIndicatorHealth>(item, ABILITY_HEALTH);
	if (!health)
		return;
	const float percent = static_cast<float>(health->GetHealth());
	// Written as a negation so that NaN also returns without a bar.
	if (!(percent > 0.0f))
		return;
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::PropertyId sgp = item->GetSGPid();
	// The record must exist, have the SGP3DOBJECT type and have exactly the struct's size before
	// it is read as one.
	if (!db || sgp == 0 || !db->PropertyExists(sgp) ||
	    db->GetPropertyFCC(sgp) != static_cast<uint32_t>(gdb::fccT_SGP3DOBJECT))
		return;
	int size = 0;
	const auto* record = static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(sgp, &size));
	if (!record || size != static_cast<int>(sizeof(gdb::T_SGP3DOBJECT)))
		return;
	// A viewer id of 0 gives a null watcher, and IsEligible then refuses.
	base::IBCom* watcher = viewer ? db->GetObject(viewer) : nullptr;
	if (!IsEligible(item, watcher))
		return;
	const float f = percent * 0.01f;
	int w = static_cast<int>(static_cast<float>(health->GetBarWidth()) * 0.25f);
	// A quarter of the bar width, clamped to [75, 200]: 400 gives 100, and 1000 gives 250, which
	// clamps to 200.
	w = w < kMinBarWidth ? kMinBarWidth : w > kMaxBarWidth ? kMaxBarWidth : w;
	// Left -w/2 and right w - w/2 keep the full width for odd w: 75 gives -37 to 38.
	SIndicatorQuad bar = {nullptr, {0.0f, kBarLift, 0.0f}, -w / 2, -kBarHalfHeight, w - w / 2, kBarHalfHeight,
	                      kBackground, kIndicatorAnchorFlags};
	DrawBarAtObject(*record, bar);
	SIndicatorQuad fill = bar;
	// For w = 100 and f = 0.3 the fill ends at -50 + 30 = -20.
	fill.right = static_cast<int>(static_cast<float>(-w / 2) + static_cast<float>(w) * f);
	fill.colour = HealthColour(f);
	// The order is background, fill, border. Each quad reprojects the box, and any quad skips
	// drawing if the projection fails.
	DrawBarAtObject(*record, fill);
	SIndicatorQuad border = bar;
	border.colour = kBorder;
	border.texture = BorderTexture();
	DrawBarAtObject(*record, border);
}

void HealthBarMgr::DrawLocalHealthBar(IIndicatorHealth* health)
{
	if (!health || !m_plstQuads)
		return;
	const float f = static_cast<float>(health->GetHealth()) * 0.01f;
	float w = 0.0f, h = 0.0f;
	ScreenSize(w, h);
	// On an 800x600 screen the anchor is (720, 445).
	const float ax = w - static_cast<float>(kLocalRight), ay = h - static_cast<float>(kLocalBottom);
	const float z = IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->m_fScreenVertexZ : 0.0f;
	// Without the scene object the quads use z 0 and rhw 100.
	const float rhw = IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->m_fScreenVertexRHW : 100.0f;
	SIndicatorQuad bar = {nullptr, {0.0f, 0.0f, 0.0f}, -kLocalHalfWidth, -kLocalHalfHeight, kLocalHalfWidth,
	                      kLocalHalfHeight, kLocalBackground, 0};
	WriteQuad(ax, ay, z, bar, rhw);
	SIndicatorQuad fill = bar;
	// The fill spans -30 + 60*f: half health ends at 0.
	fill.right = static_cast<int>(static_cast<float>(-kLocalHalfWidth) + 2.0f * kLocalHalfWidth * f);
	fill.colour = HealthColour(f);
	WriteQuad(ax, ay, z, fill, rhw);
	SIndicatorQuad border = bar;
	border.colour = kBorder;
	border.texture = BorderTexture();
	WriteQuad(ax, ay, z, border, rhw);
}

namespace {

// The interface's window of that name (an empty name is ""); null without
// an interface or such a window.
O2DS::I2DWindow* NamedWindow(const base::CString& name)
{
	O2DS::C2DApp* ui = O2DS::C2DApp::GetApp();
	O2DS::_SNamedWindow* named = ui ? ui->GetNamedWndInfo(name.c_str() ? name.c_str() : "") : nullptr;
	return named ? named->window : nullptr;
}

}  // namespace

void HealthBarMgr::ShowNamedWindow(const base::CString& name, int backgroundTile)
{
	if (O2DS::I2DWindow* window = NamedWindow(name)) {
		// The background tile is set before the window is shown.
		window->SetBackTileIdx(backgroundTile);
		window->Show(true);
	}
}

void HealthBarMgr::HideNamedWindow(const base::CString& name)
{
	if (O2DS::I2DWindow* window = NamedWindow(name))
		window->Hide(true);
}

bool HealthBarMgr::IsNamedWindowVisible(const base::CString& name)
{
	O2DS::I2DWindow* window = NamedWindow(name);
	// A missing window counts as not visible.
	return window && window->Visible();
}
