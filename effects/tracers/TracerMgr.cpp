/*
 * Flies and draws shot tracers for a counted singleton manager. setup registers a one-entry
 * material, reads the settings record, adds the "tracers" console command and hooks the per-frame
 * event of a switch property. ReadFile turns the record into m_Settings and rebuilds the
 * six-vertex fin template in m_Template. addTracer takes a record from the free deque or allocates
 * one and gives it a rotation, a speed and a fresh id. update draws each fin from the template,
 * moves the tracer and moves finished records to m_Free, which keeps them for reuse until the
 * destructor deletes both lists.
 */
#include "effects/tracers/TracerMgr.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Random.h"
#include "effects/GameObjectDepth.h"
#include "effects/ManagerHelpers.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/Brell3D.h"

#include <algorithm>
#include <cmath>
#include <new>

CTracerMgr* CTracerMgr::m_pSingleton = nullptr;

namespace {

constexpr const char* kTracerManagerName = "CTracerMgr";
constexpr const char* kTracerSwitchName = "TracerSystem";
constexpr const char* kTracerCommand = "tracers";
constexpr float kMinSpeed = 1.0f;
// The two faces of the fin, sharing the edge from vertex 0 to vertex 3.
constexpr int kQuads[2][4] = {{0, 3, 4, 1}, {0, 3, 5, 2}};

// Users counted by createSingleton and deleteSingleton; only the last deleteSingleton destroys the
// manager.
int s_iTracerUsers = 0;

using gdb::Database;

using effects::GameObjectRenderDepth;

using base::Finite;

// Pairs a record key with the message reported when that key is missing.
struct SIntKey
{
	const char* name;
	const char* message;
};
// Start colour R, G, B, A, then end colour R, G, B, A; ReadFile splits the eight values after the
// fourth.
constexpr SIntKey kColourKeys[8] = {
    {"iStartColorR", "CTracerMgr::ReadFile: Could not read start color (red) of tracers"},
    {"iStartColorG", "CTracerMgr::ReadFile: Could not read start color (green) of tracers"},
    {"iStartColorB", "CTracerMgr::ReadFile: Could not read start color (blue) of tracers"},
    {"iStartColorA", "CTracerMgr::ReadFile: Could not read start color (alpha) of tracers"},
    {"iEndColorR", "CTracerMgr::ReadFile: Could not read end color (red) of tracers"},
    {"iEndColorG", "CTracerMgr::ReadFile: Could not read end color (green) of tracers"},
    {"iEndColorB", "CTracerMgr::ReadFile: Could not read end color (blue) of tracers"},
    {"iEndColorA", "CTracerMgr::ReadFile: Could not read end color (alpha) of tracers"},
};

// Packs as 0xAARRGGBB and keeps only each value's low byte, so {255, 128, 0, 511} gives
// 0xFFFF8000.
uint32_t Colour(const int (&channel)[4])  // R, G, B, A
{
	auto byte = [](int v) { return static_cast<uint32_t>(v) & 0xFFu; };
	return byte(channel[3]) << 24 | byte(channel[0]) << 16 | byte(channel[1]) << 8 | byte(channel[2]);
}

}  // namespace

// --- The counted singleton ---

void CTracerMgr::createSingleton()
{
	// Only the first call allocates; if the nothrow allocation fails, the count is left unchanged.
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CTracerMgr();
	if (m_pSingleton)
		++s_iTracerUsers;
}

void CTracerMgr::deleteSingleton()
{
	// Returns while other users remain; the count is reset to 0 once the manager goes.
	if (!m_pSingleton || --s_iTracerUsers > 0)
		return;
	// The static is cleared before the delete, so getSingletonPtr returns null from the destructor
	// onward.
	CTracerMgr* manager = m_pSingleton;
	m_pSingleton = nullptr;
	s_iTracerUsers = 0;
	delete manager;
}

CTracerMgr& CTracerMgr::getSingleton()
{
	// Reports a missing manager, then makes one; that createSingleton call also counts as a user.
	base::BrellAssert(m_pSingleton == nullptr, "CTracerMgr Singleton object does not exist");
	if (!m_pSingleton)
		createSingleton();
	return *m_pSingleton;
}

