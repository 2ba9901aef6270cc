/*
 * Owns the particle emitters through a counted singleton: a slot array indexed by emitter handle,
 * with a queue of freed indices reused first. setup() makes the two particle materials, the
 * emitter template folder, the particle config data type, a database event handler and a switch
 * property of that type; the handler runs update() whenever event 3 arrives. update() advances
 * every used emitter, fires ended and destroyed callbacks, and deletes finished emitters. It
 * renders the rest against an effect or terrain depth limit and then reports the counts to the
 * effect manager. Callback handles pack the slot index in the low 16 bits and the emitter's
 * callback id in the high 16.
 */
#include "effects/particles/ParticleSystem.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "effects/ManagerHelpers.h"
#include "effects/effectsystem/EffectMgr.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "effects/particles/ParticleEmitter.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/Brell3D.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace ParticleSystem {

namespace {

constexpr const char* kSwitchName = "ParticleSystem";
constexpr const char* kConfigTypeName = "T_PARTICLECONFIG";
constexpr const char* kConfigMemberName = "ParticleMgr";
constexpr int kConfigMemberDetail = 8;
constexpr int kConfigSize = 1;
constexpr uint32_t kStatisticsMask = 6;  // counters 1 (emitters) and 2 (particles)

// Shared by createSingleton() and deleteSingleton(): s_iUsers counts callers that created the
// instance and have not yet deleted it.
CParticleMgr* s_pSingleton = nullptr;
int s_iUsers = 0;
// When set, MakeRenderer() uses it instead of building a CBrellBillboardRenderer.
CParticleMgr::TRendererFactory s_RendererFactory = nullptr;

// The two materials, kept for the process while the material manager still
// holds them.
int32_t s_iAdditive = -1;
int32_t s_iModulating = -1;

using gdb::Database;

using managers::Registered;

// The material of one particle code over the texture.
int32_t MakeMaterial(IBrellMaterialManager* materials, IBrellTexture* texture, uint32_t code)
{
	// One entry with opaque white ambient, the given effect code and the texture as its first
	// texture.
	SMaterialDesc desc = {};
	desc.ambient = 0xFFFFFFFFu;
	desc.entryCount = 1;
	desc.entries[0].effectCode = code;
	desc.entries[0].textures[0] = texture;
	return materials->AddMaterial(&desc, 0, false);
}

// Whether the manager's material of the handle is the particle material of
// the code (a manager made anew knows other handles).
bool IsParticleMaterial(int32_t handle, uint32_t code)
{
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	// A negative handle, as before any setup(), never matches.
	IBrellMaterial* material = materials && handle >= 0 ? materials->GetMaterial(handle) : nullptr;
	if (!material)
		return false;
	const SMaterialDesc* desc = material->GetDescPtr();
	const bool same = desc && desc->entryCount > 0 && desc->entries[0].effectCode == code;
	// GetMaterial() hands out a reference, released once the code is read.
	material->Release();
	return same;
}

bool MaterialsValid()
{
	// Both handles must still name their materials; otherwise setup() makes both anew.
	return IsParticleMaterial(s_iAdditive, kAdditiveCode) && IsParticleMaterial(s_iModulating, kModulatingCode);
}

// The renderer is sized in vertices: four per quad. Its direct-flush
// segments draw from a base vertex each, so the buffer is not bound by its
// 16-bit indices.
constexpr unsigned long kEmitterVertices = 4 * kMaxEmitterQuads;
static_assert(kEmitterVertices <= kMaxDirectFlushVertices);

IBrellBillboardRenderer* MakeRenderer()
{
	// The factory gets the same vertex count and flag as the default renderer; a null result
	// leaves the manager without its own renderer, and emitters that need it draw nothing.
	if (s_RendererFactory)
		return s_RendererFactory(kEmitterVertices, true);
	return new (std::nothrow) CBrellBillboardRenderer(kEmitterVertices, IBrellBillboardRenderer::EBillboardSort_None, true);
}

float TerrainObjectRenderDepth()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// Without a config the limit is 0, which render() passes only for an emitter whose nearest
	// particle has negative depth.
	return config ? static_cast<float>(config->TerrainObjectRenderDepth) : 0.0f;
}

}  // namespace

// --- The counted singleton ---

void CParticleMgr::createSingleton()
{
	// Each successful call adds a user; a failed allocation adds none.
	if (!s_pSingleton)
		s_pSingleton = new (std::nothrow) CParticleMgr();
	if (s_pSingleton)
		++s_iUsers;
}

