/*
 * Each tick, works out the damage level of one bound scene object from its health and keeps that
 * level's particle effects running at per-level points. At zero health it flags the object
 * destroyed, starts the explosion effect and the frame explosion, and deals splash damage, then
 * fades the wreck. SetSGPid must come before the per-tick calls, because it binds the frame
 * explosion and caches which levels have model points. DestructionLevel changes effects when the
 * level changes, moves the tracked emitters, and drives FadeOut and the part rendering.
 * CheckExplosion leads to SetDeathTime, whose m_bDead flag stops level updates. The effect
 * manager's end event marks effect records in place and never erases them.
 */
#include "terrain/physics/DestructionEffect.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "base/OrientedBox.h"
#include "base/WorldCoordinate.h"
#include "effects/decals/DecalMgr.h"
#include "effects/effectsystem/EffectMgr.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/VertexChannelData.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/physics/LocationAnalyser.h"
#include "terrain/physics/PhysicsAccess.h"

#include <algorithm>
#include <cmath>

namespace {

// Default names for types 0 to 3, indexed by EEffectType. Type 4 has no default, so its name stays
// as the definition or an earlier load left it.
const char* const kDefaultNames[CDestructionEffect::EFFECT_LEVEL4] = {
    "VehicleDamage1FX", "VehicleDestructLevel1FX", "VehicleDestructLevel2FX", "VehicleDestructLevel3FX"};
// The value names under "Effects", one per EEffectType in enum order.
const char* const kNameKeys[CDestructionEffect::EFFECT_TYPES] = {"sExplosion", "sDestructLevel1", "sDestructLevel2",
                                                                  "sDestructLevel3", "sDestructLevel4"};

// When the process-wide server flag is set, nothing visual is created.
bool Server() { return base::blGlobal.bIsServer; }

EffectSystem::CEffectMgr* Effects() { return EffectSystem::CEffectMgr::getSingletonPtr(); }

// A particle speed from the definition: a number, else the field's default.
void ReadSpeed(IObjectDataBase* odb, long key, const char* name, float current, void (CMCFrameExplosion::*set)(float),
               CMCFrameExplosion& explosion)
{
	bool found = false;
	const float value = odb->QueryFloatValue(key, name, &found);
	// A missing value leaves the speed untouched and logs no warning.
	if (!found)
		return;
	// isfinite rejects NaN and both infinities. The warning names the key path and the speed that
	// was kept.
	if (!std::isfinite(value)) {
		const char* path = odb->GetKeyName(key);
		logging.Log(base::LOG_WARN, "CDestructionEffect::LoadFromODB(): %s of '%s' is no number, kept %g", name,
		            path ? path : "", static_cast<double>(current));
		return;
	}
	(explosion.*set)(value * CDestructionEffect::kSpeedFactor);
}

}  // namespace

// Room for one record per point level, so the at most four push_backs in SwapEffect never
// reallocate; clear() keeps this capacity.
CDestructionEffect::CDestructionEffect() { m_Effects.reserve(kMaxLevelEffects); }

CDestructionEffect::~CDestructionEffect()
{
	// Effects stop before the object is unbound. The frame explosion member's own destructor
	// deletes its world afterwards.
	RemoveEffects();
	m_SGPObject.SetID(0);
}

void CDestructionEffect::SetDestructionLevelThreshold(const float thresholds[4])
{
	// A null array keeps the current thresholds. Otherwise exactly four values are copied;
	// DestructionLevel compares them in ascending damage order.
	if (thresholds)
		std::copy(thresholds, thresholds + 4, m_afThresholds);
}

const char* CDestructionEffect::GetEffectName(EEffectType type) const
{
	// An out-of-range type gives an empty string instead of reading past the array.
	return type >= 0 && type < EFFECT_TYPES ? m_EffectNames[type].c_str() : "";
}

const char* CDestructionEffect::GetCurrentEffectName() const
{
	// Only levels 1 to 3 name an effect, matching DestructionLevel, which runs no level effect at
	// level 0 or 4.
	if (m_iLevel <= 0)
		return "none";
	if (m_iLevel >= kDestroyedLevel)
		return "invalid";
	return m_EffectNames[m_iLevel].c_str();
}

// With no health source the object counts as intact, so damage is 0 and the level stays 0.
float CDestructionEffect::GetHealthFactor() const { return m_pHealth ? m_pHealth->GetHealthFactor() : 1.0f; }

