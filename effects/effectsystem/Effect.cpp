/*
 * Runs one effect built from an effect template record: `create` fills a list of sound entries and
 * a list of particle emitter entries, and each `update` advances the effect clock and starts
 * entries whose start time has passed. Emitters report back through `OnEmitterEvent`, which
 * restarts them for their remaining loops or marks them ending or done. Sounds are replayed from
 * `update` while they have plays left. Emitters that follow the effect share `m_Transform` and are
 * listed in `m_Followers` so the destructor can detach them. A separate list of user callbacks is
 * handed out by index and reused through a free list.
 */
#include "effects/effectsystem/Effect.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "effects/effectsystem/EffectMgr.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleMath.h"
#include "effects/particles/TemplateRecord.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace EffectSystem {

namespace {

constexpr float kMillisecondsToSeconds = 0.001f;
constexpr uint32_t kEntryCountMask = 0xFF;

ParticleSystem::CParticleMgr* Particles() { return ParticleSystem::CParticleMgr::getSingletonPtr(); }

// An entry count of a template, cut to the room of its container; the first
// cut of a process is logged.
int EntryCount(int32_t count)
{
	// Only the low 8 bits count, so n is 0..255 before the cut; a count of -1 becomes 255 and a
	// count of 300 becomes 44.
	const int n = static_cast<int>(static_cast<uint32_t>(count) & kEntryCountMask);
	if (n <= kMaxEffectEntries)
		return n;
	// Static, so the warning is logged once per process whatever template triggers it.
	static bool s_bLogged = false;
	if (!s_bLogged) {
		s_bLogged = true;
		logging.Log(base::LOG_WARN, "effect template: %d entries cut to %d", n, kMaxEffectEntries);
	}
	return kMaxEffectEntries;
}

// A start time: a number that is not finite starts at once.
float StartTime(float t) { return std::isfinite(t) ? t : 0.0f; }

}  // namespace

CEffect::CEffect() = default;

CEffect::~CEffect()
{
	m_Transform.refCount = 0;
	if (ISoundSystem* sound = ISoundSystem::m_pSingleton)
		for (const SSoundEntry& s : m_Sounds)
			if (s.state == ENTRY_RUNNING && s.sound)
				sound->Stop(s.sound);
	m_Sounds.clear();
	if (ParticleSystem::CParticleMgr* particles = Particles()) {
		for (const SEmitterEntry& e : m_Emitters) {
			if (e.emitter < 0)
				continue;
			// The callback is removed only while the manager still knows the emitter;
			// removeEmitter is asked regardless.
			if (particles->GetEmitter(e.emitter))
				particles->removeCallback(e.callback);
			particles->removeEmitter(e.emitter);
		}
		// Emitters that were stopped earlier may still ride on the transform,
		// which goes with this object.
		for (int index : m_Followers)
			if (const ParticleSystem::CParticleEmitter* emitter = particles->GetEmitter(index))
				if (emitter->GetTransform() == &m_Transform)
					particles->removeEmitter(index);
	}
	m_Emitters.clear();
	m_Followers.clear();
	clearCallbacks();
}

bool CEffect::create(gdb::PropertyId templateId, const base::SVector3D& position, const base::SVector3D& direction)
{
	m_fTime = 0.0f;
	m_Emitters.clear();
	m_Sounds.clear();
	m_Followers.clear();
	m_Transform = {};
	m_idTemplate = templateId;
	m_vStart = position;
	m_Transform.position = position;
	direction.Normalize(m_Transform.direction);
	m_Transform.emitFactor = m_Transform.sizeFactor = m_Transform.timeFactor = 1.0f;
	m_iGroup = -1;
	m_uSpace = 0;

	// Each entry in the two loops below starts in its default state and is started later by
	// update, not here.
	const auto* t = ParticleSystem::ReadTemplateRecord<gdb::T_EFFECTTEMPLATE>(templateId, gdb::fccT_EFFECTTEMPLATE);
	if (!t) {
		base::BrellAssert(1, "CEffect::create(): Invalid effect template [Renko]");
		return true;
	}
	m_uSpace = static_cast<uint8_t>(t->m_iSpace);
	m_Transform.localSpace = t->m_iSpace != 0;
	// Reset to -1 by any entry that loops or plays without end (a negative count), so such an
	// effect is never treated as grouped.
	m_iGroup = t->m_iLOD;

	const int sounds = EntryCount(t->m_sSoundCont.m_iSoundDataCount);
	for (int i = 0; i < sounds; ++i) {
		const gdb::T_SOUNDDATA& d = t->m_sSoundCont.m_sSoundData[i];
		SSoundEntry entry;
		entry.name = ParticleSystem::TemplateText(d.m_szName, sizeof d.m_szName);
		entry.startTime = StartTime(d.m_fT);
		entry.plays = d.m_iPEIndex;
		entry.follow = d.m_iUpdate != 0;
		if (entry.plays < 0)
			m_iGroup = -1;
		m_Sounds.push_back(entry);
	}
	const int emitters = EntryCount(t->m_sPECont.m_iPEDataCount);
	for (int i = 0; i < emitters; ++i) {
		const gdb::T_PEDATA& d = t->m_sPECont.m_sPEData[i];
		SEmitterEntry entry;
		entry.name = ParticleSystem::TemplateText(d.m_szName, sizeof d.m_szName);
		entry.startTime = StartTime(d.m_fT);
		entry.sizeFactor = ParticleSystem::NonNegative(d.m_fSizeFactor);
		entry.timeFactor = ParticleSystem::NonNegative(d.m_fTimeFactor);
		entry.emitFactor = ParticleSystem::NonNegative(d.m_fEmitterFactor);
		entry.loops = d.m_iLoops;
		entry.follow = d.m_iUpdate != 0;
		if (entry.loops < 0)
			m_iGroup = -1;
		m_Emitters.push_back(entry);
	}
	// A template with no sounds and no emitters yields false.
	return !m_Sounds.empty() || !m_Emitters.empty();
}

