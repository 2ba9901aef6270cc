// One running effect: an instance of an effect template (T_EFFECTTEMPLATE in
// "\scenegraph\Data\XMLTemplates\EffectTemplate"), a time table of up to
// kMaxEffectEntries emitter entries and as many sound entries. It starts
// each entry when its time has come, repeats it as often as the template
// says, lets following emitters ride on its transform and ends when nothing
// of it runs any more. Made, updated and ended only by the effect manager
// (EffectMgr.h), which reuses the objects.
//
// The sound service is looked up for every call (it may be gone); the
// transform record stays where it is for the object's whole life.
#pragma once

#include "base/String.h"
#include "effects/particles/ParticleSystem.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace ParticleSystem {
class CParticleEmitter;
}

namespace EffectSystem {

constexpr int kMaxEffectEntries = 12;

// An effect callback: function(user, handle, event); event 0: the effect
// ended or was removed.
using TEffectCallback = void (*)(uintptr_t user, int32_t handle, int event);
constexpr int kEffectEventEnded = 0;

class CEffect
{
public:
	enum EEntryState : uint8_t
	{
		ENTRY_WAITING = 0,
		ENTRY_RUNNING = 1,  // the sound entry's "playing"
		ENTRY_ENDING = 2,
		ENTRY_DONE = 3,
	};

	struct SEmitterEntry
	{
		base::CString name;
		float startTime = 0.0f;
		float sizeFactor = 1.0f;
		float timeFactor = 1.0f;
		float emitFactor = 1.0f;
		int32_t loops = 0;  // further runs; negative: endless
		bool follow = false;
		int emitter = -1;
		uint32_t callback = 0;  // the particle manager's handle
		uint8_t state = ENTRY_WAITING;
	};

	struct SSoundEntry
	{
		base::CString name;
		float startTime = 0.0f;
		int32_t plays = 0;  // further plays; negative: endless
		bool follow = false;
		uint8_t state = ENTRY_WAITING;
		int32_t sound = 0;  // the sound id, 0 for none
	};

	struct SCallback
	{
		uint8_t valid = 0;
		uintptr_t user = 0;
		TEffectCallback function = nullptr;
	};

	CEffect();
	CEffect(const CEffect&) = delete;
	CEffect& operator=(const CEffect&) = delete;
	// Stops playing sounds and removes the emitters at once.
	~CEffect();

	// False for a template without entries (a missing template gives an
	// empty effect that ends at its first update: true).
	bool create(gdb::PropertyId templateId, const base::SVector3D& position, const base::SVector3D& direction);
	// False once the effect has ended.
	bool update();
	int8_t getGroup() const { return m_iGroup; }
	ParticleSystem::SEmitterTransform* getTransform() { return &m_Transform; }
	const ParticleSystem::SEmitterTransform* getTransform() const { return &m_Transform; }

	uint16_t registerCallback(uintptr_t user, TEffectCallback function);
	void unregisterCallback(int32_t handle);
	void fireCallbacks(int effectIndex, int event);
	void clearCallbacks();

	// Emitters finish their particles; sounds stop.
	void stop();
	// Emitters and sounds end at once.
	void kill();

	// For tests.
	float GetTime() const { return m_fTime; }
	const std::vector<SEmitterEntry>& GetEmitterEntries() const { return m_Emitters; }
	const std::vector<SSoundEntry>& GetSoundEntries() const { return m_Sounds; }
	const std::vector<SCallback>& GetCallbacks() const { return m_Callbacks; }

private:
	void startParticleEmitter(SEmitterEntry& entry, int index);
	void StartSound(SSoundEntry& entry);
	// Ends every entry: emitters stopped (their particles finish) or removed
	// at once, sounds stopped; entries and callbacks dropped.
	void EndEntries(bool now);
	static void OnEmitterEvent(uintptr_t effect, uintptr_t entry, ParticleSystem::CParticleEmitter* emitter, int event);

	float m_fTime = 0.0f;
	gdb::PropertyId m_idTemplate = 0;
	std::vector<SEmitterEntry> m_Emitters;
	std::vector<SSoundEntry> m_Sounds;
	int8_t m_iGroup = -1;
	uint8_t m_uSpace = 0;
	base::SVector3D m_vStart{0.0f, 0.0f, 0.0f};
	ParticleSystem::SEmitterTransform m_Transform = {};
	std::vector<SCallback> m_Callbacks;
	std::deque<uint16_t> m_FreeCallbacks;
	std::vector<int> m_Followers;  // emitters made to follow the transform
};

}  // namespace EffectSystem
