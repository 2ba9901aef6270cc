/*
 * Runs the effect manager: the counted singleton's lifetime, hookup to the console, event system
 * and game database, the slot table that turns handles into CEffect objects, and the particle
 * level-of-detail settings. setup must succeed before createEffect can find templates; once the
 * switch property exists, game-database event 3 on it drives update. An effect's index moves
 * through three lists: a slot is live while inUse, then goes to m_FreeIndices, or to m_Retired
 * while emitters still hold its transform. ReleaseRetired moves retired indices to the free queue
 * again. createEffect takes indices from the front of that queue.
 */
#include "effects/effectsystem/EffectMgr.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "effects/decals/DecalMgr.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "effects/particles/ParticleMath.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "script/Console.h"
#include "ui/App.h"
#include "ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace EffectSystem {

namespace {

constexpr const char* kManagerName = "CEffectMgr";
constexpr const char* kSwitchName = "EffectSystem";
constexpr const char* kTemplateRootPath = "\\scenegraph\\Data\\XMLTemplates";
constexpr const char* kSwitchFolderPath = "\\SceneGraph\\Scene\\Terrain";
// A handle carries the slot index above this shift and a callback index in the 16 bits below it.
constexpr uint32_t kIndexShift = 16;

// The manager pointer and the number of createSingleton calls not yet matched by deleteSingleton.
CEffectMgr* s_pSingleton = nullptr;
int s_iUsers = 0;

using gdb::Database;

// Gives 0 when no global config is loaded, which then also caps the render depth in
// setParticleSettings at 0.
float TerrainObjectRenderDepth()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	return config ? static_cast<float>(config->TerrainObjectRenderDepth) : 0.0f;
}

// The shift is unsigned, so a failed handle of -1 gives 65535; m_Slots never holds more than
// kMaxEffectSlots (65535) entries, so that index is always out of range.
uint32_t IndexOf(int32_t handle) { return static_cast<uint32_t>(handle) >> kIndexShift; }

// Only '/' is a separator here; a path that uses only backslashes comes back whole.
const char* FileName(const char* path)
{
	const char* slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

}  // namespace

// --- The counted singleton ---

void CEffectMgr::createSingleton()
{
	// A failed nothrow allocation leaves both the pointer and the user count unchanged.
	if (!s_pSingleton)
		s_pSingleton = new (std::nothrow) CEffectMgr();
	if (s_pSingleton)
		++s_iUsers;
}

void CEffectMgr::deleteSingleton()
{
	// Only the call that takes the count to zero deletes the manager; the calls before it only
	// decrement it.
	if (!s_pSingleton || --s_iUsers > 0)
		return;
	// Cleared first: effects that go look for the manager and find none.
	CEffectMgr* manager = s_pSingleton;
	s_pSingleton = nullptr;
	s_iUsers = 0;
	delete manager;
}

CEffectMgr& CEffectMgr::getSingleton()
{
	base::BrellAssert(s_pSingleton == nullptr, "EffectSystem::CEffectMgr Singleton object does not exist");
	if (!s_pSingleton)
		createSingleton();
	return *s_pSingleton;
}

CEffectMgr* CEffectMgr::getSingletonPtr() { return s_pSingleton; }

