// The reticle: its data type and script module, the engine objects of its
// properties, the pins and the target marker.
#include "effects/hud/Reticle.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/FastMath.h"
#include "base/Global.h"
#include "base/WorldCoordinate.h"
#include "effects/hud/HudMath.h"
#include "effects/vector/QuadList.h"
#include "engine/gdb/DataType.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/Brell3D.h"
#include "script/ScriptSystem.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

// The reticle property that SetSize, GetSize, SetEnabled, IsEnabled and the script module act on.
// Create sets it, and it is 0 when the last Create failed.
gdb::PropertyId CReticle::s_Current = 0;

namespace {

// One member of the T_RETICLE data type: its type name, its member name and its element count.
struct SReticleMember
{
	const char* type;
	const char* name;
	int count;
};

// Setup registers the members in this order, which sets the record layout, and then checks the
// resulting type size against kReticleSize.
constexpr SReticleMember kReticleMembers[] = {
    {"REAL32", "size", 1},
    {"UINT8", "minxsize", 1},
    {"UINT8", "minysize", 1},
    {"UINT8", "enabled", 1},
    {"UINT8", "targetmarker_valid", 1},
    {"UINT8", "targetmarker_enabled", 1},
    {"UINT8", "pinwidth", 1},
    {"UINT8", "pinheight", 1},
    {"UINT8", "pad1", 1},
    {"UINT32", "pincolour", 1},
    {"UINT8", "outline", 1},
    {"UINT32", "outlineColor", 1},
    {"T_VECTOR3D", "targetpointer_pos", 1},
    {"T_VECTOR3D", "targetpointer_dir", 1},
    {"PROPERTYID", "ignoretargets", 2},
};
constexpr int kMemberAlignment = 8;

// What Setup registered, for Shutdown.
int g_iModule = -1;
// The script system the module went into, so that Shutdown removes it only from that same one.
IScriptSystem* g_pModuleScripts = nullptr;
// The handler id and the database it was registered with, so Setup can register again after the
// database singleton changes.
int g_iHandler = -1;
gdb::IGameDataBase* g_pHandlerDatabase = nullptr;
// The properties the handler gave an engine object, for Shutdown.
std::vector<gdb::PropertyId> g_Made;

// The record of a reticle property; null for any other id.
const T_RETICLE* ReticleRecord(gdb::PropertyId id)
{
	// Returns data only when the property exists, has the reticle FCC and has exactly kReticleSize
	// bytes. That lets callers read fields directly.
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db || !id || !db->PropertyExists(id) || db->GetPropertyFCC(id) != static_cast<uint32_t>(fccT_RETICLE))
		return nullptr;
	int size = 0;
	const void* data = db->GetPropertyData(id, &size);
	return data && size == kReticleSize ? static_cast<const T_RETICLE*>(data) : nullptr;
}

// Locks a reticle property for writing; null for any other id.
T_RETICLE* LockRecord(gdb::PropertyId id)
{
	if (!ReticleRecord(id))
		return nullptr;
	// The type check comes first, so Lock is never called on a property of another type. The
	// caller must Unlock the record.
	return static_cast<T_RETICLE*>(gdb::IGameDataBase::m_pSingleton->Lock(id, nullptr, nullptr, 0));
}

