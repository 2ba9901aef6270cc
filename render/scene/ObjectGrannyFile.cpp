/*
 * Implements the skinned model object. Every live object shares one block of state: references to
 * the resource system and to the texture and material managers, a dynamic vertex and index buffer
 * counted by its users, and counters of the granny runtime's allocations. Those counters are kept
 * by the allocator hooks installed in each constructor. Load reads one model from a file and turns
 * each four-weight mesh into a mesh description for the granny mesh pool. It also builds one box
 * per significant bone for hit tests. Per-instance calls look up an instance record by id and
 * change only that record. Reporting of allocation counts waits until the last object is gone and
 * every allocation has been freed.
 */
#include "render/scene/ObjectGrannyFile.h"

#include "base/Assert.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/RscSystem.h"
#include "platform/heapwarden/Heapwarden.h"
#include "render/device/Brell3DHal.h"
#include "render/device/DynamicVBIB.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/GrannyMesh.h"
#include "render/scene/GrannyMeshPool.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// What every skinned model object shares while one lives.
struct SSharedGrannyFiles
{
	// The resource system reference is taken by the first object and released when the object
	// count returns to zero.
	rsc::ICbsRscSystem* resources = nullptr;  // one reference while objects live
	IBrellTextureManager* textures = nullptr;
	IBrellMaterialManager* materials = nullptr;
	int objects = 0;
	CDynamicVBIB* dynamicBuffer = nullptr;
	int bufferUsers = 0;
	int allocations = 0;
	int frees = 0;
	bool reportDue = false;  // the last object ended; its counts are not logged yet
};
// Shared across all objects, main thread only. The counts and buffer outlive any single object.
SSharedGrannyFiles g_Shared;

// GetPartMatrix hands out this buffer; the next call overwrites it.
base::_SMatrix g_PartMatrix;

void* AllocateHook(const char*, int, size_t, size_t size)
{
	// Counted so the report can compare allocations with frees. A zero size is raised to 1 before
	// it reaches the pooled allocator.
	++g_Shared.allocations;
	// The pooled allocator keeps 16-byte alignment, all the runtime asks.
	return memory::MemMemory.AllocPooled(unsigned(size ? size : 1), 0);
}

void FreeHook(const char*, int, void* memory)
{
	if (!memory)
		return;
	++g_Shared.frees;
	memory::MemMemory.FreePooled(memory);
	// Once the last object has gone, each later free retries the report, and the report is logged
	// only when frees have caught up with allocations.
	if (g_Shared.reportDue)
		CObjectGrannyFile::ReportAllocations(false);
}

// The level-of-detail files beside their model: "..._L1.GR2" and "..._L2.GR2".
bool IsLevelOfDetailFile(const char* name)
{
	const char* dot = std::strrchr(name, '.');
	// The guard keeps dot - 3 inside the string. In "Tree_L1.GR2" the dot is at index 7, and dot -
	// 3 gives "_L1.GR2".
	if (!dot || dot - name < 3)
		return false;
	return strcasecmp(dot - 3, "_L1.GR2") == 0 || strcasecmp(dot - 3, "_L2.GR2") == 0;
}

// Bones whose boxes say nothing of a hit.
bool IsSmallBone(const char* name)
{
	// Matched anywhere in the bone name, so "LeftFinger0" and "Finger12" are both skipped.
	for (const char* part : {"Finger", "Toe", "HeadNub", "Clavicle"})
		if (std::strstr(name, part))
			return true;
	return false;
}

}  // namespace

IObjectInterfaceBase* CreateGrannyObject(IBrellMaterialManager* materials)
{
	return new (std::nothrow) CObjectGrannyFile(materials);
}

CObjectGrannyFile::CObjectGrannyFile(IBrellMaterialManager* materials) : m_BoneBoxes(16), m_Instances(16)
{
	if (!g_Shared.resources)
		g_Shared.resources = base::QueryRegistered<rsc::ICbsRscSystem>(base::IID_RSCSYSTEM, "CObjectGrannyFile");
	if (!g_Shared.textures)
	{
		// The object factory's reference is traded for the objects' own.
		g_Shared.textures = base::QueryRegistered<IBrellTextureManager>(base::IID_TEXTUREMANAGER, "CObjectGrannyFile");
		// QueryRegistered hands back a reference, and the AddRef followed by Release leaves
		// exactly one. Each later object adds its own, and every destructor releases one.
		if (g_Shared.textures)
		{
			g_Shared.textures->AddRef();
			g_Shared.textures->Release();
		}
	}
	else
		g_Shared.textures->AddRef();
	if (!g_Shared.materials)
		g_Shared.materials = materials ? materials : IBrellMaterialManager::m_pSingleton;
	if (g_Shared.materials)
		g_Shared.materials->AddRef();
	++g_Shared.objects;
	// The first user of the buffer makes it and clears any pending report, so counts from an
	// earlier generation of objects are not logged while new objects allocate.
	if (g_Shared.bufferUsers == 0)
	{
		g_Shared.reportDue = false;
		g_Shared.dynamicBuffer = new (std::nothrow) CDynamicVBIB(kGrannyDynamicVertexFormat, 0, 0);
		base::BrellAssert(g_Shared.dynamicBuffer == nullptr, "Error, can't create dynamic buffer !");
	}
	++g_Shared.bufferUsers;
	granny::SetAllocator(AllocateHook, FreeHook);
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// Hardware skinning needs vertex shader support and at least kGrannyMinShaderConstants
	// constants. Without a device it stays off.
	m_bHardwareSkinning =
		device && device->vertexShadersSupported && device->maxVertexShaderConstants >= kGrannyMinShaderConstants;
}