void CParticleMgr::deleteSingleton()
{
	// Only the last user's call deletes; calls with no instance do nothing.
	if (!s_pSingleton || --s_iUsers > 0)
		return;
	delete s_pSingleton;
	s_pSingleton = nullptr;
	s_iUsers = 0;
}

CParticleMgr& CParticleMgr::getSingleton()
{
	// Reports, then makes the instance when it is missing; that creation counts as a user.
	base::BrellAssert(s_pSingleton == nullptr, "ParticleSystem::CParticleMgr Singleton object does not exist");
	if (!s_pSingleton)
		createSingleton();
	return *s_pSingleton;
}

CParticleMgr* CParticleMgr::getSingletonPtr() { return s_pSingleton; }

void CParticleMgr::SetRendererFactory(TRendererFactory factory) { s_RendererFactory = factory; }

int32_t CParticleMgr::GetAdditiveMaterial() { return s_iAdditive; }

int32_t CParticleMgr::GetModulatingMaterial() { return s_iModulating; }

CParticleMgr::CParticleMgr()
{
	// Capacity only; slots are added by createEmitter().
	m_Slots.SetCapacity(kEmitterSlots);
	m_pRenderer = MakeRenderer();
}

CParticleMgr::~CParticleMgr()
{
	// Deletes every emitter, used or not, without running its callbacks.
	for (uint32_t i = 0; i < m_Slots.GetSize(); ++i) {
		delete m_Slots[i].emitter;
		m_Slots[i].emitter = nullptr;
	}
	m_Slots.Clear();
	m_FreeIndices.clear();
	gdb::IGameDataBase* db = Database();
	// The handler is unregistered only from the database it was registered with; a different
	// current database is left alone.
	if (m_iHandler >= 0 && db && db == m_pHandlerDatabase)
		db->UnregisterEventHandler(m_iHandler);
	delete m_pRenderer;
	m_pRenderer = nullptr;
}

// --- Set-up and the frame ---

bool CParticleMgr::setup(const char* textureName)
{
	// Materials are rebuilt only when the stored handles no longer name particle materials, so
	// repeated setups keep the same handles.
	if (!MaterialsValid()) {
		base::IBComInterface* textureRef = nullptr;
		base::IBComInterface* materialRef = nullptr;
		auto* textures = Registered<IBrellTextureManager>(base::IID_TEXTUREMANAGER, "CParticleMgr", textureRef);
		auto* materials = Registered<IBrellMaterialManager>(base::IID_MATERIALMANAGER, "CParticleMgr", materialRef);
		if (textures && materials) {
			// A null name becomes the empty name; the materials are made with whatever
			// GetTexture() returns, null included.
			IBrellTexture* texture = textures->GetTexture(textureName ? textureName : "");
			s_iAdditive = MakeMaterial(materials, texture, kAdditiveCode);
			s_iModulating = MakeMaterial(materials, texture, kModulatingCode);
			if (texture)
				texture->Release();
		}
		// The registry references are released whether or not both managers were found; without
		// both, the handles stay as they were.
		if (textureRef)
			textureRef->Release();
		if (materialRef)
			materialRef->Release();
	}

	gdb::IGameDataBase* db = Database();
	if (!db)
		return false;
	// The folder id is rechecked on each setup because the database may no longer have it; when
	// absent it is created under the template root.
	if (!m_idEmitterFolder || !db->FolderExists(m_idEmitterFolder)) {
		m_idEmitterFolder = db->GetFolderID(kEmitterFolderPath);
		if (!m_idEmitterFolder) {
			const gdb::FolderId root = db->GetFolderID(kTemplateRootPath);
			if (!root)
				base::BrellAssert(1, "CParticleMgr::setup:Can't get xml template root folder");
			else
				m_idEmitterFolder = db->CreateFolder(root, "EmitterTemplate");
		}
		if (!m_idEmitterFolder) {
			base::BrellAssert(1, "CParticleMgr::setup: Can't get emittertemplate folder id");
			return false;
		}
	}

	gdb::CDataTypeList* types = db->GetDataTypeList();
	gdb::CDataType* type = types ? types->GetDataType(fccT_PARTICLECONFIG) : nullptr;
	// The config type is created once, with a single UINT8 member; its size is then checked
	// against 1.
	if (types && !type) {
		type = types->AddDataType(kConfigTypeName, fccT_PARTICLECONFIG);
		if (type)
			type->AddProperty(types, "UINT8", kConfigMemberName, 1, gdb::gdbAccessLocal, kConfigMemberDetail);
	}
	if (type)
		base::BrellAssert(type->GetSize() != kConfigSize, "T_PARTICLECONFIG different size %d != %d", type->GetSize(),
		                  kConfigSize);
	// Registers once per database and remembers which one, so the destructor unregisters from the
	// same.
	if (m_iHandler < 0 || m_pHandlerDatabase != db) {
		m_iHandler = db->RegisterEventHandler(fccT_PARTICLECONFIG, this, &CParticleMgr::OnSwitchEvent);
		m_pHandlerDatabase = db;
	}
	// The switch property lives in its own folder branch and has the config type, so its events
	// reach OnSwitchEvent.
	if (!m_idSwitch || !db->PropertyExists(m_idSwitch)) {
		const gdb::FolderId terrain = db->CreateFolderBranch(kSwitchFolderPath);
		m_idSwitch = terrain ? db->CreateProperty(terrain, kSwitchName, fccT_PARTICLECONFIG, 1) : 0;
	}
	// Fails only without a database or an emitter folder; missing materials, type or switch do not
	// fail it.
	return true;
}