bool CEffect::update()
{
	// TCs are milliseconds: 16 ticks advance the clock by 0.016 s.
	m_fTime += static_cast<float>(base::blGlobal.TCs) * kMillisecondsToSeconds;
	bool active = false;
	for (size_t i = 0; i < m_Emitters.size(); ++i) {
		SEmitterEntry& e = m_Emitters[i];
		if (e.state == ENTRY_DONE)
			continue;
		active = true;
		// The comparison is strict, so even a start time of 0 waits for the first update with a
		// positive tick.
		if (e.state == ENTRY_WAITING && e.startTime < m_fTime)
			startParticleEmitter(e, static_cast<int>(i));
	}
	ISoundSystem* sound = ISoundSystem::m_pSingleton;
	for (SSoundEntry& s : m_Sounds) {
		if (s.state == ENTRY_DONE)
			continue;
		active = true;
		if (s.state == ENTRY_WAITING) {
			if (s.startTime < m_fTime) {
				s.state = ENTRY_RUNNING;
				StartSound(s);
			}
			continue;
		}
		// A sound that has stopped (or has no sound system) is played again. With plays = 2 it is
		// played three times: the start leaves 1, the first replay leaves 0, and the second replay
		// marks it done.
		if (!sound || !sound->IsPlaying(s.sound))
			StartSound(s);
		if (s.state == ENTRY_RUNNING && s.follow && sound)
			sound->SetPosition(s.sound, m_Transform.position);
	}
	// Entries cleared by stop or kill no longer keep the effect alive; only a positive refCount
	// does then.
	return m_Transform.refCount > 0 || active;
}

void CEffect::startParticleEmitter(SEmitterEntry& entry, int index)
{
	ParticleSystem::CParticleMgr* particles = Particles();
	const bool grouped = m_iGroup != -1;
	float emission = entry.emitFactor;
	// Only grouped effects are scaled by the global particle rate setting.
	if (grouped)
		if (CEffectMgr* manager = CEffectMgr::getSingletonPtr())
			emission *= ParticleSystem::NonNegative(manager->getParticleSettings()->fParticleRate);
	const int emitter = particles ? particles->createEmitter(entry.name.c_str(), m_Transform.position,
	                                                         m_Transform.direction, entry.follow ? &m_Transform : nullptr,
	                                                         entry.sizeFactor, emission, entry.timeFactor, grouped)
	                              : -1;
	// On failure the entry stays waiting, so the next update tries again.
	if (emitter < 0) {
		base::BrellAssert(1, "CEffect::startParticleEmitter(): Can't create emitter effect: %s[Renko]", entry.name.c_str());
		return;
	}
	entry.state = ENTRY_RUNNING;
	entry.emitter = emitter;
	// The callback carries this object and the entry index; OnEmitterEvent checks the index
	// against the current list size.
	entry.callback = particles->registerCallback(&CEffect::OnEmitterEvent, reinterpret_cast<uintptr_t>(this), emitter,
	                                             static_cast<uintptr_t>(index));
	// Kept after the entries are cleared, so the destructor can find emitters still using
	// m_Transform.
	if (entry.follow)
		m_Followers.push_back(emitter);
}