CEffectMgr::CEffectMgr()
{
	// Both services are optional; without a console the "effects" command is never registered.
	if (base::InstanceMill.BComInterfaceExists(base::IID_GAMECONSOLE)) {
		void* object = nullptr;
		base::InstanceMill.BComQueryInterface(base::IID_GAMECONSOLE, &object, kManagerName);
		m_pConsole = static_cast<base::IBComInterface*>(object);
		if (auto* console = dynamic_cast<CGameConsole*>(m_pConsole))
			console->SetCommand(kConsoleCommand, &CEffectMgr::OnConsole, this);
	}
	if (base::InstanceMill.BComInterfaceExists(base::IID_EVENTSYSTEM)) {
		void* object = nullptr;
		base::InstanceMill.BComQueryInterface(base::IID_EVENTSYSTEM, &object, kManagerName);
		m_pEventSystem = dynamic_cast<events::CEventSystem*>(static_cast<base::IBComInterface*>(object));
		// A query that returns an object that is not a CEventSystem still holds a reference, so
		// that reference is released here.
		if (!m_pEventSystem && object)
			static_cast<base::IBComInterface*>(object)->Release();
	}
	if (!m_pEventSystem) {
		base::BrellAssert(1, "CEffectMgr::CEffectMgr(): Failed to obtain pointer to Event System.[Renko]");
	} else {
		m_idCloseMap = m_pEventSystem->getEventIDByName(kCloseMapEvent, true);
		if (m_idCloseMap == events::kNoEvent)
			base::BrellAssert(1, "CEffectMgr::CEffectMgr(): failed to register event and/ or obtain its id.[Renko]");
		else if (!m_pEventSystem->registerEventListener(m_idCloseMap, this))
			base::BrellAssert(1, "CEffectMgr::CEffectMgr(): failed to register as event listener.[Renko]");
	}
	// Defaults until the first update applies a level of detail; the saved depth starts equal to
	// the render depth, so enableEffects(true) has a value to restore.
	m_Settings.fParticleRate = 1.0f;
	m_Settings.fRenderDepth = m_fSavedDepth = TerrainObjectRenderDepth();
	// Until a level of detail is applied.
	for (int32_t& limit : m_Settings.iSizeLimitGroup)
		limit = kDefaultGroupLimit;
	m_Settings.bUsePhysics = 1;
}

CEffectMgr::~CEffectMgr()
{
	if (m_pEventSystem) {
		m_pEventSystem->unregisterEventListener(this);
		if (m_idCloseMap != events::kNoEvent)
			m_pEventSystem->unregisterEvent(m_idCloseMap);
		m_pEventSystem->Release();
		m_pEventSystem = nullptr;
	}
	if (m_pConsole) {
		if (auto* console = dynamic_cast<CGameConsole*>(m_pConsole))
			console->SetCommand(kConsoleCommand, nullptr, nullptr);
		m_pConsole->Release();
		m_pConsole = nullptr;
	}
	gdb::IGameDataBase* db = Database();
	// The handler id belongs to the database it was registered with, so it is unregistered only if
	// that database is still the current one.
	if (m_iHandler >= 0 && db && db == m_pHandlerDatabase)
		db->UnregisterEventHandler(m_iHandler);
	for (SEffectSlot& slot : m_Slots) {
		delete slot.effect;
		slot.effect = nullptr;
	}
	// Only a manager whose setup obtained the particle manager gives its reference back.
	if (m_bParticleMgrTaken)
		ParticleSystem::CParticleMgr::deleteSingleton();
	m_Slots.clear();
	m_FreeIndices.clear();
	m_Retired.clear();
	for (std::deque<uint16_t>& group : m_Groups)
		group.clear();
}

void CEffectMgr::Report(const char* function, const char* message, int line) const
{
	base::BrellAssert(1, "%s: %s (Line: %d, File: %s) [Renko]", function, message, line, FileName(__FILE__));
}

// --- events::IEventListener ---

const char* CEffectMgr::getName() const { return kManagerName; }

void CEffectMgr::onEvent(unsigned int eventID, const void*)
{
	if (!base::blGlobal.bIsServer)
		base::BrellAssert(eventID != m_idCloseMap, "CEffectMgr::onEvent(): Wrong event send to handler.[Renko]");
}

void CEffectMgr::onUnregisterEvent(unsigned int) {}

// --- Set-up and the frame ---

