// Placed copies of skinned models: their life, their hardware buffers, their
// drawing on the two skinning paths, the skeleton display and the custom
// textures.
#include "render/scene/GrannyInstance.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/DynamicVBIB.h"
#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/Brell3D.h"
#include "render/scene/GrannyMesh.h"
#include "render/scene/GrannyMeshPool.h"
#include "render/scene/ObjectGrannyFile.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// The fill threshold each new instance's local pose is given through
// granny::SetLocalPoseFillThreshold in CreateInstance.
constexpr float kFillThreshold = 0.2f;
// Record flags: if either bit is set, Render hands the copy to the billboard renderer with its
// depth, which later calls DrawTranslucent, instead of drawing it at once.
constexpr uint16_t kTranslucentFlags = 0x0080 | 0x0200;
// Line colour between an ordinary bone and its parent in RenderSkeleton; kSlotColour below is used
// instead for bones whose name holds "SLOT".
constexpr uint32_t kBoneColour = 0xFFA0A0A0;
constexpr uint32_t kSlotColour = 0xFFA0FFA0;
// One colour for each of the three axis lines drawn at a slot bone, in row order 0, 1, 2 of the
// parent's matrix.
constexpr uint32_t kAxisColours[3] = {0xFFFF0000, 0xFF00FFFF, 0xFF0000FF};
// Scale applied to each of the parent's first three matrix rows to get the end of a slot's axis
// line.
constexpr float kSlotAxisLength = 0.01f;
// Texture stages looked at in each material entry by ResetAndApplyCustomTextures; together with
// kMaterialEntries it also sizes the array of replacement textures taken there.
constexpr int kMaterialStagesChecked = 8;
// The 64-byte skinned vertices as the shader path's draws read them: a
// position with five blend values, the last holding the four palette
// indices as bytes, a normal and two texture coordinate pairs; the zero
// word after them is not read.
constexpr uint32_t kFvfPositionFiveBlends = 0x00E, kFvfLastBlendIndices = 0x1000, kFvfSkinNormal = 0x010,
                   kFvfTwoUvSets = 0x200;
// The vertex format RenderHWDeformer passes to SetVertexShader before binding the instance's
// buffers.
constexpr uint32_t kSkinnedVertexFvf = kFvfPositionFiveBlends | kFvfLastBlendIndices | kFvfSkinNormal | kFvfTwoUvSets;

// The global config may be null, and every caller checks it before reading a field.
const gdb::T_CONFIG* InstanceConfig()
{
	return static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
}

// Singleton accessors that can return null; each caller tests the result before use.
IBrellMaterialManager* Materials()
{
	return IBrellMaterialManager::m_pSingleton;
}

IBrellTextureManager* Textures()
{
	return IBrellTextureManager::m_pSingleton;
}

// Screen size of a level: its size over the distance.
float InstanceScreenSize(const SGrannyLODMesh& level, float distance)
{
	// Example: size 2 at distance 10 gives 0.2. At distance 0 or below, the level's own size is
	// returned, so there is no division by zero.
	return distance > 0.0f ? level.size / distance : level.size;
}

// Bone influences a draw computes: fewer as the mesh gets smaller on screen.
int BoneCount(float size, int influenceCount)
{
	// Without a config, or with GRBLOD at 0 or below, the count starts at the mesh's full
	// influence count. Only the clamps below then apply.
	const gdb::T_CONFIG* config = InstanceConfig();
	int n = influenceCount;
	if (config && config->GRBLOD > 0.0f)
	{
		// Example: GRBLOD 0.5 and size 0.3 give 2.4, so 2 bones; size 0.1 gives 0.8, which
		// truncates to 0 and is raised to 1 below. The comparison is done in float, so a huge
		// scaled value is never converted to int.
		const float scaled = size / config->GRBLOD * 4.0f;
		n = scaled >= float(influenceCount) ? influenceCount : int(scaled);
	}
	if (n < 1)
		n = 1;
	// With an influence count of 0, n is raised to 1 above and cut back to 0 here, so the last
	// line still returns 1.
	if (n > influenceCount)
		n = influenceCount;
	// A positive GRMaxBones caps the count after the size-based choice.
	if (config && config->GRMaxBones > 0 && n > config->GRMaxBones)
		n = config->GRMaxBones;
	return n < 1 ? 1 : n;
}

bool MeshDrawn(const SGrannyInstance& instance, const SGrannyMeshDesc* mesh)
{
	// The group is masked to 0 to 31 so the shift stays in range; group 33, for example, tests bit
	// 1.
	return mesh && mesh->visible && (instance.meshMask & (1u << (uint32_t(mesh->meshGroup) & 31u)));
}