CObjectGrannyFile::~CObjectGrannyFile()
{
	for (SGrannyInstance* instance : m_Instances)
		if (instance)
			DestroyInstance(instance);
	m_Instances.Clear();
	if (g_Shared.textures)
		g_Shared.textures->Release();
	if (g_Shared.materials)
		g_Shared.materials->Release();
	--g_Shared.objects;
	// The dynamic buffer goes with its last user, before this object's file is freed.
	if (--g_Shared.bufferUsers == 0)
	{
		delete g_Shared.dynamicBuffer;
		g_Shared.dynamicBuffer = nullptr;
	}
	// Freeing the file runs FreeHook for its allocations. reportDue is set only afterwards, so
	// these frees are counted without triggering a report.
	granny::FreeFile(m_pFile);
	m_pFile = nullptr;
	if (g_Shared.bufferUsers == 0)
	{
		g_Shared.reportDue = true;
		// Logs now if frees already equal allocations. Otherwise FreeHook logs at the first free
		// that makes them equal.
		ReportAllocations(false);
	}
	if (g_Shared.objects == 0)
	{
		if (g_Shared.resources)
			g_Shared.resources->Release();
		// The managers go with the renderer that made them: the next object
		// takes those of the renderer then.
		g_Shared.resources = nullptr;
		g_Shared.textures = nullptr;
		g_Shared.materials = nullptr;
	}
}

void CObjectGrannyFile::ReportAllocations(bool last)
{
	// A forced report (last true) ignores the balance but still needs a pending report. Each
	// report clears the flag, so it is logged once per generation.
	if (!g_Shared.reportDue || (!last && g_Shared.frees != g_Shared.allocations))
		return;
	g_Shared.reportDue = false;
	logging.Log(base::LOG_INFO, "CObjectGrannyFile: numAllocs %d, numFrees %d, diff = %d", g_Shared.allocations,
	            g_Shared.frees, g_Shared.frees - g_Shared.allocations);
}

int CObjectGrannyFile::GetAllocationCount()
{
	return g_Shared.allocations;
}

int CObjectGrannyFile::GetFreeCount()
{
	return g_Shared.frees;
}

int CObjectGrannyFile::GetObjectCount()
{
	return g_Shared.objects;
}

void CObjectGrannyFile::Destroy()
{
	delete this;
}

void CObjectGrannyFile::QueryInterface(long id, void** out)
{
	if (!out)
	{
		base::BrellAssert(1, "ppInterface is 0.");
		return;
	}
	switch (id)
	{
	case OBJECTINTERFACE_BASE:
		*out = static_cast<IObjectInterfaceBase*>(this);
		break;
	case OBJECTINTERFACE_OBJECTCLASS:
		*out = static_cast<IObjectInterfaceObjectClass*>(this);
		break;
	case OBJECTINTERFACE_BLENDING:
		*out = static_cast<IObjectInterfaceBlending*>(this);
		break;
	case OBJECTINTERFACE_GRANNY:
		*out = static_cast<IObjectInterfaceGranny*>(this);
		break;
	case OBJECTINTERFACE_TEXTURE:
		*out = static_cast<IObjectInterfaceTexture*>(this);
		break;
	case OBJECTINTERFACE_COLLISION:
		*out = static_cast<IObjectInterfaceCollision*>(this);
		break;
	// An unknown id sets the output to null instead of leaving it unchanged.
	default:
		*out = nullptr;
	}
}

void CObjectGrannyFile::GetObject(base::EFileFormat& type, void** object)
{
	type = base::FILEFORMAT_GR2;
	if (object)
		*object = this;
}