void CEffect::OnEmitterEvent(uintptr_t user0, uintptr_t user1, ParticleSystem::CParticleEmitter* emitter, int event)
{
	auto* effect = reinterpret_cast<CEffect*>(user0);
	// After stop, kill or a new create has cleared m_Emitters, late events fall outside the list
	// and are ignored.
	if (!effect || user1 >= effect->m_Emitters.size())
		return;
	SEmitterEntry& entry = effect->m_Emitters[user1];
	if (event == ParticleSystem::EMITTER_EVENT_ENDED) {
		// Loops work like sound plays: loops = 2 gives three runs, and a negative count restarts
		// without end until the entry is ending.
		if (entry.loops == 0) {
			entry.state = ENTRY_ENDING;
		} else if (entry.state != ENTRY_ENDING) {
			if (entry.loops > 0)
				--entry.loops;
			if (emitter)
				emitter->restart();
		}
	} else if (event == ParticleSystem::EMITTER_EVENT_DESTROYED) {
		if (ParticleSystem::CParticleMgr* particles = Particles())
			particles->removeCallback(entry.callback);
		entry.state = ENTRY_DONE;
		// The index goes back to the particle manager with the emitter.
		entry.emitter = -1;
	}
}

void CEffect::StartSound(SSoundEntry& entry)
{
	const base::SVector3D& at = entry.follow ? m_Transform.position : m_vStart;
	ISoundSystem* sound = ISoundSystem::m_pSingleton;
	entry.sound = sound ? sound->Play3DByName(entry.name.c_str(), at, 1.0f) : -1;
	// A negative count never reaches 0, so such a sound is replayed by every update that finds it
	// stopped.
	if (entry.plays > 0) {
		--entry.plays;
	} else if (entry.plays == 0) {
		// It plays out untracked.
		entry.sound = 0;
		entry.state = ENTRY_DONE;
	}
}

uint16_t CEffect::registerCallback(uintptr_t user, TEffectCallback function)
{
	uint16_t index = 0;
	// Freed indices are reused oldest first, so handles stay below the largest count ever
	// registered.
	if (!m_FreeCallbacks.empty()) {
		index = m_FreeCallbacks.front();
		m_FreeCallbacks.pop_front();
	} else {
		index = static_cast<uint16_t>(m_Callbacks.size());
		m_Callbacks.emplace_back();
	}
	m_Callbacks[index] = SCallback{1, user, function};
	return index;
}

void CEffect::unregisterCallback(int32_t handle)
{
	// Handles from fireCallbacks hold the effect index in the high 16 bits; only the low 16 bits
	// select the callback, so 0x30005 names callback 5.
	const uint32_t index = static_cast<uint32_t>(handle) & 0xFFFF;
	if (index >= m_Callbacks.size()) {
		base::BrellAssert(1, "CEffect::unregisterCallback(): Callback index is invalid[Renko]");
		return;
	}
	if (!m_Callbacks[index].valid) {
		base::BrellAssert(1, "CEffect::unregisterCallback(): Try to remove callback function which is not valid[Renko]");
		return;
	}
	m_Callbacks[index].valid = 0;
	m_FreeCallbacks.push_back(static_cast<uint16_t>(index));
}

void CEffect::fireCallbacks(int effectIndex, int event)
{
	// By index: a callback may register or remove callbacks.
	for (size_t i = 0; i < m_Callbacks.size(); ++i) {
		// Copied by value and looped by index: a callback that registers another may grow the
		// vector, and a callback added during the pass is called in the same pass.
		const SCallback c = m_Callbacks[i];
		if (c.valid && c.function)
			c.function(c.user, static_cast<int32_t>(static_cast<uint32_t>(effectIndex) << 16 | static_cast<uint32_t>(i)),
			           event);
	}
}

void CEffect::clearCallbacks()
{
	m_Callbacks.clear();
	m_FreeCallbacks.clear();
}

void CEffect::stop() { EndEntries(false); }

void CEffect::kill() { EndEntries(true); }

void CEffect::EndEntries(bool now)
{
	ParticleSystem::CParticleMgr* particles = Particles();
	// stop lets emitters run out with their callbacks disabled, while kill removes them at once.
	for (SEmitterEntry& e : m_Emitters) {
		if (e.emitter >= 0 && particles) {
			if (now) {
				particles->removeEmitter(e.emitter);
			} else {
				particles->stopEmitter(e.emitter);
				particles->disableCallbacks(e.emitter);
			}
			e.state = ENTRY_ENDING;
		} else {
			e.state = ENTRY_DONE;
		}
	}
	// Emitter indices stay in m_Followers, so the destructor can still remove following emitters
	// that outlive their entries.
	m_Emitters.clear();
	if (ISoundSystem* sound = ISoundSystem::m_pSingleton)
		for (const SSoundEntry& s : m_Sounds)
			if (s.sound)
				sound->Stop(s.sound);
	m_Sounds.clear();
	clearCallbacks();
}

}  // namespace EffectSystem
