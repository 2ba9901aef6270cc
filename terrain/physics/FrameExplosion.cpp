/*
 * Builds a private physics world, turns frames of the bound model instance into rigid bodies
 * thrown away from a centre, and on each Render copies the bodies' poses back onto the frame
 * instances. The calls go in this order: CreateDefaultWorld, then binding the base frame, instance
 * and scene id, then Initialize, then Render each tick; Destroy or the destructor removes the
 * world. The part arrays are filled in body-creation order, and Render pairs them by index with
 * the body's rigid bodies. OnContact starts each part's timer, and Render switches off a part at
 * rest once that timer has run out.
 */
#include "terrain/physics/FrameExplosion.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Logging.h"
#include "engine/gdb/GameRecords.h"
#include "terrain/physics/PhysicsAccess.h"
#include "terrain/physics/LocalPhysics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kWorldName = "CMCFrameExplosion";
constexpr int kSimpleBodyClass = 10;
constexpr int kBindingList = 1;
// The parts' contact surface: bounce and soft ERP.
constexpr int kSurfaceMode = 4 | 8;
constexpr float kSurfaceMu = 5500.0f;
constexpr float kSurfaceBounce = 0.1f;
constexpr float kSurfaceBounceVelocity = 0.1f;
constexpr float kSurfaceSoftErp = 0.01f;
constexpr float kSurfaceSoftCfm = 0.1f;
constexpr float kWorldCfm = 1e-6f;
constexpr float kWorldErp = 0.6f;
using base::kPi;
// Until a shown prefix frame supplies the record's damage level, HideFrames leaves the frames'
// damage levels as they are.
constexpr int kUnchangedDamage = -1;

// Compares only over the prefix's length: "exp_" matches "exp_door" but not "door_exp_".
bool StartsWith(const char* name, const char* prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

}  // namespace

CMCFrameExplosion::CMCFrameExplosion() = default;

CMCFrameExplosion::CMCFrameExplosion(const CMCFrameExplosion& source)
    : CFrameHelper(source), IMCContactObjectListener()
{
	// Only the settings are copied. The world, body and part pointers keep their null defaults, so
	// two explosions never share or delete the same world.
	CopySettings(source);
}

CMCFrameExplosion& CMCFrameExplosion::operator=(const CMCFrameExplosion& source)
{
	if (this != &source) {
		// What this one flew stays its own until it goes.
		Destroy();
		CFrameHelper::operator=(source);
		CopySettings(source);
	}
	return *this;
}

void CMCFrameExplosion::CopySettings(const CMCFrameExplosion& source)
{
	m_vCentre = source.m_vCentre;
	m_fMinSpeed = source.m_fMinSpeed;
	m_fMaxSpeed = source.m_fMaxSpeed;
	m_bOnlyExpFrames = source.m_bOnlyExpFrames;
}

CMCFrameExplosion::~CMCFrameExplosion() { Destroy(); }

float CMCFrameExplosion::Random(float low, float high) { return localphysics::RandomBetween(low, high); }

void CMCFrameExplosion::CreateDefaultWorld()
{
	// A second call while a world exists changes nothing.
	if (m_pLocalWorld)
		return;
	if (!CMCLocalSystem::m_pSingleton) {
		base::BrellAssert(1, "CMCFrameExplosion::CreateDefaultWorld(): there is no local physics system.");
		return;
	}
	m_pLocalWorld = CMCLocalSystem::m_pSingleton->CreateMCLocalWorld(kWorldName);
	// A failed creation returns before m_pWorld is assigned.
	if (!m_pLocalWorld)
		return;
	m_pLocalWorld->SetAllowInternalCollisions(false);
	_SWorldCreateInfo info;
	CMCLocalWorld::SetupDefaultWorldCreateInfo(&info);
	m_pLocalWorld->CreateMCWorld(&info);
	m_pLocalWorld->SetEnablePhysics(true);
	IMCWorld* world = m_pLocalWorld->GetMCWorld();
	if (world) {
		world->SetBindingMode(kBindingList);
		dSurfaceParameters* surface = nullptr;
		world->GetDefaultSurface(&surface);
		if (surface) {
			// The contact surface is built from the constants: friction 5500, bounce 0.1 above a
			// bounce velocity of 0.1, soft ERP 0.01 and soft CFM 0.1.
			surface->mode = kSurfaceMode;
			surface->mu = kSurfaceMu;
			surface->mu2 = 0;
			surface->bounce = kSurfaceBounce;
			surface->bounce_vel = kSurfaceBounceVelocity;
			surface->soft_erp = kSurfaceSoftErp;
			surface->soft_cfm = kSurfaceSoftCfm;
		}
		world->SetCFM(kWorldCfm);
		world->SetERP(kWorldErp);
		world->SetTrimeshCallback(nullptr);
	}
	m_pWorld = world;
}

