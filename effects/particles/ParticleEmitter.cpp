/*
 * Runs one particle emitter. create() copies an emitter template from the game database into
 * fields, curves and an environment struct, and picks a transform, a material and, when asked, a
 * physics world. Each frame, update() turns elapsed time into a particle count and ages the pool
 * through UpdatePool. It then fills free slots through emitParticles() and emit(), which restart
 * particle objects kept past the live count. render() culls by the farthest particle, then draws
 * either into the shared billboard renderer or into the manager's renderer, whose segment is
 * queued back into the shared one at the emitter's depth.
 */
#include "effects/particles/ParticleEmitter.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "effects/particles/ParticleMath.h"
#include "effects/particles/Particles.h"
#include "effects/particles/TemplateRecord.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "terrain/physics/LocalPhysics.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/Brell3D.h"
#include "sound/SoundSystem.h"

#include <cmath>
#include <cstring>
#include <new>

namespace ParticleSystem {

namespace {

constexpr float kMillisecondsToSeconds = 0.001f;

using gdb::Database;

// Copies the database vector's three components into the engine's vector type.
base::SVector3D Vector(const gdb::T_VECTOR3D& v) { return base::SVector3D(v.x, v.y, v.z); }

// Whether the box of half-size r around a scene position may be seen.
bool IsVisible(const base::SVector3D& centre, float r)
{
	IBrell3D* scene = IBrell3D::m_pSingleton;
	// Without a scene nothing counts as visible, so update() keeps the emitter frozen and render()
	// draws nothing.
	if (!scene)
		return false;
	// Positions here are relative to the current scene offset; adding it gives the world box the
	// scene tests.
	const base::SVector3D world = centre + CurrentSceneOffset();
	const base::SVector3D half(r, r, r);
	return scene->IsBoxVisible(world - half, world + half);
}

// Makes an unstarted particle object of the given kind; null for a kind above PARTICLE_FLAT or
// when allocation fails, which emit() tells apart by the kind.
IParticle* NewParticle(uint8_t kind)
{
	switch (kind) {
	case PARTICLE_BILLBOARD:
		return new (std::nothrow) CBillBoardParticle();
	case PARTICLE_MESH:
		return new (std::nothrow) C3DParticle();
	case PARTICLE_FLAT:
		return new (std::nothrow) CFlatBillBoardParticle();
	default:
		return nullptr;
	}
}

}  // namespace

CParticleEmitter::CParticleEmitter() = default;

CParticleEmitter::~CParticleEmitter()
{
	// The reference count drops whether or not the transform is owned; only one made by create()
	// is deleted here.
	if (m_pTransform) {
		--m_pTransform->refCount;
		if (m_bOwnsTransform)
			delete m_pTransform;
	}
	m_pTransform = nullptr;
	// All kMaxParticles slots are walked, not just the live ones, because emit() keeps particle
	// objects past m_iLive for reuse.
	for (IParticle*& particle : m_pParticles) {
		if (particle)
			particle->destroy();
		particle = nullptr;
	}
	if (m_pWorld) {
		// The physics world is torn down first and then handed back to the local system that made
		// it; with no system left it is only torn down.
		m_pWorld->DestroyMCWorld();
		if (CMCLocalSystem::m_pSingleton)
			CMCLocalSystem::m_pSingleton->DeleteMCLocalWorld(m_pWorld);
		m_pWorld = nullptr;
	}
}

// Resets the runtime counters, movement, spawn queue, curve cursors and environment; particle
// objects, callbacks and the transform are left as they are.
void CParticleEmitter::Clear()
{
	m_iLive = 0;
	m_fRemainder = 0.0f;
	m_fAge = 0.0f;
	m_fAccumulated = 0.0f;
	m_fRadius = 0.0f;
	m_vMovement = base::SVector3D(0.0f, 0.0f, 0.0f);
	m_SpawnRequests.clear();
	for (int8_t& cursor : m_Cursors)
		cursor = 0;
	m_Env = {};
	m_bActive = false;
}

bool CParticleEmitter::create(const SEmitterDesc& desc)
{
	Clear();
	m_idTemplate = desc.templateId;
	const auto* t = ReadTemplateRecord<gdb::T_EMITTERTEMPLATE>(desc.templateId, gdb::fccT_EMITTERTEMPLATE);
	if (!t) {
		base::BrellAssert(1, "CParticleEmitter::create(): Can't get emitter template");
		return false;
	}

	m_SoundName = TemplateText(t->Sound, sizeof t->Sound);
	// Non-finite force and lifetime become 0; a lifetime of 0 makes the first update report the
	// emitter ending or finished.
	m_fStartForce = std::isfinite(t->m_fStartForce) ? t->m_fStartForce : 0.0f;
	m_vLastPosition = desc.position;
	m_Env.emitterPosition = desc.position;
	m_vPosVar = Vector(t->m_sPosVar);
	// Halved because Uniform() spreads -v..v, so the whole range equals the template's variance: a
	// variance of 1.0 gives angles of -0.5..0.5 radians per axis.
	m_vHalfDirVar = Vector(t->m_sDirVar) * 0.5f;
	m_vSpinVar = Vector(t->m_sSpinVar);
	m_vGravity = Vector(t->m_sGForce);
	m_vExternal = Vector(t->m_sEForce);
	m_vWind = Vector(t->m_sWForce);
	// Negative or non-finite request factors become 0, which stops emission (emit factor), sizes
	// and so emission (size factor), or time (time factor).
	m_fSizeFactor = NonNegative(desc.sizeFactor);
	m_fEmitFactor = NonNegative(desc.emitFactor);
	m_fTimeFactor = NonNegative(desc.timeFactor);
	m_uKind = t->m_iParticleType;
	m_fLifeTime = std::isfinite(t->m_fLifeTime) ? t->m_fLifeTime : 0.0f;
	m_fTexRect[0] = t->m_fTexX;
	m_fTexRect[1] = t->m_fTexY;
	m_fTexRect[2] = t->m_fTexWidth;
	m_fTexRect[3] = t->m_fTexHeight;
	m_uTexFrames = t->m_iTexFrames;
	m_uSplitCount = t->m_iSplitCount;
	m_Env.colourOptions = t->m_iColorOption;
	m_fAge = 0.0f;
	// The additive colour-option bit picks one of the two materials the manager made in setup();
	// before any setup both handles are -1.
	m_iMaterial = (t->m_iColorOption & kColourOptionAdditive) ? CParticleMgr::GetAdditiveMaterial()
	                                                            : CParticleMgr::GetModulatingMaterial();
	m_MeshName = TemplateText(t->ParticleMesh, sizeof t->ParticleMesh);
	const uint8_t usePhysic = t->m_iUsePhysic;
	const uint8_t sorted = t->m_iSorted;

	// A caller's transform is shared by reference count and never freed here; otherwise one is
	// made from the request with unit factors, so only the emitter's own factors scale it.
	if (desc.transform) {
		m_pTransform = desc.transform;
		++m_pTransform->refCount;
		m_bOwnsTransform = false;
	} else {
		m_pTransform = new (std::nothrow) SEmitterTransform();
		if (!m_pTransform)
			return false;
		m_bOwnsTransform = true;
		m_pTransform->position = desc.position;
		// The direction is stored normalised, so particle speed comes from m_fStartForce alone.
		desc.direction.Normalize(m_pTransform->direction);
		m_pTransform->localSpace = 0;
		m_pTransform->burstMode = 0;
		m_pTransform->emitFactor = 1.0f;
		m_pTransform->sizeFactor = 1.0f;
		m_pTransform->timeFactor = 1.0f;
		m_pTransform->refCount = 1;
	}

	// This fails after the transform is taken; the destructor still gives it back.
	if (m_uKind == PARTICLE_MESH && m_MeshName.empty()) {
		base::BrellAssert(1, "CParticleEmitter::create(): Can't find particle mesh");
		return false;
	}
	// Without physics, a template that needs it (usePhysic 1) or a mesh kind is accepted but stays
	// inactive, and its curves are never loaded.
	if (!desc.usePhysics && (usePhysic == 1 || m_uKind == PARTICLE_MESH))
		return true;  // inactive: it emits nothing and its age stands still

	m_bActive = true;
	// With physics on, any nonzero usePhysic or a mesh kind gets its own world with the template's
	// gravity, and the kill radius comes from the template; otherwise the kill radius is fixed at
	// 3 units.
	if (desc.usePhysics && (usePhysic != 0 || m_uKind == PARTICLE_MESH)) {
		const float radius = std::isfinite(t->m_fMaxRadius) ? t->m_fMaxRadius : 0.0f;
		m_Env.killRadiusSq = radius * radius;
		m_pWorld = CMCLocalSystem::m_pSingleton ? CMCLocalSystem::m_pSingleton->CreateMCLocalWorld(kPhysicsWorldName)
		                                        : nullptr;
		if (!m_pWorld) {
			base::BrellAssert(1, "CParticleEmitter::create(): Can't create physic world for particle emitter");
			return false;
		}
		_SWorldCreateInfo info = {};
		CMCLocalWorld::SetupDefaultWorldCreateInfo(&info);
		info.gravity[0] = m_vGravity.x;
		info.gravity[1] = m_vGravity.y;
		info.gravity[2] = m_vGravity.z;
		m_pWorld->CreateMCWorld(&info);
		if (IMCWorld* world = m_pWorld->GetMCWorld()) {
			world->SetBindingMode(kWorldBindingMode);
			world->SetFollowFirstBody(true, kWorldFollowRadius);
		}
		m_pWorld->SetEnablePhysics(true);
		m_pWorld->SetAllowInternalCollisions(false);
	} else {
		m_Env.killRadiusSq = kNoPhysicsKillRadiusSq;
	}

	// Curves are loaded only for active emitters; their cursors were zeroed by Clear().
	m_Curves[CURVE_EMIT].Load(t->m_sEEmit);
	m_Curves[CURVE_LIFE].Load(t->m_sELife);
	m_Curves[CURVE_SIZE].Load(t->m_sESize);
	m_Curves[CURVE_PARTICLE_SIZE].Load(t->m_sPSize);
	m_Curves[CURVE_PARTICLE_ALPHA].Load(t->m_sPAlpha);
	m_Colours.Load(t->m_sPColor);
	m_uSorted = sorted;
	return true;
}

int CParticleEmitter::update(uint32_t lightColour)
{
	// Without a transform time does not pass. Example: blGlobal.TCs of 20 with factors 1 and 0.5
	// gives dt = 20 × 0.5 × 0.001 = 0.01.
	const float factors = m_pTransform ? NonNegative(m_pTransform->timeFactor) * m_fTimeFactor : 0.0f;
	const float dt = static_cast<float>(base::blGlobal.TCs) * factors * kMillisecondsToSeconds;
	// Time gathers even while inactive or out of view; it is spent and reset only on the visible,
	// active paths below.
	m_fAccumulated += dt;

	// Inactive emitters never age here, so they report finished only when the lifetime is 0 or
	// stop() has set the age to it.
	if (!m_bActive)
		return m_fAge >= m_fLifeTime ? EMITTER_FINISHED : EMITTER_RUNNING;

	// Out of view the emitter is frozen and catches up when it comes back.
	if (!IsVisible(m_pTransform->position, std::sqrt(m_Env.killRadiusSq)))
		return EMITTER_RUNNING;

	// The visibility test above uses the kill radius, the farthest a particle may go, not the
	// current particle radius render() uses.
	m_Env.lightColour = lightColour;
	// Gravity, wind and external force are summed once per frame for all particles.
	m_Env.acceleration = m_vGravity + m_vWind + m_vExternal;
	// In local space the movement is handed to the particles as stepOffset so existing ones move
	// with the emitter; it is zeroed again before new ones are born.
	if (m_pTransform->position != m_vLastPosition) {
		m_vMovement = m_pTransform->position - m_vLastPosition;
		if (m_pTransform->localSpace)
			m_Env.stepOffset = m_vMovement;
		m_vLastPosition = m_pTransform->position;
		m_Env.emitterPosition = m_pTransform->position;
	} else {
		// Nothing moved: new particles do not spread along an old path.
		m_vMovement = base::SVector3D(0.0f, 0.0f, 0.0f);
	}

	float farthestSq = 0.0f;
	// UpdatePool moves and ages the live particles by all accumulated time and returns the new
	// live count; farthestSq yields the squared distance that becomes the culling radius.
	m_iLive = UpdatePool(m_pParticles, m_iLive, m_uKind, m_fAccumulated, m_Env, farthestSq);
	m_fRadius = std::sqrt(farthestSq);

	// Age advances by the whole accumulated time, so a frozen emitter catches up in one step,
	// possibly past its lifetime.
	m_fAge += m_fAccumulated;
	// Past the lifetime nothing more is emitted; the emitter reports ending while any particle
	// remains.
	if (m_fAge >= m_fLifeTime) {
		m_fAccumulated = 0.0f;
		return m_iLive > 0 ? EMITTER_ENDING : EMITTER_FINISHED;
	}
	gdb::IGameDataBase* db = Database();
	// A template removed from the database ends the emitter at once, live particles included.
	if (!db || !db->PropertyExists(m_idTemplate)) {
		m_fAccumulated = 0.0f;
		return EMITTER_FINISHED;
	}

	float step = m_fAccumulated;
	float rate = 0.0f;
	// The emit curve gives a rate per second; count is the rate times the step the lookup hands
	// back, which starts as the accumulated time. Example: 30 per second over 0.05 s gives 1.5.
	const float count = getTimeLineValue(CURVE_EMIT, m_fAge, rate, m_Cursors[CURVE_EMIT], step)
	                        ? NonNegative(rate) * NonNegative(step)
	                        : 0.0f;
	// In burst mode the transform's emitFactor field holds an integer count in its bits; it is
	// added once and the field cleared, so the burst fires on one update only.
	if (m_pTransform->burstMode) {
		uint32_t burst = 0;
		memcpy(&burst, &m_pTransform->emitFactor, sizeof burst);
		m_fRemainder += static_cast<float>(burst);
		m_pTransform->emitFactor = 0.0f;
	} else {
		m_fRemainder += NonNegative(m_pTransform->emitFactor) * m_fEmitFactor * count;
	}
	// A non-finite total would block emission for good, so it is reset.
	if (!std::isfinite(m_fRemainder))
		m_fRemainder = 0.0f;
	// Only whole particles go out and the fraction carries: 0.7 kept plus 1.5 gives 2.2, so 2 now
	// and 0.2 kept. A count beyond the free slots is cut and the surplus is dropped.
	const float whole = std::trunc(m_fRemainder);
	m_fRemainder -= whole;
	const int n = CountUpTo(whole, kMaxParticles - m_iLive);

	// Life and size are read at the current age with this frame's dt as step; their returned steps
	// are not used.
	float life = 0.0f, size = 0.0f, lifeStep = dt, sizeStep = dt;
	getTimeLineValue(CURVE_LIFE, m_fAge, life, m_Cursors[CURVE_LIFE], lifeStep);
	getTimeLineValue(CURVE_SIZE, m_fAge, size, m_Cursors[CURVE_SIZE], sizeStep);
	// A new particle's life scales with the same time factors as the clock, and its size with both
	// size factors.
	m_fParticleLife = NonNegative(life) * NonNegative(m_pTransform->timeFactor) * m_fTimeFactor;
	m_fEmitterSize = NonNegative(size) * m_fSizeFactor * NonNegative(m_pTransform->sizeFactor);

	m_Env.stepOffset = base::SVector3D(0.0f, 0.0f, 0.0f);
	// A size of 0 or less stops regular emission but not queued spawn requests.
	if (m_fEmitterSize > 0.0f)
		emitParticles(n);
	// Queued requests go out in order until one fails; that one stays at the front for the next
	// update.
	while (!m_SpawnRequests.empty() && emit(m_SpawnRequests.front()))
		m_SpawnRequests.pop_front();
	// Runs once per visible, active update, after this frame's particles are started.
	if (m_pWorld)
		m_pWorld->PostCreateMCWorld();
	m_fAccumulated = 0.0f;
	return EMITTER_RUNNING;
}

void CParticleEmitter::emitParticles(int count)
{
	// The movement since the last update is split into count equal steps walked back from the
	// current position. Example: a move of (4,0,0) with count 4 spawns at 1, 2, 3 and 4 units back
	// in x, the last at the previous position. In local space all start at the current position.
	if (count <= 0 || !m_pTransform)
		return;
	const base::SVector3D step =
	    m_pTransform->localSpace ? base::SVector3D(0.0f, 0.0f, 0.0f) : m_vMovement * (1.0f / static_cast<float>(count));
	base::SVector3D spawnBase = m_pTransform->position;
	for (int i = 0; i < count; ++i) {
		spawnBase -= step;
		SParticleSpawn spawn = {};
		spawn.life = spawn.totalLife = m_fParticleLife;
		spawn.baseSize = spawn.size = m_fEmitterSize;
		// Without colour keys the first-key colour constant is used.
		spawn.colour = m_Colours.GetCount() > 0 ? m_Colours.GetColour(0) : kFirstKeyColour;
		spawn.splitCount = m_uSplitCount;
		spawn.position = spawnBase + UniformVector(m_vPosVar);
		// Speed is the start force along the normalised direction, then turned about Z, Y and X in
		// that order by random angles within half the direction variance.
		base::SVector3D v = m_pTransform->direction * m_fStartForce;
		RotateZ(v, Uniform(m_vHalfDirVar.z));
		RotateY(v, Uniform(m_vHalfDirVar.y));
		RotateX(v, Uniform(m_vHalfDirVar.x));
		spawn.velocity = v;
		spawn.spin = UniformVector(m_vSpinVar);
		// Stops at the first failure: the pool is full or a particle cannot start.
		if (!emit(spawn))
			break;
	}
}

bool CParticleEmitter::emit(const SParticleSpawn& spawn)
{
	if (m_iLive >= kMaxParticles)
		return false;
	// The slot just past the live particles may hold an object kept from an earlier particle; it
	// is restarted instead of reallocated, and m_iAllocated counts only new objects.
	IParticle*& slot = m_pParticles[m_iLive];
	if (!slot) {
		slot = NewParticle(m_uKind);
		if (!slot) {
			// Allocation failure for a known kind fails quietly; only an unknown kind is reported.
			if (m_uKind > PARTICLE_FLAT)
				base::BrellAssert(1, "CParticleEmitter::emit(): Unkown particle type");
			return false;
		}
		++m_iAllocated;
	}
	bool started = false;
	// Mesh particles start through C3DParticle::create with the mesh name and physics world; other
	// kinds through init().
	if (m_uKind == PARTICLE_MESH)
		started = static_cast<C3DParticle*>(slot)->create(spawn, m_MeshName.c_str(), m_pWorld, this);
	else
		started = slot->init(spawn, this);
	// An object that cannot start is destroyed and its slot emptied, so the next emit allocates
	// afresh.
	if (!started) {
		slot->destroy();
		slot = nullptr;
		return false;
	}
	// Birth: the range test and the curves, without motion or ageing.
	float distanceSq = 0.0f;
	slot->update(0.0f, m_Env, distanceSq);
	++m_iLive;
	return true;
}

// The queue has no limit here; update() drains it only while the emitter is active and visible.
void CParticleEmitter::addSpawnRequest(const SParticleSpawn& spawn) { m_SpawnRequests.push_back(spawn); }

void CParticleEmitter::DrawSegment(float, void* renderer, void* segment)
{
	// The segment id travels in the pointer argument, as render() packed it; the depth is not
	// needed to flush.
	if (renderer)
		static_cast<IBrellBillboardRenderer*>(renderer)->DirectFlushRenderSegment(
		    static_cast<int>(reinterpret_cast<intptr_t>(segment)));
}

int CParticleEmitter::render(const float* maxDepth)
{
	IBrell3D* scene = IBrell3D::m_pSingleton;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// Culling uses m_fRadius, the farthest particle distance from the last update.
	if (!scene || !device || !m_pTransform || !maxDepth || !IsVisible(m_pTransform->position, m_fRadius))
		return 0;
	const base::_SMatrix* view = device->GetTransform(TT_VIEW);
	IBrellBillboardRenderer* shared = scene->GetBillboardRenderer();
	if (!view || !shared)
		return 0;
	// The camera in scene coordinates, as the scene driver gives it to the device.
	const base::SVector3D camera = device->eyePosition;
	// The depth of the nearest possible particle: the emitter's depth less its radius. A NaN depth
	// fails the test below and is not drawn.
	const float depth = shared->GetDepth(m_pTransform->position) - m_fRadius;
	if (!(depth < *maxDepth))
		return 0;

	IBrellBillboardRenderer* renderer = shared;
	// Billboard and flat kinds draw into the manager's renderer unless sort mode is 2; mode 1
	// sorts by depth and any other mode does not. Meshes and mode 2 draw straight into the shared
	// renderer.
	const bool own = m_uKind != PARTICLE_MESH && m_uSorted != 2;
	if (own) {
		CParticleMgr* manager = CParticleMgr::getSingletonPtr();
		renderer = manager ? manager->getBillboardRenderer() : nullptr;
		// Without a manager or a manager renderer nothing is drawn.
		if (!renderer)
			return 0;
		renderer->SetSorting(m_uSorted == 1 ? IBrellBillboardRenderer::EBillboardSort_Depth
		                                    : IBrellBillboardRenderer::EBillboardSort_None);
	}
	if (!renderer->BeginBatch(static_cast<uint32_t>(m_iMaterial), nullptr,
	                          IBrellBillboardRenderer::EBillboardFaceType_Quad))
		return 0;
	// Frame time for drawing is not scaled by the time factors.
	const float frameTime = static_cast<float>(base::blGlobal.TCs) * kMillisecondsToSeconds;
	// Billboards go through one pooled call; other kinds draw one by one, given the camera
	// position.
	if (m_uKind == PARTICLE_BILLBOARD)
		CBillBoardParticle::RenderPool(m_pParticles, m_iLive, view, *maxDepth, frameTime, renderer);
	else
		for (int i = 0; i < m_iLive; ++i)
			m_pParticles[i]->render(view, &camera, *maxDepth, frameTime, renderer);
	renderer->EndBatch();
	if (own) {
		const int segment = renderer->DirectFlushGetCurrentSegmentID();
		// The segment is drawn by the scene's transparent pass at the
		// emitter's depth, as a custom object of the shared renderer.
		shared->RenderCustomObject(depth, &CParticleEmitter::DrawSegment, renderer,
		                           reinterpret_cast<void*>(static_cast<intptr_t>(segment)));
	}
	// The live count is returned whether or not each particle passed maxDepth.
	return m_iLive;
}

uint16_t CParticleEmitter::registerCallback(TEmitterCallback function, uintptr_t user0, uintptr_t user1)
{
	// Freed ids are reused oldest first; otherwise the array grows by one and its old size becomes
	// the id.
	uint16_t id = 0;
	if (!m_FreeCallbacks.empty()) {
		id = m_FreeCallbacks.front();
		m_FreeCallbacks.pop_front();
	} else {
		id = static_cast<uint16_t>(m_Callbacks.GetSize());
		m_Callbacks.Add(SEmitterCallback{});
	}
	m_Callbacks[id] = SEmitterCallback{user0, function, 1, user1};
	return id;
}

void CParticleEmitter::removeCallback(uint16_t id)
{
	// An id that is out of range or already removed is reported and ignored, so an id is never
	// queued twice.
	if (id >= m_Callbacks.GetSize() || !m_Callbacks[id].valid) {
		base::BrellAssert(1, "CParticleEmitter::removeCallback(): Callback id out of bounce or already deleted");
		return;
	}
	m_Callbacks[id].valid = 0;
	m_FreeCallbacks.push_back(id);
}

void CParticleEmitter::callCallbackFunctions(int event)
{
	// A copy: callbacks may register or remove callbacks.
	const base::TArray<SEmitterCallback> calls(m_Callbacks);
	for (uint32_t i = 0; i < calls.GetSize(); ++i)
		if (calls[i].valid && calls[i].function)
			calls[i].function(calls[i].user0, calls[i].user1, this, event);
}

void CParticleEmitter::disableCallbacks()
{
	// Marks every callback invalid without freeing its id, so these ids are not reused and
	// removeCallback() on them is reported.
	for (uint32_t i = 0; i < m_Callbacks.GetSize(); ++i)
		m_Callbacks[i].valid = 0;
}

bool CParticleEmitter::hasCallbackUser(uintptr_t value) const
{
	// Matches on the first user value only.
	for (uint32_t i = 0; i < m_Callbacks.GetSize(); ++i)
		if (m_Callbacks[i].valid && m_Callbacks[i].user0 == value)
			return true;
	return false;
}

// Setting the age to the lifetime ends emission at the next update; live particles finish their
// lives.
void CParticleEmitter::stop() { m_fAge = m_fLifeTime; }

// Resets only the age; the emit remainder and curve cursors keep their values.
void CParticleEmitter::restart() { m_fAge = 0.0f; }

int CParticleEmitter::getState() const
{
	if (m_fAge < m_fLifeTime)
		return EMITTER_RUNNING;
	return m_iLive > 0 ? EMITTER_ENDING : EMITTER_FINISHED;
}

void CParticleEmitter::playSound(const base::SVector3D& position)
{
	// Nothing plays without a sound name or a registered sound system.
	if (m_SoundName.empty() || !base::InstanceMill.BComInterfaceExists(base::IID_SOUNDSYSTEM))
		return;
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_SOUNDSYSTEM, &object, "CParticleEmitter");
	auto* registered = static_cast<base::IBComInterface*>(object);
	// The query's reference is released whether or not the interface is a sound system.
	if (auto* sound = dynamic_cast<ISoundSystem*>(registered))
		sound->Play3DByName(m_SoundName.c_str(), position, 1.0f);
	if (registered)
		registered->Release();
}

}  // namespace ParticleSystem
