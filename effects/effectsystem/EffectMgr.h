// The effect system: EffectSystem::CEffectMgr makes effects (Effect.h) from
// effect templates by name, hands out their handles, keeps at most a
// configured number of effects per size-limit group (ending the oldest),
// runs every effect once per frame, holds the particle level of detail that
// the particle manager reads (effects/particles/ParticleSystem.h), shows the
// effect statistics and offers the console command "effects".
//
// The manager is a counted singleton; nothing in the engine makes it: game
// plug-ins do, through the exported statics, and then call the virtual
// operations in their slot order, so both are an interface, as are the
// records below. Its setup makes the particle manager, the frame trigger
// (game-database event 3 of the switch property "EffectSystem" in
// "\SceneGraph\Scene\Terrain") and the effect template folder.
//
// A handle is the effect index in the high and a callback index in the low
// 16 bits; at most kMaxEffectSlots effects exist at once. An effect's
// transform record belongs to its slot and stays in place while the manager
// lives; a slot whose record is still used by following emitters is not
// given to a new effect until the last of them is gone. Particle levels of
// detail come from the object "ParticleLOD" (sections "LOD0", "LOD1", ...);
// missing or unusable group limits become kDefaultGroupLimit. Templates and
// levels come from mods: numbers that are not finite or negative count as 0.
//
// Main thread only, no locks; failures are reported through the engine's
// assertion ("function: message (Line: n, File: name) [Renko]") and answered
// with -1, false or null.
#pragma once

#include "base/EventSystem.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "effects/effectsystem/Effect.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace gdb {
class IGameDataBase;
}
namespace O2DS {
class C2DApp;
struct _SNamedWindow;
}  // namespace O2DS

namespace EffectSystem {

constexpr int kSizeLimitGroups = 5;
constexpr int kStatisticsCounters = 7;
constexpr uint32_t kMaxEffectSlots = 65535;
constexpr int32_t kDefaultGroupLimit = 10;
constexpr int kStatisticsTextChars = 1023;
constexpr int kDecalStatisticsChars = 511;
constexpr int kLODWordChars = 259;
constexpr const char* kEffectFolderPath = "\\scenegraph\\Data\\XMLTemplates\\EffectTemplate";
constexpr const char* kDefaultEffectName = "defaultEffect";
constexpr const char* kParticleLODObject = "ParticleLOD";
constexpr const char* kStatisticsWindowName = "ParticleInfo";
constexpr const char* kCloseMapEvent = "OnAfterCloseMap";
constexpr const char* kConsoleCommand = "effects";

// Counters: 0 live effects, 1 drawn emitters, 2 drawn particles, 3..6 free.
struct SEffectStatistics
{
	int32_t counters[kStatisticsCounters];
};

struct SParticleSettings
{
	float fParticleRate;
	float fRenderDepth;
	int32_t iSizeLimitGroup[kSizeLimitGroups];
	uint8_t bUsePhysics;
};

struct SEffectSlot
{
	uint8_t inUse;
	int8_t group;
	CEffect* effect;
};


class CEffectMgr : public events::IEventListener
{
public:
	static void createSingleton();
	static void deleteSingleton();
	static CEffectMgr& getSingleton();
	static CEffectMgr* getSingletonPtr();

	// --- events::IEventListener ---
	const char* getName() const override;
	void onEvent(unsigned int eventID, const void* data) override;
	void onUnregisterEvent(unsigned int eventID) override;

	virtual bool setup(const char* textureName);
	virtual int32_t createEffect(const char* templateName, base::SVector3D position, base::SVector3D direction);
	virtual void removeEffect(int32_t handle);
	virtual void update();
	virtual ParticleSystem::SEmitterTransform* registerEventHandler(uintptr_t user, int32_t& handle,
	                                                                TEffectCallback function);
	virtual void unregisterEventHandler(int32_t handle);
	virtual void enableEffects(bool on);
	virtual void setStatistics(const SEffectStatistics* statistics, uint32_t mask);
	virtual void setParticleLODLevel(int level);
	virtual void setParticleSettings(const SParticleSettings& settings);
	virtual const char* setParticleLOD(const char* objectName, int level);
	virtual SParticleSettings* getParticleSettings();
	virtual int getLODNameList(const char* objectName, std::vector<base::CString>& names);

	// The text of the statistics window: effect, emitter and particle counts
	// and the decal manager's statistics; at most size - 1 characters.
	void GetStatisticsText(char* out, size_t size) const;
	// The console command "effects" with its argument text.
	void OnConsoleCommand(const char* arguments);

	// For tests.
	uint32_t GetSlotCount() const { return static_cast<uint32_t>(m_Slots.size()); }
	const SEffectSlot* GetSlot(int index) const;
	CEffect* GetEffect(int index) const;
	const std::deque<uint16_t>& GetFreeIndices() const { return m_FreeIndices; }
	const std::deque<uint16_t>& GetGroup(int group) const { return m_Groups[group]; }
	const SEffectStatistics& GetStatistics() const { return m_Statistics; }
	int GetLODLevel() const { return m_iLODLevel; }
	float GetSavedRenderDepth() const { return m_fSavedDepth; }
	gdb::FolderId GetEffectFolder() const { return m_idEffectFolder; }
	gdb::PropertyId GetSwitchProperty() const { return m_idSwitch; }
	// Slots that are free but wait for their transform's emitters to go.
	size_t GetRetiredCount() const { return m_Retired.size(); }

	virtual ~CEffectMgr();

private:
	CEffectMgr();
	CEffectMgr(const CEffectMgr&) = delete;
	CEffectMgr& operator=(const CEffectMgr&) = delete;

	static void OnSwitchEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void OnConsole(const char* arguments, void* context);
	// Reports in the manager's form.
	void Report(const char* function, const char* message, int line) const;
	// Ends the effect of an in-use slot: out of its group, callbacks with
	// event 0, stopped; its index goes back to the queue, or waits while
	// emitters still follow its transform.
	void EndEffect(uint16_t index);
	void RemoveFromGroup(uint16_t index, int group);
	// Queues retired slots whose transform is no longer used.
	void ReleaseRetired();
	gdb::PropertyId FindTemplate(const char* name);

	std::vector<SEffectSlot> m_Slots;
	std::deque<uint16_t> m_FreeIndices;
	std::deque<uint16_t> m_Groups[kSizeLimitGroups];
	std::vector<uint16_t> m_Retired;
	gdb::FolderId m_idEffectFolder = 0;
	gdb::PropertyId m_idSwitch = 0;
	SEffectStatistics m_Statistics = {};
	// The interface's named window "ParticleInfo" as setup found it, and the
	// interface it belongs to: used only while that interface is the current one.
	O2DS::_SNamedWindow* m_pStatisticsWindow = nullptr;
	O2DS::C2DApp* m_pStatisticsApp = nullptr;
	base::IBComInterface* m_pConsole = nullptr;  // one reference
	events::CEventSystem* m_pEventSystem = nullptr;  // one reference
	events::event_id m_idCloseMap = events::kNoEvent;
	float m_fSavedDepth = 0.0f;
	SParticleSettings m_Settings = {};
	base::CString m_LODName;
	int m_iLODLevel = -1;
	bool m_bParticleMgrTaken = false;
	int m_iHandler = -1;
	gdb::IGameDataBase* m_pHandlerDatabase = nullptr;
};

}  // namespace EffectSystem