bool CEffectMgr::setup(const char* textureName)
{
	// The flag keeps repeated setup calls from creating the particle manager again.
	if (!m_bParticleMgrTaken) {
		ParticleSystem::CParticleMgr::createSingleton();
		m_bParticleMgrTaken = ParticleSystem::CParticleMgr::getSingletonPtr() != nullptr;
	}
	ParticleSystem::CParticleMgr* particles = ParticleSystem::CParticleMgr::getSingletonPtr();
	if (!particles || !particles->setup(textureName))
		return false;

	gdb::IGameDataBase* db = Database();
	// The folder is resolved again when it is unset, when there is no database, or when it has
	// vanished. The lookup order is the configured path, then a new "EffectTemplate" folder under
	// the template root.
	if (!m_idEffectFolder || !db || !db->FolderExists(m_idEffectFolder)) {
		m_idEffectFolder = db ? db->GetFolderID(kEffectFolderPath) : 0;
		if (!m_idEffectFolder && db) {
			const gdb::FolderId root = db->GetFolderID(kTemplateRootPath);
			if (!root)
				Report("EffectSystem::CEffectMgr::setup", "Can't get xml template root folder", __LINE__);
			else
				m_idEffectFolder = db->CreateFolder(root, "EffectTemplate");
		}
		// On this failure the particle manager obtained above is released again, so a later setup
		// starts over.
		if (!m_idEffectFolder) {
			Report("EffectSystem::CEffectMgr::setup", "Can't get effect template folder id", __LINE__);
			ParticleSystem::CParticleMgr::deleteSingleton();
			m_bParticleMgrTaken = false;
			return false;
		}
	}

	// The checks above returned unless db is non-null. The handler is registered again whenever a
	// different database instance is current.
	if (m_iHandler < 0 || m_pHandlerDatabase != db) {
		m_iHandler = db->RegisterEventHandler(gdb::fccT_EFFECTCONFIG, this, &CEffectMgr::OnSwitchEvent);
		m_pHandlerDatabase = db;
	}
	// This property is the frame trigger: its event 3 reaches OnSwitchEvent, which runs update.
	if (!m_idSwitch || !db->PropertyExists(m_idSwitch)) {
		const gdb::FolderId terrain = db->CreateFolderBranch(kSwitchFolderPath);
		m_idSwitch = terrain ? db->CreateProperty(terrain, kSwitchName, gdb::fccT_EFFECTCONFIG, 1) : 0;
	}
	// The statistics go to the interface's named window, when it has one.
	m_pStatisticsApp = O2DS::C2DApp::GetApp();
	m_pStatisticsWindow = m_pStatisticsApp ? m_pStatisticsApp->GetNamedWndInfo(kStatisticsWindowName) : nullptr;
	return true;
}

void CEffectMgr::OnSwitchEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId, long)
{
	// Every other database event on the switch property is ignored.
	if (event == 3 && user)
		static_cast<CEffectMgr*>(user)->update();
}

void CEffectMgr::update()
{
	// setParticleLODLevel returns at once when the level is unchanged, so the LOD object is read
	// only on a change.
	if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig))
		setParticleLODLevel(config->ParticleLOD);
	// Run before the loop, so a slot freed last frame by its emitters is ready for effects created
	// during this frame's callbacks.
	ReleaseRetired();
	int live = 0;
	// The loop indexes rather than iterates, so it stays valid if m_Slots grows while callbacks
	// create effects; a slot added that way is also updated this frame.
	for (size_t i = 0; i < m_Slots.size(); ++i) {
		if (!m_Slots[i].inUse || !m_Slots[i].effect)
			continue;
		CEffect* effect = m_Slots[i].effect;
		if (effect->update()) {
			++live;
			continue;
		}
		EndEffect(static_cast<uint16_t>(i));
	}
	m_Statistics.counters[0] = live;
	// The stored window is used only while the interface found by setup is still the current one.
	O2DS::I2DWindow* window = m_pStatisticsWindow && m_pStatisticsApp == O2DS::C2DApp::GetApp()
	                              ? m_pStatisticsWindow->window
	                              : nullptr;
	if (window && window->Visible()) {
		char text[kStatisticsTextChars + 1];
		GetStatisticsText(text, sizeof text);
		m_pStatisticsApp->SetWindowTextA(window, text);
	}
}

