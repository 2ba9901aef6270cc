// A particle emitter: one running instance of an emitter template, made,
// updated, drawn and destroyed by the particle manager (ParticleSystem.h).
//
// It copies the template's numbers and curves when it is made, spawns
// particles into a pool of kMaxParticles slots whose objects are kept and
// started again, moves and ages them, and hands them to a billboard renderer.
// Out of view it is frozen: its time is kept and caught up in one step when
// it comes back. Templates come from mods: numbers that are not finite or
// negative count as 0 where they give rates, lives, sizes or factors, and a
// count to emit is cut to the free slots before it becomes an integer.
#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "effects/particles/ParticleCurves.h"
#include "effects/particles/ParticleSystem.h"

#include <cstdint>
#include <deque>

class CMCLocalWorld;
class CMCRigidBody;
class IBrellBillboardRenderer;

namespace ParticleSystem {

class IParticle;

constexpr float kNoPhysicsKillRadiusSq = 9.0f;  // 3 units without a physics world
constexpr uint32_t kEmitterCallbackCapacity = 16;
constexpr const char* kPhysicsWorldName = "ParticleEmitter";
constexpr int kWorldBindingMode = 3;
constexpr float kWorldFollowRadius = 2.5f;

enum EParticleKind : uint8_t
{
	PARTICLE_BILLBOARD = 0,  // camera-facing quad
	PARTICLE_MESH = 1,       // a mesh placed as a scene object
	PARTICLE_FLAT = 2,       // horizontal quad
};

// Bits of m_iColorOption.
constexpr uint32_t kColourOptionAlpha = 1;
constexpr uint32_t kColourOptionColour = 2;
constexpr uint32_t kColourOptionAdditive = 4;

enum ECurve : int
{
	CURVE_EMIT = 0,          // particles per second over the emitter's age
	CURVE_LIFE = 1,          // life of a new particle
	CURVE_SIZE = 2,          // size of a new particle; no emission while <= 0
	CURVE_PARTICLE_SIZE = 3, // size factor over a particle's age
	CURVE_PARTICLE_ALPHA = 4,
	CURVE_COUNT = 5,
};

enum EEmitterState : int
{
	EMITTER_RUNNING = 0,
	EMITTER_ENDING = 1,    // emission over, particles live
	EMITTER_FINISHED = 2,
};

// The creation request the particle manager fills.
struct SEmitterDesc
{
	gdb::PropertyId templateId;
	base::SVector3D position;
	base::SVector3D direction;
	SEmitterTransform* transform;  // null: the emitter makes its own
	float sizeFactor;
	float emitFactor;
	float timeFactor;
	bool usePhysics;
};

// One particle's start values; also the element of the spawn-request queue.
struct SParticleSpawn
{
	base::SVector3D position;
	base::SVector3D velocity;
	base::SVector3D spin;
	float life;
	float totalLife;
	float baseSize;
	float size;
	float distanceSq;
	int8_t sizeCursor;
	int8_t alphaCursor;
	int8_t colourCursor;
	uint32_t colour;  // ARGB
	CMCRigidBody* body;
	uint16_t splitCount;
	CParticleEmitter* emitter;
};

// What an emitter hands its particles on every update.
struct SParticleEnv
{
	base::SVector3D stepOffset;    // the emitter's movement, in local space
	base::SVector3D acceleration;
	uint32_t colourOptions;
	uint32_t lightColour;          // ARGB
	base::SVector3D emitterPosition;
	float killRadiusSq;
};

struct SEmitterCallback
{
	uintptr_t user0;
	TEmitterCallback function;
	uint8_t valid;
	uintptr_t user1;
};

class CParticleEmitter
{
public:
	CParticleEmitter();
	CParticleEmitter(const CParticleEmitter&) = delete;
	CParticleEmitter& operator=(const CParticleEmitter&) = delete;
	// Gives the transform back (an owned one is freed), destroys every
	// particle object and the physics world.
	~CParticleEmitter();

	bool create(const SEmitterDesc& desc);
	// One frame: EEmitterState. New particles of a frame fill the path the
	// emitter moved since the last update; an emitter that stood still since
	// then has no movement, so its new particles start at its position
	// instead of along the path of an earlier frame.
	int update(uint32_t lightColour);
	// The particles drawn (0 when culled or beyond maxDepth).
	int render(const float* maxDepth);

