/*
 * Implements the condensed static model. The constructor collects the frames of the tree that
 * carry a mesh or a collision box. Instance ids come from a stack of free slots that doubles when
 * it runs out, and each id owns a heap record. Drawing, collision and static-mesh filling all walk
 * that flat frame list for one record. A frame takes part only when its damage level matches the
 * record's, and its mesh only when its LOD band holds the distance. Render queues items into the
 * scene renderer's lists, while RenderImmediate issues device draws directly. Mesh geometry is
 * copied into the mesh data pool on first use through FillVBIB.
 */
#include "render/scene/MinimalFrame.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Frame.h"
#include "render/scene/MeshDataPool.h"
#include "render/scene/StaticMesh.h"

#include <strings.h>

#include <cfloat>
#include <new>

namespace {

// The rendering switches read from the game configuration, with defaults when no configuration is
// loaded.
struct SMinimalConfig
{
	bool lightingMeshes = false;
	bool alphaAsOpaque = false;
	uint32_t minVertices = 32;
};

// Read afresh on every Render call, so configuration changes take effect on the next frame.
SMinimalConfig MinimalConfig()
{
	SMinimalConfig c;
	if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig)) {
		c.lightingMeshes = config->EnableLightingMeshes != 0;
		c.alphaAsOpaque = config->AlphaMeshesAsOpaque != 0;
		c.minVertices = static_cast<uint32_t>(config->MinVertices);
	}
	return c;
}

// Both limits are inclusive. With lodNear 10 and lodFar 50, the distances 10 and 50 both take
// part.
bool InBand(const SMeshRenderData& d, float at) { return d.lodNear <= at && at <= d.lodFar; }

// The collision LODs that take boxes from a minimal frame.
bool TakesBoxes(col::ECollisionMeshLOD lod) { return lod >= 2 && lod <= 4; }

}  // namespace

CMinimalFrame::CMinimalFrame(CFrame* root)
{
	// Slots are made before Build so that a record can be created as soon as the object exists.
	// The material manager reference taken below is released in the destructor.
	SetFrameInstanceCnt(kInitialInstances);
	if (root)
		Build(root);
	m_pMaterialManager = base::QueryRegistered<IBrellMaterialManager>(base::IID_MATERIALMANAGER, "CMinimalFrame");
	base::BrellAssert(m_pMaterialManager == nullptr, "can't get material manager!");
}

CMinimalFrame::~CMinimalFrame()
{
	if (m_pMaterialManager)
		m_pMaterialManager->Release();
	// Records of instances the owner did not delete go with the object.
	for (uint32_t i = 0; i < m_Instances.GetSize(); ++i)
		delete m_Instances[i];
}

void CMinimalFrame::Build(CFrame* frame)
{
	// Children are visited first, so the list holds each frame after all of its listed
	// descendants.
	for (uint32_t i = 0; i < frame->GetChildCount(); ++i)
		Build(frame->GetChild(i));
	if (frame->GetMesh() || frame->GetCollisionOBBox())
		m_Frames.Add(frame);
}

// --- Instances ---

void CMinimalFrame::SetFrameInstanceCnt(int count)
{
	// Slot counts only grow, so a smaller count leaves everything as it is.
	if (count <= m_iInstanceCount)
		return;
	m_FreeIds.SetCapacity(static_cast<uint32_t>(count));
	m_Instances.SetCapacity(static_cast<uint32_t>(count));
	// Ids are pushed from highest to lowest, so the top of the stack is the lowest free id.
	// Starting from 0 with count 8, this pushes 7 down to 0, and the first CreateInstance returns
	// 0. Doubling to 16 pushes 15 down to 8.
	for (int id = count - 1; id >= m_iInstanceCount; --id) {
		m_FreeIds.Add(id);
		m_Instances.Add(nullptr);
	}
	m_iInstanceCount = count;
}

void CMinimalFrame::InitInstance(int id)
{
	SMinimalFrameInstance* record = new (std::nothrow) SMinimalFrameInstance();
	// On allocation failure the slot stays null even though its id has already been taken from the
	// free stack.
	if (!record) {
		base::BrellAssert(1, "CMinimalFrame: out of memory for an instance");
		return;
	}
	base::CBrell3DMath::SetIdentityMatrix(record->world);
	base::CBrell3DMath::SetIdentityMatrix(record->transposed);
	m_Instances[static_cast<uint32_t>(id)] = record;
}

int CMinimalFrame::CreateInstance()
{
	// Doubles until a free id exists, for example from 8 slots to 16.
	while (m_FreeIds.Empty())
		SetFrameInstanceCnt(2 * m_iInstanceCount);
	const int id = m_FreeIds.back();
	m_FreeIds.Delete(m_FreeIds.GetSize() - 1);
	InitInstance(id);
	return id;
}