bool FiniteReticleVector(const gdb::T_VECTOR3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// --- Set-up ---

void CReticle::Setup()
{
	// The data type is built only when none is registered yet, so repeated Setup calls keep the
	// first layout.
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	gdb::CDataTypeList* types = db ? db->GetDataTypeList() : nullptr;
	if (types) {
		gdb::CDataType* type = types->GetDataType(fccT_RETICLE);
		if (!type) {
			type = types->AddDataType(kReticleTypeName, fccT_RETICLE);
			for (const SReticleMember& m : kReticleMembers)
				if (type)
					type->AddProperty(types, m.type, m.name, m.count, gdb::gdbAccessShared, kMemberAlignment);
		}
		if (type)
			base::BrellAssert(type->GetSize() != kReticleSize, "T_RETICLE different size %d != %d", type->GetSize(),
			                  kReticleSize);
	}
	// The g_iModule guard stops a second Setup from adding the module twice. A failed add leaves
	// the pointer null, so Shutdown removes nothing.
	if (IScriptSystem* scripts = IScriptSystem::m_pSingleton; scripts && g_iModule < 0) {
		g_iModule = scripts->AddExtensionModule(kReticleModuleName, script::ReticleModuleMethods(), nullptr);
		g_pModuleScripts = g_iModule >= 0 ? scripts : nullptr;
	}
	// Registers again when there is no handler yet or the database singleton has changed since the
	// last registration.
	if (db && (g_iHandler < 0 || g_pHandlerDatabase != db)) {
		g_iHandler = db->RegisterEventHandler(fccT_RETICLE, nullptr, &CReticle::OnReticleEvent);
		g_pHandlerDatabase = db;
	}
}

void CReticle::Shutdown()
{
	if (g_iModule >= 0 && IScriptSystem::m_pSingleton && IScriptSystem::m_pSingleton == g_pModuleScripts)
		IScriptSystem::m_pSingleton->RemoveExtensionModule(g_iModule);
	g_iModule = -1;
	g_pModuleScripts = nullptr;
	// A second Setup would otherwise give each property two engine objects.
	// With the handler goes the release of the engine objects on deletion,
	// and the game database releases none while the engine closes: the
	// objects go now, and their buffers with them, while the device that
	// made the buffers is still there.
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// Engine objects are cleared only on the database the handler belonged to, and only for ids
	// that are still reticle records holding a CReticle.
	if (g_iHandler >= 0 && db && db == g_pHandlerDatabase) {
		db->UnregisterEventHandler(g_iHandler);
		for (gdb::PropertyId id : g_Made)
			if (ReticleRecord(id) && dynamic_cast<CReticle*>(db->GetObject(id)))
				db->SetObject(id, nullptr);
	}
	g_Made.clear();
	g_iHandler = -1;
	g_pHandlerDatabase = nullptr;
}

// On initialisation each reticle property gets its own CReticle. The local reference is released
// once the database holds the object, which is then reached through GetObject(id). If allocation
// fails, the property is left without an object.
void CReticle::OnReticleEvent(gdb::EgdbEvent event, void*, gdb::PropertyId id, long)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db)
		return;
	if (event == gdb::gdbEventInitialised) {
		auto* reticle = new (std::nothrow) CReticle(id);
		if (!reticle)
			return;
		db->SetObject(id, reticle);
		reticle->Release();
		g_Made.push_back(id);
	} else if (event == gdb::gdbEventDeleting) {
		// The id also leaves g_Made, so Shutdown never touches a deleted property.
		if (db->GetObject(id))
			db->SetObject(id, nullptr);
		g_Made.erase(std::remove(g_Made.begin(), g_Made.end(), id), g_Made.end());
	}
}

// Returns null when there is no current reticle record or its object is not a CReticle.
CReticle* CReticle::GetCurrent()
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db || !ReticleRecord(s_Current))
		return nullptr;
	return dynamic_cast<CReticle*>(db->GetObject(s_Current));
}

CReticle::CReticle(gdb::PropertyId property) : m_Property(property)
{
	// The material is created only when a device exists; the quad list is made either way.
	m_pQuads = new TQuadList<SScreenVertex>(kReticleBatchVertices, kReticleBatchTriangles, kScreenVertexFormat);
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton) {
		SMaterialDesc desc = {};
		desc.entryCount = 1;
		desc.entries[0].effectCode = MakeFourCC("mask");
		device->CreateMaterial(&desc, &m_pMaterial);
		m_pQuads->SetMaterial(m_pMaterial);
	}
}

CReticle::~CReticle()
{
	delete m_pQuads;
	if (m_pMaterial)
		m_pMaterial->Release();
}

// --- IReticle ---

void CReticle::SetSize(float size, bool hit)
{
	// Acts on the current reticle record, not on m_Property. A hit switches the pin colour to
	// kReticleHitColour, and otherwise it goes back to kReticlePinColour.
	if (T_RETICLE* r = LockRecord(s_Current)) {
		r->size = size;
		r->pincolour = hit ? kReticleHitColour : kReticlePinColour;
		gdb::IGameDataBase::m_pSingleton->Unlock(s_Current);
	}
}

float CReticle::GetSize()
{
	const T_RETICLE* r = ReticleRecord(s_Current);
	return r ? r->size : kReticleDefaultSize;
}

