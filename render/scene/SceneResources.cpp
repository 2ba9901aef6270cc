// The scene's content resources: "rsc " properties turned into mesh,
// texture and effect records, fonts, properties and object definitions.
#include "render/scene/SceneGraphParser.h"

#include "base/Assert.h"
#include "base/File.h"
#include "base/Logging.h"
#include "base/String.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/GrannyAnimationManager.h"

#include <cstdio>
#include <new>
#include <cstring>
#include <strings.h>

namespace {

// The texture manager's format preference: the first supported of argb8888,
// argb4444 and argb1555.
constexpr uint32_t kResourceTextureFormat = 103;
constexpr int32_t kAnyTechnique = -1;
constexpr const char* kSceneMeshFolderPath = "\\scenegraph\\data\\mesh";

// Set while the mesh handler deletes a record, whose own deletion event it
// then leaves alone.
bool s_bDeletingMesh = false;

// Deletes a mesh record with its model. The database keeps the objects of
// the properties it deletes while the program closes; a model holds device
// buffers, so it is let go here, before the device goes.
void DeleteMeshRecord(gdb::IGameDataBase& db, gdb::PropertyId id)
{
	db.SetObject(id, nullptr);
	db.DeleteProperty(id, true);
}

bool IsFontName(const char* name)
{
	const char* colon = strrchr(name, ':');
	return colon && colon != name && strcasecmp(colon, ":fnt") == 0;
}

}  // namespace

uint32_t SceneEffectCode(const char* name)
{
	char code[5] = {' ', ' ', ' ', ' ', 0};
	for (int i = 0; i < 4 && name && name[i]; ++i)
		code[i] = name[i];
	return MakeFourCC(code);
}

void CSceneGraphParser::OnResourceEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	auto* driver = static_cast<CSceneGraphParser*>(user);
	if (event != gdb::gdbEventChanged || !db || !driver)
		return;
	const char* folder = db->GetFolderName(db->GetFolderID(id));
	const char* name = db->GetPropertyName(id);
	if (!folder || !name)
		return;
	if (strcasecmp(folder, "fonts") == 0) {
		if (IsFontName(name) && driver->m_pServices)
			driver->m_pServices->AddFont(name);
	} else if (strcasecmp(folder, "animations") == 0) {
		auto* animations = dynamic_cast<CGrannyAnimationManager*>(driver->m_pAnimationManager);
		auto* file = dynamic_cast<base::IFile*>(db->GetObject(id));
		if (animations && file)
			animations->AddAnimation(file);
	} else if (strcasecmp(folder, "effects") == 0) {
		driver->RegisterEffectResource(id);
	} else if (strcasecmp(folder, "textures") == 0) {
		driver->RegisterTextureResource(id);
	} else if (strcasecmp(folder, "meshes") == 0) {
		driver->CreateMeshResource(id);
	} else if (strcasecmp(folder, "xmltemplates") == 0) {
		driver->LoadXMLTemplateResource(id);
	}
}

void CSceneGraphParser::OnMeshEvent(gdb::EgdbEvent event, void*, gdb::PropertyId id, long)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (event != gdb::gdbEventDeleting || !db || s_bDeletingMesh)
		return;
	// Raised for the record itself and, through the link, when its resource
	// goes: either way the record goes.
	s_bDeletingMesh = true;
	DeleteMeshRecord(*db, id);
	s_bDeletingMesh = false;
}

void CSceneGraphParser::CreateMeshResource(gdb::PropertyId resource)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	auto* file = dynamic_cast<base::IFile*>(db->GetObject(resource));
	const char* name = db->GetPropertyName(resource);
	const gdb::PropertyId mesh = db->CreateProperty(m_DataFolders[1], name, gdb::fccT_SGPMESH, 1);
	if (mesh == 0)
		return;
	const gdb::T_SGPMESH record = {resource, 0, 0};
	db->SetProperty(mesh, &record);
	// The renderer makes the handle; the driver's tests run without one.
	IBrell3DObject* object = nullptr;
	if (IBrell3D* scene = IBrell3D::m_pSingleton)
		scene->Create3DObject(&object);
	else
		object = new (std::nothrow) IBrell3DObject();
	if (!object) {
		base::BrellAssert(1, "CSceneGraphParser::CreateMeshResource(%s): no memory for its 3D object", name ? name : "");
		db->Link(resource, mesh);
		return;
	}
	if (file)
		object->Load(file, dynamic_cast<IBrellMaterialManager*>(m_pMaterialManager));
	db->SetObject(mesh, object);
	object->Release();
	db->Link(resource, mesh);
}

