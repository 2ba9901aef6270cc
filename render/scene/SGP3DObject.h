// Scene-object handles. A placed object of the scene is a "sgp3" property
// (gdb::T_SGP3DOBJECT) of "\scenegraph\scene" whose MeshID names a mesh
// record of "\scenegraph\Data\Mesh" holding the loaded model.
//
// CSGP3DObject is the engine's handle on one such property by its id (the
// SGP id): it creates and deletes it, caches the model's frame, base and
// collision interfaces, moves it (world, scene or parent-relative), changes
// its flags and visibility, and tells the collision meshes to rebuild where
// an object stops taking part in collision. It holds at most one lock at a
// time. Its statics work on any SGP id or record.
//
// CXSGP3DObject is a copyable value handle on a record pointer that never
// locks: transform, world coordinate, bounds, frustum test and immediate
// drawing. Every operation of an empty handle fails softly.
//
// Main thread only (the game database's).
#pragma once

#include "base/Matrix.h"
#include "base/Quaternion.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>

class COrientedBoundingBox3D;
class IBrell3DObject;
class IObjectInterfaceBase;
class IObjectInterfaceCollision;
class IObjectInterfaceFrame;
namespace gdb {
struct T_SGP3DOBJECT;
}
namespace Mgc {
struct Sphere;
}

// Flag bits of T_SGP3DOBJECT::flags used by the handles.
constexpr uint16_t kSGPHidden = 0x1;       // never drawn
constexpr uint16_t kSGPNoCollision = 0x2;  // not in the collision meshes
constexpr uint16_t kSGPDynamic = 0x10;     // moves: not in the collision meshes
// A Rotation whose w lies above this holds Euler angles in x, y, z.
constexpr float kSGPEulerMarker = 1.5f;
constexpr uint32_t kSGPDebugBoxColour = 0xFF0000FF;

class ISGP3DObject
{
public:
	// The cached view of one placed object.
	struct _SGeometryData
	{
		IBrell3DObject* pObject = nullptr;
		IObjectInterfaceFrame* pFrame = nullptr;
		IObjectInterfaceBase* pBase = nullptr;
		IObjectInterfaceCollision* pCollision = nullptr;
		gdb::PropertyId id = 0;
		gdb::T_SGP3DOBJECT* pRecord = nullptr;  // looked up, not locked
	};

	virtual ~ISGP3DObject() = default;
	virtual gdb::PropertyId ID() = 0;
	virtual void SetID(gdb::PropertyId id) = 0;
	virtual const char* GetModelName() = 0;
	virtual void SetParentID(gdb::PropertyId id) = 0;
	virtual void Show(bool show, bool all) = 0;
	virtual void Unlock() = 0;
	virtual gdb::T_SGP3DOBJECT* Get() = 0;
	virtual uint16_t GetFlags() = 0;
	virtual void SetFlags(uint16_t flags) = 0;
	virtual void UnLoad() = 0;
	virtual bool Load(const char* name, const base::SVector3D& position, const base::SQuaternion& orientation,
	                  const base::SVector3D* scale) = 0;
	virtual void SetWorldPositionAndOrientation(const base::CWorldCoordinate& position,
	                                            const base::SQuaternion& orientation) = 0;
	virtual void SetScenePositionAndOrientation(const base::SVector3D& position,
	                                            const base::SQuaternion& orientation) = 0;
	virtual void SetRelativePositionAndOrientation(const base::SVector3D& position,
	                                               const base::SQuaternion& orientation) = 0;
	virtual IObjectInterfaceBase* GetBaseInterface() = 0;
	virtual IObjectInterfaceFrame* GetFrameInterface() = 0;
	virtual IObjectInterfaceCollision* GetCollisionInterface() = 0;
	virtual IBrell3DObject* Get3DObject() = 0;
	virtual int GetMeshInstanceID() = 0;
	virtual void UpdateRelativePositionAndOrientation() = 0;
	virtual void QueryInterfaces() = 0;
	virtual void RenderDebug(int mode) = 0;
	virtual bool GetCollisionOBBox(COrientedBoundingBox3D& box) = 0;
	virtual gdb::T_SGP3DOBJECT* Lock() = 0;
	virtual void SetScenePositionAndOrientation(const base::_SMatrix& matrix) = 0;
};

class CSGP3DObject : public ISGP3DObject
{
public:
	explicit CSGP3DObject(gdb::PropertyId id = 0);
	~CSGP3DObject() override;
	CSGP3DObject(const CSGP3DObject&) = delete;
	CSGP3DObject& operator=(const CSGP3DObject&) = delete;

