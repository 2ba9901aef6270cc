/*
 * Builds and steps small private ODE physics worlds through the universe returned by
 * physics::GetMCUniverseInternal. CMCLocalSystem is a counted singleton that owns its worlds
 * through unique_ptr. Its constructor installs a geometry drawer that draws nothing as the
 * universe's host word, but only if none is set. A world goes through CreateMCWorld and then
 * PostCreateMCWorld, which enables stepping; PhysicsTick then steps it by the elapsed time.
 * DestroyMCWorld, also run by the destructor, returns the world to the universe and clears the
 * body pointers.
 */
#include "engine/standins/LocalPhysics.h"

#include "base/Assert.h"
#include "base/OrientedBox.h"
#include "engine/PhysicsUniverse.h"
#include "render/scene/Frame.h"
#include "engine/standins/Journal.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"

#include <cmath>
#include <new>

using engine::standins::Note;
using engine::standins::NoteRepeated;

namespace {

constexpr float kFrequency = 32.0f;
constexpr float kErp = 0.9f;
constexpr float kCfm = 0.01f;
constexpr int kSurfaceMode = 8;  // soft ERP only
constexpr float kSurfaceMu = 10000.0f;
constexpr float kSurfaceSoftErp = 0.05f;
constexpr float kGravityFactor = 0.1f;
// Index given to GetGravityConstant; scaled by kGravityFactor, the result becomes downward y
// gravity.
constexpr int kEarthGravity = 2;
// Floor for each box side. The check is written as !(side > floor), so a NaN extent also gets the
// floor and the box mass stays positive.
constexpr float kMinSide = 0.03f;
constexpr float kBoxDensity = 100.0f;
// A universe flag bit; while it is set, every local world steps at a tenth of the time.
constexpr uint32_t kSlowMotionFlag = 0x40000;
constexpr float kSlowMotion = 0.1f;
constexpr int kSimpleBodyClass = 10;
constexpr uint32_t kDrawColour = 0xffff00ffu;

// The static geometry drawer of the universe's host word: MotionCore hands it
// geometries to draw; the stand-in draws nothing.
class CGeometryDrawer : public IMCGeometryDrawer
{
public:
	void DrawGeometry(const _SGeometryParameter*, IMCGeometry* geometry) override
	{
		// A null geometry reaches DrawGeom as a null geom rather than being skipped.
		DrawGeom(geometry ? geometry->GetGeom() : nullptr, kDrawColour, 0, 0);
	}
	void DrawGeom(dGeomID, uint32_t, uintptr_t, uintptr_t) override
	{
		static bool logged = false;
		NoteRepeated("CMCLocalSystem::DrawGeom", logged);
	}
};

// Has static storage, so the pointer given to the universe as its host word lasts for the whole
// program.
CGeometryDrawer s_GeometryDrawer;

}  // namespace

// --- Local worlds ---

CMCLocalWorld::CMCLocalWorld(const char* name) : m_Name(name ? name : "") {}

CMCLocalWorld::~CMCLocalWorld() { DestroyMCWorld(); }

void CMCLocalWorld::SetupDefaultWorldCreateInfo(_SWorldCreateInfo* info)
{
	IMCUniverse* universe = physics::GetMCUniverseInternal();
	if (!universe) {
		base::BrellAssert(1, "CMCLocalWorld::SetupWorldCreateInfo() pUniverse == NULL");
		return;
	}
	if (!info)
		return;
	*info = {};
	info->frequency = kFrequency;
	info->erp = kErp;
	info->cfm = kCfm;
	info->surface.mode = kSurfaceMode;
	info->surface.mu = kSurfaceMu;
	info->surface.soft_erp = kSurfaceSoftErp;
	// Only y is set; x and z stay zero from the reset above. With a constant of 9.81, y becomes
	// -0.981.
	info->gravity[1] = -kGravityFactor * universe->GetGravityConstant(kEarthGravity);
}