void CMinimalFrame::DeleteInstance(int instance)
{
	if (instance < 0 || instance >= m_iInstanceCount || !m_Instances[static_cast<uint32_t>(instance)]) {
		base::BrellAssert(1, "CMinimalFrame::DeleteInstance: instance %d does not exist", instance);
		return;
	}
	delete m_Instances[static_cast<uint32_t>(instance)];
	m_Instances[static_cast<uint32_t>(instance)] = nullptr;
	// A freed id goes onto the top of the stack, so it is the next one CreateInstance hands out.
	m_FreeIds.Add(instance);
}

SMinimalFrameInstance* CMinimalFrame::Record(int instance) const
{
	// Every per-instance accessor goes through this check. Out-of-range ids, -1 among them, and
	// deleted slots both give null.
	if (instance < 0 || instance >= m_iInstanceCount)
		return nullptr;
	return m_Instances[static_cast<uint32_t>(instance)];
}

const SMinimalFrameInstance* CMinimalFrame::GetInstance(int instance) const { return Record(instance); }

base::_SMatrix* CMinimalFrame::GetMatrixPtr(int instance)
{
	SMinimalFrameInstance* record = Record(instance);
	return record ? &record->world : nullptr;
}

base::_SMatrix* CMinimalFrame::GetTransposedMatrixPtr(int instance)
{
	SMinimalFrameInstance* record = Record(instance);
	return record ? &record->transposed : nullptr;
}

void CMinimalFrame::Transform(int instance)
{
	if (SMinimalFrameInstance* record = Record(instance))
		base::CBrell3DMath::MatrixTranspose(record->transposed, record->world);
}

void CMinimalFrame::SetDamageLevel(int instance, int level)
{
	if (SMinimalFrameInstance* record = Record(instance))
		record->damageLevel = level;
}

void CMinimalFrame::SetBaseTFactor(int instance, float value, bool)
{
	if (SMinimalFrameInstance* record = Record(instance))
		record->baseFactor = value;
}

void CMinimalFrame::SetModTFactor(int instance, float value, bool)
{
	if (SMinimalFrameInstance* record = Record(instance))
		record->modFactor = value;
}

void CMinimalFrame::SetBlendTFactor(int instance, float value, bool)
{
	if (SMinimalFrameInstance* record = Record(instance))
		record->blendFactor = value;
}

// --- Frames ---

CMesh* CMinimalFrame::GetMesh(int i) const
{
	if (i < 0 || i >= GetMeshCount())
		return nullptr;
	return m_Frames[static_cast<uint32_t>(i)]->GetMesh();
}

CFrame* CMinimalFrame::GetFrame(const char* name) const
{
	if (m_Frames.Empty())
		return nullptr;
	// A null or empty name selects the first listed frame, which is the deepest first leaf that
	// Build reached.
	if (!name || !name[0])
		return m_Frames[0];
	for (uint32_t i = 0; i < m_Frames.GetSize(); ++i)
		if (strcasecmp(m_Frames[i]->GetFrameName(), name) == 0)
			return m_Frames[i];
	return nullptr;
}

COrientedBoundingBox3D* CMinimalFrame::GetFirstOrientedBoundingCollisionBox() const
{
	for (uint32_t i = 0; i < m_Frames.GetSize(); ++i)
		if (COrientedBoundingBox3D* box = m_Frames[i]->GetCollisionOBBox())
			return box;
	return nullptr;
}

CMesh* CMinimalFrame::MeshInBand(CFrame* frame, const SMinimalFrameInstance& record, float distance,
                                 bool addOffset) const
{
	CMesh* mesh = frame->GetMesh();
	// Frames built for another damage level are skipped, so only the geometry of the current state
	// is drawn or tested.
	if (!mesh || frame->GetDamageLevel() != record.damageLevel)
		return nullptr;
	const SMeshRenderData& d = mesh->GetRenderData();
	// With the offset, a mesh with lodFar 100 and distanceOffset 20 drops out at distance 90 (90 +
	// 20 = 110 > 100). Render asks without the offset and keeps it.
	return InBand(d, addOffset ? distance + d.distanceOffset : distance) ? mesh : nullptr;
}

// --- Drawing ---