// The composite matrix of a skeleton bone, null outside the skeleton.
const float* Composite(const float* composites, int skeletonBones, int bone)
{
	// Composite matrices are stored 16 floats per bone, bone after bone.
	return bone >= 0 && bone < skeletonBones ? composites + 16 * bone : nullptr;
}

}  // namespace

// The matrix starts as the identity; CreateInstance replaces it with the record's rotation and
// position.
SGrannyInstance::SGrannyInstance() : controllers(16), matrix(base::kIdentityMatrix) {}

namespace {

// A palette matrix as the routines read it: the three columns x, y and z of
// the row-vector matrix's four rows (the fourth column is always 0, 0, 0, 1).
constexpr int kSkinFloats = 12;
struct alignas(16) SSkinMatrix
{
	// Element 3r+c holds row r, column c: rows 0 to 2 are the linear part and row 3 is the
	// translation.
	float m[kSkinFloats];
};

// The n-bone routine; N fixed so that the weighing is decided at compile
// time. The influences' matrices are blended first and the blend moves the
// position and the normal once: the same sums, in fewer operations.
template <int N>
void SkinVertices(const SGrannyLODMesh& level, const SSkinMatrix* const* palette, SGrannyOutVertex* __restrict out)
{
	const SGrannySkinnedVertex* __restrict vertices = level.vertices;
	for (int v = 0; v < level.vertexCount; ++v)
	{
		const SGrannySkinnedVertex& in = vertices[v];
		// Branch-free: a weight after the first that is not positive (three
		// and four bones) counts as 0 with every later one, and an influence
		// without a matrix weighs the zero matrix.
		float w[N];
		float alive = 1.0f;
		for (int k = 0; k < N; ++k)
		{
			if constexpr (N == 1)
				w[k] = 1.0f;
			else if constexpr (N == 2)
				w[k] = in.weights[k] + (in.weights[2] + in.weights[3]) * 0.5f;
			else
			{
				// Once a weight is not positive, alive stays 0 for the rest of this vertex's
				// influences.
				alive = in.weights[k] > 0.0f ? alive : 0.0f;
				w[k] = in.weights[k] * alive;
				if constexpr (N == 3)
					w[k] += in.weights[3] * 0.3333f * alive;
			}
		}
		float b[kSkinFloats];
		// Every palette slot points at a matrix (kZero at worst), so this lookup needs no null
		// check.
		const float* m0 = palette[in.bones[0]]->m;
		for (int i = 0; i < kSkinFloats; ++i)
			b[i] = w[0] * m0[i];
		for (int k = 1; k < N; ++k)
		{
			const float* m = palette[in.bones[k]]->m;
			for (int i = 0; i < kSkinFloats; ++i)
				b[i] += w[k] * m[i];
		}
		SGrannyOutVertex& o = out[v];
		const float px = in.position[0], py = in.position[1], pz = in.position[2];
		const float nx = in.normal[0], ny = in.normal[1], nz = in.normal[2];
		for (int j = 0; j < 3; ++j)
		{
			// Row-vector transform: the position times the blended 3x3 block, plus the translation
			// row b[9..11].
			o.position[j] = px * b[j] + py * b[3 + j] + pz * b[6 + j] + b[9 + j];
			// The normal takes only the linear part, with no translation.
			o.normal[j] = nx * b[j] + ny * b[3 + j] + nz * b[6 + j];
		}
		// Texture coordinates pass through unchanged.
		std::memcpy(o.uv0, in.uv0, sizeof o.uv0);
		std::memcpy(o.uv1, in.uv1, sizeof o.uv1);
	}
}

}  // namespace

void GrannySkinVertices(int bones, const SGrannyLODMesh& level, const SGrannyBoneMap& map, const float* composites,
                        int skeletonBones, SGrannyOutVertex* out)
{
	// The matrix of every palette index; the zero matrix for an unused
	// influence (255, never below a palette's 8-bit count), an index past the
	// palette or a bone outside the skeleton, which move nothing.
	static const SSkinMatrix kZero = {};
	SSkinMatrix matrices[kGrannyBoneTableSize - 1];
	const SSkinMatrix* palette[kGrannyBoneTableSize];
	for (int i = 0; i < kGrannyBoneTableSize; ++i)
	{
		// The skeleton bone is the palette offset plus the map's base bone, wrapped to 8 bits.
		// Example: offset 250 with base 10 gives bone 4.
		const float* m = map.boneOffsets && i < map.boneCount
		                     ? Composite(composites, skeletonBones, (map.boneOffsets[i] + map.baseBone) & 255)
		                     : nullptr;
		palette[i] = &kZero;
		if (!m)
			continue;
		SSkinMatrix& s = matrices[i];
		// Only the first three columns of each of the four rows are kept, dropping the constant
		// last column.
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 3; ++c)
				s.m[3 * r + c] = m[4 * r + c];
		palette[i] = &s;
	}
	// The bone count is clamped to 1 to 4: 0 or less uses the one-bone routine, 6 uses the
	// four-bone routine.
	switch (bones <= 1 ? 1 : (bones >= 4 ? 4 : bones))
	{
	case 1:
		SkinVertices<1>(level, palette, out);
		break;
	case 2:
		SkinVertices<2>(level, palette, out);
		break;
	case 3:
		SkinVertices<3>(level, palette, out);
		break;
	default:
		SkinVertices<4>(level, palette, out);
	}
}

