// Particles: the particle manager ParticleSystem::CParticleMgr, which owns
// every particle emitter (ParticleEmitter.h) and its pool of particles
// (Particles.h), runs them once per frame and draws them through billboard
// renderers.
//
// An emitter runs one emitter template (T_EMITTERTEMPLATE in
// "\scenegraph\Data\XMLTemplates\EmitterTemplate") and follows a placement
// record, SEmitterTransform, that it shares with whoever made it: an effect
// moves its emitters by writing the record. The record's refCount counts the
// emitters that use it; its owner keeps it in place while that is above 0.
//
// The manager is a counted singleton made by the effect manager's setup
// (effects/effectsystem/EffectMgr.h) and driven by game plug-ins through the
// exported statics and the virtual operations in their slot order, so both
// are an interface. Each frame's work runs on game-database event 3 of its
// switch property "ParticleSystem" in "\SceneGraph\Scene\Terrain". Emitter
// indices are reused first come first served; a handle of an emitter
// callback is the emitter index in the low and the callback id in the high
// 16 bits. Emitter templates come from mods: every count and number of them
// is read within its record and checked before use.
//
// Limits: kMaxParticles live particles per emitter, kMaxEmitterQuads quads
// in the manager's own renderer per frame. Main thread only, no locks;
// failures are reported through the engine's assertion and answered with
// -1, false or nothing drawn.
#pragma once

#include "base/Array.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>

class IBrellBillboardRenderer;
namespace gdb {
class IGameDataBase;
}

namespace ParticleSystem {

class CParticleEmitter;

constexpr int kMaxParticles = 200;
constexpr unsigned long kMaxEmitterQuads = 20000;
constexpr uint32_t kInitialEmitterSlots = 16;
constexpr uint32_t kEmitterSlots = 100;
constexpr int kParticleMgrNameChars = 259;
constexpr const char* kEmitterFolderPath = "\\scenegraph\\Data\\XMLTemplates\\EmitterTemplate";
constexpr const char* kTemplateRootPath = "\\scenegraph\\Data\\XMLTemplates";
constexpr const char* kSwitchFolderPath = "\\SceneGraph\\Scene\\Terrain";
constexpr const char* kDefaultEmitterName = "defaultEmitter";
constexpr uint32_t kAdditiveCode = gdb::MakeFCC("padd");
constexpr uint32_t kModulatingCode = gdb::MakeFCC("pmod");
constexpr gdb::EGDB_DATATYPEFCC fccT_PARTICLECONFIG = gdb::MakeFCC("part");

// The placement an emitter follows. The field order is an interface: plug-ins
// write position and direction to move an effect and its emitters.
struct SEmitterTransform
{
	base::SVector3D position;
	base::SVector3D direction;  // unit length
	uint8_t localSpace;         // particles are carried along when it moves
	int32_t burstMode;          // 0 continuous, else bursts of emitFactor's count
	float emitFactor;           // in burst mode the bits of an unsigned count
	float sizeFactor;
	float timeFactor;
	int32_t refCount;           // emitters that use the record
};

// Emitter events: 0 every update in which the emission is over, 1 just before
// the emitter is destroyed.
enum EEmitterEvent : int
{
	EMITTER_EVENT_ENDED = 0,
	EMITTER_EVENT_DESTROYED = 1,
};

// An emitter callback: function(user0, user1, emitter, event).
using TEmitterCallback = void (*)(uintptr_t user0, uintptr_t user1, CParticleEmitter* emitter, int event);

struct SEmitterSlot
{
	uint8_t inUse;
	uint8_t useEffectDepth;
	CParticleEmitter* emitter;
};

class CParticleMgr
{
public:
	// The first call makes the manager; every call counts.
	static void createSingleton();
	// Counts down; the last call destroys the manager.
	static void deleteSingleton();
	static CParticleMgr& getSingleton();
	static CParticleMgr* getSingletonPtr();

	// Makes the manager's own billboard renderer (tests give their own);
	// null restores CBrellBillboardRenderer.
	using TRendererFactory = IBrellBillboardRenderer* (*)(unsigned long vertices, bool directFlush);
	static void SetRendererFactory(TRendererFactory factory);

	virtual bool hasCallbackUser(uintptr_t value);
	virtual void setName(const char* text);
	virtual void removeEmitter(int index);
	virtual int createEmitter(const char* templateName, base::SVector3D position, base::SVector3D direction,
	                          SEmitterTransform* transform, float sizeFactor, float emitFactor, float timeFactor,
	                          uint8_t useEffectDepth);
	virtual bool setup(const char* textureName);
	virtual void update();
	virtual uint32_t registerCallback(TEmitterCallback function, uintptr_t user0, int emitterIndex, uintptr_t user1);
	virtual void removeCallback(uint32_t handle);
	virtual void disableCallbacks(int emitterIndex);
	virtual void stopEmitter(int emitterIndex);
	virtual void callCallbackFunctions(int emitterIndex, int event);
	virtual void setLightColor(uint32_t colourA, uint32_t colourB);
	virtual IBrellBillboardRenderer* getBillboardRenderer();

	// The particle materials, shared by every emitter (-1 before setup).
	static int32_t GetAdditiveMaterial();
	static int32_t GetModulatingMaterial();

	// For tests and the statistics.
	uint32_t GetSlotCount() const;
	const SEmitterSlot* GetSlot(int index) const;
	CParticleEmitter* GetEmitter(int index) const;
	const std::deque<int32_t>& GetFreeIndices() const { return m_FreeIndices; }
	uint32_t GetLightColor() const { return m_uLightColour; }
	const char* GetName() const { return m_szName; }
	gdb::FolderId GetEmitterFolder() const { return m_idEmitterFolder; }
	gdb::PropertyId GetSwitchProperty() const { return m_idSwitch; }

	virtual ~CParticleMgr();

private:
	CParticleMgr();
	CParticleMgr(const CParticleMgr&) = delete;
	CParticleMgr& operator=(const CParticleMgr&) = delete;

	static void OnSwitchEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	// The in-use slot of an index (null, reported with message, for an index
	// beyond the table; null silently for a free slot).
	SEmitterSlot* UsedSlot(int index, const char* message);
	void DestroySlot(int index);
	// The template of that name, else "defaultEmitter", made when missing
	// (created then true); 0 when none can be had.
	gdb::PropertyId FindTemplate(const char* name, bool& created);

	base::TArray<SEmitterSlot> m_Slots{kInitialEmitterSlots};
	std::deque<int32_t> m_FreeIndices;
	gdb::FolderId m_idEmitterFolder = 0;
	gdb::PropertyId m_idSwitch = 0;
	char m_szName[kParticleMgrNameChars + 1] = {};
	uint32_t m_uLightColour = 0xFFFFFFFFu;
	IBrellBillboardRenderer* m_pRenderer = nullptr;
	int m_iHandler = -1;
	gdb::IGameDataBase* m_pHandlerDatabase = nullptr;
};

}  // namespace ParticleSystem