IMCSimpleBody* CMCFrameExplosion::GetMCSimpleBody()
{
	// Made once per world. Initialize clears these pointers first, so a fresh body is made in the
	// emptied world.
	if (m_pWorld && !m_pSimpleBody) {
		m_pBody = m_pWorld->CreateBody(kSimpleBodyClass);
		m_pSimpleBody = m_pBody ? static_cast<IMCSimpleBody*>(m_pBody->QueryInterface(kSimpleBodyClass)) : nullptr;
		// The parts hit the static world, not each other.
		if (m_pBody)
			m_pBody->SetFlagDefaultOn(false);
	}
	return m_pSimpleBody;
}

CMCRigidBody* CMCFrameExplosion::CreateRigidBodyFromFrame(CFrame* frame, float mass, const dSurfaceParameters* surface)
{
	// Past 64 parts, further frames are skipped without a warning.
	if (m_uPartCount >= kMaxParts || !frame)
		return nullptr;
	CFrameInstanceData* instance = frame->GetInstanceData(m_iInstanceID);
	if (!instance || !instance->m_bVisible)
		return nullptr;
	if (!m_pBody)
		GetMCSimpleBody();
	// The part arrays grow only when a rigid body was made, so array index i is the i-th rigid
	// body created.
	CMCRigidBody* rigidBody = CMCLocalWorld::CreateRigidBodyFromFrame(m_pBody, m_lSGPID, frame, m_iInstanceID,
	                                                                  kMinPartSize, mass, surface);
	if (!rigidBody)
		return nullptr;
	m_apPartInstances[m_uPartCount] = instance;
	m_apPartFrames[m_uPartCount] = frame;
	++m_uPartCount;

	const dReal* position = rigidBody->GetPosition();
	// For example, with the centre at (0,0,0) and a part at (3,4,0), the direction is (0.6,0.8,0);
	// a speed of 2 gives a velocity of (1.2,1.6,0).
	float direction[3] = {static_cast<float>(position[0]) - m_vCentre.x, static_cast<float>(position[1]) - m_vCentre.y,
	                      static_cast<float>(position[2]) - m_vCentre.z};
	const float length =
	    std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
	if (length > 0.0f) {
		for (float& d : direction)
			d /= length;
	} else {
		// A part at the centre has no direction of its own: it goes up.
		direction[0] = 0.0f, direction[1] = 1.0f, direction[2] = 0.0f;
	}
	// A speed between the minimum and maximum speeds, 1 to 2.5 with the defaults.
	const float speed = Random(m_fMinSpeed, m_fMaxSpeed);
	rigidBody->SetLinearVelocity(direction[0] * speed, direction[1] * speed, direction[2] * speed);
	// The spin on each axis lies between 0 and pi.
	const float wx = Random(0.0f, kPi), wy = Random(0.0f, kPi), wz = Random(0.0f, kPi);
	rigidBody->SetAngularVelocity(wx, wy, wz);
	rigidBody->SetGroundDampingAllowed(true);
	// This object's OnContact receives the part's contacts and starts its freeze timer.
	rigidBody->SetContactListener(this);
	return rigidBody;
}

void CMCFrameExplosion::HideFrames(const base::CString& prefix, bool hide)
{
	if (m_pBaseFrame)
		HideFrames(m_pBaseFrame, prefix, hide, localphysics::SceneRecord(m_lSGPID), kUnchangedDamage);
}

void CMCFrameExplosion::HideFrames(CFrame* frame, const base::CString& prefix, bool hide,
                                   const gdb::T_SGP3DOBJECT* record, int damageLevel)
{
	// A damage level passed down from a shown prefix frame is applied to each descendant.
	if (damageLevel != kUnchangedDamage)
		frame->SetDamageLevel(damageLevel);
	CFrameInstanceData* instance = frame->GetInstanceData(m_iInstanceID);
	if (!instance)
		return;
	// Only matching frames change visibility. A shown match with a record takes the record's
	// damage level and passes it to its descendants.
	if (StartsWith(frame->GetFrameName(), prefix.c_str())) {
		instance->m_bVisible = hide ? 0 : 1;
		if (!hide && record) {
			damageLevel = record->damageLevel;
			frame->SetDamageLevel(damageLevel);
		}
	}
	// Children are visited whatever their own visibility.
	for (uint32_t i = 0; i < frame->GetChildCount(); ++i)
		HideFrames(frame->GetChild(i), prefix, hide, record, damageLevel);
}

void CMCFrameExplosion::CreateRigidBodies(CFrame* frame, bool inExplosion)
{
	if (!frame)
		return;
	// A frame without instance data is left out with its subtree, as
	// HideFrames leaves it.
	CFrameInstanceData* instance = frame->GetInstanceData(m_iInstanceID);
	if (!instance)
		return;
	const char* name = frame->GetFrameName();
	// Track frames are hidden here, so they get no body and their children are skipped.
	if (std::strstr(name, "TrackR") || std::strstr(name, "TrackL"))
		instance->m_bVisible = 0;
	// From an "exp_" frame down, every frame joins the explosion.
	if (StartsWith(name, kExplosionPrefix))
		inExplosion = true;
	// Children get their bodies before their parent, and a hidden frame's subtree is skipped.
	if (instance->m_bVisible)
		for (uint32_t i = 0; i < frame->GetChildCount(); ++i)
			CreateRigidBodies(frame->GetChild(i), inExplosion);
	if (inExplosion) {
		dSurfaceParameters* surface = nullptr;
		if (m_pWorld)
			m_pWorld->GetDefaultSurface(&surface);
		// A hidden frame is rejected inside CreateRigidBodyFromFrame. The surface stays null
		// without a world.
		CreateRigidBodyFromFrame(frame, kPartMass, surface);
	}
}

