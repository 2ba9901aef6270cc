// The physics both peers of the item loopback test run under their items: a
// flat map whose ground lies kPeerGround under the items (written into the
// process's install folder and opened by the terrain service), the physics
// universe, the collision grid and mesh provider that hand the ground to
// the local worlds, the local physics system, and the model kPeerModel
// whose box a dropped item's body gets. Open registers the services the
// process does not have yet; Close releases what Open made, in reverse.
// Frame is one game tick of the scene: the local worlds step at the
// application time, then the items' frame event. Main thread only.
#pragma once

#include "base/AppTimer.h"
#include "base/Environment.h"
#include "base/EventSystem.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/startup/PhysicsBridge.h"
#include "game/items/ItemMgr.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "terrain/generator/HeightfieldGenerator.h"
#include "terrain/physics/LocalPhysics.h"
#include "terrain/physics/tests/PhysicsFixtures.h"
#include "terrain/tem/TerrainModifierService.h"
#include "terrain/tests/MapWriter.h"
#include "terrain/tmf/TerrainModificationFactory.h"
#include "terrain/tof/TerrainInstanceMill.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace itempeer {

constexpr float kPeerGround = 37.0f;
constexpr uint32_t kPeerMapWidth = 128;   // samples: the items lie near x 100
constexpr uint32_t kPeerMapHeight = 2112;  // and z 2050
constexpr const char* kPeerMapName = "items";
constexpr const char* kPeerModel = "crate.x";
constexpr float kPeerModelHalf = 0.1f;

class CPeerPhysics
{
public:
	CPeerPhysics() = default;
	CPeerPhysics(const CPeerPhysics&) = delete;
	CPeerPhysics& operator=(const CPeerPhysics&) = delete;
	~CPeerPhysics() { Close(); }

	bool Open()
	{
		RegisterIfMissing(base::IID_TERRAINMODIFICATIONFACTORY, [] { return new tmf::CTerrainModificationFactory(); });
		RegisterIfMissing(base::IID_TERRAININSTANCEMILL, [] { return tof::CreateTerrainInstanceMill(); });
		RegisterIfMissing(base::IID_ENVIRONMENT, [] { return new CEnvironment(); });
		RegisterIfMissing(base::IID_EVENTSYSTEM, [] { return new events::CEventSystem(); });
		m_pTerrain = new tem::CTerrainModifier();
		Register(base::IID_TERRAINMODIFIER, static_cast<tem::ITerrainModifier*>(m_pTerrain));
		m_pTerrain->AttachTerrainGenerator(&m_Generator);
		SMapLayout layout;
		layout.width = kPeerMapWidth;
		layout.height = kPeerMapHeight;
		layout.elevation = [](uint32_t, uint32_t) { return uint16_t(kPeerGround * 100.0f); };
		const std::string folder = std::string(base::blGlobal.InstallDirectory0) + "/Content/maps";
		std::error_code failed;
		std::filesystem::create_directories(folder, failed);
		if (failed)
			return false;
		const std::vector<uint8_t> bytes = MakeMap(layout);
		FILE* file = std::fopen((folder + "/" + kPeerMapName + ".hmap").c_str(), "wb");
		if (!file)
			return false;
		std::fwrite(bytes.data(), 1, bytes.size(), file);
		std::fclose(file);
		if (!m_pTerrain->openMap(kPeerMapName))
			return false;

		StartMCUniverse();
		if (!ICollisionGrid::m_pSingleton) {
			ICollisionGrid::CreateSingleton();
			m_bOwnGrid = true;
		}
		CMCCollisionMeshProvider::GetInstance().Initialize();
		CMCLocalSystem::CreateSingleton();

		gdb::IGameDataBase::m_pSingleton->CreateFolderBranch("\\scenegraph\\scene");
		physicstest::CTestModel* model = nullptr;
		physicstest::AddTestModel(kPeerModel, &model);
		model->collision.half = base::SVector3D(kPeerModelHalf, kPeerModelHalf, kPeerModelHalf);
		m_bOpen = true;
		return true;
	}

	void Frame()
	{
		if (!m_bOpen || !CMCLocalSystem::m_pSingleton || !CItemMgr::m_pSingleton)
			return;
		base::blGlobal.ActTime = CAppTimer::GetAppTime();
		CMCLocalSystem::m_pSingleton->PhysicsTick(base::blGlobal.ActTime);
		gdb::IGameDataBase::m_pSingleton->FireEventInFolder(CItemMgr::m_pSingleton->GetItemsFolder(),
		                                                    static_cast<gdb::EgdbEvent>(kItemFrameEvent));
	}

	// After the items are gone.
	void Close()
	{
		if (m_bOpen) {
			while (CMCLocalSystem::m_pSingleton)
				CMCLocalSystem::DeleteSingleton();
			CMCCollisionMeshProvider::GetInstance().Shutdown();
			if (m_bOwnGrid)
				ICollisionGrid::DeleteSingleton();
			if (IMCUniverse* universe = physics::GetMCUniverseInternal()) {
				while (universe->GetWorldCount() > 0)
					universe->DestroyWorld(universe->GetWorld(0));
				for (int i = 0; i < IMCUniverse::kCollisionSphereLists; ++i)
					universe->GetCollisionSphereList(i)->ReleaseAll();
			}
			col::ICollisionMeshManager::Release();
		}
		m_bOpen = m_bOwnGrid = false;
		if (m_pTerrain && m_pTerrain->isOpen())
			m_pTerrain->closeMap();
		m_pTerrain = nullptr;
		for (auto it = m_Registered.rbegin(); it != m_Registered.rend(); ++it) {
			base::InstanceMill.RegisterObject(it->first, nullptr);
			it->second->Release();
		}
		m_Registered.clear();
	}

private:
	void Register(base::EINTERFACEID id, base::IBComInterface* object)
	{
		base::InstanceMill.RegisterObject(id, object);
		m_Registered.push_back({id, object});
	}
	template <class TMake>
	void RegisterIfMissing(base::EINTERFACEID id, TMake&& make)
	{
		if (!base::InstanceMill.BComInterfaceExists(id))
			Register(id, make());
	}

	tem::CTerrainModifier* m_pTerrain = nullptr;
	teg::CHeightfieldGenerator m_Generator;
	std::vector<std::pair<base::EINTERFACEID, base::IBComInterface*>> m_Registered;
	bool m_bOpen = false;
	bool m_bOwnGrid = false;
};

}  // namespace itempeer