void CMCLocalWorld::CreateMCWorld(const _SWorldCreateInfo* info)
{
	IMCUniverse* universe = physics::GetMCUniverseInternal();
	// A second call on a world that already exists changes nothing and keeps the first physics
	// world.
	if (!universe || m_pWorld)
		return;
	m_pWorld = universe->CreateWorld();
	if (!m_pWorld)
		return;
	m_pWorld->SetName(m_Name.c_str());
	_SWorldCreateInfo defaults;
	if (!info) {
		SetupDefaultWorldCreateInfo(&defaults);
		info = &defaults;
	}
	m_pWorld->ApplyCreateInfo(info);
	// The collision-mesh provider is what makes the world collide with terrain; without a manager
	// the world has none.
	if (col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance())
		m_pWorld->SetMeshProvider(manager->GetCollisionMeshProvider());
}

void CMCLocalWorld::PostCreateMCWorld()
{
	// PhysicsTick steps nothing in this world until this is called.
	if (m_pWorld)
		m_bEnablePhysics = true;
}

void CMCLocalWorld::DestroyMCWorld()
{
	IMCUniverse* universe = physics::GetMCUniverseInternal();
	// Without a universe, even the pointers are left as they are.
	if (!universe)
		return;
	if (m_pWorld)
		universe->DestroyWorld(m_pWorld);
	m_pWorld = nullptr;
	// The bodies belonged to the destroyed world, so they are forgotten with it; GetMCSimpleBody
	// makes a new body for the next world.
	m_pBody = nullptr;
	m_pSimpleBody = nullptr;
	m_bEnablePhysics = false;
}

IMCSimpleBody* CMCLocalWorld::GetMCSimpleBody()
{
	// Lazy creation: while m_pSimpleBody is null and a world exists, each call tries again to
	// create the class-10 body.
	if (m_pWorld && !m_pSimpleBody) {
		m_pBody = m_pWorld->CreateBody(kSimpleBodyClass);
		m_pSimpleBody = m_pBody ? static_cast<IMCSimpleBody*>(m_pBody->QueryInterface(kSimpleBodyClass)) : nullptr;
	}
	return m_pSimpleBody;
}

void CMCLocalWorld::SetAllowInternalCollisions(bool on)
{
	if (m_pBody)
		m_pBody->SetFlagDefaultOn(on);
}

CMCRigidBody* CMCLocalWorld::CreateRigidbodyFromSGPId(long sgpId, const base::SVector3D&, float,
                                                      const dSurfaceParameters*, bool)
{
	// Called first, so the world gets its simple body even for an id of 0.
	GetMCSimpleBody();
	if (m_pWorld)
		m_pWorld->SetHostValue(static_cast<uint32_t>(sgpId));
	if (sgpId == 0) {
		base::BrellAssert(1, "You tried to create a physics object for an invalid sgp object!!!");
		return nullptr;
	}
	static bool logged = false;
	NoteRepeated("CMCLocalWorld::CreateRigidbodyFromSGPId", logged);
	return nullptr;
}

void CMCLocalWorld::Step(float seconds)
{
	// Steps longer than 2 s, such as the gap after a stall, are dropped rather than simulated.
	if (seconds > kMaxStepSeconds || !m_pWorld || !m_bEnablePhysics)
		return;
	IMCUniverse* universe = physics::GetMCUniverseInternal();
	if (universe && universe->HasFlagBitsA(kSlowMotionFlag))
		seconds *= kSlowMotion;
	m_pWorld->Step(seconds, nullptr);
}