void CReticle::SetEnabled(bool on)
{
	if (T_RETICLE* r = LockRecord(s_Current)) {
		// Either way both marker flags are cleared, so a marker must be set valid and enabled
		// again after every change.
		r->enabled = on ? 1 : 0;
		r->targetmarker_valid = 0;
		r->targetmarker_enabled = 0;
		gdb::IGameDataBase::m_pSingleton->Unlock(s_Current);
	}
}

bool CReticle::IsEnabled()
{
	const T_RETICLE* r = ReticleRecord(s_Current);
	return r && r->enabled == 1;
}

void CReticle::SetHighlight(unsigned duration)
{
	// Render keeps the highlight while GameTime ≤ this value, so the last tick of the duration is
	// included.
	m_uHighlightUntil = base::blGlobal.GameTime + duration;
}

// --- Drawing ---

void CReticle::AddQuad(float x, float y, float width, float height, uint32_t colour)
{
	// The corners go in order top-left, top-right, bottom-right, bottom-left, which is the order
	// AddQuadIndices consumes them from Reserve.
	const float z = IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->m_fScreenVertexZ : 0.0f;
	const float rhw = IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->m_fScreenVertexRHW : 100.0f;
	SScreenVertex* v = m_pQuads->Reserve();
	v[0] = SScreenVertex{x, y, z, rhw, colour};
	v[1] = SScreenVertex{x + width, y, z, rhw, colour};
	v[2] = SScreenVertex{x + width, y + height, z, rhw, colour};
	v[3] = SScreenVertex{x, y + height, z, rhw, colour};
	m_pQuads->AddQuadIndices();
}

void CReticle::Render()
{
	// Non-finite offsets skip both the pins and the marker, while offsets at or past
	// kReticleMaxOffset skip only the pins.
	if (!std::isfinite(m_fOffsetX) || !std::isfinite(m_fOffsetY))
		return;
	if (std::fabs(m_fOffsetX) < kReticleMaxOffset && std::fabs(m_fOffsetY) < kReticleMaxOffset) {
		const uint32_t pin = m_uHighlightUntil >= base::blGlobal.GameTime ? kReticleHitColour : kReticlePinColour;
		const T_RETICLE* r = ReticleRecord(m_Property);
		base::BrellAssert(!r, "CReticle::Render: reticle not found");
		if (!r || r->enabled == 0 || !std::isfinite(r->size))
			return;
		const int W = base::osGlobal.WindowWidth, H = base::osGlobal.WindowHeight;
		const float xs = static_cast<float>(W) * 0.0015625f, ys = static_cast<float>(H) * 0.0020833334f;
		// Half the smaller window side, minus the larger pin dimension: an 800×600 window with
		// pins 1×6 gives 294.
		const int radius = std::min(W, H) / 2 - std::max(r->pinwidth, r->pinheight);
		m_iRadius = radius;
		const int mx = base::FastFloatToInt(static_cast<float>(r->minxsize) * xs);
		const int my = base::FastFloatToInt(static_cast<float>(r->minysize) * ys);
		// Truncated in 64 bits: a size of any finite value stays defined.
		int64_t gapX = hud::Truncate(static_cast<float>(radius - mx) * r->size) + static_cast<int64_t>(mx);
		int64_t gapY = hud::Truncate(static_cast<float>(radius - my) * r->size) + static_cast<int64_t>(my);
		// Clamping keeps the ratio of the gaps. For example, gapX 400 and gapY 300 at radius 294
		// become 294 and 220. The second check catches gapY still being too large, and the zero
		// test guards its division.
		if (gapX > radius) {
			gapY = gapY * radius / gapX;
			gapX = radius;
		}
		if (gapY > radius) {
			gapX = gapY != 0 ? gapX * radius / gapY : gapX;
			gapY = radius;
		}
		const float gx = static_cast<float>(gapX), gy = static_cast<float>(gapY);
		const float pinW = static_cast<float>(r->pinwidth) * xs, pinH = static_cast<float>(r->pinheight) * ys;
		const float cx = static_cast<float>(W / 2), cy = static_cast<float>(H / 2);
		const float ox = m_fOffsetX, oy = m_fOffsetY;
		struct SPin
		{
			float x, y, w, h;
		};
		// The pins are top, right, bottom and left, each one gap out from the centre plus the
		// offset. The side pins swap width and height so they lie horizontally.
		const SPin pins[4] = {
		    {cx - pinW / 2 + ox, cy - gy - pinH + oy, pinW, pinH},
		    {cx + gx + ox, cy - pinW / 2 + oy, pinH, pinW},
		    {cx - pinW / 2 + ox, cy + gy + oy, pinW, pinH},
		    {cx - gx - pinH + ox, cy - pinW / 2 + oy, pinH, pinW},
		};
		m_pQuads->Begin();
		for (const SPin& p : pins) {
			// The outline is a quad one pixel larger on every side, added before the pin so the
			// pin covers all of it but a one-pixel border.
			if (r->outline == 1)
				AddQuad(p.x - 1.0f, p.y - 1.0f, p.w + 2.0f, p.h + 2.0f, r->outlineColor);
			AddQuad(p.x, p.y, p.w, p.h, pin);
		}
		// A square pin-wide dot at the centre.
		AddQuad(cx - pinW / 2 + ox, cy - pinW / 2 + oy, pinW, pinW, pin);
		m_pQuads->Flush();
	}
	// Reached even when the offsets were too large for the pins.
	RenderTargetMarker();
}

