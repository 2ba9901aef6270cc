/*
 * Runs the one process-wide owner of the local physics worlds, counted by users and made or
 * deleted through CreateSingleton and DeleteSingleton. PhysicsTick turns engine milliseconds into
 * a step length and steps every listed world in order. The same length drives two clocks shared
 * through Clocks(): one logs statistics and one flushes the invalidation spheres to the universe.
 * InvalidateCollisionGeometry collects changed areas into the sphere array, which merges
 * overlapping spheres until the next flush.
 */
#include "terrain/physics/LocalPhysics.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameRecords.h"
#include "game/items/FixedStepTicker.h"
#include "render/scene/SGP3DObject.h"
#include "terrain/physics/GeometryDrawer.h"
#include "terrain/physics/PhysicsAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// The statistics clock and the time towards the next invalidation: one tick
// clock for the process, as there is one system.
struct STickClocks
{
	CFixedStepTicker statistics;
	float invalidation = 0.0f;
};

STickClocks& Clocks()
{
	static STickClocks s_Clocks;
	return s_Clocks;
}

uint32_t NextSerial()
{
	static uint32_t s_Serial = 0;
	return ++s_Serial;
}

}  // namespace

CMCLocalSystem* CMCLocalSystem::m_pSingleton = nullptr;
int CMCLocalSystem::m_iRefCounter = 0;

// Each successful call adds one user, so every CreateSingleton must be matched by one
// DeleteSingleton. If allocation fails, the pointer stays null and nothing is counted.
void CMCLocalSystem::CreateSingleton()
{
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CMCLocalSystem();
	if (m_pSingleton)
		++m_iRefCounter;
}

void CMCLocalSystem::DeleteSingleton()
{
	if (!m_pSingleton)
		return;
	// Deletion happens only when the count drops to zero. With two users, the first call leaves
	// the count at 1 and the system stays.
	if (--m_iRefCounter > 0)
		return;
	delete m_pSingleton;
	m_pSingleton = nullptr;
	m_iRefCounter = 0;
}

CMCInvalidationSphereArray& CMCLocalSystem::InvalidationSpheres()
{
	static CMCInvalidationSphereArray s_Spheres;
	return s_Spheres;
}

CMCLocalSystem::CMCLocalSystem() : TPointerArray(false)
{
	// The drawer is installed only if the universe's host word is still empty, so a host word that
	// is already set is kept.
	if (IMCUniverse* universe = localphysics::Universe())
		if (!universe->GetHostWord())
			universe->SetHostWord(static_cast<IMCGeometryDrawer*>(&localphysics::GeometryDrawer()));
	reserve(kReservedWorlds);
	// Serials come from one counter for the process, so each new system and each ShutDown gets a
	// value no earlier system had.
	m_uSerial = NextSerial();
	// A new system starts its clocks over.
	Clocks() = STickClocks();
}

CMCLocalSystem::~CMCLocalSystem() { RemoveAll(true); }

CMCLocalWorld* CMCLocalSystem::CreateMCLocalWorld(const char* name)
{
	auto* world = new (std::nothrow) CMCLocalWorld(name);
	if (world)
		push_back(world);
	return world;
}

void CMCLocalSystem::DeleteMCLocalWorld(CMCLocalWorld* world)
{
	if (world)
		Remove(world, true);
}

// Holders of world pointers compare GetSerial against a stored value to learn that their worlds
// are gone.
void CMCLocalSystem::ShutDown()
{
	RemoveAll(true);
	reserve(kReservedWorlds);
	m_uSerial = NextSerial();
}

void CMCLocalSystem::FormatStatistics(char* out, size_t size)
{
	if (!out || size == 0)
		return;
	out[0] = '\0';
	size_t used = 0;
	// snprintf returns the length it wanted, so after truncation used can pass size and every
	// later append is skipped instead of writing past the buffer.
	auto append = [&](const char* format, auto... values) {
		if (used >= size)
			return;
		const int n = snprintf(out + used, size - used, format, values...);
		if (n > 0)
			used += static_cast<size_t>(n);
	};
	append("%s", "CollsphereList\n");
	IMCUniverse* universe = localphysics::Universe();
	if (!universe)
		return;
	for (int i = 0; i < IMCUniverse::kCollisionSphereLists; ++i) {
		int spheres = 0, valid = 0, vertices = 0, indices = 0;
		if (IMCCollisionSphereList* list = universe->GetCollisionSphereList(i))
			list->GetStats(&spheres, &valid, &vertices, &indices);
		append("  r(%d) spheres(s(%d)u(%d) verts(%d) idxCnt(%d)\n", i, spheres, valid, vertices, indices);
	}
	int bodies = 0, rigidBodies = 0, geometries = 0;
	if (auto* counters = dynamic_cast<IMCObjectCounters*>(universe))
		bodies = counters->GetBodyCount(), rigidBodies = counters->GetRigidBodyCount(),
		geometries = counters->GetGeometryCount();
	append("Dynamics:\n  %d Worlds %d Bodies\n  %d RigidBodies %d Geometries\n", universe->GetWorldCount(), bodies,
	       rigidBodies, geometries);
	uint32_t allocated = 0;
	if (IMCMemoryStats* memory = universe->GetMemoryStats())
		if (const int32_t* bytes = memory->GetAllocatedBytes())
			allocated = static_cast<uint32_t>(*bytes);
	// Bytes become kilobytes with a shift by 10: 5,242,880 bytes print as 5120 KB.
	append("Dynamics:\n  Memory %d KB allocated\n", static_cast<int>(allocated >> 10));
}

