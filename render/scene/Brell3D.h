// The 3D scene renderer IBrell3D: one object for the process, through which
// model code hands over what is visible and the scene graph driver draws it.
//
// During a frame nothing is drawn by the model code: each visible mesh becomes
// a render item (SRenderItem) in one of three collections, and the driver
// draws them in passes: RenderOpaque (material buckets, sorted by an integer
// key), RenderPreTransformedList (small meshes transformed on the processor
// into shared dynamic buffers, one batch per material run), RenderTransparent
// (depth-sorted items, drawn back to front by the billboard renderer together
// with the billboards), then ResetRenderLists. Bucket items live until that
// reset; depth-sorted items until the transparent pass has drawn or dropped
// them. Adding to the buckets never allocates; each list holds at most
// kRenderListEntries items a frame, keys lie in [0, kRenderListKeyLimit).
//
// The renderer also owns the six frustum planes that every visibility test
// reads (written by the scene camera), the scene offset that turns world
// positions into single-precision scene coordinates, the sun direction, the
// two values every screen-space vertex carries, the table of loaders of 3D
// object files, the debug drawing helpers (through the vector drawing system,
// object 6, fetched for each call), the loading screen, and the managers it
// creates and registers in the object factory: the texture manager (10), the
// material manager (14), the animation manager (15), the vertex buffer pool
// (16) and the index buffer pool (17). They are unregistered again when the
// renderer goes. It also makes and deletes the impostor manager
// (ImpostorMgr.h), the mesh data pool and the skinned mesh pool.
//
// Main thread only; nothing is locked. Failures are reported through the
// engine's assertion and answered with null, false or nothing drawn.
#pragma once

#include "base/Matrix.h"
#include "base/Plane.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "platform/mgc/Mgc.h"

#include <cstdint>
#include <vector>

class IBrell3DObject;
class IBrellBillboardRenderer;
class IBrellIndexBuffer;
class IBrellMaterialManager;
class IBrellTextureManager;
class IBrellVertexBuffer;
class IObjectInterfaceBase;
struct SCustomTexture;
struct _C_VERTEX_CHANNEL_DATA;
namespace base {
class IFile;
}
namespace shadow {
class CShadowVolumeInstance;
}
namespace tem {
class ITerrainModifier;
}

// Limits of the render lists.
constexpr int32_t kRenderListEntries = 16384;   // items per list and frame
constexpr float kRenderListKeyLimit = 4000.0f;  // keys lie in [0, this)
constexpr int32_t kMaterialBuckets = 4000;
constexpr int32_t kPreTransformedBuckets = 8192;
constexpr int32_t kFrustumPlanes = 6;

// The draw record of a mesh, filled from the loader's mesh description and
// pointed to by every render item of the mesh.
struct SMeshRenderData
{
	float lodNear;          // distance band of the mesh
	float fadeInEnd;
	float fadeOutStart;
	float lodFar;
	float distanceOffset;   // added to the distance and to the depth of sorted items
	uint8_t bFillBufferOnRender;
	uint32_t baseVertexIndex;
	uint32_t vertexCount;
	uint32_t startIndex;
	uint32_t primitiveCount;
	uint32_t vertexFormat;  // EVertexFormat flags
	int32_t bufferSlot;     // the mesh data pool's buffer pair, -1 none; the bucket key
	IBrellVertexBuffer* vertexBuffer;
	IBrellIndexBuffer* indexBuffer;
	int32_t materialId;     // of the material manager; the key of the pre-transformed list
	uint32_t vertexStride;  // bytes per vertex of the system copies
	void* systemVertices;
	uint16_t* systemIndices;      // primitiveCount x 3 indices from the mesh's first vertex
	void* groupedVertices;        // the vertices in blocks of four (TransformVertexBlocks' layout)
	uint32_t primitiveType;       // EPrimitiveType
	uint32_t alwaysSorted;        // not 0: always a depth-sorted item
	uint32_t meshObjectType;      // 1: a render mesh
};