void CParticleMgr::OnSwitchEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId, long)
{
	// Only event 3 runs a frame; user is the manager passed at registration.
	if (event == 3 && user)
		static_cast<CParticleMgr*>(user)->update();
}

void CParticleMgr::update()
{
	// Starts a fresh set of direct-flush segments before any emitter renders into the manager's
	// renderer.
	if (m_pRenderer)
		m_pRenderer->DirectFlushBeginFrame();
	EffectSystem::CEffectMgr* effects = EffectSystem::CEffectMgr::getSingletonPtr();
	const EffectSystem::SParticleSettings* settings = effects ? effects->getParticleSettings() : nullptr;
	// Slots marked useEffectDepth use the effect manager's render depth and the others use the
	// terrain object depth; each is 0 when its source is missing.
	const float effectDepth = settings ? settings->fRenderDepth : 0.0f;
	const float terrainDepth = TerrainObjectRenderDepth();

	int emitters = 0, particles = 0;
	uint32_t passed = 0;
	for (uint32_t i = 0; i < m_Slots.GetSize(); ++i, ++passed) {
		if (!m_Slots[i].inUse || !m_Slots[i].emitter)
			continue;
		int state = m_Slots[i].emitter->update(m_uLightColour);
		// ENDED fires on every update while the emitter is ending, not just once.
		if (state == EMITTER_ENDING || state == EMITTER_FINISHED) {
			callCallbackFunctions(static_cast<int>(i), EMITTER_EVENT_ENDED);
			// A callback may have restarted the emitter, or removed it.
			if (!m_Slots[i].inUse || !m_Slots[i].emitter)
				continue;
			// getState() decides without another update; after a restart the emitter is running
			// and renders this frame.
			state = m_Slots[i].emitter->getState();
		}
		if (state == EMITTER_FINISHED) {
			// DESTROYED callbacks run before deletion and may remove the emitter themselves, hence
			// the inUse check.
			callCallbackFunctions(static_cast<int>(i), EMITTER_EVENT_DESTROYED);
			if (m_Slots[i].inUse)
				DestroySlot(static_cast<int>(i));
			continue;
		}
		const float maxDepth = m_Slots[i].useEffectDepth ? effectDepth : terrainDepth;
		// The limit goes by address; render() returns the emitter's live particle count.
		particles += m_Slots[i].emitter->render(&maxDepth);
		++emitters;
	}
	base::BrellAssert(m_Slots.GetSize() < passed, "CParticleMgr::update(): Emitter counter in update function is wrong");

	if (effects) {
		// Only counters 1 and 2 are filled, matching kStatisticsMask.
		EffectSystem::SEffectStatistics statistics = {};
		statistics.counters[1] = emitters;
		statistics.counters[2] = particles;
		effects->setStatistics(&statistics, kStatisticsMask);
	}
}

// --- Emitters ---

gdb::PropertyId CParticleMgr::FindTemplate(const char* name, bool& created)
{
	// Looks up the named template in the emitter folder, then the default template, which is
	// created when missing; created tells the caller it is new. A null or empty name goes straight
	// to the default.
	created = false;
	gdb::IGameDataBase* db = Database();
	if (!db || !m_idEmitterFolder)
		return 0;
	if (name && *name)
		if (const gdb::PropertyId id = db->GetPropertyIDIfExists(m_idEmitterFolder, name, false))
			return id;
	if (const gdb::PropertyId id = db->GetPropertyIDIfExists(m_idEmitterFolder, kDefaultEmitterName, false))
		return id;
	const gdb::PropertyId id = db->CreateProperty(m_idEmitterFolder, kDefaultEmitterName, gdb::fccT_EMITTERTEMPLATE, 1);
	created = id != 0;
	return id;
}

