#include "engine/standins/Scene.h"

#include "base/InstanceMill.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "effects/postfx/PostFX.h"
#include "engine/rsc/XMLFile.h"
#include "game/items/ItemMgr.h"
#include "engine/standins/Journal.h"
#include "engine/standins/LocalPhysics.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "render/device/Brell3DHal.h"
#include "render/device/TextureManager.h"
#include "script/O2DSModule.h"
#include "ui/App.h"
#include "ui/SurfaceManager.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

ISceneGraphParser::~ISceneGraphParser() = default;
IBlendingMgr::~IBlendingMgr() = default;

namespace {

using engine::standins::Note;
using engine::standins::NoteRepeated;
using engine::standins::NoteWith;

// What the scene driver does with content resources, in its least form: the
// files of a folder named "effects" become device effects under the code of
// their first four characters, those of "textures" textures of the texture
// manager, those of "fonts" whose names end in ":fnt" surfaces of the
// surface manager, and XML files of the object database's definition folder
// its definitions.
constexpr uint32_t kResourceTextureFormat = 103;

bool IsSurfaceName(const char* name)
{
	const char* colon = strrchr(name, ':');
	return colon && colon != name && strcasecmp(colon, ":fnt") == 0;
}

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
	base::CString rootName;
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	auto* xml = dynamic_cast<rsc::CXMLFile*>(file);
	if (xml && odb && xml->GetSize() != 0 && odb->GetKeyNameFromPath(xml->GetFileName(), rootName)) {
		NoteWith("ISceneGraphParser::RegisterDefinitionResource", "(\"%s\")", name);
		// A file that does not parse is reported by the object database.
		xml->ReadXML();
		odb->LoadDefinitionFile(rootName.c_str(), xml);
		return;
	}
	if (strcasecmp(folder, "effects") == 0 && IBrell3DHal::m_pSingleton) {
		NoteWith("ISceneGraphParser::RegisterEffectResource", "(\"%s\")", name);
		IBrell3DHal::m_pSingleton->AddEffect(EffectCodeOf(name), -1, file);
	} else if (strcasecmp(folder, "textures") == 0 && IBrellTextureManager::m_pSingleton) {
		NoteWith("ISceneGraphParser::RegisterTextureResource", "(\"%s\")", name);
		STextureDesc desc = {kResourceTextureFormat, TP_MANAGED, 0, 0, 1, 0, {}};
		snprintf(desc.name, sizeof desc.name, "%s", name);
		IBrellTextureManager::m_pSingleton->AddTexture(name, &desc, file);
	} else if (strcasecmp(folder, "fonts") == 0 && IsSurfaceName(name)) {
		NoteWith("ISceneGraphParser::RegisterFontResource", "(\"%s\")", name);
		CSurfaceManager::GetSurfaceManager()->LoadSurface(name);
	}
}

}  // namespace

CSceneGraphParser::CSceneGraphParser()
{
	Note("CSceneGraphParser::CSceneGraphParser");
	// The driver owns the object database, whose definition files it names.
	CObjectDataBase::CreateSingleton();
	CObjectDataBase::m_pSingleton->SetDefinitionFolder("ObjectDataBase");
	CItemMgr::createSingleton();
	CMCLocalSystem::CreateSingleton();
	// The user interface's script module, registered after the scene's own.
	C2DScriptExtension::RegisterModule();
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
	CItemMgr::deleteSingleton();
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
	// The game tick's part for the items: the frame event into "Items".
	if (CItemMgr::m_pSingleton && gdb::IGameDataBase::m_pSingleton)
		gdb::IGameDataBase::m_pSingleton->FireEventInFolder(CItemMgr::m_pSingleton->GetItemsFolder(),
		                                                    static_cast<gdb::EgdbEvent>(kItemFrameEvent));
	// The user interface's part of the frame, in a scene of its own until
	// the scene driver draws frames.
	O2DS::C2DApp* ui = O2DS::C2DApp::GetApp();
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!ui || !device || base::blGlobal.bIsServer)
		return;
	if (!device->BeginScene())
		return;
	void* out = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_INPUT, &out, "CSceneGraphParser");
	if (out) {
		if (auto* input = dynamic_cast<IBrellInput*>(static_cast<base::IBComInterface*>(out)))
			ui->HandleInputFocus(input);
		static_cast<base::IBComInterface*>(out)->Release();
	}
	ui->Render();
	device->EndScene();
	if (CSurfaceManager* surfaces = CSurfaceManager::GetSurfaceManager())
		surfaces->UpdateFontTexture();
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