// What model code hands the renderer for one visible mesh. Bucket items are
// not cleared on reuse: callers fill every field.
struct SRenderItem
{
	const SMeshRenderData* drawData;
	const base::_SMatrix* worldMatrix;
	_C_VERTEX_CHANNEL_DATA* channelData;  // null: none
	const SCustomTexture* customTextures; // null: the material's own
	const base::_SMatrix* textureMatrix;  // null: identity (sorted items: no change)
	uint8_t alpha;                        // depth-sorted items; the opaque pass draws with 255
	uint8_t pass;                         // the opaque pass (0 or 1) of a bucket item
};

// Triangles for DrawTriangleEdges: groups of indices into the positions.
struct SPrimitiveGroup
{
	uint32_t type;        // 0: a triangle list; other kinds are reported
	uint32_t indexCount;
	const uint16_t* indices;
};

struct STriangleSet
{
	const base::SVector3D* positions;
	uint32_t positionCount;
	const SPrimitiveGroup* groups;
	uint32_t groupCount;
};

// A loader of 3D object files: the new loaded object of one file type.
using TObjectCreator = IObjectInterfaceBase* (*)(IBrellMaterialManager* materials);

class IBrell3D
{
public:
	static IBrell3D* m_pSingleton;

	// Creates the renderer when none exists.
	static void CreateSingleton();
	static void DeleteSingleton();
	// The renderer. Without one both report "Brell3D Singleton object does not
	// exist"; the reference form then gives an inert renderer that draws
	// nothing and refuses every item, the pointer form null.
	static IBrell3D& GetSingleton();
	static IBrell3D* GetSingletonPtr();

	IBrell3D();
	IBrell3D(const IBrell3D&) = delete;
	IBrell3D& operator=(const IBrell3D&) = delete;
	virtual ~IBrell3D();

