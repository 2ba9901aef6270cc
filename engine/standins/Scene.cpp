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
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"

#include <cstdio>
#include <new>
#include <strings.h>

IBrell3D* IBrell3D::m_pSingleton = nullptr;

IBrell3D::~IBrell3D() = default;

bool IBrell3D::IsBoxVisible(const base::SVector3D&, const base::SVector3D&)
{
	static bool logged = false;
	engine::standins::NoteRepeated("IBrell3D::IsBoxVisible", logged);
	return true;
}

IBrellBillboardRenderer* IBrell3D::GetBillboardRenderer() { return nullptr; }

void IBrell3D::AddPreTransformedObject(float, TCustomCallback, void*, void*)
{
	static bool logged = false;
	engine::standins::NoteRepeated("IBrell3D::AddPreTransformedObject", logged);
}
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

// What the scene driver does with content resources, in its least form: the
// files of a folder named "effects" become device effects under the code of
// their first four characters, those of "textures" textures of the texture
// manager.
constexpr uint32_t kResourceTextureFormat = 103;

uint32_t EffectCodeOf(const char* name)
{
	char code[5] = {' ', ' ', ' ', ' ', 0};
	for (int i = 0; i < 4 && name[i]; ++i)
		code[i] = name[i];
	return MakeFourCC(code);
}

void OnResourceEvent(gdb::EgdbEvent event, void*, gdb::PropertyId id, long)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (event != gdb::gdbEventChanged || !db)
		return;
	const char* folder = db->GetFolderName(db->GetFolderID(id));
	const char* name = db->GetPropertyName(id);
	auto* file = dynamic_cast<base::IFile*>(db->GetObject(id));
	if (!folder || !name || !file)
		return;
	if (strcasecmp(folder, "effects") == 0 && IBrell3DHal::m_pSingleton) {
		NoteWith("ISceneGraphParser::RegisterEffectResource", "(\"%s\")", name);
		IBrell3DHal::m_pSingleton->AddEffect(EffectCodeOf(name), -1, file);
	} else if (strcasecmp(folder, "textures") == 0 && IBrellTextureManager::m_pSingleton) {
		NoteWith("ISceneGraphParser::RegisterTextureResource", "(\"%s\")", name);
		STextureDesc desc = {kResourceTextureFormat, TP_MANAGED, 0, 0, 1, 0, {}};
		snprintf(desc.name, sizeof desc.name, "%s", name);
		IBrellTextureManager::m_pSingleton->AddTexture(name, &desc, file);
	}
}

constexpr unsigned long kSceneBillboardVertices = 20000;

class CSceneRenderer : public IBrell3D
{
public:
	static constexpr base::EINTERFACEID kNeutralIds[] = {
	    base::IID_GRANNYANIMATIONMANAGER, base::IID_RENDERERMANAGER16, base::IID_RENDERERMANAGER17,
	};
	static constexpr int kNeutral = sizeof kNeutralIds / sizeof kNeutralIds[0];

	// The texture and material managers are the device layer's own; the
	// others are neutral.
	CSceneRenderer()
	{
		IBrellTextureManager::CreateSingleton();
		base::InstanceMill.RegisterObject(base::IID_TEXTUREMANAGER, IBrellTextureManager::m_pSingleton);
		IBrellMaterialManager::CreateSingleton();
		base::InstanceMill.RegisterObject(base::IID_MATERIALMANAGER, IBrellMaterialManager::m_pSingleton);
		for (int i = 0; i < kNeutral; ++i) {
			m_pNeutral[i] = new (std::nothrow) CNeutralComponent();
			base::InstanceMill.RegisterObject(kNeutralIds[i], m_pNeutral[i]);
		}
	}

	~CSceneRenderer() override
	{
		for (int i = 0; i < kNeutral; ++i) {
			base::InstanceMill.RegisterObject(kNeutralIds[i], nullptr);
			if (m_pNeutral[i])
				m_pNeutral[i]->Release();
		}
		base::InstanceMill.RegisterObject(base::IID_MATERIALMANAGER, nullptr);
		IBrellMaterialManager::DeleteSingleton();
		base::InstanceMill.RegisterObject(base::IID_TEXTUREMANAGER, nullptr);
		IBrellTextureManager::DeleteSingleton();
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

	IBrellBillboardRenderer* GetBillboardRenderer() override { return &m_Billboards; }

private:
	base::IBCom* m_pNeutral[kNeutral] = {};
	CBrellBillboardRenderer m_Billboards{kSceneBillboardVertices, IBrellBillboardRenderer::EBillboardSort_Depth, false};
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
	if (gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton) {
		m_iResourceHandler = db->RegisterEventHandler(gdb::fccT_RSC, this, &OnResourceEvent);
		m_pHandlerDatabase = db;
	}
}

CSceneGraphParser::~CSceneGraphParser()
{
	Note("CSceneGraphParser::~CSceneGraphParser");
	if (col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance())
		manager->GetCollisionMeshProvider()->Shutdown();
	CMCLocalSystem::DeleteSingleton();
	if (m_iResourceHandler >= 0 && gdb::IGameDataBase::m_pSingleton == m_pHandlerDatabase && m_pHandlerDatabase)
		m_pHandlerDatabase->UnregisterEventHandler(m_iResourceHandler);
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

// --- The billboard renderer: nothing is kept or drawn ---

CBrellBillboardRenderer::CBrellBillboardRenderer(unsigned long, EBillboardSort sort, bool) : m_eSort(sort)
{
	static bool logged = false;
	NoteRepeated("CBrellBillboardRenderer::CBrellBillboardRenderer", logged);
}

CBrellBillboardRenderer::~CBrellBillboardRenderer() = default;

float CBrellBillboardRenderer::GetDepth(const base::SVector3D& point)
{
	const base::_SMatrix* view = IBrell3DHal::m_pSingleton ? IBrell3DHal::m_pSingleton->GetTransform(TT_VIEW) : nullptr;
	if (!view)
		return 0.0f;
	return point.x * view->m[0][2] + point.y * view->m[1][2] + point.z * view->m[2][2] + view->m[3][2];
}

bool CBrellBillboardRenderer::BeginBatch(uint32_t, IBrellTexture*, EBillboardFaceType)
{
	static bool logged = false;
	NoteRepeated("CBrellBillboardRenderer::BeginBatch", logged);
	return true;
}

bool CBrellBillboardRenderer::EndBatch()
{
	++m_iSegment;
	return true;
}

bool CBrellBillboardRenderer::RenderBillboard(float, const base::_SMatrix&, const base::SVector3D&, float, float,
                                              const base::SVector4D&, uint32_t)
{
	return true;
}

IBrellBillboardRenderer::SBillboardVertex* CBrellBillboardRenderer::RenderBillboard(float) { return m_Scratch; }

bool CBrellBillboardRenderer::Flush(bool)
{
	m_iSegment = -1;
	return true;
}

bool CBrellBillboardRenderer::SetVertexBufferSize(uint32_t, bool) { return true; }

bool CBrellBillboardRenderer::DirectFlushRenderSegment(int) { return true; }

void _C_VERTEX_CHANNEL_DATA::ListInstances()
{
	Note("_C_VERTEX_CHANNEL_DATA::ListInstances");
}