void CReticle::RenderTargetMarker()
{
	// Casts a ray of kReticleRayLength from targetpointer_pos along the normalised direction
	// through the collision grid. It takes the first terrain contact, or the first object not
	// ignored, projects that point and draws a small square there.
	const T_RETICLE* r = ReticleRecord(m_Property);
	base::BrellAssert(!r, "CReticle::RenderTargetMarker: reticle not found");
	if (!r || !r->targetmarker_valid || !r->targetmarker_enabled)
		return;
	// Copies: the members of the packed record are not aligned.
	const gdb::T_VECTOR3D pos = r->targetpointer_pos, dir = r->targetpointer_dir;
	const gdb::PROPERTYID ignores[2] = {r->ignoretargets[0], r->ignoretargets[1]};
	if (!FiniteReticleVector(pos) || !FiniteReticleVector(dir))
		return;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	ICollisionGrid* grid = ICollisionGrid::m_pSingleton;
	if (!device || !grid)
		return;
	const base::SVector3D offset = CurrentSceneOffset();
	const base::SVector3D start(pos.x, pos.y, pos.z);
	base::SVector3D direction(dir.x, dir.y, dir.z);
	const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
	// A zero-length direction stays as it is, so the ray then ends where it starts.
	if (length > 0.0f)
		direction = base::SVector3D(direction.x / length, direction.y / length, direction.z / length);
	const base::SVector3D end(start.x + direction.x * kReticleRayLength, start.y + direction.y * kReticleRayLength,
	                          start.z + direction.z * kReticleRayLength);
	base::CWorldCoordinate from, to;
	// Scene positions become world coordinates with the scene offset, and every contact position
	// has that offset taken off again below.
	from.FromPositionAndOffset(start, offset);
	to.FromPositionAndOffset(end, offset);

	col::CCollisionList list;
	grid->GridLine(list, from, to, col::GRIDLINE_MODE_0, col::COLLISION_LOD_POLYGON, col::STOP_COLLECT_ALL, 0, nullptr,
	               0, 0, 0);
	bool found = false;
	base::SVector3D point(0.0f, 0.0f, 0.0f);
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	while (!found && list.Collision()) {
		col::IContact* contact = list.GetNext();
		col::ICollisionObject* object = contact ? contact->m_pCollisionObject : nullptr;
		if (!object)
			continue;
		// Terrain uses the contact point, while objects use the object's own position.
		if (object->m_uTypeTag == col::ICollisionObject::kTagTerrain) {
			const Mgc::Vector3 p = contact->m_Position.GetFloatVector();
			point = base::SVector3D(p.x - offset.x, p.y - offset.y, p.z - offset.z);
			found = true;
			continue;
		}
		const gdb::PropertyId sgp = object->m_SGPId;
		gdb::PropertyId master = 0;
		// The master object comes from the object's SGP record, so an ignored id also skips every
		// object whose master it is.
		if (db && sgp && db->PropertyExists(sgp) &&
		    db->GetPropertyFCC(sgp) == static_cast<uint32_t>(gdb::fccT_SGP3DOBJECT)) {
			int size = 0;
			const auto* record = static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(sgp, &size));
			if (record && size == static_cast<int>(sizeof(gdb::T_SGP3DOBJECT)))
				master = record->MasterObject;
		}
		bool ignored = false;
		for (const gdb::PROPERTYID ignore : ignores)
			if (ignore != 0 && (ignore == sgp || ignore == master))
				ignored = true;
		if (ignored)
			continue;
		const Mgc::Vector3 p = object->m_Position.GetFloatVector();
		point = base::SVector3D(p.x - offset.x, p.y - offset.y, p.z - offset.z);
		found = true;
	}
	if (!found)
		return;

	const base::_SMatrix* view = device->GetTransform(TT_VIEW);
	const base::_SMatrix* projection = device->GetTransform(TT_PROJECTION);
	if (!view || !projection)
		return;
	base::SVector4D p(point.x, point.y, point.z), v, c;
	base::CBrell3DMath::VectorMatrixMultiply(v, p, *view);
	base::CBrell3DMath::VectorMatrixMultiply(c, v, *projection);
	// The point is divided by w into clip space, and anything outside −1..1 on either axis is not
	// marked.
	const float x = c.x / c.w, y = c.y / c.w;
	if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f))
		return;
	uint32_t uw = 0, uh = 0;
	device->GetScreenSize(&uw, &uh);
	const int w = static_cast<int>(uw), h = static_cast<int>(uh);
	const int W = base::osGlobal.WindowWidth, H = base::osGlobal.WindowHeight;
	// Scales by half the device size around the window centre, with y flipped. For example, w and
	// W of 800 with x 0.5 give 600.
	const int sx = hud::Truncate(static_cast<float>(w / 2) * x + static_cast<float>(W / 2));
	const int sy = hud::Truncate(static_cast<float>(H / 2) - static_cast<float>(h / 2) * y);
	const int mw = base::FastFloatToInt(static_cast<float>(w) * 0.009375f);
	const int mh = base::FastFloatToInt(static_cast<float>(h) * 0.010416667f);
	// Bounds are inclusive: a marker 7 wide spans sx−3 to sx+3. A marker wholly off screen is
	// skipped, and one partly off is clipped to the screen.
	int left = sx - mw / 2, top = sy - mh / 2;
	int right = left + mw - 1, bottom = top + mh - 1;
	if (left >= w || right < 0 || bottom < 0 || top >= h)
		return;
	left = std::max(left, 0);
	top = std::max(top, 0);
	right = std::min(right, w - 1);
	bottom = std::min(bottom, h - 1);
	m_pQuads->Begin();
	AddQuad(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
	        static_cast<float>(bottom - top), kReticleMarkerColour);
	m_pQuads->Flush();
}

