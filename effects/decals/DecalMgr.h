// Decals: textured patches laid onto whatever a collision contact hit. The
// decal manager CDecalMgr (a counted singleton) keeps every decal of the
// scene in one list ordered by importance, limits their number by marking the
// least important for removal (a marked decal goes once it is out of view),
// indexes the decals of scene objects by their owner, draws all of them once
// per frame through a billboard renderer of its own, and, on the engine event
// "TerrainGeometryHasChanged", replaces the terrain decals of the changed area
// by fresh damage marks of the area's terrain modifications. CDecalGeometry
// holds the clipped and lifted triangles of one decal.
//
// Decal surfaces come from the collision objects' own triangles (terrain/col);
// a decal on a scene object with frames is kept in the frame's coordinates and
// follows it, the frame's matrix coming from the owner's instance of its
// loaded model (IObjectInterfaceBase::GetPartMatrix) for the frame that the
// model's line test named. A decal on a skinned model keeps a copy of its
// bone's matrix as it was when the decal was laid, and so stays there. The
// statics and the virtual operations are called from game plug-ins loaded at
// run time, so their order is an interface.
//
// Limits: at most the configured number of decals (300 by default, priority-4
// decals excepted), 9 vertices per clipped triangle. Descriptions come from
// game code and mods: sizes that are not finite, or a width or height that is
// not positive, give no decal. Main thread only, no locks; failures are
// reported through the engine's assertion and answered with 0.
#pragma once

#include "base/EventSystem.h"
#include "base/Matrix.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "terrain/col/Contact.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class IBrellBillboardRenderer;
class IBrellMaterialManager;
class IBrellTexture;
namespace base {
struct SPlane;
}
namespace gdb {
class IGameDataBase;
}
namespace col {
class CCollisionList;
class CCollisionMesh;
}  // namespace col

// The owner of a decal: the scene object's property id (0 none) and the
// building part (0 for anything but a building).
struct SOwnerID
{
	int32_t id = 0;
	uint16_t part = 0;
	bool operator==(const SOwnerID&) const = default;
};

// A contact on a part of a building: kind "b3do" followed by "bld ", the
// building part and the piece hit (-1 for the intact part).
class CBuildingContact : public col::IContact
{
public:
	static constexpr uint32_t kTag = col::MakeTag("b3do");
	static constexpr uint32_t kSubTag = col::MakeTag("bld ");
	CBuildingContact()
	{
		m_uTag = kTag;
		m_uSubTag = kSubTag;
	}
	uint16_t m_uBuildingPart = 0;
	int32_t m_iPieceIndex = -1;
};
static_assert(sizeof(CBuildingContact) <= col::kContactElementBytes);

struct SDecalVertex
{
	base::SVector3D position;  // scene coordinates, or the owner frame's
	float u, v;
};

struct SDecalTriangle
{
	uint32_t index[3];
	uint32_t colour;         // 0xFFFFFFFF when made
	base::SVector3D normal;  // in the frame of the stored vertices
};

// What CDecalMgr::addDecal hands to CDecalGeometry::Build.
struct SDecalBuildDesc
{
	col::IContact* contact;
	col::CCollisionMesh* mesh;  // scratch, filled by the hit object
	uint32_t materialId;
	IBrellTexture* texture;
	const base::SVector3D* tangent;  // null: from the contact normal
	float width, height, depth;      // full width and height, half depth
	float left, top, right, bottom;  // texture rectangle
	// A projected decal's projection (A) and view (B), both null for a box
	// decal. The clip volume is the view, then the projection: B x A in row
	// vectors, MatrixMultiply(m, A, B). The projector faces along B's z.
	const base::_SMatrix* projectorA;
	const base::_SMatrix* projectorB;
};

constexpr int kDecalClipScratch = 22;
constexpr int kDecalClipWork = 38;
constexpr int kDecalMaxClippedVertices = 9;  // a triangle cut by six planes

struct SDecalPlane
{
	base::SVector3D normal;
	float d;  // inside: normal . p + d >= 0
};

// Clips a polygon against one plane (Sutherland-Hodgman, a point on the plane
// is inside); the output count. At most kDecalClipWork vertices go in; out
// holds twice as many as go in (a convex polygon gains at most one).
int ClipPolygonAgainstPlane(const SDecalPlane& plane, int count, const base::SVector3D* in, base::SVector3D* out);

class CDecalGeometry
{
public:
	CDecalGeometry();

	// Builds the decal anew; the owner key, {0, 0} when no decal results.
	SOwnerID Build(const SDecalBuildDesc& desc, const long* excludedIds, int excludedCount);
	// The box of the stored positions in their frame; inverted when empty.
	void GetBoundingBox(base::SVector3D& min, base::SVector3D& max) const;
	int GetTriangleCount() const { return static_cast<int>(m_Triangles.size()); }
	void Render(IBrellBillboardRenderer* renderer) const;
	void Reset();

