// Item physics and expiry: a dropped item falls in a local physics world of
// its own on every peer; the authority decides when it rests and sends the
// resting pose; a resting item is deleted after its expire time.
#include "game/items/DefaultItem.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "game/items/ItemHelpers.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemScene.h"
#include "render/device/Plotter.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "sound/SoundSystem.h"
#include "terrain/physics/LocalPhysics.h"
#include "terrain/physics/LocationAnalyser.h"

#include <ode/ode.h>

#include <cfloat>
#include <cmath>

namespace {

// PhysicsTick multiplies the ActTime difference by this to get the step in seconds: a difference
// of 40 gives 0.04.
constexpr float kMillisecondsToSeconds = 0.001f;
// Used only in the OnDrop log lines, where it scales the speed: a speed of 2 logs as 72.
constexpr float kSpeedFigure = 36.0f;  // the log's "km/h" of a speed
// The contact surface of an item whose surface has no definition.
constexpr int kFallbackSurfaceMode = 4;  // bounce
// CreateMCWorld uses these when there is no object database or it has no key for m_SurfaceName;
// mu2 is then set to 0 as well.
constexpr float kFallbackMu = 20000.0f;
constexpr float kFallbackBounce = 0.1f;
constexpr float kFallbackBounceVelocity = 10.0f;
// The debug drawing of an item.
constexpr float kDebugMarkSize = 0.015f;
constexpr float kDebugAxisLength = 0.03f;
// PreDrawItem marks the item's point in red and draws its Y, Z and X axes in green, blue and red.
constexpr uint32_t kDebugRed = 0xFFFF0000u;
constexpr uint32_t kDebugGreen = 0xFF00FF00u;
constexpr uint32_t kDebugBlue = 0xFF0000FFu;

using items::IsAuthority;
// Sounds play off the server process only.
bool PlaysSounds() { return !base::blGlobal.bIsServer; }
// Turns on the axis drawing in PreDrawItem and the extra logging in CreateMCWorld, PhysicsTick and
// OnContact.
bool Debug() { return base::blGlobal.bItemDebug; }

using base::Finite;

// A component above the limit in magnitude, or one that is not finite.
bool TooFast(const base::SVector3D& v)
{
	// The test is !(|x| <= limit), so a NaN component, which fails every comparison, also counts
	// as too fast.
	for (int i = 0; i < 3; ++i)
		if (!(std::fabs(v[i]) <= CDefaultItem::kMaxDropSpeed))
			return true;
	return false;
}

// dReal may be wider than float, so each component is narrowed.
base::SVector3D Vector(const dReal* v)
{
	return base::SVector3D(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

// The body's orientation, from the physics library's w-first order.
base::SQuaternion BodyOrientation(const CMCRigidBody& body)
{
	float wFirst[4], wLast[4];
	// GetQuaternion fills w first, and ToEngineQuaternion reorders the values into the x, y, z, w
	// order the constructor takes; SetBodyOrientation below does the reverse.
	body.GetQuaternion(wFirst);
	CMCRigidBody::ToEngineQuaternion(wFirst, wLast);
	return base::SQuaternion(wLast[0], wLast[1], wLast[2], wLast[3]);
}

void SetBodyOrientation(CMCRigidBody& body, const base::SQuaternion& q)
{
	const float wLast[4] = {q.x, q.y, q.z, q.w};
	float wFirst[4];
	CMCRigidBody::FromEngineQuaternion(wLast, wFirst);
	body.SetQuaternion(wFirst);
}

// The body has come to rest: no longer moving measurably.
bool BodyAtRest(const CMCRigidBody& body)
{
	// A missing or disabled physics body counts as at rest. Otherwise both the linear and the
	// angular speed must be below their limits.
	const dBodyID id = body.GetBody();
	if (!id)
		return true;
	if (!dBodyIsEnabled(id))
		return true;
	return Vector(dBodyGetLinearVel(id)).Length() < CDefaultItem::kRestLinearSpeed &&
	       Vector(dBodyGetAngularVel(id)).Length() < CDefaultItem::kRestAngularSpeed;
}

// The frame access of a scene object's model, null without one.
IObjectInterfaceFrame* FramesOf(gdb::PropertyId sgp)
{
	return static_cast<IObjectInterfaceFrame*>(game::SceneModelInterface(sgp, OBJECTINTERFACE_FRAME));
}

}  // namespace

// --- Events ---

void CDefaultItem::FireDrop(const SItemPhysicsInfo& physics)
{
	// Only the position is checked here. Velocities go out unchecked, and OnDrop clamps them when
	// the event arrives.
	if (!Finite(physics.position)) {
		logging.Log(base::LOG_WARN, "CDefaultItem::FireDrop('%s') refused a drop position that is not finite",
		            GetItemName() ? GetItemName() : "");
		return;
	}
	SItemEventInfo info = BlankEventInfo();
	info.orientation = physics.orientation;
	info.vector[0] = physics.position;
	info.vector[1] = physics.linearVelocity;
	info.vector[2] = physics.angularVelocity;
	// Both drops and rests go out as eOnPhysicsEnable, and index tells them apart: 1 here, 0 from
	// FirePhysicsDisable.
	info.index = 1;
	SendMessage(IItemEvent::eOnPhysicsEnable, &info);
}

void CDefaultItem::FirePhysicsDisable()
{
	// Only the authority sends the resting pose. On any other peer this asserts and sends nothing.
	if (!IsAuthority()) {
		base::BrellAssert(1, "FirePhysicsDisable: do not call when not authority!");
		return;
	}
	SItemEventInfo info = BlankEventInfo();
	// The pose sent is the item's current scene pose, which PhysicsTick has just copied from the
	// body.
	GetOrientation(info.orientation);
	GetPosition(info.vector[0], ePositionScene);
	info.index = 0;
	SendMessage(IItemEvent::eOnPhysicsEnable, &info);
}

void CDefaultItem::FireTerrainInvalidationDrop(bool force)
{
	// Unless forced, this runs only when NeedsPhysics finds the ground under a resting item has
	// moved. When forced, the IsResting test below still keeps an item that is already falling
	// from being dropped again.
	if (!force && !NeedsPhysics())
		return;
	if (!IsResting())
		return;
	const gdb::PropertyId sgp = static_cast<gdb::PropertyId>(GetSGPid());
	if (!game::SceneObjectOf(sgp)) {
		base::BrellAssert(1, "CItemMgr::onInvalidation(): Object is missing.");
		return;
	}
	IObjectInterfaceFrame* frames = FramesOf(sgp);
	if (!frames) {
		base::BrellAssert(1, "CItemMgr::onInvalidation(): Failed to query IObjectInterfaceFrame interface... "
		                     "interface.");
		return;
	}
	if (!frames->GetRootFrame()) {
		base::BrellAssert(1, "CItemMgr::onInvalidation(): This is odd, failed to obtain root frame.");
		return;
	}
	SItemPhysicsInfo info;
	GetOrientation(info.orientation);
	GetPosition(info.position, ePositionScene);
	// The item is dropped again from where it lies, with a small upward push and no spin, so its
	// fall is replayed against the new terrain.
	info.linearVelocity = base::SVector3D(0.0f, kInvalidationRise, 0.0f);
	info.angularVelocity = base::SVector3D::ZERO;
	FireDrop(info);
}

void CDefaultItem::OnDrop(const SItemPhysicsInfo& event)
{
	const char* name = GetItemName() ? GetItemName() : "";
	// OnDrop runs on every peer that receives the drop. A non-finite position is refused outright,
	// while bad velocities are only zeroed below.
	if (!Finite(event.position)) {
		logging.Log(base::LOG_WARN, "CDefaultItem::OnDrop('%s') refused a drop position that is not finite", name);
		return;
	}
	SItemPhysicsInfo info = event;
	if (TooFast(info.linearVelocity) || TooFast(info.angularVelocity)) {
		const base::SVector3D& v = info.linearVelocity;
		const base::SVector3D& p = info.position;
		logging.Log(base::LOG_WARN,
		            "CDefaultItem::OnDrop( '%s'(%x) Vel: %.2f,%.2f,%.2f (%.2f km/h)  Pos: %.2f,%.2f,%.2f ERROR "
		            "setting velocities to zero",
		            name, static_cast<unsigned>(m_ItemId), v.x, v.y, v.z, kSpeedFigure * v.Length(), p.x, p.y, p.z);
		info.linearVelocity = info.angularVelocity = base::SVector3D::ZERO;
	}
	// This can leave no body, for example when no scene object can be shown or there is no local
	// physics system. The drop then ends here.
	EnablePhysics(true);
	if (!m_pRigidBody)
		return;
	dContactGeom ground{};
	bool found = false;
	const float height = QueryGround(info.position, ground, found, false);
	base::SVector3D start = info.position;
	// The body starts at least kDropClearance above the found ground. With ground at 10 and a drop
	// at y 10, the body starts at 10 + kDropClearance, while the scene object is placed at the
	// unraised position.
	if (found && height + kDropClearance > start.y)
		start.y = height + kDropClearance;
	SetPositionAndOrientation(info.position, info.orientation, ePositionAbsolute, ePositionScene);
	if (PlaysSounds() && m_DropSound.IsValid())
		m_DropSound.Play(info.position);
	SetBodyOrientation(*m_pRigidBody, info.orientation);
	m_pRigidBody->SetPosition(start.x, start.y, start.z);
	m_pRigidBody->SaveLastPosition();
	m_pRigidBody->SaveLastPosition();
	m_pRigidBody->SetLinearVelocity(info.linearVelocity.x, info.linearVelocity.y, info.linearVelocity.z);
	m_pRigidBody->SetAngularVelocity(info.angularVelocity.x, info.angularVelocity.y, info.angularVelocity.z);
	const base::SVector3D& v = info.linearVelocity;
	// The position logged is the event's, as received, not the raised start position.
	logging.Log(base::LOG_INFO, "CDefaultItem::OnDrop('%s'(%x) Vel: %.2f,%.2f,%.2f (%.2f km/h)  Pos: %.2f,%.2f,%.2f",
	            name, static_cast<unsigned>(m_ItemId), v.x, v.y, v.z, kSpeedFigure * v.Length(), event.position.x,
	            event.position.y, event.position.z);
	m_pRigidBody->Report();
}

void CDefaultItem::OnPhysicsDisable(const SItemPhysicsInfo& info)
{
	logging.Log(base::LOG_INFO, "CDefaultItem::OnPhysicsDisable: item %x pos (%f,%f,%f)",
	            static_cast<unsigned>(m_ItemId), info.position.x, info.position.y, info.position.z);
	// The body stops and the item snaps to the pose the authority sent. The deletion timer is
	// armed from GameTimeLogic, and DeletionTimeoutReached compares against it.
	if (LiveWorld())
		EnablePhysics(false);
	m_uDeletionStart = base::blGlobal.GameTimeLogic;
	m_bDeletionArmed = true;
	SetPositionAndOrientation(info.position, info.orientation, ePositionAbsolute, ePositionScene);
	if (PlaysSounds()) {
		if (m_FallSound.IsValid())
			m_FallSound.Stop();
		// The contact sound on rest plays only when online. The fall sound is stopped in either
		// case.
		if (base::blGlobal.bIsOnline)
			PlayContactSound();
	}
}

// --- The local world ---

void CDefaultItem::EnablePhysics(bool on)
{
	// With no scene object (SGP id 0), enabling first tries Show() to make one. If there is still
	// none, no world is created or destroyed.
	if (GetSGPid() == 0 && on) {
		Show();
		if (GetSGPid() == 0)
			return;
	}
	// Disabling destroys the whole local world, so the SetEnablePhysics call below only takes
	// effect when enabling.
	if (on && GetSGPid() != 0)
		CreateMCWorld();
	else
		DestroyMCWorld();
	if (CMCLocalWorld* world = LiveWorld())
		world->SetEnablePhysics(on);
}

bool CDefaultItem::IsResting() const
{
	// An item with no live world counts as resting.
	const CMCLocalWorld* world = LiveWorld();
	return !world || !world->IsEnablePhysics();
}

void CDefaultItem::CreateMCWorld()
{
	CMCLocalWorld* local = LiveWorld();
	// An existing live world is reused. A new one records the system's serial so that LiveWorld
	// can drop it once that system is replaced.
	if (!local) {
		if (!CMCLocalSystem::m_pSingleton) {
			base::BrellAssert(1, "CDefaultItem::CreateMCWorld() there is no local physics system");
			return;
		}
		local = m_pLocalWorld = CMCLocalSystem::m_pSingleton->CreateMCLocalWorld(GetItemName() ? GetItemName() : "");
		m_uWorldSerial = CMCLocalSystem::m_pSingleton->GetSerial();
	}
	_SWorldCreateInfo info{};
	CMCLocalWorld::SetupDefaultWorldCreateInfo(&info);
	info.erp = kWorldErp;
	info.cfm = kWorldCfm;
	const base::CString key = base::CString(CMCLocalWorld::kSurfaceKeyPrefix) + m_SurfaceName.c_str();
	// The surface parameters come from the object database key made of the prefix and the surface
	// name. A zero handle selects the fallback surface.
	const long surface = CObjectDataBase::m_pSingleton ? CObjectDataBase::m_pSingleton->OpenKey(key.c_str()) : 0;
	if (surface) {
		CMCLocalWorld::SetupSurfaceParameters(surface, &info.surface);
	} else {
		info.surface.mode = kFallbackSurfaceMode;
		info.surface.mu = kFallbackMu;
		info.surface.mu2 = 0;
		info.surface.bounce = kFallbackBounce;
		info.surface.bounce_vel = kFallbackBounceVelocity;
	}
	local->CreateMCWorld(&info);
	if (IMCWorld* world = local->GetMCWorld()) {
		world->SetFlagBits(kWorldFlagBits);
		world->SetBindingMode(0);  // the universe's collision-sphere list 0
	}
	// The body is built only when none exists yet, so calling this again on a live world keeps the
	// current body and its listener.
	if (!m_pRigidBody) {
		OnCreateMCWorld();
		local->PostCreateMCWorld();
	}
	if (Debug())
		if (IMCWorld* world = local->GetMCWorld())
			for (int i = 0; i < world->GetGeometryCount(); ++i)
				if (IMCGeometry* geometry = world->GetGeometry(i)) {
					const int kind = geometry->GetKind();
					logging.Log(base::LOG_INFO, "DefaultItem geom(%d) type(%d) %s", i, kind,
					            kind == MCGEOM_BOX ? "box" : kind == MCGEOM_SPHERE ? "sphere" : "");
				}
}

void CDefaultItem::OnCreateMCWorld()
{
	if (m_pRigidBody) {
		logging.Log(base::LOG_WARN, "CDefaultItem::OnCreateMCWorld() rigid body allready exists");
		return;
	}
	const long sgp = GetSGPid();
	CMCLocalWorld* local = LiveWorld();
	// A body needs both a scene object and a live world. Without either, m_pRigidBody stays null
	// and OnDrop stops after EnablePhysics.
	if (!sgp || !local)
		return;
	local->SetAllowInternalCollisions(false);
	base::SVector3D position;
	GetPosition(position, ePositionScene);
	m_pRigidBody = local->CreateRigidbodyFromSGPId(sgp, position, kItemBodyMass, nullptr, true);
	base::_SMatrix matrix;
	GetMatrix(matrix, ePositionScene);
	// The body is first placed at the scene position, then set from the full scene matrix so that
	// it also takes the item's orientation.
	CMCLocalWorld::UpdateMCBodyFromMatrix(matrix, local->GetMCBody());
	if (m_pRigidBody) {
		// Item bodies slow down on the ground until they stop.
		m_pRigidBody->SetGroundDampingAllowed(true);
		// Registering the item as listener routes first contacts to OnContact, which starts the
		// rest timer and plays the contact sound.
		m_pRigidBody->SetContactListener(this);
	}
}

void CDefaultItem::DestroyMCWorld()
{
	if (CMCLocalWorld* world = LiveWorld()) {
		OnDestroyMCWorld();
		world->DestroyMCWorld();
		// LiveWorld returns a world only while the singleton exists with a matching serial, so the
		// singleton is non-null here.
		CMCLocalSystem::m_pSingleton->DeleteMCLocalWorld(world);
		m_pLocalWorld = nullptr;
	}
	// The body pointer is cleared whether or not a world was live, as LiveWorld also does.
	m_pRigidBody = nullptr;
}

CMCLocalWorld* CDefaultItem::LiveWorld() const
{
	// A world goes with the local system that made it.
	if (m_pLocalWorld &&
	    (!CMCLocalSystem::m_pSingleton || CMCLocalSystem::m_pSingleton->GetSerial() != m_uWorldSerial)) {
		// When the local system is gone or has been replaced, both pointers are dropped without
		// deleting anything. Every other method reaches the world through this check.
		m_pLocalWorld = nullptr;
		m_pRigidBody = nullptr;
	}
	return m_pLocalWorld;
}

// --- The ground ---

float CDefaultItem::QueryGround(const base::SVector3D& position, dContactGeom& contact, bool& found,
                                bool withBody) const
{
	CMCCollisionValidator* analyser = CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetCollisionValidator()
	                                                         : nullptr;
	if (!analyser) {
		contact.g1 = contact.g2 = nullptr;
		found = false;
		// FLT_MIN is the smallest positive float, not the lowest value. Callers test found before
		// they use the height.
		return FLT_MIN;
	}
	return analyser->QueryGroundHeight(position, contact, found, nullptr, withBody ? 1 : 0, nullptr, false);
}

float CDefaultItem::GetEnvironmentHeightAtScenePosition(dContactGeom& contact, bool& found) const
{
	base::SVector3D position;
	const CMCRigidBody* body = GetRigidBody();
	// The body's own position is used while it has a physics body. withBody is set whenever a
	// CMCRigidBody exists, even if it has no physics body.
	if (body && body->GetBody())
		position = Vector(body->GetPosition());
	else
		GetPosition(position, ePositionScene);
	return QueryGround(position, contact, found, body != nullptr);
}

bool CDefaultItem::NeedsPhysics() const
{
	if (!IsResting())
		return false;
	dContactGeom contact{};
	bool found = false;
	const float height = GetEnvironmentHeightAtScenePosition(contact, found);
	// Only a resting item can need physics. It does when no ground is found, or when the ground is
	// more than kGroundTolerance away from the height recorded when it came to rest (recorded 5.0,
	// now 4.0, counts if the tolerance is under 1.0).
	return !found || std::fabs(height - m_fRestingGroundHeight) > kGroundTolerance;
}

bool CDefaultItem::GroundCorrectionStopped(const dContactGeom& contact) const
{
	for (dGeomID geometry : {contact.g1, contact.g2}) {
		// Only sphere geometries are looked at. The first sphere of the two decides, and ground
		// correction stops only when its owner's collision kind is kNoGroundCorrection.
		if (!geometry || dGeomGetClass(geometry) != dSphereClass)
			continue;
		SGeomOwnerInfo owner = {};
		ResolveGeomOwner(geometry, &owner);
		return owner.ownerValue && owner.ownerValue->GetCollisionKind() == IMCCollisionUser::kNoGroundCorrection;
	}
	return false;
}

// --- The ticks ---

void CDefaultItem::PreDrawItem(uint32_t time)
{
	if (Debug()) {
		const int32_t owner = GetOwnerID();
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		// When the owner id no longer exists in the database, the return also skips this frame's
		// PhysicsTick.
		if (owner && (!db || !db->PropertyExists(owner)))
			return;
		auto* vectors = CItemMgr::m_pSingleton ? dynamic_cast<IVectorSystem*>(CItemMgr::m_pSingleton->GetVectorSystem())
		                                       : nullptr;
		base::SVector3D at;
		base::SQuaternion q;
		if (vectors && GetPosition(at, ePositionScene) && GetOrientation(q)) {
			vectors->MarkPoint(at, kDebugMarkSize, nullptr, kDebugRed, -1);
			const struct
			{
				base::SVector3D axis;
				uint32_t colour;
			} axes[] = {{base::SVector3D::UNIT_Y, kDebugGreen},
			            {base::SVector3D::UNIT_Z, kDebugBlue},
			            {base::SVector3D::UNIT_X, kDebugRed}};
			for (const auto& a : axes) {
				base::SVector3D end = a.axis;
				q.Rotate(end);
				vectors->DrawLine(at, at + end * kDebugAxisLength, a.colour, -1);
			}
		}
	}
	PhysicsTick(time);
}

void CDefaultItem::PhysicsTick(uint32_t time)
{
	// The time argument is only stored. The step is measured on ActTime.
	m_uLastLogicTick = time;
	const uint32_t now = base::blGlobal.ActTime;
	// The first tick only records the time. A clock that runs backwards resets it to 0, so the
	// next tick records again.
	if (m_uLastPhysicsTick == 0) {
		m_uLastPhysicsTick = now;
		return;
	}
	if (now < m_uLastPhysicsTick) {
		m_uLastPhysicsTick = 0;
		return;
	}
	m_fPhysicsStep = static_cast<float>(now - m_uLastPhysicsTick) * kMillisecondsToSeconds;
	m_uLastPhysicsTick = now;
	// A step over kMaxPhysicsStep is stored clamped, and this tick reads and moves nothing.
	if (m_fPhysicsStep > kMaxPhysicsStep) {
		m_fPhysicsStep = kMaxPhysicsStep;
		return;
	}
	CMCLocalWorld* local = LiveWorld();
	if (!local || !local->IsEnablePhysics() || !m_pRigidBody || !m_pRigidBody->GetBody())
		return;
	CMCRigidBody& body = *m_pRigidBody;
	base::SVector3D position = Vector(body.GetPosition());
	const base::SQuaternion orientation = BodyOrientation(body);
	const base::SVector3D velocity = Vector(dBodyGetLinearVel(body.GetBody()));
	if (PlaysSounds() && m_FallSound.IsValid())
		m_FallSound.Play(position);

	dContactGeom contact{};
	bool found = false;
	const float ground = GetEnvironmentHeightAtScenePosition(contact, found);
	// The body is lifted when it has sunk below the ground. With the body at y 2.0, ground at 2.3
	// and a geometry size of 0.1, it moves to 2.4, and a vertical velocity of -3 becomes +3 with
	// no horizontal part.
	if (found && ground > position.y && !GroundCorrectionStopped(contact)) {
		position.y = ground + body.GetGeometrySize();
		body.SetPosition(position.x, position.y, position.z);
		body.SetLinearVelocity(0.0f, std::fabs(velocity.y), 0.0f);
	}
	SetPositionAndOrientation(position, orientation, ePositionAbsolute, ePositionScene);

	const SMCRigidBodyContactInfo& state = *body.GetContactInfo();
	const float speed = velocity.Length();
	const float spin = Vector(dBodyGetAngularVel(body.GetBody())).Length();
	const char* name = GetItemName() ? GetItemName() : "";
	// An inactive body, or a body at rest once its timer has elapsed, stops here on every peer.
	// The recorded ground height later feeds NeedsPhysics.
	if (!body.IsActive() || (body.GetTimer()->IsElapsed() && BodyAtRest(body))) {
		if (PlaysSounds() && m_FallSound.IsValid())
			m_FallSound.Stop();
		local->SetEnablePhysics(false);
		body.Activate(false);
		m_fRestingGroundHeight = ground;
		// Only the authority sends the rest, so that every peer snaps to one pose through
		// OnPhysicsDisable.
		if (IsAuthority()) {
			logging.Log(base::LOG_INFO,
			            "CDefaultItem::PhysicsTick('%s') DISABLE \n    Contacts(%d) fLinearVel(%f) fAngularVel(%f)\n"
			            "    position (%.2f %.2f %.2f) bounceCount(%d) virtual friction(%d)",
			            name, body.GetContactCount(), speed, spin, position.x, position.y, position.z,
			            static_cast<int>(state.bounceCount), static_cast<int>(state.groundDamping));
			FirePhysicsDisable();
		}
	} else if (Debug()) {
		logging.Log(base::LOG_INFO,
		            "CDefaultItem::PhysicsTick('%s')\n    Contacts(%d) fLinearVel(%.2f %.2f %.2f)(%f) "
		            "fAngularVel(%f)\n    position (%.2f %.2f %.2f) bounceCount(%d) virtual friction(%d)",
		            name, body.GetContactCount(), velocity.x, velocity.y, velocity.z, speed, spin, position.x,
		            position.y, position.z, static_cast<int>(state.bounceCount), static_cast<int>(state.groundDamping));
	}
}

bool CDefaultItem::DeletionTimeoutReached(uint32_t now) const
{
	// The timeout counts only after OnPhysicsDisable has armed it, and the difference must exceed
	// the expire time: with a start of 1000 and an expire time of 30000, 31001 is the first time
	// that counts.
	return m_bDeletionArmed && now - m_uDeletionStart > m_uExpireTime;
}

// --- Contacts and sounds ---

void CDefaultItem::OnContact(CMCRigidBody* body, int previousCount, int, dContact*)
{
	// Only a contact that follows a moment of no contacts reacts, so a body resting against
	// something does not replay the sound on every step.
	if (previousCount != 0 || !body)
		return;
	const SMCRigidBodyContactInfo& state = *body->GetContactInfo();
	if (Debug())
		logging.Log(base::LOG_INFO, "CDefaultItem::OnContact('%s')\n    bounceCount(%d)",
		            GetItemName() ? GetItemName() : "", static_cast<int>(state.bounceCount));
	// The first bounce sets the rest timer that PhysicsTick waits on before testing BodyAtRest.
	if (state.bounceCount == 1)
		body->GetTimer()->SetLimit(kRestTimerSeconds);
	PlayContactSound();
}

void CDefaultItem::PlayContactSound()
{
	ISoundSystem* sound = PlaysSounds() ? ISoundSystem::m_pSingleton : nullptr;
	if (!sound)
		return;
	const int32_t key = sound->GetSoundKey(m_ContactSoundName.c_str());
	// A key of 0 means the sound name was not found, and nothing plays.
	if (key)
		m_SoundCreator.PlayFX(key, this);
}

// --- Pose transfer ---

void CDefaultItem::UpdateRigidbodyFromSGPId()
{
	const long sgp = GetSGPid();
	if (!sgp || !GetRigidBody())
		return;
	// With frames, the library sets the body from the scene object. Without them, only the
	// position is copied.
	if (FramesOf(static_cast<gdb::PropertyId>(sgp))) {
		CMCLocalWorld::UpdateRigidbodyFromSGPId(sgp, m_pRigidBody);
		return;
	}
	base::SVector3D position;
	if (GetPosition(position, ePositionScene))
		m_pRigidBody->SetPosition(position.x, position.y, position.z);
}

void CDefaultItem::UpdateSGPFromRigidbody(const CMCRigidBody* body)
{
	if (body)
		CMCLocalWorld::UpdateSGPFromRigidbody(GetSGPid(), body);
}

void CDefaultItem::GetMatrix(base::_SMatrix& out, IMovingObject::EPositionMode mode) const
{
	base::SQuaternion q;
	GetOrientation(q);
	q.ToMatrix(out);
	base::SVector3D position(0.0f, 0.0f, 0.0f);
	GetPosition(position, mode);
	// Row 3 holds the translation under the rotation rows. A failed GetPosition leaves it at zero.
	out.m[3][0] = position.x;
	out.m[3][1] = position.y;
	out.m[3][2] = position.z;
}