void CSceneGraphParser::RegisterTextureResource(gdb::PropertyId resource)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	auto* file = dynamic_cast<base::IFile*>(db->GetObject(resource));
	const char* name = db->GetPropertyName(resource);
	if (auto* textures = dynamic_cast<IBrellTextureManager*>(m_pTextureManager)) {
		STextureDesc desc = {kResourceTextureFormat, TP_MANAGED, 0, 0, 1, 0, {}};
		snprintf(desc.name, sizeof desc.name, "%s", name);
		textures->AddTexture(name, &desc, file);
	}
	const gdb::PropertyId texture = db->CreateProperty(m_DataFolders[0], name, gdb::fccT_SGPTEXTURE, 1);
	if (texture == 0)
		return;
	const gdb::T_SGPTEXTURE record = {resource, 0, 0};
	db->SetProperty(texture, &record);
}

void CSceneGraphParser::RegisterEffectResource(gdb::PropertyId resource)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	auto* file = dynamic_cast<base::IFile*>(db->GetObject(resource));
	const char* name = db->GetPropertyName(resource);
	const uint32_t code = SceneEffectCode(name);
	const gdb::PropertyId effect = db->CreateProperty(m_DataFolders[2], name, gdb::fccT_SGPEFFECT, 1);
	if (effect != 0) {
		const gdb::T_SGPEFFECT record = {resource, kAnyTechnique};
		db->SetProperty(effect, &record);
	}
	// Two files whose names begin alike share a code: the device keeps the
	// first one's effect, so the second would be lost without a word.
	auto known = m_EffectNames.find(code);
	if (known != m_EffectNames.end() && strcasecmp(known->second.c_str(), name) != 0) {
		logging.Log(base::LOG_WARN, "effect \"%s\" shares its code with \"%s\" and is not loaded", name,
		            known->second.c_str());
		return;
	}
	m_EffectNames.emplace(code, name);
	if (IBrell3DHal::m_pSingleton && file)
		IBrell3DHal::m_pSingleton->AddEffect(code, kAnyTechnique, file);
}

void CSceneGraphParser::LoadXMLTemplateResource(gdb::PropertyId resource)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	auto* file = dynamic_cast<base::IFile*>(db->GetObject(resource));
	auto* xml = dynamic_cast<rsc::CXMLFile*>(file);
	if (!xml || xml->GetDataFormat() != base::FILEFORMAT_XML || xml->GetSize() == 0)
		return;
	xml->ReadXML();
	if (!xml->GetRoot())
		return;
	if (m_pServices)
		m_pServices->AddTemplateProperties(xml);
	base::CString rootName;
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	if (odb && odb->GetKeyNameFromPath(xml->GetFileName(), rootName))
		odb->LoadDefinitionFile(rootName.c_str(), xml);
	else
		xml->Clear();
}

void CSceneGraphParser::ReleaseMeshes()
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db)
		return;
	const int folder = db->GetFolderID(kSceneMeshFolderPath);
	if (folder == 0)
		return;
	base::TArray<gdb::PropertyId> meshes;
	db->GetPropertyListCopy(folder, meshes);
	for (uint32_t i = 0; i < meshes.GetSize(); ++i) {
		if (!db->PropertyExists(meshes[i]))
			continue;
		logging.Log(base::LOG_INFO, "Release Mesh %s", db->GetPropertyName(meshes[i]));
		DeleteMeshRecord(*db, meshes[i]);
	}
}