// --- Life -------------------------------------------------------------------

SGrannyInstance* CObjectGrannyFile::Instance(int id)
{
	// A bad or freed id is reported only the first time for this file; after that the flag stays
	// set and null is returned silently.
	if (id >= 0 && uint32_t(id) < m_Instances.GetSize() && m_Instances[uint32_t(id)])
		return m_Instances[uint32_t(id)];
	if (!m_bBadIdReported)
		base::BrellAssert(1, "CObjectGrannyFile: no instance %d", id);
	m_bBadIdReported = true;
	return nullptr;
}

int CObjectGrannyFile::CreateInstance(TRecord* record)
{
	if (!record || !m_pModel)
		return -1;
	int id;
	// Freed ids are reused last in, first out. Otherwise a new null slot is appended and its index
	// becomes the id.
	if (m_FreeIds.GetSize())
	{
		id = m_FreeIds.back();
		m_FreeIds.pop_back();
	}
	else
	{
		id = int(m_Instances.GetSize());
		m_Instances.Add(nullptr);
	}
	auto* instance = new (std::nothrow) SGrannyInstance();
	if (!instance)
	{
		// The id goes back on the free list, so its still-null slot is handed out again later.
		m_FreeIds.Add(id);
		return -1;
	}
	m_Instances[uint32_t(id)] = instance;
	instance->modelInstance = granny::InstantiateModel(m_pModel);
	// The poses are sized to the model's skeleton, or to 0 bones when the model has none.
	const int32_t boneCount = m_pModel->Skeleton ? m_pModel->Skeleton->BoneCount : 0;
	instance->worldPose = granny::NewWorldPose(boneCount);
	instance->localPose = granny::NewLocalPose(boneCount);
	granny::SetLocalPoseFillThreshold(instance->localPose, kFillThreshold);
	const granny::skeleton* skeleton = granny::GetSourceSkeleton(instance->modelInstance);
	// The bone names are compared without case. When more than one bone matches, the last one
	// wins.
	for (int32_t b = 0; skeleton && b < skeleton->BoneCount; ++b)
	{
		const granny::bone& bone = skeleton->Bones[b];
		if (bone.ParentIndex == -1)
			instance->rootBone = b;
		if (strcasecmp(bone.Name, "Bip01 Head") == 0)
			instance->headBone = b;
		if (strcasecmp(bone.Name, "Bip01 Spine") == 0)
			instance->spineBone = b;
	}
	base::BrellAssert(instance->rootBone == -1, "No parent bone in model ?!?! Strange...");
	base::BrellAssert(instance->headBone == -1, "No head bone in model ?!?! Strange...");
	base::BrellAssert(instance->spineBone == -1, "No spine bone in model ?!?! Strange...");
	// The record takes the id before UpdatePose, which is passed the same id.
	record->InstanceID = id;
	const base::SQuaternion rotation(record->Rotation.x, record->Rotation.y, record->Rotation.z, record->Rotation.w);
	rotation.ToMatrix(instance->matrix);
	IBrell3D* scene = IBrell3D::m_pSingleton;
	const base::SVector3D offset = scene ? scene->GetSceneOffset() : base::SVector3D(0, 0, 0);
	// The scene offset is subtracted in double before narrowing to float, so large world
	// coordinates keep their fraction. Example: 100000.5 with an offset of 100000 stores 0.5.
	instance->matrix.m[3][0] = float(record->Position.x - double(offset.x));
	instance->matrix.m[3][1] = float(record->Position.y - double(offset.y));
	instance->matrix.m[3][2] = float(record->Position.z - double(offset.z));
	UpdatePose(instance->matrix, id, 0.0f);
	// A copy placed through its record alone shows every mesh of its model;
	// whoever dresses it gives it others through SetMeshes.
	if (IGrannyMeshPool* pool = IGrannyMeshPool::m_pSingleton)
	{
		const int count = pool->GetMeshCount(m_BaseName.c_str());
		if (count > 0)
		{
			base::TArray<SGrannyMeshDesc*> meshes{uint32_t(count)};
			base::TArray<int> materials{uint32_t(count)};
			for (int i = 0; i < count; ++i)
				if (SGrannyMeshDesc* mesh = pool->GetMeshByIndex(m_BaseName.c_str(), i))
					meshes.Add(mesh), materials.Add(mesh->materialHandle);
			// Meshes the pool returns as null are left out, so the count given to SetMeshes can be
			// below the pool's count.
			SetMeshes(id, int(meshes.GetSize()), meshes.first(), materials.first());
		}
	}
	return id;
}