long CObjectGrannyFile::Load(base::IFile* file)
{
	if (!file)
		return 0;
	gr2::InstallLogCallback();
	const char* name = file->GetFileName();
	if (!name)
		name = "";
	// Level-of-detail files are accepted without being read here. The base name kept below, which
	// drops the extension but keeps the path, is passed to LoadLOD for each mesh.
	if (IsLevelOfDetailFile(name))
		return 1;
	const char* dot = std::strrchr(name, '.');
	const base::CString lodBase(name, 0, dot ? int(dot - name) : int(std::strlen(name)));

	// Any file loaded before is freed first, so a second Load replaces the model.
	granny::FreeFile(m_pFile);
	m_pFile = gr2::ReadGrannyFromMemory(file);
	m_pFileInfo = granny::GetFileInfo(m_pFile);
	if (!m_pFile || !m_pFileInfo)
	{
		logging.Log(base::LOG_WARN, "CObjectGrannyFile: Unable to access file data in \"%s\"", name);
		return 0;
	}
	gr2::ApplyBasisConversion(m_pFileInfo);
	base::BrellAssert(m_pFileInfo->ModelCount != 1, "Error in Granny File '%s', only 1 model per file allowed !", name);
	// A file without a model counts as loaded but builds no meshes or boxes.
	if (m_pFileInfo->ModelCount < 1)
		return 1;
	m_pModel = m_pFileInfo->Models[0];

	const char* slash = std::strrchr(name, '\\');
	const char* start = slash ? slash + 1 : name;
	size_t length = std::strlen(start);
	// Drops a four-character extension and any backslash path, then caps the length at
	// kGrannyBaseNameChars. For example, "models\\Soldier.GR2" becomes "Soldier".
	length = length >= 4 ? length - 4 : 0;
	if (length > size_t(kGrannyBaseNameChars))
		length = kGrannyBaseNameChars;
	m_BaseName = base::CString(start, 0, int(length));

	IGrannyMeshPool* pool = IGrannyMeshPool::GetSingletonPtr();
	if (pool)
		pool->AddModel(m_BaseName.c_str());
	for (int32_t i = 0; i < m_pModel->MeshBindingCount; ++i)
	{
		const granny::mesh* mesh = m_pModel->MeshBindings[i].Mesh;
		// Meshes without materials, bones or vertex data cannot be skinned and are skipped
		// silently.
		if (!mesh->MaterialBindingCount || !mesh->BoneBindingCount || !mesh->PrimaryVertexData)
			continue;
		const int format = gr2::GetVertexFormat(mesh);
		base::BrellAssert(format != GRANNY_VF_344322, "*** FVF-WARNING *** Mesh '%s' from '%s' has vertexformat=%s ",
		                  mesh->Name, m_BaseName.c_str(), gr2::GetVertexFormatName(format));
		base::BrellAssert(granny::GetMeshBytesPerIndex(mesh) != 2,
		                  "*** INDEX-WARNING *** Mesh '%s' from '%s' has a vertexindex != 16 bit", mesh->Name,
		                  m_BaseName.c_str());
		// Only four-weight vertices are read: with one texture set or two.
		if (format != GRANNY_VF_344322 && format != GRANNY_VF_34432)
			continue;
		SGrannyMeshDesc* desc = gr2::CreateMesh(mesh, m_pModel->Skeleton, g_Shared.materials);
		if (!desc)
		{
			base::BrellAssert(1, "CObjectGrannyFile::Load(): error, can't create Mesh from '%s'", name);
			continue;
		}
		gr2::LoadLOD(desc, mesh->Name, lodBase.c_str(), m_pModel->Skeleton);
		desc->meshGroup = -1;
		desc->visible = true;
		// The pool takes the description. Without a pool it is freed at once, but the bone boxes
		// below are still built.
		if (pool)
			pool->AddMesh(m_BaseName.c_str(), mesh->Name, desc);
		else
			gr2::FreeGrannyMeshDesc(desc);
		BuildBoneBoxes(mesh);
	}
	return 1;
}

int CObjectGrannyFile::FindBoneByName(const char* name)
{
	int32_t index = -1;
	if (m_pModel && granny::FindBoneByName(m_pModel->Skeleton, name, index))
		return index;
	base::BrellAssert(1, "CObjectGrannyFile::FindBoneByName(): %s doesn't not exist ", name ? name : "");
	return -1;
}

