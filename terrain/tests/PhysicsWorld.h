// The terrain service with the physics attached, for the provider and the
// physics tests: the engine's universe, the collision grid (which gives the
// terrain's triangles; a scene that brings its own grid keeps it) and the
// collision-mesh provider initialised, over any terrain scene.
#pragma once

#include "OdeExtension/MCUniverse.h"
#include "engine/startup/PhysicsBridge.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "terrain/tests/TerrainWorld.h"

#include <ode/ode.h>

template <class TScene>
class TPhysicsWorld : public TScene
{
protected:
	void SetUp() override
	{
		TScene::SetUp();
		StartMCUniverse();
		m_pUniverse = physics::GetMCUniverseInternal();
		ASSERT_NE(m_pUniverse, nullptr);
		ReleaseSpheres();
		if (!ICollisionGrid::m_pSingleton) {
			ICollisionGrid::CreateSingleton();
			m_bOwnGrid = true;
		}
		Provider().Initialize();
		ASSERT_TRUE(Provider().IsInitialized());
	}

	void TearDown() override
	{
		Provider().Shutdown();
		if (m_bOwnGrid)
			ICollisionGrid::DeleteSingleton();
		m_bOwnGrid = false;
		while (m_pUniverse->GetWorldCount() > 0)
			m_pUniverse->DestroyWorld(m_pUniverse->GetWorld(0));
		ReleaseSpheres();
		col::ICollisionMeshManager::Release();
		TScene::TearDown();
	}

	void ReleaseSpheres()
	{
		for (int i = 0; i < IMCUniverse::kCollisionSphereLists; ++i)
			m_pUniverse->GetCollisionSphereList(i)->ReleaseAll();
	}

	static CMCCollisionMeshProvider& Provider() { return CMCCollisionMeshProvider::GetInstance(); }

	IMCUniverse* m_pUniverse = nullptr;

private:
	bool m_bOwnGrid = false;
};

using CPhysicsWorld = TPhysicsWorld<CTerrainWorld>;