void CObjectGrannyFile::DestroyInstance(SGrannyInstance* instance)
{
	// Buffers and granny objects are released first. ReleaseOwnMaterials runs while the instance
	// still holds its materials array, which is deleted after it.
	if (instance->indexBuffer)
		instance->indexBuffer->Release();
	if (instance->vertexBuffer)
		instance->vertexBuffer->Release();
	granny::FreeModelInstance(instance->modelInstance);
	granny::FreeWorldPose(instance->worldPose);
	granny::FreeLocalPose(instance->localPose);
	ReleaseOwnMaterials(*instance);
	delete[] instance->meshes;
	delete[] instance->materials;
	delete instance->customTextures;
	delete instance;
}

void CObjectGrannyFile::DeleteInstance(const TRecord* record)
{
	if (!record)
		return;
	SGrannyInstance* instance = Instance(record->InstanceID);
	if (!instance)
		return;
	// The slot is emptied and its id freed before destruction. The record's id then becomes -1, so
	// later lookups through it find nothing.
	m_FreeIds.Add(record->InstanceID);
	m_Instances[uint32_t(record->InstanceID)] = nullptr;
	DestroyInstance(instance);
	const_cast<TRecord*>(record)->InstanceID = -1;
}

// --- Hardware buffers -------------------------------------------------------

bool CObjectGrannyFile::CreateHardwareBuffers(SGrannyInstance& instance)
{
	// Any previous buffers are released first, so a failure below leaves both pointers null.
	if (instance.indexBuffer)
		instance.indexBuffer->Release();
	if (instance.vertexBuffer)
		instance.vertexBuffer->Release();
	instance.indexBuffer = nullptr;
	instance.vertexBuffer = nullptr;
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return false;
	uint32_t vertices = 0, indices = 0;
	// Sizes cover level 0 of every non-null mesh, laid end to end. Example: meshes with 300 and
	// 200 vertices and 900 and 600 indices need 500 vertex strides and 3000 bytes of 16-bit
	// indices.
	for (int i = 0; i < instance.meshCount; ++i)
		if (instance.meshes[i])
			vertices += uint32_t(instance.meshes[i]->lod[0].vertexCount),
			    indices += uint32_t(instance.meshes[i]->lod[0].indexCount);
	if (!vertices || !indices)
		return false;
	const SVertexBufferDesc vb = {0, 0, RU_WRITEONLY, TP_MANAGED, vertices * kGrannyVertexStride};
	const SIndexBufferDesc ib = {RU_WRITEONLY, TP_MANAGED, indices * 2};
	device->CreateVertexBuffer(&vb, &instance.vertexBuffer);
	device->CreateIndexBuffer(&ib, &instance.indexBuffer);
	return instance.vertexBuffer && instance.indexBuffer;
}

bool CObjectGrannyFile::FillHardwareBuffers(SGrannyInstance& instance)
{
	// Buffers are created on demand if either one is missing.
	if ((!instance.vertexBuffer || !instance.indexBuffer) && !CreateHardwareBuffers(instance))
		return false;
	void* vertices = nullptr;
	void* indices = nullptr;
	// Offset and size 0 lock the whole buffer.
	instance.vertexBuffer->Lock(0, 0, &vertices, 0);
	if (!vertices)
		return false;
	instance.indexBuffer->Lock(0, 0, &indices, 0);
	if (!indices)
	{
		// The vertex buffer is unlocked before failing, so neither buffer stays locked.
		instance.vertexBuffer->Unlock();
		return false;
	}
	auto* v = static_cast<uint8_t*>(vertices);
	auto* x = static_cast<uint8_t*>(indices);
	// Meshes are written back to back in instance order, with nothing for null meshes.
	// RenderHWDeformer rebuilds each mesh's start by summing the same counts in the same order.
	// Indices are copied unchanged, local to their mesh.
	for (int i = 0; i < instance.meshCount; ++i)
	{
		const SGrannyMeshDesc* mesh = instance.meshes[i];
		if (!mesh)
			continue;
		const SGrannyLODMesh& level = mesh->lod[0];
		std::memcpy(v, level.vertices, size_t(level.vertexCount) * kGrannyVertexStride);
		std::memcpy(x, level.indices, size_t(level.indexCount) * 2);
		v += size_t(level.vertexCount) * kGrannyVertexStride;
		x += size_t(level.indexCount) * 2;
	}
	instance.vertexBuffer->Unlock();
	instance.indexBuffer->Unlock();
	return true;
}