	// --- Visibility (the frustum planes, sixth to first) ---
	// A box in world floats: its centre is moved by the scene offset.
	virtual bool IsBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum) = 0;
	virtual bool IsSceneBoxVisible(const base::SVector3D& minimum, const base::SVector3D& maximum) = 0;
	// A sphere that straddles a plane counts as visible at once.
	virtual bool IsSphereVisible(const base::SVector3D& centre, float radius) = 0;

	// --- Managers ---
	// Creates the manager when needed; no reference is added.
	virtual void GetTextureManager(IBrellTextureManager** out) = 0;
	virtual void GetMaterialManager(IBrellMaterialManager** out, uint32_t unused) = 0;
	// A new, empty model handle (one reference, the caller's); null when
	// memory runs out, and from the renderer of no renderer.
	virtual void Create3DObject(IBrell3DObject** out) = 0;
	virtual IBrellBillboardRenderer* GetBillboardRenderer() = 0;

	// --- Render lists ---
	// A zeroed item drawn by the transparent pass at the depth (larger first);
	// null when the billboard renderer refuses it.
	virtual SRenderItem* AddDepthSortedObject(float depth) = 0;
	// The same, drawn twice: depth only, then colour where the item is nearest.
	virtual SRenderItem* AddDepthSortedObjectTwoPass(float depth) = 0;
	// Null (reported) for a key outside [0, 4000) or NaN; null (silently)
	// when the list is full.
	virtual SRenderItem* AddToMaterialBucket(float key) = 0;
	virtual SRenderItem* AddToPreTransformedList(float key) = 0;
	// Empties both bucket lists; 0.
	virtual int ResetRenderLists() = 0;

	// --- Passes ---
	virtual void RenderOpaque(int pass) = 0;
	virtual void RenderPreTransformedList() = 0;
	virtual void RenderTransparent() = 0;
	// The stencil shadow volumes registered this frame, each built for the sun
	// as it is added and drawn at the end of every opaque pass.
	virtual void RenderShadowVolumes() = 0;
	virtual void ClearShadowVolumes() = 0;
	virtual void AddShadowVolume(shadow::CShadowVolumeInstance* volume) = 0;

	// --- Loaders of 3D object files (by base::EFileFormat) ---
	// Appended without a check for duplicates; the first of a type is found.
	virtual void RegisterObjectCreator(uint32_t fileType, TObjectCreator creator) = 0;
	virtual TObjectCreator GetObjectCreator(uint32_t fileType) = 0;

	// --- Debug drawing through the vector drawing system, in scene
	// coordinates unless a world coordinate is given ---
	virtual void RenderOBB(const Mgc::Box3& box, uint32_t colour, int flag) = 0;
	// The 12 edges as 16 lines: both z faces, then both x faces.
	virtual void DrawBox(const base::SVector3D& minimum, const base::SVector3D& maximum, uint32_t colour, int flag) = 0;
	// Every edge of the set's triangles, moved by position minus the offset.
	virtual void DrawTriangleEdges(const STriangleSet& triangles, const base::SVector3D& position, uint32_t colour,
	                               int flag) = 0;
	virtual void RenderSphere(const Mgc::Sphere& sphere, int segments, uint32_t colour, int flag) = 0;
	virtual void DrawLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour, int flag) = 0;
	virtual void DrawWorldLine(const base::CWorldCoordinate& from, const base::CWorldCoordinate& to, uint32_t colour,
	                           int flag) = 0;
	virtual void MarkWorldPoint(const base::CWorldCoordinate& point, float size, uint32_t colour, int flag) = 0;

	// --- Loading screen: whole frames drawn and presented outside the frame
	// loop ---
	// The image as the background of later frames; with drawNow a frame with
	// the bar advanced by one step.
	virtual void ShowLoadingScreen(const char* imagePath, bool drawNow) = 0;
	// One frame (at most one per 20 ms); advance counts a step and draws the
	// bar. Nothing while the device is in a scene.
	virtual void ShowLoadingBar(bool advance) = 0;

	// Vertices in blocks of four (x, y, z of four positions, the same of four
	// normals, then extraWords 32-bit words per vertex) transformed by the
	// matrix into packed vertices (position, normal, the extra words). The
	// source stride only sizes the prefetch. Re-entrant.
	virtual void TransformVertexBlocks(const void* source, void* destination, int count, const base::_SMatrix& matrix,
	                                   int sourceStride, int extraWords) = 0;

	// --- Deferred loads of model files: at most one entry per loaded
	// object, holding a reference to its file ---
	void AddPendingLoad(IObjectInterfaceBase* object, base::IFile* file);
	// The object's file, null when it has no entry.
	base::IFile* GetPendingLoad(const IObjectInterfaceBase* object) const;
	// Releases the file; the last entry moves into the place.
	void RemovePendingLoad(const IObjectInterfaceBase* object);
	uint32_t GetPendingLoadCount() const { return static_cast<uint32_t>(m_PendingLoads.size()); }

	// Subtracted from world positions to give scene positions.
	const base::SVector3D& GetSceneOffset() const { return m_vSceneOffset; }

	// --- Public data, read and written by their users ---
	base::SVector3D m_vSceneOffset{0.0f, 0.0f, 0.0f};  // written by the scene camera
	float m_fScreenVertexZ = 0.0f;                     // z of every screen-space vertex
	float m_fScreenVertexRHW = 100.0f;                 // and its reciprocal w
	tem::ITerrainModifier* m_pTerrainModifier = nullptr;  // object 18, one reference
	base::SVector3D m_vSunDirection{700.0f, -1000.0f, 1000.0f};  // written by the shadow map
	base::CWorldCoordinate m_SceneOrigin{0, 0, 0};     // the scene offset in fixed point
	base::SPlane m_Planes[kFrustumPlanes];             // written by the scene camera

private:
	struct SPendingLoad
	{
		IObjectInterfaceBase* object;
		base::IFile* file;
	};
	std::vector<SPendingLoad> m_PendingLoads;
};

// The renderer's scene offset, zero while there is no renderer.
inline base::SVector3D CurrentSceneOffset()
{
	return IBrell3D::m_pSingleton ? IBrell3D::m_pSingleton->GetSceneOffset() : base::SVector3D(0.0f, 0.0f, 0.0f);
}
