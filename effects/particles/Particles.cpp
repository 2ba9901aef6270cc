/*
 * Steps, draws and splits the particles of an emitter's pool. Every update shares one chain: age
 * and range test, movement under the emitter's acceleration, then the size, colour and alpha
 * curves over normalised age. Pools of billboards take an inlined, non-virtual path: UpdatePool
 * for the step and RenderPool for drawing, which hands quads to the renderer in runs. Mesh
 * particles mirror their state into a locked scene-object record of the game database and may own
 * a rigid body whose contacts queue smaller children on the emitter. init must run before create
 * or update, because both read the copied position, velocity and size.
 */
#include "effects/particles/Particles.h"

#include "base/Assert.h"
#include "base/Random.h"
#include "effects/particles/ParticleEmitter.h"
#include "effects/particles/ParticleMath.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "terrain/physics/LocalPhysics.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/Brell3D.h"

#include <ode/objects.h>

#include <algorithm>
#include <cmath>

namespace ParticleSystem {

namespace {

using gdb::Database;

void SetWorldPosition(gdb::T_SGP3DOBJECT& record, const base::SVector3D& scenePosition)
{
	// The record holds world coordinates in double and scene positions are relative to the current
	// offset, so the sum is formed in double.
	const base::SVector3D offset = CurrentSceneOffset();
	record.Position.x = static_cast<double>(offset.x) + static_cast<double>(scenePosition.x);
	record.Position.y = static_cast<double>(offset.y) + static_cast<double>(scenePosition.y);
	record.Position.z = static_cast<double>(offset.z) + static_cast<double>(scenePosition.z);
}

void SetScale(gdb::T_SGP3DOBJECT& record, float size, float extent)
{
	// A zero or negative extent gives scale 0 rather than a division by it. For example, size 0.5
	// over the no-frame extent 0.01 gives 50.
	const float scale = extent > 0.0f ? size / extent : 0.0f;
	record.Scale.x = record.Scale.y = record.Scale.z = scale;
}

// The normalised age, 1 for a particle without a total life.
float AgeFraction(const IParticle& p) { return p.totalLife > 0.0f ? 1.0f - p.life / p.totalLife : 1.0f; }

// Ages the particle and tests its range; false when it dies (its body is
// switched off then).
bool LiveAndInRange(IParticle& p, float dt, const SParticleEnv& env, float& outDistanceSq)
{
	// Life is used up before the range test, and the distance is measured from the position before
	// this step's movement.
	p.life -= dt;
	p.distanceSq = (p.position - env.emitterPosition).SquaredLength();
	outDistanceSq = p.distanceSq;
	// The kill radius wins over life: a particle outside it dies even with life left. Its body is
	// only switched off when still active.
	if (p.distanceSq > env.killRadiusSq) {
		if (p.body && p.body->IsActive())
			p.body->Activate(false);
		return false;
	}
	// Life of exactly 0 already counts as dead.
	if (p.life > 0.0f)
		return true;
	if (p.body)
		p.body->Activate(false);
	return false;
}

void Move(IParticle& p, float dt, const SParticleEnv& env)
{
	// Velocity is updated first and the position moves by the new velocity. For example,
	// acceleration -10 and dt 0.1 from rest give velocity -1 and a step of -0.1, plus stepOffset.
	p.velocity += env.acceleration * dt;
	p.position += p.velocity * dt + env.stepOffset;
}

[[gnu::always_inline]] inline void ApplyCurves(IParticle& p, const SParticleEnv& env)
{
	// A particle without an emitter keeps its size and colour.
	if (!p.emitter)
		return;
	const float f = AgeFraction(p);
	float step = 0.0f, factor = 0.0f;
	// The cursors live on the particle and are passed by reference, so each curve lookup starts
	// where the last one left off.
	p.emitter->getTimeLineValue(CURVE_PARTICLE_SIZE, f, factor, p.sizeCursor, step);
	p.size = p.baseSize * factor;
	if (env.colourOptions & kColourOptionColour) {
		uint32_t k = 0;
		p.emitter->getColor(f, k, p.colourCursor);
		const uint32_t light = env.lightColour;
		uint32_t c = 0;
		// Only the three low bytes are tinted by the light colour. For example, a curve byte of
		// 200 under a light byte of 128 gives 200*128/255 = 100.
		for (int shift = 0; shift <= 16; shift += 8) {
			const uint32_t channel = ((k >> shift) & 0xFF) * ((light >> shift) & 0xFF) / 255;
			c |= channel << shift;
		}
		p.colour = c;  // alpha 0 until the alpha curve sets it
	}
	if (env.colourOptions & kColourOptionAlpha) {
		float alpha = 0.0f;
		step = 0.0f;
		p.emitter->getTimeLineValue(CURVE_PARTICLE_ALPHA, f, alpha, p.alphaCursor, step);
		// Alpha is clamped above at 1, scaled to a byte and placed in the top byte. Without the
		// colour option, the earlier RGB is kept.
		p.colour = (p.colour & 0x00FFFFFFu) | ByteOf(std::min(alpha, 1.0f) * 255.0f) << 24;
	}
}

constexpr int kQuadRun = 64;  // quads handed to the renderer in one call

// A billboard's update, inlined into the pool's loop.
[[gnu::always_inline]] inline bool StepBillboard(CBillBoardParticle& p, float dt, const SParticleEnv& env,
                                                 float& outDistanceSq)
{
	if (!LiveAndInRange(p, dt, env, outDistanceSq))
		return false;
	// Billboards are moved only by Move. A body found here is reported but not followed.
	if (p.body)
		base::BrellAssert(1, "CBillBoardParticle::update(): Complex physic enabled for billboard particle");
	Move(p, dt, env);
	ApplyCurves(p, env);
	return true;
}

// The pool's update loop; the billboards' update called directly.
template <bool Billboards>
int StepPool(IParticle** pool, int live, float dt, const SParticleEnv& env, float& farthestSq)
{
	// Dead particles are gathered at the tail, where the pool keeps them for reuse. For example,
	// live 3 with [A,B,C] and A dying gives [C,B,A] and live 2; the loop goes on at B, so C skips
	// this frame.
	for (int i = 0; i < live; ++i) {
		float distanceSq = 0.0f;
		// The direct call is valid only when every live object of the pool is a
		// CBillBoardParticle.
		const bool alive = Billboards ? StepBillboard(*static_cast<CBillBoardParticle*>(pool[i]), dt, env, distanceSq)
		                              : pool[i]->update(dt, env, distanceSq);
		if (!alive) {
			IParticle* dead = pool[i];
			pool[i] = pool[live - 1];
			pool[live - 1] = dead;
			--live;
		} else if (distanceSq > farthestSq) {
			// farthestSq only grows, so the caller must reset it before each update.
			farthestSq = distanceSq;
		}
	}
	return live;
}

// The depth of the particle, or false beyond maxDepth.
bool Depth(const IParticle& p, IBrellBillboardRenderer* renderer, float maxDepth, float& depth)
{
	// Without a renderer nothing is drawn. The depth test is strict, so a depth equal to maxDepth
	// is culled.
	if (!renderer)
		return false;
	depth = renderer->GetDepth(p.position);
	return depth < maxDepth;
}

// The texture coordinates of the current frame: left and top.
void FrameCoordinates(const CTexturedParticle& p, float& tu, float& tv)
{
	const float fraction = p.totalLife > 0.0f ? p.life / p.totalLife : 0.0f;
	// The bias keeps the product below frames at the end of life: fraction 0 gives 0.99 × frames.
	const float frame = TruncFloat((1.0f - (fraction + kFrameAgeBias)) * static_cast<float>(p.frames));
	// Frames run along U; a whole overflow moves V on by 1.
	const float u = frame * p.texRect[2] + p.texRect[0];
	const float whole = TruncFloat(u);
	tu = u - whole;
	tv = whole + p.texRect[1];
}

}  // namespace

IParticle::~IParticle() = default;

// The values are copied as given. Only the alpha is forced to 0xFF, so a fresh particle is opaque
// until the alpha curve runs.
bool IParticle::init(const SParticleSpawn& spawn, CParticleEmitter* owner)
{
	position = spawn.position;
	velocity = spawn.velocity;
	spin = spawn.spin;
	life = spawn.life;
	totalLife = spawn.totalLife;
	baseSize = spawn.baseSize;
	size = spawn.size;
	distanceSq = spawn.distanceSq;
	sizeCursor = spawn.sizeCursor;
	alphaCursor = spawn.alphaCursor;
	colourCursor = spawn.colourCursor;
	colour = spawn.colour | 0xFF000000u;
	body = spawn.body;
	splitCount = spawn.splitCount;
	emitter = owner;
	return true;
}

bool IParticle::update(float dt, const SParticleEnv& env, float& outDistanceSq)
{
	if (!LiveAndInRange(*this, dt, env, outDistanceSq))
		return false;
	Move(*this, dt, env);
	ApplyCurves(*this, env);
	return true;
}

// A sound plays only when the contact count rises from 0.
void IParticle::OnContact(CMCRigidBody*, int previousCount, int contactCount, dContact* contacts)
{
	if (!emitter)
		return;
	if (previousCount == 0 && contactCount > 0)
		emitter->playSound(position);
	// A particle without splits stays alive. Any other particle is killed below, even when it
	// makes no child.
	if (splitCount == 0)
		return;
	// At most splitCount children, each allowed one split fewer, so that
	// splitting ends.
	int n = static_cast<int>(static_cast<int64_t>(base::EngineRand()) * (splitCount + 1) / base::kEngineRandMax);
	n = std::min(n, static_cast<int>(splitCount));
	n = std::min(n, contacts ? contactCount : 0);
	const float parentLife = life;
	life = 0.0f;
	if (n <= 0)
		return;
	const float speed = velocity.Length();
	// Each child's size lies from share to about twice share. For example, size 3 and n 2 give
	// share 1.
	const float share = size / static_cast<float>(n + 1);
	for (int i = 0; i < n; ++i) {
		const dContactGeom& geom = contacts[i].geom;
		SParticleSpawn child = {};
		child.position = base::SVector3D(static_cast<float>(geom.pos[0]), static_cast<float>(geom.pos[1]),
		                                 static_cast<float>(geom.pos[2]));
		child.velocity = base::SVector3D(static_cast<float>(geom.normal[0]), static_cast<float>(geom.normal[1]),
		                                 static_cast<float>(geom.normal[2])) *
		                 speed;
		child.spin = spin;
		// parentLife was read before it was zeroed, so children live twice the parent's remaining
		// life. They move along their contact normal at the parent's speed.
		child.life = child.totalLife = 2.0f * parentLife;
		child.size = child.baseSize =
		    share + static_cast<float>(base::EngineRand()) * share / static_cast<float>(base::kEngineRandMax);
		child.colour = colour;
		child.splitCount = static_cast<uint16_t>(n - 1);
		emitter->addSpawnRequest(child);
	}
}

// An existing body is reused and reactivated if it was switched off; only a new body registers the
// particle as its contact listener.
bool IParticle::create(CMCLocalWorld* world, gdb::PropertyId sceneObjectId, const SParticleSpawn&)
{
	if (!body && world) {
		body = world->CreateRigidbodyFromSGPId(sceneObjectId, position, kParticleBodyMass, nullptr, false);
		if (body)
			body->SetContactListener(this);
	} else if (body && !body->IsActive()) {
		body->Activate(true);
	}
	if (!body) {
		base::BrellAssert(1, "IParticle::create(): Can't create rigidbody");
		return false;
	}
	if (body->GetBody()) {
		dBodySetLinearVel(body->GetBody(), velocity.x, velocity.y, velocity.z);
		dBodySetAngularVel(body->GetBody(), spin.x, spin.y, spin.z);
		dBodySetPosition(body->GetBody(), position.x, position.y, position.z);
	}
	body->SaveLastPosition();
	body->SaveLastPosition();
	return true;
}

// --- Billboards ---

bool CTexturedParticle::init(const SParticleSpawn& spawn, CParticleEmitter* owner)
{
	// Without an owner, the texture values from the object's earlier life remain.
	if (owner) {
		material = owner->GetMaterial();
		frames = owner->GetTexFrames();
		for (int i = 0; i < 4; ++i)
			texRect[i] = owner->GetTexRect()[i];
	}
	return IParticle::init(spawn, owner);
}

bool CBillBoardParticle::update(float dt, const SParticleEnv& env, float& outDistanceSq)
{
	return StepBillboard(*this, dt, env, outDistanceSq);
}

void CBillBoardParticle::render(const base::_SMatrix* view, const base::SVector3D*, float maxDepth, float frameTime,
                                IBrellBillboardRenderer* renderer)
{
	// A single billboard goes through the pool path, so both paths cull and build quads the same
	// way.
	IParticle* self = this;
	RenderPool(&self, 1, view, maxDepth, frameTime, renderer);
}

void CBillBoardParticle::RenderPool(IParticle* const* pool, int count, const base::_SMatrix* view, float maxDepth,
                                    float frameTime, IBrellBillboardRenderer* renderer)
{
	if (!view || !renderer)
		return;
	base::SVector4D row;
	// When a depth row is given, depth is computed from it for each particle instead of asking the
	// renderer each time.
	const bool linear = renderer->GetDepthRow(row);
	IBrellBillboardRenderer::SBillboardQuad quads[kQuadRun];
	uint32_t queued = 0;
	for (int i = 0; i < count; ++i) {
		auto* p = static_cast<CBillBoardParticle*>(pool[i]);
		const float depth = linear ? IBrellBillboardRenderer::DepthUnder(row, p->position) : renderer->GetDepth(p->position);
		// The negated test also culls a NaN depth.
		if (!(depth < maxDepth))
			continue;
		// Rotation advances only while the particle is drawn; culled particles do not turn.
		p->rotation += frameTime * p->spin.x;
		float tu = 0.0f, tv = 0.0f;
		FrameCoordinates(*p, tu, tv);
		quads[queued++] = {p->position.x, p->position.y, p->position.z, depth, p->rotation, p->size, tu, tv,
		                   tu + p->texRect[2], tv + p->texRect[3], p->colour};
		// A full run is flushed and the remainder goes after the loop. For example, 130 visible
		// quads go as 64, 64 and 2.
		if (queued == kQuadRun) {
			renderer->RenderBillboards(*view, quads, queued);
			queued = 0;
		}
	}
	if (queued > 0)
		renderer->RenderBillboards(*view, quads, queued);
}

int UpdatePool(IParticle** pool, int live, uint8_t kind, float dt, const SParticleEnv& env, float& farthestSq)
{
	return kind == PARTICLE_BILLBOARD ? StepPool<true>(pool, live, dt, env, farthestSq)
	                                  : StepPool<false>(pool, live, dt, env, farthestSq);
}

bool CFlatBillBoardParticle::update(float dt, const SParticleEnv& env, float& outDistanceSq)
{
	if (!LiveAndInRange(*this, dt, env, outDistanceSq))
		return false;
	// With a body, the position comes from physics and velocity is left untouched.
	if (body && body->GetBody()) {
		const dReal* p = dBodyGetPosition(body->GetBody());
		position = base::SVector3D(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
	} else {
		Move(*this, dt, env);
	}
	ApplyCurves(*this, env);
	return true;
}

void CFlatBillBoardParticle::render(const base::_SMatrix*, const base::SVector3D*, float maxDepth, float frameTime,
                                    IBrellBillboardRenderer* renderer)
{
	float depth = 0.0f;
	if (!Depth(*this, renderer, maxDepth, depth))
		return;
	rotation += frameTime * spin.x;
	float tu = 0.0f, tv = 0.0f;
	FrameCoordinates(*this, tu, tv);
	// The renderer hands out four vertices to fill. A null result means nothing is drawn.
	IBrellBillboardRenderer::SBillboardVertex* v = renderer->RenderBillboard(depth);
	if (!v)
		return;
	const float s = size, w = texRect[2], h = texRect[3];
	// The square has half-size s in the XZ plane at the particle's height, so it lies flat
	// whatever the view.
	const float corners[4][4] = {
	    {-s, -s, tu, tv}, {-s, s, tu, tv + h}, {s, s, tu + w, tv + h}, {s, -s, tu + w, tv}};
	for (int i = 0; i < 4; ++i) {
		v[i] = {};
		v[i].x = position.x + corners[i][0];
		v[i].y = position.y;
		v[i].z = position.z + corners[i][1];
		v[i].colour = colour;
		v[i].u = corners[i][2];
		v[i].v = corners[i][3];
	}
}

// --- Mesh particles ---

bool C3DParticle::create(const SParticleSpawn& spawn, const char* meshName, CMCLocalWorld* world,
                         CParticleEmitter* owner)
{
	// init runs first because the scale and placement below read the copied size and position.
	init(spawn, owner);
	gdb::IGameDataBase* db = Database();
	const gdb::FolderId scene = db ? db->GetFolderID(kSceneFolderPath) : 0;
	if (!scene) {
		base::BrellAssert(1, "C3DParticle::create(): Cannot find scene folder");
		return false;
	}
	const gdb::FolderId meshes = db->GetFolderID(kMeshFolderPath);
	if (!meshes) {
		base::BrellAssert(1, "C3DParticle::create(): Cannot find mesh folder");
		return false;
	}
	// A null mesh name is looked up as the empty string.
	const gdb::PropertyId mesh = db->GetPropertyIDIfExists(meshes, meshName ? meshName : "", false);
	if (!mesh) {
		base::BrellAssert(1, "C3DParticle::create(): Cannot find mesh %s", meshName ? meshName : "");
		return false;
	}
	// An existing scene object keeps its mesh: meshName is only checked to exist. The object is
	// remade after DeleteSceneObject has cleared the id or the property has gone.
	if (!m_idSceneObject || !db->PropertyExists(m_idSceneObject)) {
		m_idSceneObject = db->CreateProperty(scene, kParticleObjectName, gdb::fccT_SGP3DOBJECT, 1);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(m_idSceneObject, nullptr, nullptr, 0));
		if (!record) {
			m_idSceneObject = 0;
			return false;
		}
		record->MeshID = mesh;
		// Models hand out no frame boxes yet: every mesh has the extent of
		// one without.
		m_fMeshExtent = kNoFrameMeshExtent;
		SetScale(*record, size, m_fMeshExtent);
		record->flags |= kParticleObjectFlag;
		SetWorldPosition(*record, position);
		db->Unlock(m_idSceneObject);
	}
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(m_idSceneObject, nullptr, nullptr, 0));
	if (!record)
		return false;
	bool started = true;
	// Without a world, the particle is only placed. When no body can be had, the record is still
	// unlocked and false is returned.
	if (!world) {
		SetWorldPosition(*record, position);
	} else if (IParticle::create(world, m_idSceneObject, spawn)) {
		TakeBodyPose(record);
	} else {
		started = false;
	}
	db->Unlock(m_idSceneObject);
	return started;
}