void CObjectGrannyFile::RefillAfterReset()
{
	// This only acts while the global reset bit is set. A failed refill returns with the bit still
	// set, so the next draw retries; the bit is cleared only after every hardware-path instance
	// has been refilled.
	if (!(base::blGlobal.m_iResetMask & kGrannyResetBit))
		return;
	for (SGrannyInstance* instance : m_Instances)
		if (instance && instance->meshCount && m_bHardwareSkinning && !m_bSoftwareOnly &&
		    !FillHardwareBuffers(*instance))
			return;
	base::blGlobal.m_iResetMask &= ~kGrannyResetBit;
}

// --- Drawing ----------------------------------------------------------------

void CObjectGrannyFile::Render(float depth, float distance, const TRecord* record)
{
	RefillAfterReset();
	if (!record)
		return;
	SGrannyInstance* instance = Instance(record->InstanceID);
	if (!instance)
		return;
	// Skeleton display replaces the normal draw entirely.
	if (m_iShowSkeleton)
	{
		RenderSkeleton(*instance);
		return;
	}
	if (record->flags & kTranslucentFlags)
	{
		IBrell3D* scene = IBrell3D::m_pSingleton;
		IBrellBillboardRenderer* billboards = scene ? scene->GetBillboardRenderer() : nullptr;
		// The file and the record go through as untyped pointers and come back as
		// DrawTranslucent's object and record arguments.
		if (billboards)
			billboards->RenderCustomObject(depth, DrawTranslucent, this, const_cast<TRecord*>(record));
		return;
	}
	RenderImmediate(distance, record, true);
}

void CObjectGrannyFile::DrawTranslucent(float depth, void* object, void* record)
{
	const gdb::T_CONFIG* config = InstanceConfig();
	auto* self = static_cast<CObjectGrannyFile*>(object);
	const auto* r = static_cast<const TRecord*>(record);
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!config || !config->RenderGranny || !self || !r || !device)
		return;
	SGrannyInstance* instance = self->Instance(r->InstanceID);
	if (!instance)
		return;
	// Example: opacity 0.5 gives 127.5, truncated to 127; opacity 1.0 gives 255.
	const uint32_t alpha = uint32_t(int64_t(r->opacity * 255.0f)) & 0xFF;
	device->SetTransform(TT_WORLD, &base::kIdentityMatrix);  // skinned vertices are in world space
	// The first pass writes depth only, at full alpha. The second writes colour at the record's
	// alpha without changing depth, so the copy's blended colour is drawn over the depth laid down
	// by its own first pass.
	device->SetRenderState(RS_COLORWRITEENABLE, 0);
	device->SetRenderState(RS_ZWRITEENABLE, 1);
	self->DrawInstance(*instance, 255, depth, true);
	device->SetRenderState(RS_COLORWRITEENABLE, 0xF);
	device->SetRenderState(RS_ZWRITEENABLE, 0);
	self->DrawInstance(*instance, alpha, depth, true);
}

void CObjectGrannyFile::RenderImmediate(float distance, const TRecord* record, bool withMaterial)
{
	RefillAfterReset();
	const gdb::T_CONFIG* config = InstanceConfig();
	if (!config || !config->RenderGranny || !record)
		return;
	SGrannyInstance* instance = Instance(record->InstanceID);
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!instance || !device)
		return;
	instance->lodDistance = distance;
	// Example: factors 1, 0.5 and 1 give 127. A non-finite product gives 0, and a zero alpha draws
	// nothing.
	const float factor = instance->blendFactor * instance->modulationFactor * instance->baseFactor * 255.0f;
	const uint32_t alpha = std::isfinite(factor) ? uint32_t(int64_t(factor)) & 0xFF : 0;
	if (!alpha)
		return;
	device->SetTransform(TT_WORLD, &base::kIdentityMatrix);  // skinned vertices are in world space
	DrawInstance(*instance, alpha, distance, withMaterial);
}

void CObjectGrannyFile::DrawInstance(SGrannyInstance& instance, uint32_t alpha, float distance, bool withMaterial)
{
	// The skinning shaders hold 20 bones: a larger palette is skinned on the
	// processor instead of writing past the shaders' constants.
	bool hardware = m_bHardwareSkinning && !m_bSoftwareOnly;
	// A single mesh whose level-0 palette is too large sends the whole instance down the software
	// path.
	for (int i = 0; hardware && i < instance.meshCount; ++i)
		if (instance.meshes[i] && instance.meshes[i]->boneMap[0].boneCount > kGrannyHardwarePaletteBones)
			hardware = false;
	if (hardware)
		RenderHWDeformer(instance, alpha, distance, withMaterial);
	else
		RenderSWDeformer(instance, alpha, distance, withMaterial);
}