	// Puts one particle into the pool; false when it is full or the particle
	// cannot be started.
	bool emit(const SParticleSpawn& spawn);
	void emitParticles(int count);
	// Queued to be emitted at the next visible update.
	void addSpawnRequest(const SParticleSpawn& spawn);

	bool getTimeLineValue(int curve, float t, float& value, int8_t& cursor, float& step) const
	{
		value = 0.0f;
		return curve >= 0 && curve < CURVE_COUNT && m_Curves[curve].Lookup(t, value, cursor, step);
	}
	void getColor(float t, uint32_t& colour, int8_t& cursor) const { colour = m_Colours.Lookup(t, cursor); }

	uint16_t registerCallback(TEmitterCallback function, uintptr_t user0, uintptr_t user1);
	void removeCallback(uint16_t id);
	void callCallbackFunctions(int event);
	void disableCallbacks();
	bool hasCallbackUser(uintptr_t value) const;

	void stop();
	void restart();
	int getState() const;
	void playSound(const base::SVector3D& position);

	// What particles read.
	int32_t GetMaterial() const { return m_iMaterial; }
	uint32_t GetTexFrames() const { return m_uTexFrames; }
	const float* GetTexRect() const { return m_fTexRect; }
	CMCLocalWorld* GetPhysicsWorld() const { return m_pWorld; }

	// For the manager and tests.
	bool IsActive() const { return m_bActive; }
	int GetLiveCount() const { return m_iLive; }
	int GetAllocatedCount() const { return m_iAllocated; }
	IParticle* GetParticle(int i) const { return i >= 0 && i < kMaxParticles ? m_pParticles[i] : nullptr; }
	float GetAge() const { return m_fAge; }
	float GetLifeTime() const { return m_fLifeTime; }
	float GetRadius() const { return m_fRadius; }
	float GetKillRadiusSq() const { return m_Env.killRadiusSq; }
	uint8_t GetKind() const { return m_uKind; }
	uint8_t GetSortMode() const { return m_uSorted; }
	const SEmitterTransform* GetTransform() const { return m_pTransform; }
	size_t GetSpawnRequestCount() const { return m_SpawnRequests.size(); }
	const base::TArray<SEmitterCallback>& GetCallbacks() const { return m_Callbacks; }
	const SParticleEnv& GetEnv() const { return m_Env; }

private:
	void Clear();
	// The draw callback of the manager's direct-flush segment.
	static void DrawSegment(float depth, void* renderer, void* segment);

	base::TArray<SEmitterCallback> m_Callbacks{kEmitterCallbackCapacity};
	std::deque<uint16_t> m_FreeCallbacks;
	std::deque<SParticleSpawn> m_SpawnRequests;
	IParticle* m_pParticles[kMaxParticles] = {};
	int m_iLive = 0;
	int m_iAllocated = 0;
	gdb::PropertyId m_idTemplate = 0;
	uint8_t m_uKind = PARTICLE_BILLBOARD;
	SEmitterTransform* m_pTransform = nullptr;
	float m_fSizeFactor = 1.0f;
	float m_fEmitFactor = 1.0f;
	float m_fTimeFactor = 1.0f;
	bool m_bOwnsTransform = false;
	float m_fRemainder = 0.0f;
	float m_fStartForce = 0.0f;
	base::SVector3D m_vLastPosition{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vMovement{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vPosVar{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vGravity{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vExternal{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vWind{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vHalfDirVar{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vSpinVar{0.0f, 0.0f, 0.0f};
	float m_fAge = 0.0f;
	float m_fLifeTime = 0.0f;
	float m_fAccumulated = 0.0f;
	float m_fEmitterSize = 0.0f;
	float m_fParticleLife = 0.0f;
	base::CString m_MeshName;
	base::CString m_SoundName;
	uint16_t m_uSplitCount = 0;
	CTimeCurve m_Curves[CURVE_COUNT];
	int8_t m_Cursors[CURVE_COUNT] = {};
	CColourKeys m_Colours;
	int32_t m_iMaterial = -1;
	uint32_t m_uTexFrames = 0;
	float m_fTexRect[4] = {};  // x, y, width, height
	SParticleEnv m_Env = {};
	float m_fRadius = 0.0f;
	CMCLocalWorld* m_pWorld = nullptr;
	uint8_t m_uSorted = 0;
	bool m_bActive = false;
};

}  // namespace ParticleSystem
