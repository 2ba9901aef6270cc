/*
 * Implements the collision-mesh manager as a hidden class behind a singleton made on first use.
 * Meshes live in a growing vector of entries, each owning its mesh through a unique_ptr. A handle
 * is therefore just an entry index, and the pointer GetMesh returns stays valid when the vector
 * reallocates. Acquiring and releasing only flip the in-use flag and reset the mesh. Buffers are
 * freed only when the manager is destroyed, after the provider singleton has been shut down.
 */
#include "terrain/col/CollisionMeshManager.h"

#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "terrain/tem/TerrainModifier.h"

#include <cfloat>
#include <memory>
#include <new>
#include <vector>

namespace col {

namespace {

constexpr size_t kInitialEntries = 16;

class CCollisionMeshManager : public ICollisionMeshManager
{
public:
	// The reserve only saves early reallocations; the vector still grows beyond 16 entries.
	CCollisionMeshManager() { m_Entries.reserve(kInitialEntries); }
	~CCollisionMeshManager() override;

	int AcquireMesh(int maxVertex, int maxIndex) override;
	void ReleaseMesh(int handle) override;
	void ResetMesh(int handle) override;
	CCollisionMesh* GetMesh(int handle) override;
	CMCCollisionMeshProvider* GetCollisionMeshProvider() override { return &CMCCollisionMeshProvider::GetInstance(); }
	float GetInterpolatedTerrainHeight(const base::SVector3D& sceneOffset, const base::SVector3D& position,
	                                   base::SVector3D* normal) override;

private:
	struct SEntry
	{
		int32_t maxVertex;
		int32_t maxIndex;
		std::unique_ptr<CCollisionMesh> mesh;
		bool inUse;
	};

	// The entry of a handle; null, reported with the caller's name, for any
	// other value.
	SEntry* Entry(int handle, const char* caller);

	std::vector<SEntry> m_Entries;
	tem::ITerrainModifier* m_pTerrainModifier = nullptr;
};

ICollisionMeshManager* s_pMeshManager = nullptr;

CCollisionMeshManager::~CCollisionMeshManager()
{
	// The provider borrows a mesh of this manager and holds the event
	// listener, a terrain service reference and the universe's registration:
	// it shuts down first, while its mesh is still here to give back.
	CMCCollisionMeshProvider& provider = CMCCollisionMeshProvider::GetInstance();
	// Shutdown calls Instance, which still returns this manager because Release deletes it before
	// clearing the pointer, so the provider's mesh comes back here.
	if (provider.IsInitialized())
		provider.Shutdown();
	provider.OnMeshManagerReleased();
	// Releasing each buffer before the unique_ptr destroys its mesh stops the mesh destructor from
	// reporting buffers that were not released.
	for (SEntry& entry : m_Entries)
		entry.mesh->ReleaseBuffer();
	m_Entries.clear();
	// This reference was found by GetInterpolatedTerrainHeight and is held until here.
	if (m_pTerrainModifier)
		m_pTerrainModifier->Release();
}

CCollisionMeshManager::SEntry* CCollisionMeshManager::Entry(int handle, const char* caller)
{
	if (handle < 0 || static_cast<size_t>(handle) >= m_Entries.size()) {
		base::BrellAssert(1, "ICollisionMeshManager::%s(): invalid mesh handle %d.", caller, handle);
		return nullptr;
	}
	return &m_Entries[static_cast<size_t>(handle)];
}

int CCollisionMeshManager::AcquireMesh(int maxVertex, int maxIndex)
{
	for (size_t i = 0; i < m_Entries.size(); ++i) {
		SEntry& entry = m_Entries[i];
		// The capacities must match exactly. A free mesh of larger capacity is not reused, so each
		// distinct capacity pair gets its own entries.
		if (!entry.inUse && entry.maxVertex == maxVertex && entry.maxIndex == maxIndex) {
			entry.inUse = true;
			return static_cast<int>(i);
		}
	}
	std::unique_ptr<CCollisionMesh> mesh(new (std::nothrow) CCollisionMesh());
	if (!mesh) {
		base::BrellAssert(1, "Allocation failed.");
		return kNoMesh;
	}
	// When the buffers cannot be had, the entry is still made and handed out. Its mesh then has
	// zero capacities, so every add to it is reported as an overrun.
	mesh->AllocBuffer(maxVertex, maxIndex);
	m_Entries.push_back(SEntry{maxVertex, maxIndex, std::move(mesh), true});
	return static_cast<int>(m_Entries.size() - 1);
}

void CCollisionMeshManager::ReleaseMesh(int handle)
{
	if (SEntry* entry = Entry(handle, "ReleaseMesh")) {
		entry->inUse = false;
		// Resetting keeps the buffers, so the next AcquireMesh with the same capacities gets a
		// ready mesh.
		entry->mesh->Reset();
	}
}

void CCollisionMeshManager::ResetMesh(int handle)
{
	if (SEntry* entry = Entry(handle, "ResetMesh"))
		entry->mesh->Reset();
}

CCollisionMesh* CCollisionMeshManager::GetMesh(int handle)
{
	SEntry* entry = Entry(handle, "GetMesh");
	return entry ? entry->mesh.get() : nullptr;
}

float CCollisionMeshManager::GetInterpolatedTerrainHeight(const base::SVector3D& sceneOffset,
                                                          const base::SVector3D& position, base::SVector3D* normal)
{
	// The lookup is retried on each call until it succeeds, and the reference is kept from then
	// on.
	if (!m_pTerrainModifier)
		m_pTerrainModifier =
		    base::QueryRegistered<tem::ITerrainModifier>(base::IID_TERRAINMODIFIER, "ICollisionMeshManager");
	if (!m_pTerrainModifier) {
		base::BrellAssert(1, "TerrainModifer not found.");
		return -FLT_MAX;
	}
	return m_pTerrainModifier->getInterpolatedTerrainHeightAt(sceneOffset, position, normal);
}

}  // namespace

ICollisionMeshManager::~ICollisionMeshManager() = default;

ICollisionMeshManager* ICollisionMeshManager::Instance()
{
	// When the nothrow allocation fails, the pointer stays null and the next call tries again.
	if (!s_pMeshManager)
		s_pMeshManager = new (std::nothrow) CCollisionMeshManager();
	return s_pMeshManager;
}

void ICollisionMeshManager::Release()
{
	// The virtual destructor runs the shutdown and release order shown above.
	delete s_pMeshManager;
	s_pMeshManager = nullptr;
}

}  // namespace col