void CMinimalFrame::Render(float depth, float distance, int instance)
{
	IBrell3D* renderer = IBrell3D::m_pSingleton;
	const SMinimalFrameInstance* record = Record(instance);
	if (!renderer || !record)
		return;
	const SMinimalConfig config = MinimalConfig();
	for (uint32_t i = 0; i < m_Frames.GetSize(); ++i) {
		CFrame* frame = m_Frames[i];
		if (frame->IsLightingMesh() && !config.lightingMeshes)
			continue;
		CMesh* mesh = MeshInBand(frame, *record, distance, false);
		if (!mesh)
			continue;
		SMeshRenderData& d = mesh->GetRenderData();
		// Geometry is copied into the shared buffers on the first draw. A mesh whose copy failed
		// is skipped from then on.
		if (d.bFillBufferOnRender)
			mesh->FillVBIB();
		if (mesh->HasFillFailed())
			continue;
		// In band the ramps cannot divide by zero: a zone of no width holds
		// no distance.
		float fade = 1.0f;
		// The fade ramps up across [lodNear, fadeInEnd] and down across [fadeOutStart, lodFar].
		// For example, lodNear 0, fadeInEnd 10 and distance 5 give fade 0.5.
		if (distance < d.fadeInEnd)
			fade = (distance - d.lodNear) / (d.fadeInEnd - d.lodNear);
		else if (distance > d.fadeOutStart)
			fade = (d.lodFar - distance) / (d.lodFar - d.fadeOutStart);
		// The three factors and the fade multiply together. Any result under 1 sends the mesh to
		// the depth-sorted list unless the configuration draws alpha meshes as opaque.
		float alpha = record->blendFactor * record->modFactor * record->baseFactor * fade;
		SRenderItem* item = nullptr;
		// Large meshes go to the bucket of their mesh-pool slot, and meshes of at most minVertices
		// vertices go to the pre-transformed list keyed by material. Each key is passed as a
		// float.
		if ((d.alwaysSorted || alpha < 1.0f) && !config.alphaAsOpaque)
			item = renderer->AddDepthSortedObject(depth + d.distanceOffset);
		else if (d.vertexCount > config.minVertices) {
			// A mesh without a buffer pair of the mesh data pool has no bucket.
			if (d.bufferSlot != kMeshPoolNoSlot)
				item = renderer->AddToMaterialBucket(static_cast<float>(static_cast<uint32_t>(d.bufferSlot)));
		}
		else
			item = renderer->AddToPreTransformedList(static_cast<float>(static_cast<uint32_t>(d.materialId)));
		if (!item)
			continue;
		// Clamped before scaling to a byte. An alpha of 0.5 becomes 127, because the conversion
		// truncates 127.5.
		alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
		item->drawData = &d;
		item->worldMatrix = &record->world;
		item->channelData = nullptr;
		item->customTextures = nullptr;
		item->textureMatrix = nullptr;
		item->alpha = static_cast<uint8_t>(alpha * 255.0f);
		item->pass = 0;
	}
}

void CMinimalFrame::RenderImmediate(float distance, int instance, bool setMaterial)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	const SMinimalFrameInstance* record = Record(instance);
	if (!device || !record)
		return;
	// Starts at -1, so the first mesh with any other material id applies its material. After that
	// a material is applied only when the id changes from one mesh to the next.
	int32_t material = -1;
	for (uint32_t i = 0; i < m_Frames.GetSize(); ++i) {
		CMesh* mesh = MeshInBand(m_Frames[i], *record, distance, true);
		if (!mesh)
			continue;
		const SMeshRenderData& d = mesh->GetRenderData();
		if (d.bFillBufferOnRender)
			mesh->FillVBIB();
		// Meshes without both device buffers cannot be drawn directly and are skipped.
		if (!d.vertexBuffer || !d.indexBuffer || mesh->HasFillFailed())
			continue;
		if (setMaterial && d.materialId != material) {
			material = d.materialId;
			if (m_pMaterialManager)
				if (IBrellMaterial* m = m_pMaterialManager->GetMaterial(material)) {
					m->Apply(255);
					m->Release();
				}
		}
		d.vertexBuffer->SetStreamSource(0, 0);
		d.indexBuffer->SetIndices(d.baseVertexIndex);
		device->SetTransform(TT_WORLD, &record->world);
		device->DrawIndexedPrimitive(static_cast<EPrimitiveType>(d.primitiveType), 0, d.vertexCount, d.baseVertexIndex,
		                             d.startIndex, d.primitiveCount);
	}
}

void CMinimalFrame::RenderDebug(int instance, int flags)
{
	IBrell3D* renderer = IBrell3D::m_pSingleton;
	const SMinimalFrameInstance* record = Record(instance);
	if (!renderer || !record)
		return;
	for (uint32_t i = 0; i < m_Frames.GetSize(); ++i) {
		CFrame* frame = m_Frames[i];
		// Collision boxes are drawn only for the record's damage level, while frame boxes are
		// drawn for every listed frame. Each box is a copy moved into world space by the copy's
		// matrix.
		if ((flags & 64) && frame->GetCollisionOBBox() && frame->GetDamageLevel() == record->damageLevel) {
			COrientedBoundingBox3D box = *frame->GetCollisionOBBox();
			box.Update(record->world);
			renderer->RenderOBB(box, kCollisionBoxColour, -1);
		}
		if ((flags & 8) && frame->GetOBBox()) {
			COrientedBoundingBox3D box = *frame->GetOBBox();
			box.Update(record->world);
			renderer->RenderOBB(box, kFrameBoxColour, -1);
		}
	}
}