CTracerMgr* CTracerMgr::getSingletonPtr() { return m_pSingleton; }

// The default SSettings give a usable template before any ReadFile.
CTracerMgr::CTracerMgr() { BuildTemplate(); }

CTracerMgr::~CTracerMgr()
{
	// The object database would otherwise call a manager that is gone.
	StopListening();
	managers::UnregisterConsoleCommand(m_pConsole, kTracerCommand);
	gdb::IGameDataBase* db = Database();
	// The handler is removed only from the database it was registered with.
	if (m_iHandler >= 0 && db && db == m_pHandlerDatabase)
		db->UnregisterEventHandler(m_iHandler);
	for (STracer* tracer : m_Tracers)
		delete tracer;
	for (STracer* tracer : m_Free)
		delete tracer;
	m_Tracers.clear();
	m_Free.clear();
}

void CTracerMgr::StopListening()
{
	// If the object database was replaced since, the old pointer is only forgotten, never called.
	if (m_pListenedDatabase && m_pListenedDatabase == CObjectDataBase::m_pSingleton)
		m_pListenedDatabase->RemoveKeyListener(this);
	m_pListenedDatabase = nullptr;
}

// --- Set-up and settings ---

void CTracerMgr::setup()
{
	base::IBComInterface* materialsRef = nullptr;
	// m_iMaterial stays -1 when no material manager is registered.
	if (auto* materials = managers::Registered<IBrellMaterialManager>(base::IID_MATERIALMANAGER, kTracerManagerName, materialsRef)) {
		SMaterialDesc desc = {};
		desc.ambient = 0xFFFFFFFFu;
		desc.entryCount = 1;
		desc.entries[0].effectCode = gdb::MakeFCC("trac");
		m_iMaterial = materials->AddMaterial(&desc, 0, false);
	}
	if (materialsRef)
		materialsRef->Release();
	// Record 0 looks up the settings key and starts listening for its reloads.
	ReadFile(0);
	if (!m_pConsole)
		m_pConsole = managers::RegisterConsoleCommand(kTracerManagerName, kTracerCommand, &CTracerMgr::OnConsole, this);
	if (gdb::IGameDataBase* db = Database()) {
		// The type first: handlers are kept by registered type.
		m_idSwitch = managers::MakeSwitch(db, fccT_TRACERCONFIG, "T_TRACERCONFIG", kTracerSwitchName, m_idSwitch);
		// Repeated setup calls register the handler again only when the database has changed.
		if (m_iHandler < 0 || m_pHandlerDatabase != db) {
			m_iHandler = db->RegisterEventHandler(fccT_TRACERCONFIG, this, &CTracerMgr::OnSwitchEvent);
			m_pHandlerDatabase = db;
		}
	}
}