	// Clips a polygon to the box planes 0, 1, 2, 3, 5, 4 in place (vertices
	// holds kDecalClipWork); the vertex count, 0 for none or more than 9.
	int ClipToBox(int count, base::SVector3D* vertices) const;

	const std::vector<SDecalVertex>& GetVertices() const { return m_Vertices; }
	const std::vector<SDecalTriangle>& GetTriangles() const { return m_Triangles; }
	const base::SVector3D& GetCentre() const { return m_vCentre; }
	const base::SVector3D& GetTangent() const { return m_vTangent; }
	const base::SVector3D& GetNormal() const { return m_vNormal; }
	const SDecalPlane& GetPlane(int index) const { return m_Planes[index]; }

private:
	void CollectTriangles(col::IContact* contact, col::CCollisionMesh* mesh, const base::SVector3D* projector);
	bool AddPolygon(int count, const base::SVector3D* vertices, const base::SVector3D& lift,
	                const base::SVector3D* projector);
	void SetTextureCoordinates();
	// A stored triangle normal in scene coordinates (turned by the owner frame).
	base::SVector3D SceneNormal(const base::SVector3D& stored) const;
	// The owner frame's matrix the stored vertices hang on, null when the
	// decal is not attached.
	const base::_SMatrix* OwnerMatrix() const { return m_bOwnerCopy ? &m_OwnerCopy : m_pOwnerMatrix; }