// --- The script module ---

gdb::PropertyId CReticle::Create(gdb::FolderId folder)
{
	// The new property becomes current, and s_Current gets 0 on any failure. If the record cannot
	// be locked, the property is deleted again. The defaults give size 0, which means minimum
	// gaps, a disabled reticle, and 1×6 pins with an outline.
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db)
		return 0;
	const gdb::PropertyId id = db->CreateProperty(folder, kReticlePropertyName, fccT_RETICLE, 1);
	s_Current = id;
	if (!id)
		return 0;
	auto* r = static_cast<T_RETICLE*>(db->Lock(id, nullptr, nullptr, 0));
	if (!r) {
		db->DeleteProperty(id, true);
		s_Current = 0;
		return 0;
	}
	r->size = 0.0f;
	r->minxsize = 4;
	r->minysize = 4;
	r->enabled = 0;
	r->targetmarker_valid = 0;
	r->targetmarker_enabled = 0;
	r->pinwidth = 1;
	r->pinheight = 6;
	r->pincolour = kReticlePinColour;
	r->outline = 1;
	r->outlineColor = 0xFF000000u;
	db->Unlock(id);
	return id;
}

namespace reticlemodule {

gdb::PropertyId Create(gdb::FolderId folder) { return CReticle::Create(folder); }

// Any non-zero flag enables the reticle, and nothing happens without a current CReticle.
void SetEnabled(int flag)
{
	if (CReticle* reticle = CReticle::GetCurrent())
		reticle->SetEnabled(flag != 0);
}

}  // namespace reticlemodule