IObjectInterfaceFrame* CDestructionEffect::FullFrames()
{
	auto* frames = static_cast<IObjectInterfaceFrame*>(
	    localphysics::ModelInterface(localphysics::SceneRecord(GetSGPid()), OBJECTINTERFACE_FRAME));
	// A minimal frame set counts as no frames, so the frame explosion is neither bound nor set up
	// from it.
	return frames && !frames->IsMinimalFrame() ? frames : nullptr;
}

// --- Settings and binding ---

void CDestructionEffect::LoadFromODB(long key)
{
	// The defaults are reset on every load, even when the key or the section turns out to be
	// missing.
	for (int type = EFFECT_EXPLOSION; type < EFFECT_LEVEL4; ++type)
		m_EffectNames[type] = kDefaultNames[type];
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	// A zero key or a missing database leaves only the defaults.
	const long effects = odb && key ? odb->OpenSubKey(key, "Effects") : 0;
	if (!effects)
		return;
	for (int type = EFFECT_EXPLOSION; type < EFFECT_TYPES; ++type) {
		base::CString name;
		// Only names present in the definition replace the defaults.
		if (odb->QueryStringValue(effects, kNameKeys[type], name))
			m_EffectNames[type] = name;
	}
	// Speeds are scaled by kSpeedFactor: a definition value of 72 becomes 2.0.
	ReadSpeed(odb, effects, "fMinParticleSpeed", m_FrameExplosion.GetMinParticleSpeed(),
	          &CMCFrameExplosion::SetMinParticleSpeed, m_FrameExplosion);
	ReadSpeed(odb, effects, "fMaxParticleSpeed", m_FrameExplosion.GetMaxParticleSpeed(),
	          &CMCFrameExplosion::SetMaxParticleSpeed, m_FrameExplosion);
}

void CDestructionEffect::SetSGPid(long id)
{
	// Set on every call, even for the same id, so the vector system is current before any early
	// return.
	m_FrameExplosion.SetVectorSystem(localphysics::VectorSystem());
	// Binding the same id again keeps the running effects and the cached points.
	if (id == GetSGPid())
		return;
	m_SGPObject.SetID(static_cast<gdb::PropertyId>(id));
	// Unbinding stops the effects, clears the cached points and deletes the parts' world. Instance
	// -1 marks no instance.
	if (id == 0) {
		RemoveEffects();
		std::fill(std::begin(m_abLevelHasOrientation), std::end(m_abLevelHasOrientation), false);
		m_FrameExplosion.Destroy();
		m_FrameExplosion.SetBaseFrame(nullptr);
		m_FrameExplosion.SetSGPID(0);
		m_FrameExplosion.SetInstanceID(-1);
		return;
	}
	const gdb::T_SGP3DOBJECT* record = localphysics::SceneRecord(id);
	// Without full frames or a record, the frame explosion keeps whatever binding it had before.
	if (IObjectInterfaceFrame* frames = FullFrames(); frames && record) {
		m_FrameExplosion.SetBaseFrame(frames->GetFrame(nullptr));
		m_FrameExplosion.SetInstanceID(record->InstanceID);
		m_FrameExplosion.SetSGPID(static_cast<int32_t>(id));
	}
	// Caches which levels have model points. HasOrientation reads this cache, and through it
	// SwapEffect chooses between model and random points.
	for (int level = 0; level < kPointLevels; ++level)
		m_abLevelHasOrientation[level] = GetDestructOrientation(id, level, nullptr, nullptr);
}

// --- Effect points ---

bool CDestructionEffect::GetDestructOrientation(long id, int level, base::SVector3D* position,
                                                base::SVector3D* direction)
{
	if (id == 0)
		return false;
	const gdb::T_SGP3DOBJECT* record = localphysics::SceneRecord(id);
	auto* vertexData =
	    static_cast<IObjectInterfaceVertexData*>(localphysics::ModelInterface(record, OBJECTINTERFACE_VERTEXDATA));
	if (!vertexData) {
		// Only clients log the missing vertex data.
		if (!Server()) {
			gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
			const char* name = db ? db->GetPropertyName(static_cast<gdb::PropertyId>(id)) : nullptr;
			logging.Log(base::LOG_WARN,
			            "CDestructionEffect::GetDestructOrientation() no IObjectInterfaceVertexData for sgp %x '%s'",
			            static_cast<unsigned>(id), name ? name : "");
		}
		return false;
	}
	// The level is checked after the vertex-data lookup, so a model without vertex data warns even
	// for an out-of-range level.
	if (level < 0 || level >= kPointLevels)
		return false;
	_C_VERTEX_CHANNEL_DATA* channels = vertexData->GetCustomVertexData(record->InstanceID, nullptr);
	if (!channels)
		return false;
	// Each level has its own channel pair: level 2 reads point channel 0x76 and aim channel 0x7A.
	const base::SVector3D* point = channels->GetVector(kPointChannel + uint32_t(level));
	const base::SVector3D* aim = channels->GetVector(kAimChannel + uint32_t(level));
	if (!point || !aim)
		return false;
	if (position)
		*position = *point;
	if (direction) {
		*direction = base::SVector3D(aim->x - point->x, aim->y - point->y, aim->z - point->z);
		direction->Normalize();
	}
	return true;
}