void C3DParticle::TakeBodyPose(void* data)
{
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(data);
	// Without a body, the record and position are left untouched.
	if (!body || !body->GetBody())
		return;
	// The physics keeps w, x, y, z; the scene object x, y, z, w.
	const dReal* q = dBodyGetQuaternion(body->GetBody());
	record->Rotation.x = static_cast<float>(q[1]);
	record->Rotation.y = static_cast<float>(q[2]);
	record->Rotation.z = static_cast<float>(q[3]);
	record->Rotation.w = static_cast<float>(q[0]);
	const dReal* p = dBodyGetPosition(body->GetBody());
	position = base::SVector3D(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
	SetWorldPosition(*record, position);
}

bool C3DParticle::update(float dt, const SParticleEnv& env, float& outDistanceSq)
{
	// A dying mesh particle removes its scene object at once.
	if (!LiveAndInRange(*this, dt, env, outDistanceSq)) {
		DeleteSceneObject();
		return false;
	}
	gdb::IGameDataBase* db = Database();
	auto* record = db && m_idSceneObject
	                   ? static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(m_idSceneObject, nullptr, nullptr, 0))
	                   : nullptr;
	// A particle whose record cannot be locked is counted as dead.
	if (!record)
		return false;
	ApplyCurves(*this, env);
	// The curves run first, so opacity follows this step's alpha byte; for example, 128 gives
	// about 0.502.
	record->opacity = static_cast<float>(colour >> 24) / 255.0f;
	SetScale(*record, size, m_fMeshExtent);
	if (!body) {
		Move(*this, dt, env);
		SetWorldPosition(*record, position);
	} else {
		TakeBodyPose(record);
	}
	db->Unlock(m_idSceneObject);
	return true;
}

void C3DParticle::DeleteSceneObject()
{
	if (m_idSceneObject && Database())
		Database()->DeleteProperty(m_idSceneObject, true);
	// Clearing the id makes repeated calls harmless and tells create to make a new object.
	m_idSceneObject = 0;
}

void C3DParticle::destroy()
{
	// The scene object is removed before delete this, so no member is touched afterwards.
	DeleteSceneObject();
	delete this;
}

}  // namespace ParticleSystem