void CObjectGrannyFile::RenderHWDeformer(SGrannyInstance& instance, uint32_t alpha, float distance, bool withMaterial)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!instance.vertexBuffer || !instance.indexBuffer || !device)
		return;
	const gdb::T_CONFIG* config = InstanceConfig();
	instance.vertexBuffer->SetStreamSource(0, kGrannyVertexStride);
	instance.indexBuffer->SetIndices(0);
	device->SetVertexShader(kSkinnedVertexFvf);
	const float* composites = granny::GetWorldPoseComposite4x4Array(instance.worldPose);
	const int skeletonBones = m_pModel && m_pModel->Skeleton ? m_pModel->Skeleton->BoneCount : 0;
	// The running starts advance for every non-null mesh, even one that is hidden or too small to
	// draw, so they stay in step with the layout FillHardwareBuffers wrote.
	uint32_t firstVertex = 0, firstIndex = 0;
	for (int i = 0; i < instance.meshCount; ++i)
	{
		const SGrannyMeshDesc* mesh = instance.meshes[i];
		if (!mesh)
		{
			base::BrellAssert(1, "CObjectGrannyFile::RenderHWDeformer(): MeshDesc == NULL !!!");
			continue;
		}
		const SGrannyLODMesh& level = mesh->lod[0];
		const uint32_t vertex = firstVertex, index = firstIndex;
		firstVertex += uint32_t(level.vertexCount);
		firstIndex += uint32_t(level.indexCount);
		if (!MeshDrawn(instance, mesh))
			continue;
		const float size = InstanceScreenSize(level, distance);
		if (withMaterial)
		{
			// The screen-size cut applies only to draws with material.
			if (config && size < config->GRSize)
				continue;
			IBrellMaterial* material = Materials() ? Materials()->GetMaterial(instance.materials[i]) : nullptr;
			if (material)
			{
				// The hardware path uses technique "t0"; the software path below uses "t1".
				material->SetTechnique(0, "t0");
				material->Apply(255);
				material->Release();
			}
			// The alpha byte is copied into all four bytes: 0x80 becomes 0x80808080.
			device->SetTextureFactor(alpha * 0x01010101u);
		}
		const SGrannyBoneMap& map = mesh->boneMap[0];
		const int n = BoneCount(size, map.influenceCount);
		// The shader is chosen by the influences left out: 4 bones select 0, 1 bone selects 3.
		device->SelectSkinShader(0, 4 - n);
		// Palette entry p fills four constant registers starting at 4p, transposed from the
		// row-vector layout. Here the bone index is not wrapped to 8 bits, and a bone outside the
		// skeleton leaves its registers as they were.
		for (int p = 0; p < map.boneCount && composites && map.boneOffsets; ++p)
		{
			const float* m = Composite(composites, skeletonBones, map.boneOffsets[p] + map.baseBone);
			if (!m)
				continue;
			float transposed[16];
			for (int r = 0; r < 4; ++r)
				for (int c = 0; c < 4; ++c)
					transposed[r * 4 + c] = m[c * 4 + r];
			device->SetVertexShaderConstant(uint32_t(4 * p), transposed, 4);
		}
		// Each mesh is drawn from its own vertex and index start, with a triangle for every three
		// indices.
		device->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, uint32_t(level.vertexCount), vertex, index,
		                             uint32_t(level.indexCount) / 3);
	}
}