void CTracerMgr::ReadFile(long record)
{
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	// A nonzero record comes from the reload notice, so listening is already set up.
	if (record == 0) {
		record = odb ? odb->OpenKey(kTracerSettingsKey) : 0;
		if (!record) {
			base::BrellAssert(1, "CTracerMgr::ReadFile: Can't read tracer settings.");
			BuildTemplate();
			return;
		}
		// Any earlier listener registration is dropped first, so the manager listens once.
		StopListening();
		odb->AddKeyListener(record, this);
		m_pListenedDatabase = odb;
	}
	if (!odb) {
		BuildTemplate();
		return;
	}

	// A missing or non-finite float falls back to these defaults, not to the previous value, so a
	// reload that omits a key resets it.
	const SSettings defaults;
	int channels[8];
	for (int i = 0; i < 8; ++i) {
		bool found = false;
		channels[i] = odb->QueryIntValue(record, kColourKeys[i].name, &found);
		if (!found) {
			base::BrellAssert(1, "%s", kColourKeys[i].message);
			// A missing channel becomes 255.
			channels[i] = 255;
		}
	}
	auto readFloat = [&](const char* name, const char* message, float fallback) {
		bool found = false;
		const float value = odb->QueryFloatValue(record, name, &found);
		if (!found || !std::isfinite(value)) {
			base::BrellAssert(1, "%s", message);
			return fallback;
		}
		return value;
	};
	m_Settings.startDistance = readFloat("fStartDistance", "CTracerMgr::ReadFile: Could not read start distance of tracers",
	                                     defaults.startDistance);
	m_Settings.velocityVariation =
	    readFloat("fVelocityVariation", "CTracerMgr::ReadFile: Could not read velocity variation of tracers",
	              defaults.velocityVariation);
	m_Settings.width = readFloat("fWidth", "CTracerMgr::ReadFile: Could not read width of tracers", defaults.width);
	m_Settings.length = readFloat("fLength", "CTracerMgr::ReadFile: Could not read length of tracers", defaults.length);
	m_Settings.startColour = Colour({channels[0], channels[1], channels[2], channels[3]});
	m_Settings.endColour = Colour({channels[4], channels[5], channels[6], channels[7]});

	base::CString textureName;
	// The texture is set only when the record names one and the material exists; a name that
	// GetTexture does not find passes null.
	if (odb->QueryStringValue(record, "sTracerTex", textureName) && m_iMaterial >= 0) {
		base::IBComInterface* texturesRef = nullptr;
		base::IBComInterface* materialsRef = nullptr;
		auto* textures = managers::Registered<IBrellTextureManager>(base::IID_TEXTUREMANAGER, kTracerManagerName, texturesRef);
		auto* materials = managers::Registered<IBrellMaterialManager>(base::IID_MATERIALMANAGER, kTracerManagerName, materialsRef);
		IBrellTexture* texture = textures ? textures->GetTexture(textureName.c_str()) : nullptr;
		IBrellMaterial* material = materials ? materials->GetMaterial(m_iMaterial) : nullptr;
		if (material) {
			material->SetTexture(0, 0, texture);
			material->Release();
		}
		if (texture)
			texture->Release();
		if (texturesRef)
			texturesRef->Release();
		if (materialsRef)
			materialsRef->Release();
	}
	BuildTemplate();
}

// Vertices 0 to 2 form the trailing V at z = 0 in the end colour and 3 to 5 the leading V at z = L
// in the start colour; v runs 0 to 1 from tail to tip. With w 0.5 and L 2, vertex 4 is (-0.5,
// -0.5, 2).
void CTracerMgr::BuildTemplate()
{
	const float w = m_Settings.width, L = m_Settings.length;
	const uint32_t end = m_Settings.endColour, start = m_Settings.startColour;
	m_Template[0] = {0.0f, 0.0f, 0.0f, end, 0.5f, 0.0f};
	m_Template[1] = {-w, -w, 0.0f, end, 0.0f, 0.0f};
	m_Template[2] = {w, -w, 0.0f, end, 1.0f, 0.0f};
	m_Template[3] = {0.0f, 0.0f, L, start, 0.5f, 1.0f};
	m_Template[4] = {-w, -w, L, start, 0.0f, 1.0f};
	m_Template[5] = {w, -w, L, start, 1.0f, 1.0f};
}

// --- Tracers ---

unsigned long CTracerMgr::addTracer(STracerDesc& desc)
{
	const float length = desc.direction.Length();
	// The negated comparison also refuses a NaN distance; a negative speed passes here and is
	// raised to kMinSpeed below.
	if (!Finite(desc.position) || !Finite(desc.direction) || !std::isfinite(length) || length == 0.0f ||
	    !(desc.distance > 0.0f) || !std::isfinite(desc.distance) || !std::isfinite(desc.speed) || desc.speed == 0.0f)
		return 0;
	STracer* tracer = nullptr;
	// Free records are reused oldest first.
	if (!m_Free.empty()) {
		tracer = m_Free.front();
		m_Free.pop_front();
	} else {
		tracer = new (std::nothrow) STracer();
		if (!tracer)
			return 0;
	}
	const base::SVector3D axis = desc.direction.Cross(base::SVector3D(0.0f, 0.0f, 1.0f));
	// Rounding can push the quotient just past ±1, where acos would give NaN. Direction (1, 0, 0)
	// gives cosine 0 and an angle of π/2 about the cross product with +z.
	const float cosine = std::clamp(DotProduct(desc.direction, base::SVector3D(0.0f, 0.0f, 1.0f)) / length, -1.0f, 1.0f);
	base::CBrell3DMath::SetRotationMatrix(tracer->rotation, axis, std::acos(cosine));

	float speed = desc.speed + (2.0f * (static_cast<float>(base::EngineRand()) / base::kEngineRandMax) - 1.0f) *
	                               m_Settings.velocityVariation;
	// Also catches NaN; 0.5 becomes 1, which moves 0.05 in a 50 ms frame with a unit direction.
	if (!(speed >= kMinSpeed))
		speed = kMinSpeed;
	// The direction is not normalised, so its length scales both this offset and each frame's
	// movement, while remaining drops by the unscaled step.
	tracer->position = desc.position + desc.direction * m_Settings.startDistance;
	tracer->direction = desc.direction;
	tracer->remaining = desc.distance;
	tracer->speed = speed;
	// Ids start at 1 and are never reused.
	tracer->id = ++m_uLastId;
	m_Tracers.push_back(tracer);
	return tracer->id;
}