void CMCLocalSystem::PhysicsTick(unsigned long nowMs)
{
	STickClocks& clocks = Clocks();
	// A previous tick of 0 means no clock yet, so this tick only starts the clocks. If nowMs is
	// itself 0, the next tick again counts as the first.
	if (m_uPreviousTick == 0) {
		clocks.statistics.SetPeriod(kStatisticsSeconds);
		clocks.statistics.Reset();
		clocks.statistics.Tick(0.0f);
		m_uPreviousTick = nowMs;
		return;
	}
	// When time runs backwards the clock is cleared, and the next tick starts over without
	// stepping.
	if (nowMs < m_uPreviousTick) {
		m_uPreviousTick = 0;
		return;
	}
	// The difference is taken in unsigned arithmetic and then scaled to seconds: from 1000 ms to
	// 1250 ms gives 0.25 s.
	const float dt = static_cast<float>(static_cast<uint32_t>(nowMs - m_uPreviousTick)) / 1000.0f;
	// Statistics are formatted into a static buffer, so logging them allocates nothing.
	if (clocks.statistics.Tick(dt) > 0 && localphysics::Universe()) {
		static char s_Text[kStatisticsChars];
		FormatStatistics(s_Text, sizeof s_Text);
		logging.Log(base::LOG_INFO, "%s", s_Text);
	}
	m_uPreviousTick = nowMs;
	// By index: a world may be added while the others step.
	for (size_t i = 0; i < size(); ++i)
		(*this)[i]->Step(dt);
	clocks.invalidation += dt;
	// At most one flush per tick; the excess carries over. With 0.05 s ticks the total runs 0.05,
	// 0.10, 0.15, and the third tick flushes and keeps 0.025.
	if (clocks.invalidation > kInvalidationSeconds) {
		clocks.invalidation -= kInvalidationSeconds;
		InvalidationSpheres().Invalidate();
	}
}

void CMCLocalSystem::InvalidateCollisionGeometry(const gdb::T_SGP3DOBJECT* object)
{
	if (!object)
		return;
	base::SVector3D centre;
	float radius = 1.0f;
	// The radius starts at 1 before the call, so 1 is what is recorded if GetCollisionSphere
	// leaves it unchanged.
	CSGP3DObject::GetCollisionSphere(object, centre, radius);
	InvalidationSpheres().AddSphere(centre, radius);
}

// --- Invalidation spheres ---

void CMCInvalidationSphereArray::AddSphere(const base::SVector3D& centre, float radius)
{
	// The first stored sphere that overlaps or touches the new one absorbs it, so the scan stops
	// at the first hit and later spheres are never merged with each other.
	for (SSphere& stored : m_Spheres) {
		const base::SVector3D between(centre.x - stored.centre.x, centre.y - stored.centre.y,
		                              centre.z - stored.centre.z);
		const float distanceSq = between.SquaredLength();
		const float reach = radius + stored.radius;
		const bool same = stored.radius == radius && stored.centre == centre;
		if (!same && reach * reach < distanceSq)
			continue;
		const float distance = std::sqrt(distanceSq);
		// Does nothing when the stored sphere holds the new one with room to spare. Stored radius
		// 2 at the origin and new radius 0.5 at (1,0,0): 2 - 0.5 = 1.5 > 1, so nothing changes.
		if (stored.radius - radius > distance)
			return;
		stored.centre = base::SVector3D(0.5f * (centre.x + stored.centre.x), 0.5f * (centre.y + stored.centre.y),
		                                0.5f * (centre.z + stored.centre.z));
		// Stored radius 1 at the origin and new radius 2 at (3,0,0) touch at distance 3. They
		// merge to centre (1.5,0,0) with radius 2 + 1.5 = 3.5, which covers both.
		stored.radius = std::max(stored.radius, radius) + 0.5f * distance;
		return;
	}
	m_Spheres.push_back({centre, radius});
}

void CMCInvalidationSphereArray::Invalidate()
{
	IMCUniverse* universe = localphysics::Universe();
	if (!universe) {
		base::BrellAssert(1, "CMCInvalidationSphereArray::Invalidate() no Universe");
		// Without a universe the spheres are dropped rather than kept for later, so the array
		// cannot grow without bound.
		m_Spheres.clear();
		return;
	}
	// Spheres are drawn only while collision rendering is switched on and a vector system exists;
	// each is shown for kDebugMilliseconds.
	C2DVectorSystem* vectors = base::blGlobal.bRenderCollision ? localphysics::VectorSystem() : nullptr;
	for (const SSphere& sphere : m_Spheres) {
		const float centre[3] = {sphere.centre.x, sphere.centre.y, sphere.centre.z};
		universe->Invalidate(centre, sphere.radius);
		if (vectors)
			vectors->RenderSphere(Mgc::Sphere{sphere.centre, sphere.radius}, kDebugSegments, kDebugColour,
			                      kDebugMilliseconds);
	}
	m_Spheres.clear();
}