bool CDestructionEffect::GetDestructOrientation(int level, base::SVector3D* position, base::SVector3D* direction)
{
	if (HasOrientation(level))
		return GetDestructOrientation(GetSGPid(), level, position, direction);
	// A random point is used only when it is enabled, level 0 has no model point, an object is
	// bound, and the level is 0 to 2. Level 3 never gets one, so there are at most three random
	// effects.
	if (!m_bRandomEffectPosition || m_abLevelHasOrientation[0] || GetSGPid() == 0 || level >= kPointLevels - 1)
		return false;
	COrientedBoundingBox3D box;
	if (!localphysics::SceneObjectBox(localphysics::SceneRecord(GetSGPid()), box))
		return false;
	using localphysics::RandomBetween;
	base::SVector3D at(box.Center);
	// Each offset stays within the box's half extents around its centre.
	at.x += RandomBetween(-box.Extent[2], box.Extent[2]);
	at.y += RandomBetween(-box.Extent[1], box.Extent[1]);
	at.z += RandomBetween(-box.Extent[0], box.Extent[0]);
	// y is 1 and x and z lie in [0,1], so the direction leans up towards +x and +z: (1,1,1)
	// normalises to about (0.577,0.577,0.577).
	base::SVector3D up(RandomBetween(0.0f, 1.0f), 1.0f, RandomBetween(0.0f, 1.0f));
	up.Normalize();
	if (position)
		*position = at;
	if (direction)
		*direction = up;
	return true;
}

// --- Effects ---

void CDestructionEffect::CreateEffect(EEffectType type, const base::SVector3D& position,
                                      const base::SVector3D& direction)
{
	if (Server())
		return;
	EffectSystem::CEffectMgr* manager = Effects();
	// The effect is started without a record or a handler, so RemoveEffects cannot stop it.
	const int32_t id = manager ? manager->createEffect(GetEffectName(type), position, direction) : -1;
	base::BrellAssert(id == -1, "CDestructionEffect::CreateEffect: Can't create destruction effect [Renko]");
}

void CDestructionEffect::SwapEffect(const char* name)
{
	if (Server())
		return;
	// The old effects end first, so a level change never leaves two sets running.
	if (!m_Effects.empty())
		RemoveEffects();
	if (!name)
		return;
	EffectSystem::CEffectMgr* manager = Effects();
	// One effect per level whose point resolves, in level order. A level without a point, or whose
	// creation fails, adds no record.
	for (int level = 0; level < kPointLevels; ++level) {
		base::SVector3D position, direction;
		if (!GetDestructOrientation(level, &position, &direction))
			continue;
		int32_t id = manager ? manager->createEffect(name, position, direction) : -1;
		if (id == -1) {
			base::BrellAssert(1, "CDestructionEffect::SwapEffect(): Can't swap destruction effect [Renko]");
			continue;
		}
		ParticleSystem::SEmitterTransform* transform =
		    manager->registerEventHandler(reinterpret_cast<uintptr_t>(this), id, &OnEffectEvent);
		m_Effects.push_back({id, transform});
	}
}

void CDestructionEffect::RemoveEffects()
{
	EffectSystem::CEffectMgr* manager = Effects();
	// By index: the manager tells the effect's end back while it removes it.
	for (size_t i = 0; i < m_Effects.size(); ++i) {
		SEffectRecord& record = m_Effects[i];
		if (record.id != -1 && manager)
			manager->removeEffect(record.id);
		record.id = -1;
		record.position = nullptr;
	}
	// Every record has been ended above, so emptying the vector drops no live effect.
	m_Effects.clear();
}