	gdb::PropertyId ID() override { return m_Object.id; }
	void SetID(gdb::PropertyId id) override;
	const char* GetModelName() override { return GetModelName(m_Object.id); }
	void SetParentID(gdb::PropertyId id) override;
	void Show(bool show, bool all) override;
	void Unlock() override;
	gdb::T_SGP3DOBJECT* Get() override { return m_Object.pRecord; }
	uint16_t GetFlags() override { return GetFlags(m_Object.id); }
	void SetFlags(uint16_t flags) override;
	void UnLoad() override;
	bool Load(const char* name, const base::SVector3D& position, const base::SQuaternion& orientation,
	          const base::SVector3D* scale) override;
	void SetWorldPositionAndOrientation(const base::CWorldCoordinate& position,
	                                    const base::SQuaternion& orientation) override;
	void SetScenePositionAndOrientation(const base::SVector3D& position,
	                                    const base::SQuaternion& orientation) override;
	void SetRelativePositionAndOrientation(const base::SVector3D& position,
	                                       const base::SQuaternion& orientation) override;
	IObjectInterfaceBase* GetBaseInterface() override { return m_Object.pBase; }
	IObjectInterfaceFrame* GetFrameInterface() override { return m_Object.pFrame; }
	IObjectInterfaceCollision* GetCollisionInterface() override { return m_Object.pCollision; }
	IBrell3DObject* Get3DObject() override { return m_Object.pObject; }
	int GetMeshInstanceID() override;
	void UpdateRelativePositionAndOrientation() override;
	void QueryInterfaces() override { QueryInterfaces(m_Object); }
	void RenderDebug(int mode) override;
	bool GetCollisionOBBox(COrientedBoundingBox3D& box) override;
	gdb::T_SGP3DOBJECT* Lock() override;
	void SetScenePositionAndOrientation(const base::_SMatrix& matrix) override;

	void NextFrame() { m_iTransforms = 0; }
	int GetNumTransforms() const { return m_iTransforms; }

	// --- On any SGP id or record ---
	static gdb::T_SGP3DOBJECT* Lock(gdb::PropertyId id);
	// The record without a lock; reported when the property is gone.
	static gdb::T_SGP3DOBJECT* Get(gdb::PropertyId id);
	static uint16_t GetFlags(gdb::PropertyId id);
	static bool HasFlags(const gdb::T_SGP3DOBJECT* record, uint8_t mask);
	static uint16_t SetFlags(gdb::T_SGP3DOBJECT* record, uint16_t flags, bool invalidate);
	static uint16_t SetFlags(gdb::PropertyId id, uint16_t flags);
	static const char* GetModelName(gdb::PropertyId id);
	static void GetScenePosition(const gdb::T_SGP3DOBJECT* record, base::SVector3D& out);
	static void GetObjectArea(const gdb::T_SGP3DOBJECT* record, base::SDVector3D& minimum,
	                          base::SDVector3D& maximum);
	static void GetOrientation(gdb::PropertyId id, base::SQuaternion& out);
	static bool MeasureModel(gdb::PropertyId mesh, COrientedBoundingBox3D& box);
	static bool MeasureModel(const char* name, COrientedBoundingBox3D& box);
	static gdb::PropertyId LoadModel(const char* name, const base::SVector3D& position,
	                                 const base::SQuaternion& orientation, const base::SVector3D* scale,
	                                 gdb::T_SGP3DOBJECT** record = nullptr);
	static void QueryInterfaces(_SGeometryData& data);
	static void OnModified(gdb::PropertyId id, gdb::T_SGP3DOBJECT* record);
	static void OnRemove(gdb::PropertyId id, gdb::T_SGP3DOBJECT* record);
	// The sphere of the object's collision geometry: its stored sphere when
	// it has one, else the model's bounding sphere; the scene position with
	// radius 1 when the model has no collision interface (reported).
	static void GetCollisionSphere(const gdb::T_SGP3DOBJECT* record, base::SVector3D& centre, float& radius);
	static void OnInvalidateMCCollisionSphere(const gdb::T_SGP3DOBJECT* record);

private:
	_SGeometryData m_Object;
	_SGeometryData m_Parent;
	bool m_bLocked = false;
	int m_iTransforms = 0;
	base::SVector3D m_vRelativePosition{0.0f, 0.0f, 0.0f};
	base::SQuaternion m_qRelativeOrientation;
};