void CTracerMgr::update(float elapsed)
{
	if (IBrell3DHal* device = IBrell3DHal::m_pSingleton) {
		base::_SMatrix identity;
		base::CBrell3DMath::SetIdentityMatrix(identity);
		// Fin vertices are written in scene coordinates, so the world transform is identity.
		device->SetTransform(TT_WORLD, &identity);
	}
	// elapsed is in milliseconds.
	const float dt = elapsed * 0.001f;
	IBrell3D* scene = IBrell3D::m_pSingleton;
	IBrellBillboardRenderer* renderer = scene ? scene->GetBillboardRenderer() : nullptr;
	if (renderer)
		renderer->BeginBatch(static_cast<uint32_t>(m_iMaterial), nullptr, IBrellBillboardRenderer::EBillboardFaceType_Quad);
	const float maxDepth = GameObjectRenderDepth();
	for (auto it = m_Tracers.begin(); it != m_Tracers.end();) {
		STracer* tracer = *it;
		// Capping by remaining makes the last step end on the distance: 7 at speed 100 and 50 ms
		// gives steps of 5 and 2.
		const float step = std::min(dt * tracer->speed, tracer->remaining);
		const float depth = renderer && m_bRender ? renderer->GetDepth(tracer->position) : 0.0f;
		// Only tracers nearer than the game-object render depth are drawn; all of them still move.
		if (renderer && m_bRender && depth < maxDepth)
			for (const auto& quad : kQuads) {
				IBrellBillboardRenderer::SBillboardVertex* out = renderer->RenderBillboard(depth);
				// Without a vertex slot, that face is skipped.
				if (!out)
					continue;
				for (int k = 0; k < 4; ++k) {
					const STemplateVertex& t = m_Template[quad[k]];
					base::SVector3D p;
					base::CBrell3DMath::VectorRotationMatrixMultiply(p, base::SVector3D(t.x, t.y, t.z), tracer->rotation);
					p += tracer->position;
					out[k] = {p.x, p.y, p.z, 0.0f, 0.0f, 0.0f, t.colour, t.u, t.v};
				}
			}
		// Each tracer is drawn at its position from before this frame's step.
		tracer->position += tracer->direction * step;
		tracer->remaining -= step;
		// Finished records stay allocated in m_Free; erase returns the next iterator.
		if (!(tracer->remaining > 0.0f)) {
			m_Free.push_back(tracer);
			it = m_Tracers.erase(it);
		} else {
			++it;
		}
	}
	if (renderer)
		renderer->EndBatch();
}

// Affects drawing only; tracers keep moving and expiring.
void CTracerMgr::setRenderState(bool on) { m_bRender = on; }

void CTracerMgr::OnSwitchEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId, long)
{
	// user is the manager pointer given at registration; the elapsed time comes from the global
	// TCs value.
	if (event == 3 && user)
		static_cast<CTracerMgr*>(user)->update(static_cast<float>(base::blGlobal.TCs));
}

void CTracerMgr::OnConsole(const char* arguments, void* context)
{
	bool on = false;
	// The state changes only when ParseSwitch accepts the argument.
	if (context && managers::ParseSwitch(arguments, on))
		static_cast<CTracerMgr*>(context)->setRenderState(on);
}