void CDestructionEffect::OnEffectEvent(uintptr_t user, int32_t handle, int event)
{
	// The handle is widened through uint32_t exactly as EffectEventHandler widens the stored ids,
	// so a handle of -2 becomes 4294967294 on both sides.
	EffectEventHandler(reinterpret_cast<void*>(user), static_cast<unsigned long>(static_cast<uint32_t>(handle)),
	                   static_cast<unsigned long>(event));
}

bool CDestructionEffect::EffectEventHandler(void* user, unsigned long effectId, unsigned long event)
{
	auto* self = static_cast<CDestructionEffect*>(user);
	// Only event 0, the end of an effect, is handled. Other events and a null user return false.
	if (!self || event != 0)
		return false;
	for (SEffectRecord& record : self->m_Effects)
		if (record.id != -1 && static_cast<unsigned long>(static_cast<uint32_t>(record.id)) == effectId) {
			// The record stays in the vector and is only marked, so record indices do not shift
			// under the loop in DestructionLevel.
			record.id = -1;
			record.position = nullptr;
			return true;
		}
	return false;
}

// --- Per tick ---

void CDestructionEffect::DestructionLevel()
{
	const long id = GetSGPid();
	// An unbound object does nothing at all, not even fade.
	if (id == 0)
		return;
	// After death or on a server, the level and its effects no longer change; the fade and the
	// parts below still run.
	if (!m_bDead && !Server()) {
		const float damage = 1.0f - GetHealthFactor();
		// A NaN health skips the level update for this tick.
		if (!std::isnan(damage)) {
			// With the thresholds {0.4,0.6,0.85,1}, health 0.3 gives damage 0.7, which is above
			// 0.6 and at most 0.85, so the level is 2. Health 0 gives damage 1, which fails every
			// test, so the level stays 4.
			int level = kDestroyedLevel;
			if (damage <= m_afThresholds[0])
				level = 0;
			else if (damage <= m_afThresholds[1])
				level = 1;
			else if (damage <= m_afThresholds[2])
				level = 2;
			else if (damage < 1.0f)
				level = 3;
			// Effects change only when the level changes. A level with an empty name keeps the
			// previous level's effects running.
			if (level != m_iLevel) {
				m_iLevel = level;
				if (level == 0 || level == kDestroyedLevel)
					SwapEffect(nullptr);
				else if (!m_EffectNames[level].empty())
					SwapEffect(m_EffectNames[level].c_str());
			}
		}
		// The effects follow their points (record k, level k).
		for (size_t k = 0; k < m_Effects.size(); ++k) {
			base::SVector3D position;
			// Records whose effect has ended have a null transform and are skipped. Where the
			// static lookup finds no channel for index k, that effect keeps its start point.
			if (m_Effects[k].position && GetDestructOrientation(id, int(k), &position, nullptr))
				m_Effects[k].position->position = position;
		}
	}
	// This runs on the server and after death too; FadeOut changes nothing until a death time is
	// set.
	FadeOut();
	// Until the opacity reaches 0, Render is called every tick, and it does nothing before
	// Initialize. At 0 the parts' world is deleted.
	if (m_fOpacity > 0.0f)
		m_FrameExplosion.Render();
	else
		m_FrameExplosion.Destroy();
}

void CDestructionEffect::CheckExplosion()
{
	// Written as !(<= 0) so that a NaN health never triggers death. Without a health source the
	// object never dies here.
	if (m_bDead || !m_pHealth || !(m_pHealth->GetHealthFactor() <= 0.0f))
		return;
	// Shows the prepared parts (hide false) so the frame explosion can throw them; they take the
	// record's damage level.
	m_FrameExplosion.HideFrames(base::CString(kPreparedPartsPrefix), false);
	SetDeathTime(base::blGlobal.GameTime);
}