void CEffectMgr::GetStatisticsText(char* out, size_t size) const
{
	if (!out || size == 0)
		return;
	// Always terminated, even if the decal manager fills the whole buffer or is absent.
	char decals[kDecalStatisticsChars + 1] = {};
	if (CDecalMgr::m_pSingleton)
		CDecalMgr::m_pSingleton->getStatistics(decals, sizeof decals);
	decals[kDecalStatisticsChars] = 0;
	// Output is cut to at most 1023 characters even when the caller's buffer is larger.
	snprintf(out, std::min(size, static_cast<size_t>(kStatisticsTextChars + 1)),
	         "EffectCount = %d\nEmitterCount = %d\nParticleCount = %d\n%s", m_Statistics.counters[0],
	         m_Statistics.counters[1], m_Statistics.counters[2], decals);
}

// --- Effects ---

gdb::PropertyId CEffectMgr::FindTemplate(const char* name)
{
	gdb::IGameDataBase* db = Database();
	if (!db)
		return 0;
	// The lookup order is the named template, then "defaultEffect". If neither exists,
	// defaultEffect is created and saved as XML.
	if (m_idEffectFolder && name && *name)
		if (const gdb::PropertyId id = db->GetPropertyIDIfExists(m_idEffectFolder, name, false))
			return id;
	if (m_idEffectFolder)
		if (const gdb::PropertyId id = db->GetPropertyIDIfExists(m_idEffectFolder, kDefaultEffectName, false))
			return id;
	const gdb::PropertyId id =
	    m_idEffectFolder ? db->CreateProperty(m_idEffectFolder, kDefaultEffectName, gdb::fccT_EFFECTTEMPLATE, 1) : 0;
	if (id && CGENCmdDispatch::GetProcessDispatcher().SavePropertyAsXML(id, nullptr) != gendispatch::kResultOk)
		Report("EffectSystem::CEffectMgr::createEffect", "Can't save effect template as XML file", __LINE__);
	return id;
}

int32_t CEffectMgr::createEffect(const char* templateName, base::SVector3D position, base::SVector3D direction)
{
	// This is only reported: with no folder, FindTemplate finds nothing and the call returns -1
	// below.
	if (!m_idEffectFolder)
		Report("EffectSystem::CEffectMgr::createEffect", "Effect manager is not setup correctly, folder id is invalid",
		       __LINE__);
	const gdb::PropertyId templateId = FindTemplate(templateName);
	if (!templateId)
		return -1;

	// Retired slots whose emitters are gone are put back in the free queue before an index is
	// chosen.
	ReleaseRetired();
	uint16_t index = 0;
	// Freed indices are reused oldest first; a new slot is added only when none is free. The
	// object in a reused slot is reinitialised by create.
	if (!m_FreeIndices.empty()) {
		index = m_FreeIndices.front();
		m_FreeIndices.pop_front();
	} else if (m_Slots.size() >= kMaxEffectSlots) {
		Report("EffectSystem::CEffectMgr::createEffect", "Too much effects are running, system can't handle so much effects",
		       __LINE__);
		return -1;
	} else {
		CEffect* effect = new (std::nothrow) CEffect();
		if (!effect)
			return -1;
		index = static_cast<uint16_t>(m_Slots.size());
		// A new slot starts not in use and in no group until create succeeds.
		m_Slots.push_back(SEffectSlot{0, -1, effect});
	}

	CEffect* effect = m_Slots[index].effect;
	// On failure the index goes straight back to the free queue, never marked in use.
	if (!effect->create(templateId, position, direction)) {
		m_Slots[index].inUse = 0;
		m_FreeIndices.push_back(index);
		Report("EffectSystem::CEffectMgr::createEffect", "Could not create effect", __LINE__);
		return -1;
	}
	int group = effect->getGroup();
	// Indices at or above kSizeLimitGroups are reported and treated as no group; negative ones
	// mean no group.
	if (group >= kSizeLimitGroups) {
		Report("EffectSystem::CEffectMgr::createEffect", "Invalid group index in effect template", __LINE__);
		group = -1;
	}
	m_Slots[index].group = static_cast<int8_t>(group < 0 ? -1 : group);
	m_Slots[index].inUse = 1;
	// The low 16 bits are 0 until a callback is registered; for example, index 3 gives 0x30000.
	const int32_t handle = static_cast<int32_t>(static_cast<uint32_t>(index) << kIndexShift);

	if (group >= 0) {
		std::deque<uint16_t>& list = m_Groups[group];
		// Enforces the group limit by ending the oldest effect. With a limit of 10 and 10 effects
		// queued, the front one ends and the new one makes 10 again. A limit of 0 or less leaves
		// only the newest effect.
		if (!list.empty() && list.size() >= static_cast<size_t>(std::max(m_Settings.iSizeLimitGroup[group], 0)))
			EndEffect(list.front());
		m_Groups[group].push_back(index);
	}
	return handle;
}