void CObjectGrannyFile::BuildBoneBoxes(const granny::mesh* mesh)
{
	for (int32_t b = 0; b < mesh->BoneBindingCount; ++b)
	{
		const granny::bone_binding& binding = mesh->BoneBindings[b];
		if (IsSmallBone(binding.BoneName))
			continue;
		const int index = FindBoneByName(binding.BoneName);
		if (index == -1)
			continue;
		SGrannyBoneBox box{};
		// The name is cut to fit boneName. A longer name is reported but still used.
		base::BrellAssert(std::strlen(binding.BoneName) > size_t(kGrannyBoneBoxNameChars),
		                  "CObjectGrannyFile::Load\nBoneName %s too long", binding.BoneName);
		std::snprintf(box.boneName, sizeof box.boneName, "%s", binding.BoneName);
		box.boneIndex = index;
		for (int k = 0; k < 3; ++k)
		{
			box.box.Axis[k] = Mgc::Vector3(k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f);
			// The box is axis-aligned in bone space and built from the binding's min and max. For
			// example, min -1 and max 3 on an axis give centre 1 and extent 2.
			box.box.Extent[k] = 0.5f * (binding.OBBMax[k] - binding.OBBMin[k]);
		}
		box.box.Center = Mgc::Vector3(0.5f * (binding.OBBMin[0] + binding.OBBMax[0]),
		                              0.5f * (binding.OBBMin[1] + binding.OBBMax[1]),
		                              0.5f * (binding.OBBMin[2] + binding.OBBMax[2]));
		// A box with no thickness on any axis cannot be hit and is left out.
		if (box.box.Extent[0] == 0 || box.box.Extent[1] == 0 || box.box.Extent[2] == 0)
			continue;
		SGrannyBoneBox* known = nullptr;
		for (SGrannyBoneBox& existing : m_BoneBoxes)
			if (existing.boneIndex == index)
				known = &existing;
		if (!known)
		{
			m_BoneBoxes.Add(box);
			continue;
		}
		float* centre[3] = {&known->box.Center.x, &known->box.Center.y, &known->box.Center.z};
		const float newCentre[3] = {box.box.Center.x, box.box.Center.y, box.box.Center.z};
		// When a bone appears in several meshes, one box is kept per bone and merged per axis: the
		// larger extent wins, together with its centre on that axis. For example, extents 1 and 2
		// on x keep 2 and the centre x of the box that had it.
		for (int k = 0; k < 3; ++k)
			if (box.box.Extent[k] > known->box.Extent[k])
			{
				known->box.Extent[k] = box.box.Extent[k];
				*centre[k] = newCentre[k];
			}
	}
}

// --- the main interface's per-instance operations --------------------------

CDynamicVBIB* CObjectGrannyFile::GetDynamicBuffer()
{
	return g_Shared.dynamicBuffer;
}

base::_SMatrix* CObjectGrannyFile::GetMatrixPtr(const TRecord* record, base::EMatrixAccess)
{
	SGrannyInstance* instance = record ? Instance(record->InstanceID) : nullptr;
	return instance ? &instance->matrix : nullptr;
}

base::_SMatrix* CObjectGrannyFile::GetPartMatrix(const TRecord* record, int index, base::EMatrixAccess)
{
	SGrannyInstance* instance = record ? Instance(record->InstanceID) : nullptr;
	// Bone indices outside the skeleton give null, as do a missing instance or a missing model.
	if (!instance || !m_pModel || !m_pModel->Skeleton || index < 0 || index >= m_pModel->Skeleton->BoneCount)
		return nullptr;
	const float* bone = granny::GetWorldPose4x4(instance->worldPose, index);
	if (!bone)
		return nullptr;
	// The pose is copied into the shared matrix, so a caller keeping the pointer sees it change on
	// the next call.
	std::memcpy(&g_PartMatrix, bone, sizeof g_PartMatrix);
	return &g_PartMatrix;
}

void CObjectGrannyFile::GetAxisBox(const TRecord* record, base::SVector3D& minimum, base::SVector3D& maximum)
{
	if (record)
		GetAxisBox(record->InstanceID, minimum, maximum);
}

// The factors change only for an instance that has meshes; a value that is
// not finite keeps the one before.
void CObjectGrannyFile::SetModTFactor(int id, float value)
{
	SGrannyInstance* instance = Instance(id);
	if (instance && instance->meshCount && std::isfinite(value))
		instance->modulationFactor = value;
}

void CObjectGrannyFile::SetBlendTFactor(int id, float value)
{
	SGrannyInstance* instance = Instance(id);
	if (instance && instance->meshCount && std::isfinite(value))
		instance->blendFactor = value;
}

void CObjectGrannyFile::SetBaseTFactor(const char*, int id, float value, bool)
{
	SGrannyInstance* instance = Instance(id);
	if (instance && instance->meshCount && std::isfinite(value))
		instance->baseFactor = value;
}

void CObjectGrannyFile::AllocStaticMesh(uint32_t* handle, const TRecord*, float)
{
	// Skinned models are never poured into a static mesh, so the handle always comes back 0.
	if (handle)
		*handle = 0;
}

void CObjectGrannyFile::FreeStaticMesh(uint32_t* handle)
{
	if (handle)
		*handle = 0;
}
