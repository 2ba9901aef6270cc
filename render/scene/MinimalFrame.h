// CMinimalFrame: the condensed form of a static, unanimated .x model. It
// keeps a flat list of the frames of a loaded tree that carry a mesh or a
// collision box (children before their parent) and, per placed copy, one
// small record: the world matrix with its transpose (what the instanced
// renderer loads as shader constants), the damage level and three alpha
// factors. The tree stays owned by the .x object; the minimal frame only
// points into it.
//
// A copy is queued into the scene renderer's lists, drawn at once, tested
// against lines, fed into collision meshes as boxes and poured into a static
// mesh. Only frames whose damage level equals the copy's take part, and only
// meshes whose LOD band holds the distance (both limits inclusive).
//
// Limits: instance slots start at 8 and double while none is free; an
// instance id outside the slots is the caller's fault. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Matrix.h"
#include "base/OrientedBox.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "terrain/col/Contact.h"

#include <cstdint>

class CFrame;
class CMesh;
class IBrellMaterialManager;
class IStaticMesh;
namespace col {
class CCollisionList;
class CCollisionMesh;
enum ECollisionMeshLOD : int32_t;
}  // namespace col
namespace gdb {
struct T_SGP3DOBJECT;
}

// One placed copy of a minimal frame.
struct SMinimalFrameInstance
{
	base::_SMatrix world;
	base::_SMatrix transposed;  // refreshed by Transform
	int damageLevel = 0;
	float baseFactor = 1.0f;
	float modFactor = 1.0f;
	float blendFactor = 1.0f;
	uint8_t inStaticMesh = 0;  // set by FillStaticMesh when a mesh went in
};

class CMinimalFrame
{
public:
	static constexpr int kInitialInstances = 8;
	static constexpr uint32_t kCollisionBoxColour = 0xFFFF0000u;
	static constexpr uint32_t kFrameBoxColour = 0xFF00007Fu;

	explicit CMinimalFrame(CFrame* root);
	~CMinimalFrame();
	CMinimalFrame(const CMinimalFrame&) = delete;
	CMinimalFrame& operator=(const CMinimalFrame&) = delete;

	// --- Instances ---
	int CreateInstance();
	void DeleteInstance(int instance);
	// Null for -1 (and for an id without a record).
	base::_SMatrix* GetMatrixPtr(int instance);
	base::_SMatrix* GetTransposedMatrixPtr(int instance);
	// transposed = transpose(world); nothing for -1.
	void Transform(int instance);
	void SetDamageLevel(int instance, int level);
	void SetBaseTFactor(int instance, float value, bool);
	void SetModTFactor(int instance, float value, bool);
	void SetBlendTFactor(int instance, float value, bool);
	const SMinimalFrameInstance* GetInstance(int instance) const;
	int GetInstanceCount() const { return m_iInstanceCount; }

	// --- Frames ---
	int GetMeshCount() const { return static_cast<int>(m_Frames.GetSize()); }
	CMesh* GetMesh(int i) const;
	CFrame* GetListedFrame(int i) const { return i >= 0 && i < GetMeshCount() ? m_Frames[uint32_t(i)] : nullptr; }
	// The first listed frame of that name (any case); the first listed frame
	// for a null or empty name; null when none.
	CFrame* GetFrame(const char* name) const;
	COrientedBoundingBox3D* GetFirstOrientedBoundingCollisionBox() const;

	// --- Drawing ---
	void Render(float depth, float distance, int instance);
	void RenderImmediate(float distance, int instance, bool setMaterial);
	// Flag 64: collision boxes; flag 8: frame boxes.
	void RenderDebug(int instance, int flags);

	// --- Collision ---
	// 1 when the line hit a triangle of the copy; the contact must be a
	// CBrell3DFileContact.
	int LinePolygonTest(int instance, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                    col::IContact* contact, col::CCollisionList* list);
	// A minimal frame offers no box test: -1.
	int LineBoundingBoxTest(int, const base::CWorldCoordinate&, const base::CWorldCoordinate&, col::IContact*,
	                        col::CCollisionList*)
	{
		return -1;
	}
	// Collision boxes of the copy, for lod 2, 3 and 4 only.
	void AddToCollisionMesh(int instance, col::CCollisionMesh* mesh, const base::CWorldCoordinate& origin, float radius,
	                        const base::SVector3D& offset, col::ECollisionMeshLOD lod);

	// --- Static mesh pool ---
	// Pours the in-band meshes of the record's copy into the static mesh;
	// false for a null mesh or when the mesh refuses one.
	bool FillStaticMesh(IStaticMesh* staticMesh, const gdb::T_SGP3DOBJECT* object, float distance);
	// True when an in-band mesh of the copy is not in a static mesh.
	bool HasFrameChanged(const gdb::T_SGP3DOBJECT* object, float distance) const;

private:
	void Build(CFrame* frame);
	void InitInstance(int id);
	void SetFrameInstanceCnt(int count);
	SMinimalFrameInstance* Record(int instance) const;
	// The frame's mesh when it takes part for the copy at the distance
	// (offset added when asked); null otherwise.
	CMesh* MeshInBand(CFrame* frame, const SMinimalFrameInstance& record, float distance, bool addOffset) const;

	base::TStack<int> m_FreeIds;
	base::TArray<SMinimalFrameInstance*> m_Instances{16};
	int m_iInstanceCount = 0;
	IBrellMaterialManager* m_pMaterialManager = nullptr;
	base::TArray<CFrame*> m_Frames{16};
};