void CEffectMgr::removeEffect(int32_t handle)
{
	const uint32_t index = IndexOf(handle);
	if (index >= m_Slots.size()) {
		Report("EffectSystem::CEffectMgr::removeEffect", "Can't remove effect,which does not exist", __LINE__);
		return;
	}
	if (m_Slots[index].inUse && m_Slots[index].effect)
		EndEffect(static_cast<uint16_t>(index));
}

void CEffectMgr::EndEffect(uint16_t index)
{
	// Free first: a callback that removes the effect again finds it gone.
	CEffect* effect = m_Slots[index].effect;
	RemoveFromGroup(index, m_Slots[index].group);
	m_Slots[index].inUse = 0;
	m_Slots[index].group = -1;
	// Callbacks get the slot index, not the full handle, and event 0.
	effect->fireCallbacks(index, kEffectEventEnded);
	effect->stop();
	// Emitters that still follow the transform keep the slot out of reuse.
	if (effect->getTransform()->refCount > 0)
		m_Retired.push_back(index);
	else
		m_FreeIndices.push_back(index);
}

void CEffectMgr::ReleaseRetired()
{
	// The index advances only when an entry stays; erasing moves the next entry into position i.
	for (size_t i = 0; i < m_Retired.size();) {
		const CEffect* effect = m_Slots[m_Retired[i]].effect;
		if (effect && effect->getTransform()->refCount > 0) {
			++i;
			continue;
		}
		m_FreeIndices.push_back(m_Retired[i]);
		m_Retired.erase(m_Retired.begin() + static_cast<ptrdiff_t>(i));
	}
}

void CEffectMgr::RemoveFromGroup(uint16_t index, int group)
{
	if (group < 0 || group >= kSizeLimitGroups)
		return;
	std::deque<uint16_t>& list = m_Groups[group];
	const auto it = std::find(list.begin(), list.end(), index);
	if (it != list.end())
		list.erase(it);
}

ParticleSystem::SEmitterTransform* CEffectMgr::registerEventHandler(uintptr_t user, int32_t& handle,
                                                                    TEffectCallback function)
{
	const uint32_t index = IndexOf(handle);
	if (index >= m_Slots.size()) {
		Report("EffectSystem::CEffectMgr::registerEventHandler", "Can't register event handler for this effect, not a valid ID",
		       __LINE__);
		return nullptr;
	}
	SEffectSlot& slot = m_Slots[index];
	if (!slot.inUse || !slot.effect) {
		// A free slot's object would hand the callback to the next effect
		// made there.
		Report("EffectSystem::CEffectMgr::registerEventHandler", "Try to register event handler for a non valid effect entry!",
		       __LINE__);
		return nullptr;
	}
	const uint16_t callback = slot.effect->registerCallback(user, function);
	// Keeps the effect index and puts the callback index in the low 16 bits; for example, 0x30000
	// with callback 2 becomes 0x30002.
	handle = static_cast<int32_t>((static_cast<uint32_t>(handle) & 0xFFFF0000u) | callback);
	return slot.effect->getTransform();
}