void CObjectGrannyFile::RenderSWDeformer(SGrannyInstance& instance, uint32_t alpha, float distance, bool withMaterial)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	CDynamicVBIB* buffer = GetDynamicBuffer();
	if (!device || !buffer)
		return;
	const gdb::T_CONFIG* config = InstanceConfig();
	// This material is used for the buffer when no per-mesh material is applied.
	IBrellMaterial* drawMaterial = device->GetCurrentMaterial();
	// Example: with GRLOD1 50 and GRLOD2 100, distance 75 picks level 1 and distance 150 picks
	// level 2. The hardware path always uses level 0.
	int levelIndex = 0;
	if (config && distance > config->GRLOD2)
		levelIndex = 2;
	else if (config && distance > config->GRLOD1)
		levelIndex = 1;
	buffer->Begin();
	const float* composites = granny::GetWorldPoseComposite4x4Array(instance.worldPose);
	const int skeletonBones = m_pModel && m_pModel->Skeleton ? m_pModel->Skeleton->BoneCount : 0;
	IBrellMaterial* owned = nullptr;
	for (int i = 0; i < instance.meshCount && composites; ++i)
	{
		const SGrannyMeshDesc* mesh = instance.meshes[i];
		if (!MeshDrawn(instance, mesh))
			continue;
		if (withMaterial && Materials())
		{
			// Only one fetched material is held at a time. The last one is released only after
			// End, since Allocate was handed it as drawMaterial.
			if (owned)
				owned->Release();
			owned = Materials()->GetMaterial(instance.materials[i]);
			if (owned)
			{
				drawMaterial = owned;
				owned->SetTechnique(0, "t1");
				owned->Apply(255);
			}
		}
		const SGrannyLODMesh& level = mesh->lod[levelIndex];
		const SGrannyBoneMap& map = mesh->boneMap[levelIndex];
		const float size = InstanceScreenSize(level, distance);
		if (withMaterial && config && size < config->GRSize)
			continue;
		if (!level.vertices || !level.indices)
			continue;
		void* vertices = nullptr;
		unsigned short* indices = nullptr;
		// A one-influence map is not skinned: its vertices are copied as they are, and the base
		// bone's composite is handed to Allocate as the matrix for the batch. That matrix is null
		// when the bone is outside the skeleton.
		const bool rigid = map.influenceCount == 1;
		const base::_SMatrix* matrix =
		    rigid ? reinterpret_cast<const base::_SMatrix*>(Composite(composites, skeletonBones, map.baseBone))
		          : nullptr;
		if (!buffer->Allocate(drawMaterial, uint32_t(level.vertexCount), int32_t(sizeof(SGrannyOutVertex)),
		                      int32_t(kGrannyDynamicVertexFormat), uint32_t(level.indexCount), &vertices, &indices,
		                      alpha, matrix))
			continue;
		CDynamicVBIB::CopyIndices(indices, level.indices, uint32_t(level.indexCount));
		auto* out = static_cast<SGrannyOutVertex*>(vertices);
		if (rigid)
			for (int v = 0; v < level.vertexCount; ++v)
			{
				const SGrannySkinnedVertex& in = level.vertices[v];
				std::memcpy(out[v].position, in.position, sizeof in.position);
				std::memcpy(out[v].normal, in.normal, sizeof in.normal);
				std::memcpy(out[v].uv0, in.uv0, sizeof in.uv0);
				std::memcpy(out[v].uv1, in.uv1, sizeof in.uv1);
			}
		else
			GrannySkinVertices(BoneCount(size, map.influenceCount), level, map, composites, skeletonBones, out);
	}
	buffer->End();
	if (owned)
		owned->Release();
}

void CObjectGrannyFile::RenderSkeleton(SGrannyInstance& instance)
{
	IBrell3D* scene = IBrell3D::m_pSingleton;
	const granny::skeleton* skeleton = granny::GetSourceSkeleton(instance.modelInstance);
	if (!scene || !skeleton)
		return;
	// Each non-root bone gets a line from its world position (the translation row, elements 12 to
	// 14) to its parent's. Roots have no parent and draw nothing.
	for (int32_t b = 0; b < skeleton->BoneCount; ++b)
	{
		const int32_t parent = skeleton->Bones[b].ParentIndex;
		if (parent < 0)
			continue;
		const float* bone = granny::GetWorldPose4x4(instance.worldPose, b);
		const float* up = granny::GetWorldPose4x4(instance.worldPose, parent);
		if (!bone || !up)
			continue;
		const base::SVector3D at(bone[12], bone[13], bone[14]);
		// The match on "SLOT" is case-sensitive.
		const bool slot = std::strstr(skeleton->Bones[b].Name, "SLOT") != nullptr;
		scene->DrawLine(at, base::SVector3D(up[12], up[13], up[14]), slot ? kSlotColour : kBoneColour, -1);
		if (!slot)
			continue;
		// A slot's three axes run from the bone along the parent's first three rows, each scaled
		// by kSlotAxisLength.
		for (int k = 0; k < 3; ++k)
			scene->DrawLine(at,
			                base::SVector3D(at.x + kSlotAxisLength * up[4 * k], at.y + kSlotAxisLength * up[4 * k + 1],
			                                at.z + kSlotAxisLength * up[4 * k + 2]),
			                kAxisColours[k], -1);
	}
}

// --- Custom textures --------------------------------------------------------

void CObjectGrannyFile::ReplaceTexture(int id, const char* oldTexture, const char* newTexture)
{
	SGrannyInstance* instance = Instance(id);
	IBrellTextureManager* textures = Textures();
	if (!instance || !textures || !oldTexture || !newTexture)
		return;
	// Index 0 is a real texture; a negative index is a texture not found.
	const int replaced = textures->GetTextureIndex(oldTexture);
	const int replacing = textures->GetTextureIndex(newTexture);
	if (replaced < 0 || replacing < 0)
		return;
	if (!instance->customTextures)
		instance->customTextures = new (std::nothrow) SCustomTexture{};
	SCustomTexture* custom = instance->customTextures;
	if (!custom)
		return;
	// The record's first word is its count of pairs.
	uint32_t& count = custom->unused;
	bool known = false;
	// Replacing the same texture again updates its pair. Example: A to B then A to C leaves a
	// single pair, A to C.
	for (uint32_t k = 0; k < count; ++k)
		if (custom->standard[k] == uint32_t(replaced))
			custom->replacement[k] = uint32_t(replacing), known = true;
	if (!known)
	{
		// New pairs are refused once the table holds MAX_CUSTOM_TEXTURE of them; the materials are
		// then not rebuilt.
		if (count >= uint32_t(MAX_CUSTOM_TEXTURE))
		{
			base::BrellAssert(1, "CObjGranny(): pCustomTexture->Cnt>=SCustomTexture::MAX_CUSTOM_TEXTURE");
			return;
		}
		custom->standard[count] = uint32_t(replaced);
		custom->replacement[count] = uint32_t(replacing);
		++count;
	}
	// Every mesh's materials are rebuilt from the whole table, not only for the pair just changed.
	ResetAndApplyCustomTextures(*instance);
}

