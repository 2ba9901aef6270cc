// Loaded 3D objects: how a model file becomes a drawable, testable object.
//
// IBrell3DObject is the handle game code holds for one model: it knows the
// model's object type (the file's base::EFileFormat) and name, and owns
// exactly one loaded object, made by the creator the scene renderer keeps for
// that type (IBrell3D::RegisterObjectCreator: 5 .x models, 6 skinned models,
// 7 vector drawings). The loaded object implements IObjectInterfaceBase and
// the sub-interfaces callers ask for by EObjectInterfaceID; the sub-interfaces
// are parts of the loaded object (no reference counts of their own) and live
// as long as it does.
//
// Every operation that takes a scene-object record (gdb::T_SGP3DOBJECT) works
// on the placed copy named by its InstanceID; -1 is the model's own matrices.
// Main thread only. Failures are reported through the engine's assertion and
// answered with null, false or nothing done.
#pragma once

#include "base/Com.h"
#include "base/File.h"
#include "base/Matrix.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "platform/mgc/Mgc.h"
#include "render/scene/Frame.h"
#include "terrain/col/CollisionTypes.h"

#include <cstdint>

class CAABBox;
class CFrameTransformer;
class CMinimalFrame;
class COrientedBoundingBox3D;
class IBrellMaterialManager;
class IFrameAnimator;
struct _C_VERTEX_CHANNEL_DATA;
namespace col {
class CCollisionList;
class CCollisionMesh;
class IContact;
}  // namespace col
namespace gdb {
struct T_SGP3DOBJECT;
}

// The sub-interfaces of a loaded object. Every other id answers null.
enum EObjectInterfaceID : int32_t
{
	OBJECTINTERFACE_BASE = 1,
	OBJECTINTERFACE_FRAME = 4,
	OBJECTINTERFACE_COLLISION = 5,
	OBJECTINTERFACE_GRANNY = 7,
	OBJECTINTERFACE_VERTEXDATA = 8,
	OBJECTINTERFACE_TEXTURE = 9,
	OBJECTINTERFACE_OBJECTCLASS = 10,
	OBJECTINTERFACE_BLENDING = 12,
	OBJECTINTERFACE_DAMAGE = 13,
};

// Texture replacements one placed copy may hold.
constexpr int MAX_CUSTOM_TEXTURE = 4;
// Splash-damage impact points a model may mark (HitMarker00 to 03).
constexpr int kMaxHitMarkers = 4;

// The loaded object's main interface.
class IObjectInterfaceBase
{
public:
	using TRecord = gdb::T_SGP3DOBJECT;

	virtual bool IsObjectValid() = 0;
	// Queues the copy for the frame's passes.
	virtual void Render(float depth, float distance, const TRecord* record) = 0;
	virtual void RenderImmediate(float distance, const TRecord* record, bool applyMaterial) = 0;
	virtual base::_SMatrix* GetMatrixPtr(const TRecord* record, base::EMatrixAccess access) = 0;
	virtual base::_SMatrix* GetPartMatrix(const TRecord* record, int index, base::EMatrixAccess access) = 0;
	virtual base::_SMatrix* GetPartSiblingMatrix(const TRecord* record, int index, base::EMatrixAccess access) = 0;
	// Recomputes the copy's combined matrices.
	virtual void Transform(const TRecord* record) = 0;
	// Stores the new instance id in the record's InstanceID and returns it.
	virtual int CreateInstance(TRecord* record) = 0;
	virtual void DeleteInstance(const TRecord* record) = 0;
	virtual long Load(base::IFile* file) = 0;
	// The sub-interface of that id in *out, null for an id the object lacks;
	// a null out is reported and nothing is written.
	virtual void QueryInterface(long id, void** out) = 0;
	virtual void GetObject(base::EFileFormat& type, void** object) = 0;
	// Deletes the object.
	virtual void Destroy() = 0;
	virtual void Animate(const TRecord* record) = 0;
	virtual void GetAxisBox(const TRecord* record, base::SVector3D& minimum, base::SVector3D& maximum) = 0;
	virtual void SetModTFactor(int instance, float value) = 0;
	virtual void SetBlendTFactor(int instance, float value) = 0;
	// frame null: the root.
	virtual void SetBaseTFactor(const char* frame, int instance, float value, bool recurse) = 0;
	virtual void SetTexMatrix(const char* frame, int instance, base::_SMatrix* matrix, bool recurse) = 0;
	// 0 none, 1 map, 2 decal, 3 projective.
	virtual int GetShadowMode() = 0;
	// *handle: the static mesh pool's handle of the copy's share, 0 none.
	virtual void AllocStaticMesh(uint32_t* handle, const TRecord* record, float distance) = 0;
	virtual bool HasFrameChanged(const TRecord* record, float distance) = 0;
	virtual void FreeStaticMesh(uint32_t* handle) = 0;
	virtual bool CanUseImpostor() = 0;
	virtual ~IObjectInterfaceBase();
};

// Frames of a model by name (id 4).
class IObjectInterfaceFrame
{
public:
	virtual base::_SMatrix* GetMatrixPtr(const char* frame, int instance, base::EMatrixAccess access) = 0;
	virtual base::_SMatrix* GetCombinedMatrix(const char* frame, int instance) = 0;
	// A null or empty name: the root.
	virtual CFrame* GetFrame(const char* name) = 0;
	virtual CFrame* GetRootFrame() = 0;
	virtual CMinimalFrame* GetMinimalFrame() = 0;
	virtual void SetVisible(const char* frame, int instance, bool visible) = 0;
	virtual bool SetupFrameTransformer(const char* frame, int instance, CFrameTransformer* transformer) = 0;
	virtual IFrameAnimator* GetFrameAnimator(int instance) = 0;
	virtual const char* GetObjectName() = 0;
	virtual bool IsMinimalFrame() = 0;
	virtual bool IsStone() { return false; }
	virtual bool BlocksLineOfSight() { return false; }
	virtual COrientedBoundingBox3D* GetFirstOrientedBoundingCollisionBox() { return nullptr; }

protected:
	~IObjectInterfaceFrame() = default;
};

