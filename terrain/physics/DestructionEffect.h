// Destruction effects: the destruction of one placed, destructible scene
// object. CDestructionEffect follows the object's health through the damage
// levels and keeps the particle effects of the current level running at the
// points the model defines (vertex channels 0x74 + level and, for their
// direction, 0x78 + level) or at random points on the object; when the
// health reaches zero it marks the object destroyed, plays the explosion
// effect, lets the model's parts fly apart (its frame explosion), removes the
// object's decals, deals splash damage on the authority, and fades the wreck
// out after kFadeDelayMs.
//
// - Settings come from the "Effects" section of the object's definition;
//   particle speeds that are not numbers keep their defaults.
// - The game code that places destructible objects owns and drives it: the
//   level update (DestructionLevel) and the zero-health test (CheckExplosion)
//   every game tick.
// - In the dedicated-server process no effect, decal change or flying part
//   is made; the object is still marked destroyed and the splash dealt.
// - At most kMaxLevelEffects effects run at once (one per level point). Main
//   thread only.
#pragma once

#include "base/String.h"
#include "base/Vector3D.h"
#include "render/scene/SGP3DObject.h"
#include "terrain/physics/FrameExplosion.h"

#include <cstdint>
#include <vector>

namespace ParticleSystem {
struct SEmitterTransform;
}

// The health source of a destructible object.
class IHealth
{
public:
	// From 1 (intact) to 0 (destroyed).
	virtual float GetHealthFactor() = 0;

protected:
	~IHealth() = default;
};

class CDestructionEffect
{
public:
	enum EEffectType : int
	{
		EFFECT_EXPLOSION = 0,
		EFFECT_LEVEL1 = 1,
		EFFECT_LEVEL2 = 2,
		EFFECT_LEVEL3 = 3,
		EFFECT_LEVEL4 = 4,
		EFFECT_TYPES = 5,
	};

	static constexpr int kPointLevels = 4;         // levels 0 to 3 have effect points
	static constexpr int kDestroyedLevel = 4;
	static constexpr int kMaxLevelEffects = kPointLevels;
	static constexpr uint32_t kPointChannel = 0x74;  // + level
	static constexpr uint32_t kAimChannel = 0x78;    // + level
	static constexpr uint16_t kDestroyedFlag = 0x2;
	static constexpr uint32_t kFadeDelayMs = 13000;
	static constexpr float kFadePerMs = 0.0005f;
	static constexpr float kSpeedFactor = 1.0f / 36.0f;
	static constexpr float kGroundTolerance = 0.05f;
	static constexpr float kGroundLift = 0.1f;
	static constexpr float kNearGround = 0.5f;
	static constexpr float kBelowBottom = 0.2f;
	static constexpr float kSplashLift = 0.05f;
	static constexpr const char* kPreparedPartsPrefix = "exp_";

	struct SEffectRecord
	{
		int32_t id;                                   // -1: none
		ParticleSystem::SEmitterTransform* position;  // null once the effect ended
	};

	CDestructionEffect();
	CDestructionEffect(const CDestructionEffect&) = delete;
	CDestructionEffect& operator=(const CDestructionEffect&) = delete;
	// Stops the effects, unbinds the object; the frame explosion deletes its
	// world.
	virtual ~CDestructionEffect();

	// The "Effects" section of a definition key (names, particle speeds).
	void LoadFromODB(long key);
	// Binds the scene object (0 unbinds: effects stop, the parts go).
	void SetSGPid(long id);
	void SetIHealth(IHealth* health) { m_pHealth = health; }
	void SetBlastRadius(float radius) { m_fBlastRadius = radius; }
	void SetExplosionEnergy(float energy) { m_fExplosionEnergy = energy; }
	void SetDestructionLevelThreshold(const float thresholds[4]);
	void EnableRandomEffectPosition(bool on) { m_bRandomEffectPosition = on; }
	void EnableSGPObjectFadeout(bool on) { m_bSGPObjectFadeout = on; }

	// Per tick: the damage level and its effects, the fade and the parts.
	void DestructionLevel();
	// Per tick: at zero health the prepared parts show and the object dies.
	void CheckExplosion();
	// The destruction at game time ms (0 is stored and changes nothing; a
	// second call after the first changes nothing).
	void SetDeathTime(unsigned long ms);
	void FadeOut();
	// Starts the named effect once, untracked; nothing on a dedicated server.
	void CreateEffect(EEffectType type, const base::SVector3D& position, const base::SVector3D& direction);
	// Replaces the running level effects by one of the name at every level
	// point (null: only stops them).
	void SwapEffect(const char* name);
	void RemoveEffects();
	const char* GetEffectName(EEffectType type) const;
	// "none" for level 0, the level's name for 1 to 3, "invalid" for level 4.
	const char* GetCurrentEffectName() const;
	CMCFrameExplosion* GetFrameExplosion() { return &m_FrameExplosion; }
	float GetOpacity() const { return m_fOpacity; }
	int GetLevel() const { return m_iLevel; }
	bool IsDead() const { return m_bDead; }
	unsigned long GetDeathTime() const { return m_uDeathTime; }
	const std::vector<SEffectRecord>& GetEffects() const { return m_Effects; }
	bool HasOrientation(int level) const { return level >= 0 && level < kPointLevels && m_abLevelHasOrientation[level]; }

	// The effect point of a level from the model's vertex channels: the
	// point and the unit direction towards the aim point.
	static bool GetDestructOrientation(long id, int level, base::SVector3D* position, base::SVector3D* direction);
	// The effect manager's event: 0 ends the effect of that id.
	static bool EffectEventHandler(void* user, unsigned long effectId, unsigned long event);

private:
	static void OnEffectEvent(uintptr_t user, int32_t handle, int event);
	// The model's point, or a random point on the object while allowed.
	bool GetDestructOrientation(int level, base::SVector3D* position, base::SVector3D* direction);
	float GetHealthFactor() const;
	long GetSGPid() { return m_SGPObject.ID(); }
	// The frame interface of the bound object, null for minimal frames.
	IObjectInterfaceFrame* FullFrames();

	bool m_bDead = false;
	unsigned long m_uDeathTime = 0;
	float m_fOpacity = 1.0f;
	CSGP3DObject m_SGPObject;
	int m_iLevel = 0;
	CMCFrameExplosion m_FrameExplosion;
	bool m_bRandomEffectPosition = true;
	bool m_bSGPObjectFadeout = true;
	IHealth* m_pHealth = nullptr;
	base::CString m_EffectNames[EFFECT_TYPES];
	bool m_abLevelHasOrientation[kPointLevels] = {};
	float m_fExplosionEnergy = 0.0f;
	float m_fBlastRadius = 0.0f;
	std::vector<SEffectRecord> m_Effects;
	float m_afThresholds[4] = {0.4f, 0.6f, 0.85f, 1.0f};
};