// --- Collision ---

int CMinimalFrame::LinePolygonTest(int instance, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
                                   col::IContact* contact, col::CCollisionList*)
{
	auto* fileContact = dynamic_cast<CBrell3DFileContact*>(contact);
	const SMinimalFrameInstance* record = Record(instance);
	if (!fileContact || !record)
		return 0;
	// The start point is taken relative to the current scene offset, so it lives in the same space
	// as the world matrices.
	const base::SVector3D start(from.GetRelativePosition(CurrentSceneOffset()));
	const base::SVector3D direction((to - from).GetFloatVector());
	// Each frame test may lower this distance. A hit is judged only by whether it moved away from
	// FLT_MAX.
	fileContact->m_fSquaredDistance = FLT_MAX;
	base::_SMatrix inverse;
	// A world matrix that cannot be inverted makes the copy untestable, so the call reports no
	// hit.
	if (!base::CBrell3DMath::MatrixInvert(inverse, record->world))
		return 0;
	// The line is moved into model space once, so the frames test it against their untransformed
	// triangles.
	const base::SVector3D localStart = base::TransformedPoint(start, inverse);
	const base::SVector3D localDirection = base::TransformedDirection(direction, inverse);
	for (uint32_t i = 0; i < m_Frames.GetSize(); ++i)
		m_Frames[i]->LineFrameTest(record->damageLevel, instance, &record->world, localStart, localDirection,
		                           fileContact);
	return fileContact->m_fSquaredDistance != FLT_MAX ? 1 : 0;
}

void CMinimalFrame::AddToCollisionMesh(int instance, col::CCollisionMesh* mesh, const base::CWorldCoordinate& origin,
                                       float radius, const base::SVector3D& offset, col::ECollisionMeshLOD lod)
{
	const SMinimalFrameInstance* record = Record(instance);
	if (!record || !mesh || !TakesBoxes(lod))
		return;
	// The translation row is moved from scene space into the space centred on offset, which is the
	// space the collision mesh is built in.
	base::_SMatrix matrix = record->world;
	const base::SVector3D scene = CurrentSceneOffset();
	matrix.m[3][0] += scene.x - offset.x;
	matrix.m[3][1] += scene.y - offset.y;
	matrix.m[3][2] += scene.z - offset.z;
	for (uint32_t i = 0; i < m_Frames.GetSize(); ++i) {
		CFrame* frame = m_Frames[i];
		if (frame->GetCollisionOBBox() && frame->GetDamageLevel() == record->damageLevel)
			frame->AddCollisionOBBToCollisionMesh(mesh, &matrix, origin, radius, offset);
	}
}

// --- Static mesh pool ---

bool CMinimalFrame::FillStaticMesh(IStaticMesh* staticMesh, const gdb::T_SGP3DOBJECT* object, float distance)
{
	if (!staticMesh)
		return false;
	SMinimalFrameInstance* record = object ? Record(object->InstanceID) : nullptr;
	// With no object or no record there is nothing to pour in. This counts as success only when
	// the model has no frames at all.
	if (!record)
		return m_Frames.Empty();
	// The flag tells of the whole copy: cleared once, set when a mesh went
	// in, so HasFrameChanged does not ask for a refill every frame.
	record->inStaticMesh = 0;
	for (uint32_t i = 0; i < m_Frames.GetSize(); ++i) {
		CMesh* mesh = MeshInBand(m_Frames[i], *record, distance, true);
		if (!mesh)
			continue;
		// The caller gives the static mesh back: nothing of the copy stays in.
		if (!staticMesh->AddMeshDesc(&mesh->GetRenderData(), &record->world)) {
			record->inStaticMesh = 0;
			return false;
		}
		record->inStaticMesh = 1;
	}
	return true;
}

bool CMinimalFrame::HasFrameChanged(const gdb::T_SGP3DOBJECT* object, float distance) const
{
	const SMinimalFrameInstance* record = object ? Record(object->InstanceID) : nullptr;
	// A copy already poured in never asks for a refill. Otherwise any in-band mesh means the
	// static mesh lacks it.
	if (!record || record->inStaticMesh)
		return false;
	for (uint32_t i = 0; i < m_Frames.GetSize(); ++i)
		if (MeshInBand(m_Frames[i], *record, distance, true))
			return true;
	return false;
}