int CParticleMgr::createEmitter(const char* templateName, base::SVector3D position, base::SVector3D direction,
                                SEmitterTransform* transform, float sizeFactor, float emitFactor, float timeFactor,
                                uint8_t useEffectDepth)
{
	base::BrellAssert(m_idEmitterFolder == 0,
	                  "CParticleMgr::createEmitter: Emitter manager is not setup correctly, folder id is invalid");
	bool created = false;
	const gdb::PropertyId templateId = FindTemplate(templateName, created);
	if (!templateId)
		return -1;

	// Freed indices are reused oldest first; otherwise a slot is appended, not yet in use.
	int index = -1;
	if (!m_FreeIndices.empty()) {
		index = m_FreeIndices.front();
		m_FreeIndices.pop_front();
		if (static_cast<uint32_t>(index) >= m_Slots.GetSize()) {
			base::BrellAssert(1, "CParticleMgr::createEmitter(): Impossible, free emitter index is bigger than emitter "
			                     "vector [Renko]");
			return -1;
		}
		m_Slots[index].emitter = new (std::nothrow) CParticleEmitter();
	} else {
		index = static_cast<int>(m_Slots.GetSize());
		m_Slots.Add(SEmitterSlot{0, 0, new (std::nothrow) CParticleEmitter()});
	}
	SEmitterSlot& slot = m_Slots[index];
	slot.useEffectDepth = useEffectDepth;
	// On allocation failure the index goes back to the free queue; an appended slot stays with a
	// null emitter.
	if (!slot.emitter) {
		base::BrellAssert(1, "CParticleMgr::createEmitter(): Could not create/access new particle emitter [Renko]");
		m_FreeIndices.push_back(index);
		return -1;
	}

	EffectSystem::CEffectMgr* effects = EffectSystem::CEffectMgr::getSingletonPtr();
	const EffectSystem::SParticleSettings* settings = effects ? effects->getParticleSettings() : nullptr;
	// Physics use comes from the effect manager's settings; without them emitters are made without
	// physics.
	SEmitterDesc desc = {templateId, position, direction, transform, sizeFactor, emitFactor, timeFactor,
	                     settings && settings->bUsePhysics};
	// A failed create leaves the slot empty and unused, with its index queued again.
	if (!slot.emitter->create(desc)) {
		m_FreeIndices.push_back(index);
		delete slot.emitter;
		slot.emitter = nullptr;
		slot.inUse = 0;
		base::BrellAssert(1, "CParticleMgr::createEmitter: Can't create particle effect [Renko]");
		return -1;
	}
	// A default template that was just created is saved as XML; a failure is reported but the
	// emitter is kept.
	if (created && CGENCmdDispatch::GetProcessDispatcher().SavePropertyAsXML(templateId, nullptr) != gendispatch::kResultOk)
		base::BrellAssert(1, "CParticleMgr::createEmitter::Can't save emittertemplate as XML file");
	// The slot is marked used only once the emitter is ready, so update() and UsedSlot() skip it
	// until then.
	slot.inUse = 1;
	return index;
}

void CParticleMgr::DestroySlot(int index)
{
	// Expects a valid index; deletes the emitter without callbacks and queues the index for reuse.
	SEmitterSlot& slot = m_Slots[index];
	slot.inUse = 0;
	delete slot.emitter;
	slot.emitter = nullptr;
	m_FreeIndices.push_back(index);
}

void CParticleMgr::removeEmitter(int index)
{
	// Invalid or unused indices are ignored silently; removal fires no ENDED or DESTROYED
	// callbacks.
	if (index < 0 || static_cast<uint32_t>(index) >= m_Slots.GetSize() || !m_Slots[index].inUse)
		return;
	if (m_Slots[index].emitter)
		m_Slots[index].emitter->stop();
	DestroySlot(index);
}

SEmitterSlot* CParticleMgr::UsedSlot(int index, const char* message)
{
	// Out-of-range indices are reported with the given message; an unused slot gives null quietly.
	if (index < 0 || static_cast<uint32_t>(index) >= m_Slots.GetSize()) {
		base::BrellAssert(1, "%s", message);
		return nullptr;
	}
	return m_Slots[index].inUse ? &m_Slots[index] : nullptr;
}