void CMCFrameExplosion::Initialize()
{
	if (!m_pWorld)
		return;
	// The part count and body pointers are reset before the world is emptied, so old part entries
	// are no longer read and GetMCSimpleBody makes a new body.
	m_uPartCount = 0;
	m_pBody = nullptr;
	m_pSimpleBody = nullptr;
	m_pWorld->Clear();
	m_pWorld->SetTrimeshCallback(nullptr);
	m_pWorld->SetActive(false);
	m_pWorld->SetMaxBoundingRadius(kMaxWorldRadius);
	m_pWorld->SetFollowFirstBody(true, kFollowRadius);
	logging.Log(base::LOG_INFO, "m_pWorld->GetBodyCount() returns %d", m_pWorld->GetBodyCount());
	// Without a body, no parts are made.
	if (!GetMCSimpleBody())
		return;
	// With m_bOnlyExpFrames false, the whole visible tree is thrown from the root; with it true,
	// only the "exp_" subtrees are.
	CreateRigidBodies(m_pBaseFrame, !m_bOnlyExpFrames);
}

uint32_t CMCFrameExplosion::GetBodyCount() const
{
	// Counts the body's rigid bodies, which can differ from m_uPartCount.
	return m_pBody ? static_cast<uint32_t>(m_pBody->GetRigidBodyCount()) : 0;
}

void CMCFrameExplosion::SetOpacity(float alpha)
{
	// Only the recorded part instances fade; frames that got no body keep their base factor.
	for (uint32_t i = 0; i < m_uPartCount; ++i)
		if (m_apPartInstances[i])
			m_apPartInstances[i]->m_fBaseTFactor = alpha;
}

void CMCFrameExplosion::Destroy()
{
	// Without the local physics system the world is not deleted, but every pointer is still
	// cleared.
	if (m_pLocalWorld && CMCLocalSystem::m_pSingleton)
		CMCLocalSystem::m_pSingleton->DeleteMCLocalWorld(m_pLocalWorld);
	m_pLocalWorld = nullptr;
	m_pWorld = nullptr;
	m_pBody = nullptr;
	m_pSimpleBody = nullptr;
	// The part arrays keep their old pointers; a count of 0 keeps GetPartInstance, SetOpacity and
	// Render from reading them.
	m_uPartCount = 0;
}

void CMCFrameExplosion::OnContact(CMCRigidBody* rigidBody, int previousCount, int, dContact*)
{
	// Only the contact that starts the first bounce (no earlier contacts and a bounce count of 1)
	// sets the 3-second limit; later bounces do not set it.
	if (rigidBody && previousCount == 0 && rigidBody->GetContactInfo()->bounceCount == 1)
		rigidBody->GetTimer()->SetLimit(kFreezeSeconds);
}

void CMCFrameExplosion::Render()
{
	// Before Initialize or after Destroy there is nothing to render.
	if (!m_pBaseFrame || !m_pBody)
		return;
	m_pBody->Render();
	const int count = m_pBody->GetRigidBodyCount();
	// Bounded by both counts, so index i is valid in the body and in the part arrays.
	for (int i = 0; i < count && static_cast<uint32_t>(i) < m_uPartCount; ++i) {
		CMCRigidBody* rigidBody = m_pBody->GetRigidBody(i);
		// Parts already switched off keep their last matrix.
		if (!rigidBody || !rigidBody->IsActive())
			continue;
		// Layout 0 is the engine's: the rotation transposed, the position in
		// the last row.
		base::_SMatrix transform;
		rigidBody->GetTransform(&transform.m[0][0], 0);
		// The reference: the three axes and the position of the frame's own
		// combined matrix (instance -1, the model at rest).
		base::_SMatrix reference = *m_apPartFrames[i]->GetCombinedMatrix(-1);
		for (int row = 0; row < 3; ++row)
			reference.m[row][3] = 0.0f;
		reference.m[3][3] = 1.0f;
		base::_SMatrix inverse;
		// The inverted rest pose makes the result carry the frame's rest geometry to the body's
		// current pose.
		base::CBrell3DMath::MatrixInvert(inverse, reference);
		// inverse(reference) x transform: MatrixMultiply(out, a, b) makes b x a.
		if (CFrameInstanceData* instance = m_apPartInstances[i]) {
			base::CBrell3DMath::MatrixMultiply(instance->m_CombinedMatrix, transform, inverse);
			instance->m_bAbsolute = 1;
		}
		// At rest: off where it lies, its state kept as its sleep state.
		if (rigidBody->HasContact() && rigidBody->GetTimer()->IsElapsed())
			rigidBody->Activate(false);
	}
}