void CEffectMgr::unregisterEventHandler(int32_t handle)
{
	const uint32_t index = IndexOf(handle);
	if (index >= m_Slots.size()) {
		Report("EffectSystem::CEffectMgr::unregisterEventHandler",
		       "Can't unregister event handler, because effect id is invalid!", __LINE__);
		return;
	}
	SEffectSlot& slot = m_Slots[index];
	// A freed slot's callbacks could belong to the next effect made there, so unregistering is
	// refused as it is for registering.
	if (!slot.inUse || !slot.effect) {
		Report("EffectSystem::CEffectMgr::unregisterEventHandler", "Try to unregister event handler from a invalid effect!",
		       __LINE__);
		return;
	}
	slot.effect->unregisterCallback(handle);
}

// --- Settings ---

void CEffectMgr::enableEffects(bool on)
{
	if (on) {
		m_Settings.fRenderDepth = m_fSavedDepth;
		return;
	}
	// A second "off" keeps the depth already saved instead of overwriting it with 0.
	if (m_Settings.fRenderDepth != 0.0f)
		m_fSavedDepth = m_Settings.fRenderDepth;
	m_Settings.fRenderDepth = 0.0f;
}

void CEffectMgr::setStatistics(const SEffectStatistics* statistics, uint32_t mask)
{
	if (!statistics)
		return;
	// Bit k of the mask selects counter k; for example, mask 0x6 sets only the emitter and
	// particle counts.
	for (int k = 0; k < kStatisticsCounters; ++k)
		if (mask & (1u << k))
			m_Statistics.counters[k] = statistics->counters[k];
}

void CEffectMgr::setParticleSettings(const SParticleSettings& settings)
{
	m_Settings = settings;
	m_Settings.fParticleRate = ParticleSystem::NonNegative(m_Settings.fParticleRate);
	// The render depth can never exceed the config's terrain object depth; with a terrain depth of
	// 200, a request of 500 becomes 200.
	m_Settings.fRenderDepth =
	    std::min(ParticleSystem::NonNegative(m_Settings.fRenderDepth), TerrainObjectRenderDepth());
}

SParticleSettings* CEffectMgr::getParticleSettings() { return &m_Settings; }

void CEffectMgr::setParticleLODLevel(int level)
{
	// The level is recorded even when reading it fails, so a broken level is not read again every
	// frame.
	if (level == m_iLODLevel)
		return;
	setParticleLOD(kParticleLODObject, level);
	m_iLODLevel = level;
}

const char* CEffectMgr::setParticleLOD(const char* objectName, int level)
{
	const char* function = "EffectSystem::CEffectMgr::setParticleLOD";
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	const long object = odb ? odb->OpenKey(objectName ? objectName : "") : 0;
	if (!object) {
		Report(function, "Can't find file to read particle lods", __LINE__);
		return nullptr;
	}
	char section[32];
	snprintf(section, sizeof section, "LOD%d", level);
	const long key = odb->OpenSubKey(object, section);
	if (!key) {
		Report(function, "No lod level defined ", __LINE__);
		return nullptr;
	}
	base::CString name;
	if (!odb->QueryStringValue(key, "sLODName", name)) {
		Report(function, "No lod name defined", __LINE__);
		return nullptr;
	}
	// All values go into a copy. A missing name, depth, rate or physics flag returns null without
	// touching the current settings.
	SParticleSettings settings = m_Settings;
	bool found = false;
	settings.fRenderDepth = odb->QueryFloatValue(key, "fRenderDepth", &found);
	if (!found) {
		Report(function, "Particle render depth not defined", __LINE__);
		return nullptr;
	}
	settings.fParticleRate = odb->QueryFloatValue(key, "fParticleRate", &found);
	if (!found) {
		Report(function, "Particle rate not defined", __LINE__);
		return nullptr;
	}
	settings.bUsePhysics = odb->QueryBoolValue(key, "bUsePhysics", &found) ? 1 : 0;
	if (!found) {
		Report(function, "Use physics not defined", __LINE__);
		return nullptr;
	}
	// A missing or non-positive group limit is reported and replaced, and the remaining groups are
	// still read.
	for (int group = 0; group < kSizeLimitGroups; ++group) {
		char value[32];
		snprintf(value, sizeof value, "iSizeLimitGroup%d", group);
		const int limit = odb->QueryIntValue(key, value, &found);
		if (!found) {
			Report(function, "Can't read size limit group in particle lod file!", __LINE__);
			settings.iSizeLimitGroup[group] = kDefaultGroupLimit;
		} else if (limit <= 0) {
			Report(function, "Can't have zero group size limit", __LINE__);
			settings.iSizeLimitGroup[group] = kDefaultGroupLimit;
		} else {
			settings.iSizeLimitGroup[group] = limit;
		}
	}
	// The returned name stays valid until the next successful call replaces m_LODName.
	setParticleSettings(settings);
	m_LODName = name;
	return m_LODName.c_str();
}