CMCRigidBody* CMCLocalWorld::CreateRigidBodyFromFrame(IMCBody* body, long, CFrame* frame, int instanceId,
                                                      float minSize, float mass, const dSurfaceParameters* surface)
{
	if (!body || !frame || frame->GetFrameLink())
		return nullptr;
	CFrameInstanceData* instance = frame->GetInstanceData(instanceId);
	COrientedBoundingBox3D box;
	if (!instance || !instance->m_bVisible || frame->GetMeshObjectType() != kMeshObjectRender ||
	    (!frame->GetOBBox() && !frame->GetCollisionOBBox()))
		return nullptr;
	frame->CalcTransformedOBBox(box, instanceId);
	float sides[3];
	bool large = false;
	for (int i = 0; i < 3; ++i) {
		// Extents are half-sides, so an extent of 0.5 gives a side of 1.0.
		sides[i] = 2.0f * box.Extent[i];
		if (!(sides[i] > kMinSide))
			sides[i] = kMinSide;
		// One side above minSize is enough: sides 0.03, 0.03 and 2.0 with a minSize of 1.0 still
		// make a body.
		large = large || sides[i] > minSize;
	}
	// Small parts simply disappear.
	if (!large) {
		instance->m_bVisible = 0;
		return nullptr;
	}
	_SGeometryParameter description = {};
	description.kind = MCGEOM_BOX;
	description.mass = mass;
	description.collisionMask = 1;
	description.active = 1;
	description.size[0] = sides[0];
	description.size[1] = sides[1];
	description.size[2] = sides[2];
	// Radius of the bounding sphere, half the box diagonal: sides 1, 2 and 2 give sqrt(9)/2 = 1.5.
	description.radius = 0.5f * std::sqrt(sides[0] * sides[0] + sides[1] * sides[1] + sides[2] * sides[2]);
	CMCRigidBody* rigidBody = body->CreateRigidBody(description, base::SVector3D(0.0f, 0.0f, 0.0f), surface);
	// A rigid body without an ODE body is returned as it is, without mass or pose.
	if (!rigidBody || !rigidBody->GetBody())
		return rigidBody;
	dMass boxMass;
	// The mass comes from the fixed density and the box volume; the mass argument goes only into
	// the geometry description.
	dMassSetBox(&boxMass, kBoxDensity, sides[0], sides[1], sides[2]);
	rigidBody->SetMass(&boxMass);
	// The box's axes are the body's: they are the columns of ODE's rotation.
	dMatrix3 rotation = {};
	for (int row = 0; row < 3; ++row)
		for (int column = 0; column < 3; ++column)
			rotation[row * 4 + column] = box.Axis[column][row];
	rigidBody->SetRotation(rotation);
	rigidBody->SetPosition(box.Center.x, box.Center.y, box.Center.z);
	instance->m_bAbsolute = 1;
	return rigidBody;
}

// --- The local system ---

CMCLocalSystem* CMCLocalSystem::m_pSingleton = nullptr;
// Number of CreateSingleton calls that found or made the singleton.
int CMCLocalSystem::s_iUsers = 0;

void CMCLocalSystem::CreateSingleton()
{
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CMCLocalSystem();
	if (m_pSingleton)
		++s_iUsers;
}

void CMCLocalSystem::DeleteSingleton()
{
	// Two creations need two deletions: the first deletion only lowers the count to 1.
	if (!m_pSingleton || --s_iUsers > 0)
		return;
	delete m_pSingleton;
	m_pSingleton = nullptr;
	s_iUsers = 0;
}

CMCLocalSystem::CMCLocalSystem()
{
	Note("CMCLocalSystem::CMCLocalSystem");
	// A host word that is already set is left in place.
	if (IMCUniverse* universe = physics::GetMCUniverseInternal())
		if (!universe->GetHostWord())
			universe->SetHostWord(static_cast<IMCGeometryDrawer*>(&s_GeometryDrawer));
}

CMCLocalSystem::~CMCLocalSystem()
{
	Note("CMCLocalSystem::~CMCLocalSystem");
	// Clearing the unique_ptrs deletes every world, and each destructor returns its physics world
	// to the universe.
	m_Worlds.clear();
}

CMCLocalWorld* CMCLocalSystem::CreateMCLocalWorld(const char* name)
{
	auto* world = new (std::nothrow) CMCLocalWorld(name);
	if (world)
		m_Worlds.emplace_back(world);
	return world;
}

void CMCLocalSystem::DeleteMCLocalWorld(CMCLocalWorld* world)
{
	for (auto it = m_Worlds.begin(); it != m_Worlds.end(); ++it)
		if (it->get() == world) {
			// Erasing the unique_ptr deletes the world; a pointer that is not in the list is
			// ignored.
			m_Worlds.erase(it);
			return;
		}
}

void CMCLocalSystem::PhysicsTick(uint32_t timeMs)
{
	// The first tick steps by 0. After a tick at 1000 ms, one at 1031 ms gives 0.031 s. Unsigned
	// subtraction keeps the difference right when the millisecond counter wraps.
	const float seconds = m_bTicked ? static_cast<float>(timeMs - m_uLastTick) / 1000.0f : 0.0f;
	m_uLastTick = timeMs;
	m_bTicked = true;
	// Step itself skips worlds without physics enabled, and steps over 2 s.
	for (const auto& world : m_Worlds)
		world->Step(seconds);
}