// Bounding volumes and collision queries (id 5). Volumes are returned
// relative to the given origin; the line tests answer 0 no hit, 1 hit, -1
// not supported.
class IObjectInterfaceCollision
{
public:
	using TRecord = gdb::T_SGP3DOBJECT;

	virtual bool GetBoundingSphere(const TRecord* record, Mgc::Sphere& sphere, const base::SVector3D& origin) = 0;
	virtual bool GetOrientedBox(const TRecord* record, COrientedBoundingBox3D& box, const base::SVector3D& origin) = 0;
	// Reserved: only reports that it must not be called.
	virtual void Reserved() = 0;
	// positions: room for kMaxHitMarkers.
	virtual void GetSplashDamageImpactPositions(const TRecord* record, const base::CWorldCoordinate& position,
	                                            base::CWorldCoordinate* positions, int* count) = 0;
	virtual int LineSphereTest(col::EGridLineMode mode, const TRecord* record, const base::CWorldCoordinate& from,
	                           const base::CWorldCoordinate& to, col::IContact* contact, col::CCollisionList* list) = 0;
	virtual int LineBoundingBoxTest(col::EGridLineMode mode, const TRecord* record, const base::CWorldCoordinate& from,
	                                const base::CWorldCoordinate& to, col::IContact* contact,
	                                col::CCollisionList* list) = 0;
	virtual int LinePolygonTest(col::EGridLineMode mode, const TRecord* record, const base::CWorldCoordinate& from,
	                            const base::CWorldCoordinate& to, col::IContact* contact, col::CCollisionList* list) = 0;
	virtual int LineTextureTest(col::EGridLineMode mode, const TRecord* record, const base::CWorldCoordinate& from,
	                            const base::CWorldCoordinate& to, col::IContact* contact, col::CCollisionList* list) = 0;
	// contact: the part found by a preceding line test, null for the whole.
	virtual void AddToCollisionMesh(const TRecord* record, col::CCollisionMesh* mesh, col::IContact* contact,
	                                const base::CWorldCoordinate& position, float radius, const base::SVector3D& origin,
	                                col::ECollisionMeshLOD lod) = 0;
	virtual void RenderDebug(const TRecord* record, int flags, const base::CString& text) = 0;
	virtual float GetResistance() = 0;
	virtual int GetMaxDamageLevel() = 0;
	// Reserved: answers false.
	virtual bool ReservedQuery() = 0;
	virtual bool GetAxisBox(const TRecord* record, CAABBox& box) = 0;
	virtual bool Explodes() { return false; }

protected:
	~IObjectInterfaceCollision() = default;
};

// Per-instance vertex channel data (id 8).
class IObjectInterfaceVertexData
{
public:
	virtual base::SVector3D* GetChannelVertex(int channel, int instance, int* index) = 0;
	virtual void SetChannelVertex(int channel, int instance, const base::SVector3D& position, int* index) = 0;
	virtual int GetChannelVertexIndex(int channel, int instance) = 0;
	// frame null: the root.
	virtual _C_VERTEX_CHANNEL_DATA* GetCustomVertexData(int instance, CFrame* frame) = 0;
	virtual _C_VERTEX_CHANNEL_DATA* GetInstanceChannels(int instance) = 0;

protected:
	~IObjectInterfaceVertexData() = default;
};

// Texture replacement per instance (id 9), at most MAX_CUSTOM_TEXTURE.
class IObjectInterfaceTexture
{
public:
	virtual void ReplaceTexture(int instance, const char* oldTexture, const char* newTexture) = 0;

protected:
	~IObjectInterfaceTexture() = default;
};

// The object class (id 10): 2 for .x objects, 0 for skinned models.
class IObjectInterfaceObjectClass
{
public:
	virtual int GetObjectClass() = 0;

protected:
	~IObjectInterfaceObjectClass() = default;
};

// How the blending manager treats the object (id 12): 1 .x, 0 skinned.
class IObjectInterfaceBlending
{
public:
	virtual int GetBlendingType() = 0;

protected:
	~IObjectInterfaceBlending() = default;
};

// The damage level of one instance (id 13), which selects the meshes drawn.
class IObjectInterfaceDamage
{
public:
	virtual void SetDamageLevel(int instance, int level) = 0;

protected:
	~IObjectInterfaceDamage() = default;
};

// The handle of one model. Starts with one reference; the destructor ends
// the loaded object through its Destroy.
class IBrell3DObject : public base::IBCom
{
public:
	IBrell3DObject();
	~IBrell3DObject() override;

	void QueryInterface(unsigned int id, void** out) const override;

	const base::CString& GetObjectName() const { return m_ObjectName; }
	base::EFileFormat GetObjectType() const { return m_eObjectType; }
	IObjectInterfaceBase* GetLoadedObject() const { return m_pObject; }

	// Finds the creator of the file's data format, makes the loaded object
	// and loads it. A type without a creator is reported and leaves the
	// handle without a loaded object. Always 1: the loaded object's own
	// result is not passed on.
	long Load(base::IFile* file, IBrellMaterialManager* materials);
	// Untouched outputs without a loaded object.
	void GetObjectA(base::EFileFormat& type, void** object);
	bool IsInterfaceSupported(long id) const;

private:
	IObjectInterfaceBase* m_pObject = nullptr;
	base::EFileFormat m_eObjectType = base::FILEFORMAT_UNKNOWN;
	base::CString m_ObjectName;
};