int CEffectMgr::getLODNameList(const char* objectName, std::vector<base::CString>& names)
{
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	const long object = odb ? odb->OpenKey(objectName ? objectName : "") : 0;
	if (!object) {
		Report("EffectSystem::CEffectMgr::getLODNameList", "Can't find file to read particle lods", __LINE__);
		return 0;
	}
	int levels = 0;
	// Counts only consecutive sections from LOD0; with LOD0, LOD1 and LOD3 present it returns 2.
	// Names are appended without clearing the vector first.
	for (;; ++levels) {
		char section[32];
		snprintf(section, sizeof section, "LOD%d", levels);
		const long key = odb->OpenSubKey(object, section);
		if (!key)
			break;
		names.push_back(base::CString(odb->QueryStringValue(key, "sLODName", "")));
	}
	return levels;
}

// --- The console ---

void CEffectMgr::OnConsole(const char* arguments, void* context)
{
	if (context)
		static_cast<CEffectMgr*>(context)->OnConsoleCommand(arguments);
}

void CEffectMgr::OnConsoleCommand(const char* arguments)
{
	if (!arguments || !*arguments)
		return;
	const base::CString text(arguments);
	// Only the first character is tested for '1' and '0', so "10" counts as on and "0.5" as off.
	if (text.compareIgnoreCase("on") == 0 || arguments[0] == '1') {
		enableEffects(true);
		return;
	}
	if (text.compareIgnoreCase("off") == 0 || arguments[0] == '0') {
		enableEffects(false);
		return;
	}
	char word[kLODWordChars + 1];
	const bool rate = strncmp(arguments, "ParticleRate", strlen("ParticleRate")) == 0;
	const bool depth = strncmp(arguments, "RenderDepth", strlen("RenderDepth")) == 0;
	if (rate || depth) {
		float value = 0.0f;
		// Both the word and a finite, non-negative number are needed; anything else is ignored.
		// The word buffer holds the 259 characters that %259s allows plus the terminator.
		if (sscanf(arguments, "%259s %f", word, &value) != 2 || !std::isfinite(value) || value < 0.0f)
			return;
		SParticleSettings settings = m_Settings;
		(rate ? settings.fParticleRate : settings.fRenderDepth) = value;
		setParticleSettings(settings);
		return;
	}
	if (strncmp(arguments, "lod", strlen("lod")) == 0) {
		int level = 0;
		// This bypasses m_iLODLevel, so the level chosen here lasts until the config's ParticleLOD
		// changes.
		if (sscanf(arguments, "%259s %d", word, &level) == 2)
			setParticleLOD(kParticleLODObject, level);
	}
}

// --- For tests ---

const SEffectSlot* CEffectMgr::GetSlot(int index) const
{
	// Gives the slot whether or not it is in use; GetEffect returns null for a free slot.
	return index >= 0 && static_cast<size_t>(index) < m_Slots.size() ? &m_Slots[index] : nullptr;
}

CEffect* CEffectMgr::GetEffect(int index) const
{
	const SEffectSlot* slot = GetSlot(index);
	return slot && slot->inUse ? slot->effect : nullptr;
}

}  // namespace EffectSystem