void CParticleMgr::stopEmitter(int index)
{
	SEmitterSlot* slot = UsedSlot(index, "CParticleMgr::removeCallback: Emitter index is bigger than emitter array [Renko]");
	if (slot && slot->emitter)
		slot->emitter->stop();
}

void CParticleMgr::disableCallbacks(int index)
{
	SEmitterSlot* slot = UsedSlot(index, "CParticleMgr::removeCallback: Emitter index is bigger than emitter array [Renko]");
	if (slot && slot->emitter)
		slot->emitter->disableCallbacks();
}

// --- Callbacks ---

uint32_t CParticleMgr::registerCallback(TEmitterCallback function, uintptr_t user0, int index, uintptr_t user1)
{
	SEmitterSlot* slot =
	    UsedSlot(index, "CParticleMgr::registerCallback: Emitter index is bigger than emitter array [Renko]");
	// 0 is returned for an invalid or unused slot.
	if (!slot || !slot->emitter)
		return 0;
	const uint16_t id = slot->emitter->registerCallback(function, user0, user1);
	// Example: slot 5 with callback id 2 gives 0x00020005. Only slot indices up to 0xFFFF survive
	// the packing.
	return static_cast<uint32_t>(index & 0xFFFF) | static_cast<uint32_t>(id) << 16;
}

void CParticleMgr::removeCallback(uint32_t handle)
{
	// Unpacks the handle from registerCallback(): the low 16 bits are the slot and the high 16
	// bits the callback id.
	const int index = static_cast<int>(handle & 0xFFFF);
	SEmitterSlot* slot = UsedSlot(index, "CParticleMgr::removeCallback: Emitter index is bigger than emitter array [Renko]");
	if (!slot)
		return;
	if (!slot->emitter) {
		base::BrellAssert(1, "CParticleMgr::removeCallback() [Renko (sorrel)]: The index id %d does not identify an emitter.",
		                  index);
		return;
	}
	slot->emitter->removeCallback(static_cast<uint16_t>(handle >> 16));
}

void CParticleMgr::callCallbackFunctions(int index, int event)
{
	if (index < 0 || static_cast<uint32_t>(index) >= m_Slots.GetSize()) {
		base::BrellAssert(1, "CParticleMgr::callCallbackFunctions: Emitter index is bigger than emitter array [Renko]");
		return;
	}
	// Unlike UsedSlot(), this does not check inUse; any slot holding an emitter gets the call.
	if (CParticleEmitter* emitter = m_Slots[index].emitter)
		emitter->callCallbackFunctions(event);
}

bool CParticleMgr::hasCallbackUser(uintptr_t value)
{
	// True when any used emitter has a valid callback whose first user value matches.
	for (uint32_t i = 0; i < m_Slots.GetSize(); ++i)
		if (m_Slots[i].inUse && m_Slots[i].emitter && m_Slots[i].emitter->hasCallbackUser(value))
			return true;
	return false;
}

// --- The rest ---

void CParticleMgr::setName(const char* text)
{
	// Copies with truncation to the buffer, always terminated; null becomes empty.
	snprintf(m_szName, sizeof m_szName, "%s", text ? text : "");
}

void CParticleMgr::setLightColor(uint32_t a, uint32_t b)
{
	// Averages a and b per colour channel by halving each first, so odd low bits are lost: 255 and
	// 255 give 254, and 255 and 0 give 127. Alpha is always 255.
	uint32_t colour = 0xFF000000u;
	for (int shift = 0; shift <= 16; shift += 8)
		colour |= ((((a >> shift) & 0xFF) >> 1) + (((b >> shift) & 0xFF) >> 1)) << shift;
	m_uLightColour = colour;
}

IBrellBillboardRenderer* CParticleMgr::getBillboardRenderer() { return m_pRenderer; }

uint32_t CParticleMgr::GetSlotCount() const { return m_Slots.GetSize(); }

const SEmitterSlot* CParticleMgr::GetSlot(int index) const
{
	// Returns unused slots too; GetEmitter() gives null for them.
	return index >= 0 && static_cast<uint32_t>(index) < m_Slots.GetSize() ? &m_Slots[index] : nullptr;
}

CParticleEmitter* CParticleMgr::GetEmitter(int index) const
{
	const SEmitterSlot* slot = GetSlot(index);
	return slot && slot->inUse ? slot->emitter : nullptr;
}

}  // namespace ParticleSystem