void CDestructionEffect::SetDeathTime(unsigned long ms)
{
	// Once the object is dead, later calls change nothing, including the stored time.
	if (m_bDead)
		return;
	// 0 is stored but leaves the object alive, so a later non-zero call still kills it.
	m_uDeathTime = ms;
	if (ms == 0)
		return;
	m_bDead = true;
	const long id = GetSGPid();
	const gdb::T_SGP3DOBJECT* record = localphysics::SceneRecord(id);
	// With no record the object is marked dead, but it gets no flag, effect, parts or splash.
	if (!record)
		return;
	const auto property = static_cast<gdb::PropertyId>(id);

	base::SVector3D position;
	CSGP3DObject::GetScenePosition(record, position);
	dContactGeom contact = {};
	bool found = false;
	const float ground =
	    CLocationAnalyser::GetInstance().QueryGroundHeight(position, contact, found, nullptr, 0, nullptr, false);
	// An object within 0.05 of the ground, or below it, is placed 0.1 above the ground: at y 2.03
	// over ground 2.0 it becomes 2.1.
	if (found && position.y - kGroundTolerance <= ground)
		position.y = ground + kGroundLift;

	if (gdb::T_SGP3DOBJECT* locked = CSGP3DObject::Lock(property)) {
		// The destroyed flag is set only while the record is locked. If the lock fails, no flag is
		// set.
		CSGP3DObject::SetFlags(locked, static_cast<uint16_t>(locked->flags | kDestroyedFlag), true);
		gdb::IGameDataBase::m_pSingleton->Unlock(property);
	}

	if (!Server()) {
		if (CDecalMgr* decals = CDecalMgr::getSingletonPtr())
			decals->removeDecals(SOwnerID{static_cast<int32_t>(id), 0});
		RemoveEffects();
		CreateEffect(EFFECT_EXPLOSION, position, base::SVector3D::UNIT_Y);
		if (IObjectInterfaceFrame* frames = FullFrames()) {
			if (!m_FrameExplosion.GetLocalWorld())
				m_FrameExplosion.CreateDefaultWorld();
			record = localphysics::SceneRecord(id);
			COrientedBoundingBox3D box;
			// Within 0.5 of the ground, the centre drops to 0.2 below the box bottom, so the parts
			// are thrown upward: a box centre at y 1.0 with half height 0.8 gives a centre at y
			// 0.0.
			if (found && std::fabs(ground - position.y) < kNearGround && localphysics::SceneObjectBox(record, box))
				position.y = box.Center.y - box.Extent[1] - kBelowBottom;
			m_FrameExplosion.SetExplosionCenter(position);
			m_FrameExplosion.SetBaseFrame(frames->GetFrame(nullptr));
			m_FrameExplosion.SetInstanceID(record ? record->InstanceID : -1);
			m_FrameExplosion.SetSGPID(static_cast<int32_t>(id));
			// Initialize needs the world, the base frame and the instance that are set just above.
			m_FrameExplosion.Initialize();
		}
	}

	// The splash needs the authority and both a non-zero energy and a non-zero radius; it is dealt
	// on a server too.
	if (base::blGlobal.bIsAuthority && m_fExplosionEnergy != 0.0f && m_fBlastRadius != 0.0f) {
		if (found)
			position.y = std::max(position.y, ground + kSplashLift);
		base::CWorldCoordinate world;
		// Turns the local position into a world coordinate using the scene's current offset.
		world.FromPositionAndOffset(position, CurrentSceneOffset());
		if (ICollisionGrid* grid = ICollisionGrid::m_pSingleton)
			grid->Splash(world, m_fBlastRadius, m_fExplosionEnergy, 0, 0, id);
	}
}

void CDestructionEffect::FadeOut()
{
	// No death time means no fade.
	if (m_uDeathTime == 0)
		return;
	// The unsigned subtraction keeps the elapsed time correct across a wrap of the game clock.
	const uint32_t elapsed = static_cast<uint32_t>(base::blGlobal.GameTime) - static_cast<uint32_t>(m_uDeathTime);
	if (elapsed < kFadeDelayMs)
		return;
	// The fade takes 2000 ms after the 13000 ms delay: at 14000 ms elapsed the opacity is 1 -
	// 1000*0.0005 = 0.5, and from 15000 ms on it is 0.
	const float opacity =
	    std::clamp(1.0f - static_cast<float>(elapsed - kFadeDelayMs) * kFadePerMs, 0.0f, 1.0f);
	if (m_bSGPObjectFadeout) {
		const auto property = static_cast<gdb::PropertyId>(GetSGPid());
		const gdb::T_SGP3DOBJECT* record = localphysics::SceneRecord(property);
		// The record is locked only when the opacity actually changes, not every tick.
		if (record && record->opacity != opacity)
			if (gdb::T_SGP3DOBJECT* locked = CSGP3DObject::Lock(property)) {
				locked->opacity = opacity;
				gdb::IGameDataBase::m_pSingleton->Unlock(property);
			}
	} else {
		// Otherwise only the thrown parts fade, and the scene object keeps its opacity.
		m_FrameExplosion.SetOpacity(opacity);
	}
	// DestructionLevel reads this value to delete the parts once it reaches 0.
	m_fOpacity = opacity;
}
