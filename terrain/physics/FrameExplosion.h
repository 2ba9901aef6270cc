// The frame explosion: turns frames of a destroyed model instance into rigid
// bodies of a small private physics world (a local world named
// "CMCFrameExplosion"), throws them away from the explosion centre with a
// random speed and spin, keeps the model's frame instances on their bodies
// while it renders (their combined matrices, marked absolute so that the
// tree's transform leaves them), freezes each part at rest some time after
// its first bounce and fades the parts through their base factor.
//
// Parts are read and switched off through MotionCore's own rigid-body members
// (GetTransform, Activate), which keep the sleep state with the body.
//
// Frames whose names start with "exp_" are the parts prepared for it (hidden
// while the object is intact, HideFrames); frames whose names hold "TrackL"
// or "TrackR" are hidden instead of thrown. Initialize chooses the parts:
// the whole visible tree, or only the "exp_" frames and what lies below
// them; children get their bodies before their parents.
//
// At most 64 parts. The explosion owns its local world (through the local
// physics system) and deletes it in Destroy or its destructor; a copy takes
// the settings only, never the world or the parts. Main thread only.
#pragma once

#include "OdeExtension/MCUniverse.h"
#include "base/Matrix.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "render/scene/Frame.h"

#include <cstdint>

class CMCLocalWorld;
namespace gdb {
struct T_SGP3DOBJECT;
}

class CMCFrameExplosion : public CFrameHelper, public IMCContactObjectListener
{
public:
	static constexpr uint32_t kMaxParts = 64;
	static constexpr float kDefaultMinSpeed = 1.0f;
	static constexpr float kDefaultMaxSpeed = 2.5f;
	static constexpr float kFreezeSeconds = 3.0f;  // after the first bounce
	static constexpr float kMinPartSize = 0.03f;
	static constexpr float kPartMass = 1.0f;
	static constexpr float kMaxWorldRadius = 10.0f;
	static constexpr float kFollowRadius = 5.0f;
	static constexpr const char* kExplosionPrefix = "exp_";

	CMCFrameExplosion();
	// The settings of the source; no world, no parts.
	CMCFrameExplosion(const CMCFrameExplosion& source);
	CMCFrameExplosion& operator=(const CMCFrameExplosion& source);
	// Deletes the local world when there is one.
	~CMCFrameExplosion() override;

	// Keeps the frame instances of the parts on their bodies and freezes
	// parts at rest.
	void Render() override;
	// At a part's first bounce its timer starts towards the freeze.
	void OnContact(CMCRigidBody* rigidBody, int previousCount, int count, dContact* contacts) override;

	// The local world with its physics world and surface, once.
	void CreateDefaultWorld();
	// Shows (hide false, the frames then take the scene object's damage
	// level) or hides the frames whose names start with prefix, in the
	// bound instance; a frame without instance data keeps its subtree out.
	void HideFrames(const base::CString& prefix, bool hide);
	// Empties the world and makes the parts of the bound model instance.
	void Initialize();
	// The class-10 body of the parts, made on first use; null without world.
	IMCSimpleBody* GetMCSimpleBody();
	// A part for a visible frame of the instance, moving away from the centre;
	// null past 64 parts, for a hidden frame or when no body can be made.
	CMCRigidBody* CreateRigidBodyFromFrame(CFrame* frame, float mass, const dSurfaceParameters* surface);
	uint32_t GetBodyCount() const;
	void SetOpacity(float alpha);
	// Deletes the local world and forgets the parts.
	void Destroy();

	void SetExplosionCenter(const base::SVector3D& centre) { m_vCentre = centre; }
	void SetMinParticleSpeed(float speed) { m_fMinSpeed = speed; }
	void SetMaxParticleSpeed(float speed) { m_fMaxSpeed = speed; }
	void SetExplosionFrameOnly(bool on) { m_bOnlyExpFrames = on; }
	IMCWorld* GetMCWorld() const { return m_pWorld; }
	void SetMCWorld(IMCWorld* world) { m_pWorld = world; }
	CMCLocalWorld* GetLocalWorld() const { return m_pLocalWorld; }
	uint32_t GetPartCount() const { return m_uPartCount; }
	CFrameInstanceData* GetPartInstance(uint32_t i) const { return i < m_uPartCount ? m_apPartInstances[i] : nullptr; }
	const base::SVector3D& GetExplosionCenter() const { return m_vCentre; }
	float GetMinParticleSpeed() const { return m_fMinSpeed; }
	float GetMaxParticleSpeed() const { return m_fMaxSpeed; }
	bool IsExplosionFrameOnly() const { return m_bOnlyExpFrames; }

private:
	void HideFrames(CFrame* frame, const base::CString& prefix, bool hide, const gdb::T_SGP3DOBJECT* record,
	                int damageLevel);
	void CreateRigidBodies(CFrame* frame, bool inExplosion);
	void CopySettings(const CMCFrameExplosion& source);
	// A random value between low and high.
	static float Random(float low, float high);

	CMCLocalWorld* m_pLocalWorld = nullptr;
	IMCWorld* m_pWorld = nullptr;
	IMCBody* m_pBody = nullptr;
	IMCSimpleBody* m_pSimpleBody = nullptr;
	base::SVector3D m_vCentre{0.0f, 0.0f, 0.0f};
	uint32_t m_uPartCount = 0;
	CFrameInstanceData* m_apPartInstances[kMaxParts] = {};
	CFrame* m_apPartFrames[kMaxParts] = {};
	float m_fMinSpeed = kDefaultMinSpeed;
	float m_fMaxSpeed = kDefaultMaxSpeed;
	bool m_bOnlyExpFrames = false;
};
