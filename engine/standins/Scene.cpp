#include "engine/standins/Scene.h"

#include "base/InstanceMill.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/standins/Effects.h"
#include "engine/standins/Journal.h"
#include "engine/standins/LocalPhysics.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"

#include <new>

IBrell3D* IBrell3D::m_pSingleton = nullptr;

IBrell3D::~IBrell3D() = default;
ISceneGraphParser::~ISceneGraphParser() = default;
IBlendingMgr::~IBlendingMgr() = default;

namespace {

using engine::standins::Note;
using engine::standins::NoteRepeated;
using engine::standins::NoteWith;

// A registered manager that nothing calls yet.
class CNeutralComponent : public base::IBCom
{
};

class CTextureManager : public IBrellTextureManager
{
public:
	~CTextureManager() override
	{
		if (m_bWatching && gdb::IGameDataBase::m_pSingleton == m_pWatchedDatabase)
			m_pWatchedDatabase->UnregisterEventHandler(m_iHandler);
	}

	void WatchConfig() override
	{
		Note("IBrellTextureManager::WatchConfig");
		ReadConfig();
		gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
		if (m_bWatching || !database)
			return;
		m_iHandler = database->RegisterEventHandler(gdb::fccT_CONFIG, this, &CTextureManager::OnConfigEvent);
		m_pWatchedDatabase = database;
		m_bWatching = true;
	}

	uint16_t GetMipMapLOD() const override { return m_uMipMapLOD; }

private:
	static void OnConfigEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId, long)
	{
		if (event == gdb::gdbEventChanged)
			static_cast<CTextureManager*>(user)->ReadConfig();
	}

	void ReadConfig()
	{
		if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig))
			m_uMipMapLOD = config->MipMapLOD;
	}

	uint16_t m_uMipMapLOD = 0;
	bool m_bWatching = false;
	int m_iHandler = 0;
	gdb::IGameDataBase* m_pWatchedDatabase = nullptr;
};

class CSceneRenderer : public IBrell3D
{
public:
	static constexpr base::EINTERFACEID kManagerIds[] = {
	    base::IID_TEXTUREMANAGER, base::IID_MATERIALMANAGER, base::IID_GRANNYANIMATIONMANAGER,
	    base::IID_RENDERERMANAGER16, base::IID_RENDERERMANAGER17,
	};
	static constexpr int kManagers = sizeof kManagerIds / sizeof kManagerIds[0];

	CSceneRenderer()
	{
		for (int i = 0; i < kManagers; ++i) {
			base::IBCom* manager = i == 0 ? static_cast<base::IBCom*>(new (std::nothrow) CTextureManager())
			                              : new (std::nothrow) CNeutralComponent();
			m_pManagers[i] = manager;
			base::InstanceMill.RegisterObject(kManagerIds[i], manager);
		}
	}

	~CSceneRenderer() override
	{
		for (int i = 0; i < kManagers; ++i) {
			base::InstanceMill.RegisterObject(kManagerIds[i], nullptr);
			if (m_pManagers[i])
				m_pManagers[i]->Release();
		}
	}

	void ShowLoadingScreen(const char* imagePath, int flag) override
	{
		NoteWith("IBrell3D::ShowLoadingScreen", "(\"%s\", %d)", imagePath ? imagePath : "", flag);
	}

	void UpdateLoadingScreen(int) override
	{
		static bool logged = false;
		NoteRepeated("IBrell3D::UpdateLoadingScreen", logged);
	}

private:
	base::IBCom* m_pManagers[kManagers] = {};
};

}  // namespace

void IBrell3D::CreateSingleton()
{
	Note("IBrell3D::CreateSingleton");
	if (!m_pSingleton)
		m_pSingleton = new (std::nothrow) CSceneRenderer();
}

void IBrell3D::DeleteSingleton()
{
	Note("IBrell3D::DeleteSingleton");
	delete m_pSingleton;
	m_pSingleton = nullptr;
}

CSceneGraphParser::CSceneGraphParser()
{
	Note("CSceneGraphParser::CSceneGraphParser");
	// The driver owns the object database, whose definition files it names.
	CObjectDataBase::CreateSingleton();
	CObjectDataBase::m_pSingleton->SetDefinitionFolder("ObjectDataBase");
	CMCLocalSystem::CreateSingleton();
	// The scene's objects are loaded: the physics meets the static geometry.
	if (col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance())
		manager->GetCollisionMeshProvider()->Initialize();
}

CSceneGraphParser::~CSceneGraphParser()
{
	Note("CSceneGraphParser::~CSceneGraphParser");
	if (col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance())
		manager->GetCollisionMeshProvider()->Shutdown();
	CMCLocalSystem::DeleteSingleton();
	delete m_pPostFX;
	CObjectDataBase::DeleteSingleton();
}

void CSceneGraphParser::Run(unsigned long, unsigned long)
{
	static bool logged = false;
	NoteRepeated("ISceneGraphParser::Run", logged);
}

void CSceneGraphParser::SetPostFX(CPostFX* postFX)
{
	Note("ISceneGraphParser::SetPostFX");
	if (postFX != m_pPostFX)
		delete m_pPostFX;
	m_pPostFX = postFX;
}

CBlendingMgr::CBlendingMgr()
{
	Note("CBlendingMgr::CBlendingMgr");
}

CBlendingMgr::~CBlendingMgr()
{
	Note("CBlendingMgr::~CBlendingMgr");
}

void _C_VERTEX_CHANNEL_DATA::ListInstances()
{
	Note("_C_VERTEX_CHANNEL_DATA::ListInstances");
}