	base::SVector3D m_vCentre{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vBoxCentre{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vNormal{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vTangent{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vBitangent{0.0f, 0.0f, 0.0f};
	SDecalPlane m_Planes[6];
	float m_fWidth = 0.0f, m_fHeight = 0.0f, m_fDepth = 0.0f;
	uint32_t m_uMaterialId = 0;
	IBrellTexture* m_pTexture = nullptr;
	SOwnerID m_Owner;
	// The owner's frame: the model's own matrix, read on every draw, or for a
	// skinned model (whose bone matrices share one buffer) a copy taken when
	// the decal was laid.
	const base::_SMatrix* m_pOwnerMatrix = nullptr;
	bool m_bOwnerCopy = false;
	base::_SMatrix m_OwnerCopy{};
	base::_SMatrix m_InverseOwner{};
	bool m_bProjected = false;
	base::_SMatrix m_Projector{};  // A x B
	float m_fLeft = 0.0f, m_fTop = 0.0f, m_fRight = 0.0f, m_fBottom = 0.0f;
	std::vector<SDecalVertex> m_Vertices;
	std::vector<SDecalTriangle> m_Triangles;
};

constexpr gdb::EGDB_DATATYPEFCC fccT_DECALCONFIG = gdb::MakeFCC("dcal");
constexpr const char* kDecalSwitchFolder = "\\SceneGraph\\Scene\\Terrain";
constexpr uint32_t kDefaultMaxDecals = 300;
constexpr uint32_t kDecalTriangleStep = 1000;
constexpr uint32_t kDecalOwnerBuckets = 17;
constexpr uint32_t kDecalOwnerFilterAll = 0xFFFFFFFFu;
constexpr int kDecalStatisticsChars = 511;

class CDecalMgr : public events::IEventListener
{
public:
	struct SDecalDesc
	{
		col::IContact* contact;  // input without a line, output of the line test
		uint32_t wantedKind;     // kind code of the collision object, 0 any
		IBrellTexture* texture;
		uint32_t materialId;  // 0: the default decal material
		const base::SVector3D* position;   // start of the line test
		const base::SVector3D* direction;  // the line runs to position + direction
		const base::SVector3D* tangent;
		uint32_t unused0, unused1;
		float scaleVariation;
		float width, height;
		float depth;  // half thickness, 0: 0.008
		float left, top, right, bottom;  // right and bottom 0: (0, 0, 1, 1)
		int32_t priority;  // 0 one frame, 4 beyond limits, else the rank
		const long* excludedIds;
		int32_t excludedCount;
		uint8_t lineMask;
		const base::_SMatrix* projectorA;
		const base::_SMatrix* projectorB;
	};

	struct SDecal
	{
		std::unique_ptr<CDecalGeometry> geometry;
		int32_t priority = 0;
		float age = 0.0f;
		base::SVector3D boxMin{0.0f, 0.0f, 0.0f}, boxMax{0.0f, 0.0f, 0.0f};  // world axes
		uint32_t id = 0;
		SOwnerID owner;
		int32_t sizeClass = 0;
		bool marked = false;
		bool remove = false;
	};

	// The first call makes the manager; every call counts.
	static void createSingleton();
	// Counts down; the last call destroys the manager.
	static void deleteSingleton();
	static CDecalMgr& getSingleton();
	static CDecalMgr* getSingletonPtr();
	static CDecalMgr* m_pSingleton;

	// Makes the manager's own billboard renderer (tests give their own); null
	// restores CBrellBillboardRenderer.
	using TRendererFactory = IBrellBillboardRenderer* (*)(unsigned long vertices);
	static void SetRendererFactory(TRendererFactory factory);

	virtual void setup(unsigned int maximum, const char* textureName);
	virtual unsigned long createDecalMaterial(const char* textureName);
	virtual unsigned long addDecal(SDecalDesc* desc);
	virtual void removeDecal(unsigned long id, bool immediately);
	virtual void removeDecals(SOwnerID owner);
	virtual void removeDecals(long ownerId);
	virtual void removeDecals(float minX, float minZ, float maxX, float maxZ, unsigned long ownerFilter);
	virtual void removeDecals(base::tagRECT2D rectangle, unsigned long ownerFilter);
	virtual void removeSubtileDecals(unsigned int x0, unsigned int y0, unsigned int x1, unsigned int y1,
	                                 unsigned long ownerFilter);
	virtual bool setMaxDecals(unsigned int maximum);
	virtual void setMaxDecalNumber(unsigned int maximum);
	virtual void update(int elapsed);
	virtual void clear();
	virtual void setRenderState(bool on, unsigned long unused);
	void getStatistics(char* buffer, int size);

	const char* getName() const override { return "CDecalMgr"; }
	void onEvent(unsigned int eventId, const void* data) override;
	void onUnregisterEvent(unsigned int) override {}

	// For tests and the statistics.
	const std::list<SDecal*>& GetDecals() const { return m_Decals; }
	uint32_t GetMaxDecals() const { return m_uMaxDecals; }
	uint32_t GetMarkedCount() const { return m_uMarked; }
	uint32_t GetTriangleCount() const { return m_uTriangles; }
	uint32_t GetTriangleCapacity() const { return m_uTriangleCapacity; }
	uint32_t GetVisibleDecals() const { return m_uVisibleDecals; }
	uint32_t GetVisibleTriangles() const { return m_uVisibleTriangles; }
	size_t GetFreeRecords() const { return m_Free.size(); }
	size_t GetOwnerEntries() const;
	size_t GetUnownedCount() const { return m_Unowned.size(); }
	bool GetRenderState() const { return m_bRender; }
	gdb::PropertyId GetSwitchProperty() const { return m_idSwitch; }
	uint32_t GetDefaultMaterial() const { return m_uDefaultMaterial; }
	IBrellBillboardRenderer* GetRenderer() const { return m_pRenderer; }
	// The line test's contacts of the last addDecal (kept until the next
	// addDecal or clear).
	const col::CCollisionList* GetLineResults() const { return m_pLineResults.get(); }

	virtual ~CDecalMgr();

private:
	struct SOwnerEntry
	{
		int32_t id;
		std::vector<SDecal*> decals;
	};

	CDecalMgr();
	CDecalMgr(const CDecalMgr&) = delete;
	CDecalMgr& operator=(const CDecalMgr&) = delete;

	static void OnSceneObjectEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void OnConsole(const char* arguments, void* context);

	void insertSortDecals(SDecal* decal);
	void MarkFromBack();
	void RemoveNow(std::list<SDecal*>::iterator it);
	template <class FMatch>
	void RemoveMatching(FMatch match);
	void AddToIndex(SDecal* decal);
	void RemoveFromIndex(SDecal* decal);
	std::vector<SOwnerEntry>& Bucket(int32_t id) { return m_Owners[(static_cast<uint32_t>(id) >> 4) % kDecalOwnerBuckets]; }
	void Age(SDecal* decal, float elapsed);
	void DrawDecal(SDecal* decal);
	void RefreshArea(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

	uint32_t m_uDecalCount = 0, m_uVisibleDecals = 0, m_uVisibleTriangles = 0;
	uint32_t m_uMaxDecals = kDefaultMaxDecals;
	uint32_t m_uMarked = 0;
	uint32_t m_uLastId = 0;
	std::list<SDecal*> m_Decals;
	uint32_t m_uTriangles = 0;
	uint32_t m_uTriangleCapacity = kDecalTriangleStep;
	std::vector<SDecal*> m_Free;  // a stack: last freed first
	std::vector<SDecal*> m_Unowned;
	std::vector<SOwnerEntry> m_Owners[kDecalOwnerBuckets];
	gdb::PropertyId m_idSwitch = 0;
	bool m_bRender = true;
	uint32_t m_uDefaultMaterial = 0;
	IBrellMaterialManager* m_pMaterials = nullptr;
	base::IBComInterface* m_pMaterialsRef = nullptr;
	int m_iMesh = -1;
	col::CCollisionMesh* m_pMesh = nullptr;
	events::CEventSystem* m_pEvents = nullptr;
	unsigned int m_idGeometryChanged = events::kNoEvent;
	IBrellBillboardRenderer* m_pRenderer = nullptr;
	int m_iHandler = -1;
	gdb::IGameDataBase* m_pHandlerDatabase = nullptr;
	base::IBComInterface* m_pConsole = nullptr;
	std::unique_ptr<col::CCollisionList> m_pLineResults;
};