void CObjectGrannyFile::ResetAndApplyCustomTextures(SGrannyInstance& instance)
{
	IBrellMaterialManager* materials = Materials();
	IBrellTextureManager* textures = Textures();
	if (!materials || !textures)
		return;
	// First pass: in a copy of the material's description, any texture whose name holds "cm_" or
	// "pl_" is set back to "cm_01" or "pl_01". "cm_" is tested first, and a texture already named
	// so is left alone.
	for (int i = 0; i < instance.meshCount; ++i)
	{
		const SGrannyMeshDesc* mesh = instance.meshes[i];
		if (!mesh)
			continue;
		IBrellMaterial* material = materials->GetMaterial(instance.materials[i]);
		if (!material)
			continue;
		SMaterialDesc desc{};
		material->GetDesc(&desc);
		material->Release();
		bool changed = false;
		// Each entry and stage adds at most one texture, so this array cannot fill past its size.
		IBrellTexture* taken[kMaterialEntries * kMaterialStagesChecked] = {};
		int takenCount = 0;
		for (uint32_t e = 0; e < desc.entryCount && e < kMaterialEntries; ++e)
			for (int s = 0; s < kMaterialStagesChecked; ++s)
			{
				IBrellTexture* t = desc.entries[e].textures[s];
				const char* name = t ? t->GetName() : nullptr;
				const char* standard = !name ? nullptr
				                       : std::strstr(name, "cm_") ? "cm_01"
				                       : std::strstr(name, "pl_") ? "pl_01"
				                                                  : nullptr;
				if (!standard || std::strcmp(name, standard) == 0)
					continue;
				IBrellTexture* replacement = textures->GetTexture(standard);
				desc.entries[e].textures[s] = replacement;
				taken[takenCount++] = replacement;
				changed = true;
			}
		// A material shared with other instances is never changed in place:
		// the replacements below would show on every copy of the model.
		const bool own = instance.materials[i] != mesh->materialHandle;
		// Example: a shared material needing no reset still gets its own copy if the instance has
		// any pair, so the SetTexture calls below change only this instance.
		if (changed || (!own && instance.customTextures && instance.customTextures->unused))
		{
			// The new material keeps the type of the one it replaces.
			const uint32_t type = materials->GetMaterialType(instance.materials[i], 0, 0);
			const int32_t handle = materials->AddMaterial(&desc, type, true);
			// If AddMaterial fails, the instance keeps its previous handle, and the old material
			// is not released.
			if (handle >= 0)
			{
				if (own)
					materials->ReleaseMaterial(instance.materials[i]);
				instance.materials[i] = handle;
			}
		}
		for (int k = 0; k < takenCount; ++k)
			if (taken[k])
				taken[k]->Release();  // the new material holds its own
		if (!instance.customTextures)
			continue;
		// Second pass: the material is fetched again, which is the new one if it was built above.
		// Its textures are then checked against the pairs.
		material = materials->GetMaterial(instance.materials[i]);
		if (!material)
			continue;
		// The bounds come from the description read in the first pass.
		for (uint32_t e = 0; e < desc.entryCount && e < kMaterialEntries; ++e)
			for (int s = 0; s < kMaterialStagesChecked; ++s)
			{
				IBrellTexture* t = material->GetTexture(e, uint32_t(s));
				const char* name = t ? t->GetName() : nullptr;
				if (!name)
					continue;
				const int index = textures->GetTextureIndex(name);
				// ReplaceTexture keeps standard indices unique, so at most one pair matches and
				// the loop stops there.
				for (uint32_t k = 0; k < instance.customTextures->unused; ++k)
					if (index >= 0 && uint32_t(index) == instance.customTextures->standard[k])
					{
						IBrellTexture* replacement =
						    textures->GetTextureByIndex(int(instance.customTextures->replacement[k]));
						material->SetTexture(e, uint32_t(s), replacement);
						// The reference GetTextureByIndex returned is dropped once the texture is
						// set, as is done for the textures taken above.
						if (replacement)
							replacement->Release();
						break;
					}
			}
		material->Release();
	}
}
