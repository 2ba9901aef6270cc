// The terrain service with the physics attached, for the provider and the
// physics tests: the engine's universe, the collision grid (which gives the
// terrain's triangles) and the collision-mesh provider initialised.
#pragma once

#include "OdeExtension/MCUniverse.h"
#include "engine/startup/PhysicsBridge.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "terrain/tests/TerrainWorld.h"

#include <ode/ode.h>

class CPhysicsWorld : public CTerrainWorld
{
protected:
	void SetUp() override
	{
		CTerrainWorld::SetUp();
		StartMCUniverse();
		m_pUniverse = physics::GetMCUniverseInternal();
		ASSERT_NE(m_pUniverse, nullptr);
		ReleaseSpheres();
		ICollisionGrid::CreateSingleton();
		Provider().Initialize();
		ASSERT_TRUE(Provider().IsInitialized());
	}

	void TearDown() override
	{
		Provider().Shutdown();
		ICollisionGrid::DeleteSingleton();
		while (m_pUniverse->GetWorldCount() > 0)
			m_pUniverse->DestroyWorld(m_pUniverse->GetWorld(0));
		ReleaseSpheres();
		col::ICollisionMeshManager::Release();
		CTerrainWorld::TearDown();
	}

	void ReleaseSpheres()
	{
		for (int i = 0; i < IMCUniverse::kCollisionSphereLists; ++i)
			m_pUniverse->GetCollisionSphereList(i)->ReleaseAll();
	}

	static CMCCollisionMeshProvider& Provider() { return CMCCollisionMeshProvider::GetInstance(); }

	IMCUniverse* m_pUniverse = nullptr;
};
