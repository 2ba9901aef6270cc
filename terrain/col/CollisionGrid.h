// The collision grid: the broad phase of every collision query of the
// engine. It files each placed scene object's collision object into square
// cells of 16 world units in the x-z plane (a point quad tree of the cells
// ever used, each with a chain of registrations) and answers line queries,
// sphere and area queries, fills collision meshes for the physics and the
// decals, and runs the splash damage. It owns the world's one terrain
// collision object, which every line query and mesh request consults besides
// the cells.
//
// One grid per process (ICollisionGrid::m_pSingleton; the accessors belong
// to the engine core, engine/Singletons.h), fed by the scene objects' event
// handler through AddSGPObject, UpdateSGPObject and RemoveSGPObject; the
// grid owns the objects it files. Chain spheres, line origins and hit
// distances are in world units, so a scene offset changes no hit.
//
// Main thread only. The line walker, the candidates and the sorted list are
// shared by all queries, so queries do not nest: a query or a splash started
// from an object's test or OnImpact is reported and refused. An object
// removed during a query is unlinked at once and deleted when the query
// ends. Scene object records come from peers: a position or sphere that is
// not finite, a negative radius or a cell beyond the 32-bit range is
// reported (once per object) and not filed. A cell chain holds at most what
// base::TValArray can; the sorted list 1024 objects closer than 160 units.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/GridLine.h"
#include "base/Matrix.h"
#include "base/QuadTree.h"
#include "base/SortedList.h"
#include "base/Sphere.h"
#include "base/ValArray.h"
#include "base/Vector3D.h"
#include "base/WorldCoordinate.h"
#include "engine/gdb/GameRecords.h"
#include "terrain/col/CollisionTypes.h"
#include "terrain/col/Impact.h"

#include <cstdint>

namespace events {
class CEventSystem;
}

namespace col {

class CCollisionList;
class CCollisionMesh;
class CTerrainCollisionObject;
class ICollisionObject;
class IContact;

// How a line query ends: any negative value collects every hit of every
// crossed cell; 0 ends at the first hit; n >= 1 visits candidates nearest
// first and ends once n counted hits are known and no candidate can be
// nearer, or once the candidates lie beyond a terrain hit.
using EStopCondition = int32_t;
constexpr EStopCondition STOP_COLLECT_ALL = -1;
constexpr EStopCondition STOP_FIRST_HIT = 0;

constexpr int32_t kGridCellSize = 16;
constexpr float kGridCellScale = 0.0625f;        // 1 / kGridCellSize
constexpr unsigned char kGridFlagNoTerrain = 0x20;  // flag mask bit: leave the terrain out
constexpr int kSortedListCapacity = 1024;
constexpr int kSortedListRange = 160;            // units, and as many buckets
constexpr int kSplashImpactPositions = 4;
constexpr float kSplashLineRaise = 0.04f;        // the splash's lines start this much above the centre
constexpr int kRejectedIdsRemembered = 64;       // bad records reported once each

}  // namespace col

// One registration of an object in a cell: its bounding sphere (world units)
// as the object gave it when the element was written or refreshed.
struct CGridChainElement
{
	base::CSphere sphere;
	col::ICollisionObject* pObject;  // not owned by the element
};
using CGridChain = base::TValArray<CGridChainElement>;

class ICollisionGrid : public base::IBCom
{
public:
	// Accessors: engine/Singletons.cpp.
	static ICollisionGrid* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	static ICollisionGrid& GetSingleton();
	static ICollisionGrid* GetSingletonPtr();

	~ICollisionGrid() override;

	// The interface's own bodies do nothing: an inert grid.

	// Appends the triangles near a sphere in scene coordinates, one sequence
	// per part: the terrain's unless flagMask has kGridFlagNoTerrain, then
	// those of each object of the cells the sphere touches once, leaving out
	// objects whose scene object's flags share a bit with flagMask and those
	// of the ignored ids.
	virtual void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact* contact,
	                                const base::CWorldCoordinate& centre, float radius,
	                                const base::SVector3D& sceneOffset, col::ECollisionMeshLOD lod, int ignoreCount,
	                                const long* ignoreIds, unsigned char flagMask);
	// 1 when something was hit; the contacts are in the list, which gives
	// them nearest first.
	virtual int GridLine(col::CCollisionList& list, const base::CWorldCoordinate& from,
	                     const base::CWorldCoordinate& to, col::EGridLineMode mode, col::ECollisionLOD lod,
	                     col::EStopCondition stop, int ignoreCount, const long* ignoreIds, unsigned char flagMask,
	                     unsigned long excludedMaterials, unsigned long uncountedMaterials);
	// Damages what an explosion reaches (CollisionGridSplash.cpp).
	virtual void Splash(const base::CWorldCoordinate& centre, float radius, float energy, long originA,
	                    long originB, long ignoreId);
	virtual void AddSGPObject(gdb::PropertyId sgpId);
	virtual void RemoveSGPObject(gdb::PropertyId sgpId);
	virtual void UpdateSGPObject(gdb::PropertyId sgpId);
	// The chain of the cell holding world position (x, z); an empty one for
	// a cell without a node.
	virtual const CGridChain& GetGridChain(int x, int z);
	virtual void EnableLogging(bool enable);
	virtual void DebugAddToCollisionMesh(bool enable);
	// The scene object ids of the objects whose spheres reach into the
	// rectangle (1/256 world units).
	virtual void GetSgpObjectsInArea(base::TArray<long>& ids, const base::tagRECT2D& area);
	// A tree hit by a splash: the next Splash announces the geometry change.
	virtual void TreeHasReceivedSplashDamage(const base::CWorldCoordinate& position);
	virtual void ResetShadowFrameSync();
};

class CCollisionGrid : public ICollisionGrid
{
public:
	struct SListItem
	{
		int32_t key;
		col::ICollisionObject* pObject;
		SListItem* next;
	};
	using CSortedList = base::TSortedList<SListItem, col::kSortedListCapacity, col::kSortedListRange,
	                                      col::kSortedListRange>;

	// One cell that has ever held an object.
	class CCollisionGridNode : public base::CQuadTreeNode
	{
	public:
		CCollisionGridNode(int32_t x, int32_t z) : m_iX(x), m_iZ(z) {}
		~CCollisionGridNode() override;

		int32_t m_iX;
		int32_t m_iZ;
		void* m_pUserData = nullptr;
		void (*m_pReleaseUserData)(void*) = nullptr;
		CGridChain m_Chain;
	};

	// What a line query keeps while it walks.
	struct SGridLineRayInfo
	{
		base::SVector3D origin;     // the line's start, world units
		base::SVector3D direction;  // unit length
		float length2;
		int hitCount;
		float farthestCountedHit2;
		unsigned long uncountedMaterials;
		float terrainHit2;
		bool terrainHit;
	};

	// Written by the console command "obb"; read by nothing here.
	static int showOBB;

	CCollisionGrid();
	~CCollisionGrid() override;
	CCollisionGrid(const CCollisionGrid&) = delete;
	CCollisionGrid& operator=(const CCollisionGrid&) = delete;

	void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact* contact,
	                        const base::CWorldCoordinate& centre, float radius, const base::SVector3D& sceneOffset,
	                        col::ECollisionMeshLOD lod, int ignoreCount, const long* ignoreIds,
	                        unsigned char flagMask) override;
	int GridLine(col::CCollisionList& list, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	             col::EGridLineMode mode, col::ECollisionLOD lod, col::EStopCondition stop, int ignoreCount,
	             const long* ignoreIds, unsigned char flagMask, unsigned long excludedMaterials,
	             unsigned long uncountedMaterials) override;
	void Splash(const base::CWorldCoordinate& centre, float radius, float energy, long originA, long originB,
	            long ignoreId) override;
	void AddSGPObject(gdb::PropertyId sgpId) override;
	void RemoveSGPObject(gdb::PropertyId sgpId) override;
	void UpdateSGPObject(gdb::PropertyId sgpId) override;
	const CGridChain& GetGridChain(int x, int z) override;
	const CGridChain& GetGridChain(const col::SGridPosition& cell);
	void EnableLogging(bool enable) override { m_bLogging = enable; }
	void DebugAddToCollisionMesh(bool enable) override { m_bMeshDebug = enable; }
	void GetSgpObjectsInArea(base::TArray<long>& ids, const base::tagRECT2D& area) override;
	void TreeHasReceivedSplashDamage(const base::CWorldCoordinate& position) override;
	void ResetShadowFrameSync() override;

	// Every object whose sphere comes closer to the centre than the radius,
	// keyed by the distance of its sphere's surface (0 inside).
	void GetCollisionObjectsInSphere(CSortedList& list, const base::CWorldCoordinate& centre, float radius);

	// Forwards to the collision factory (registry id 21).
	static col::ICollisionObject* Factory(gdb::PropertyId sgpId, int32_t instanceId, int32_t collisionType,
	                                      const gdb::T_SGP3DOBJECT* record);
	static void OBB_Command(const char* arguments, void* context);
	static int OOIDepthSortCompare(const void* a, const void* b);
	// Stores in the contact's squared distance that of b from a.
	static void CalcSquaredDistance(const base::CWorldCoordinate& a, const base::CWorldCoordinate& b,
	                                col::IContact& contact);
	// The cell of a point.
	static col::SGridPosition CalcGridCoordinates(const base::SVector3D& point);
	static col::SGridPosition CalcGridCoordinates(const gdb::T_REAL64_VECTOR3D& point);
	// The cells of the sphere's four corners and their mask; false, with
	// nothing written, for a sphere that is not finite, has a negative
	// radius or reaches a cell beyond the 32-bit range.
	static bool CalcGridCoordinates(const Mgc::Sphere& sphere, col::SGridPosition (&cells)[4], int32_t& mask);

	CSortedList& GetSortedList() { return m_SortedList; }
	col::CTerrainCollisionObject& GetTerrainObject() { return *m_pTerrain; }
	uint32_t GetQueryStamp() const { return m_uQueryStamp; }
	bool IsLogging() const { return m_bLogging; }
	bool IsTreeSplashPending() const { return m_bTreeSplash; }

private:
	struct SCandidate
	{
		float t2;
		int32_t element;
		col::ICollisionObject* pObject;
	};

	// A running query; the outermost one deletes the objects removed under it.
	class CQueryScope
	{
	public:
		explicit CQueryScope(CCollisionGrid& grid) : m_Grid(grid) { ++m_Grid.m_iQueryDepth; }
		~CQueryScope();

	private:
		CCollisionGrid& m_Grid;
	};

	// True, reported, when a query is running: a nested query is refused.
	bool Refused(const char* query) const;
	uint32_t NextStamp();
	bool IsPending(const col::ICollisionObject* object) const;
	// Reports a bad record once per scene object.
	void RejectRecord(gdb::PropertyId sgpId, const char* what);
	// The record's sphere, world units; false when it has none.
	bool GetRecordSphere(const gdb::T_SGP3DOBJECT& record, col::ICollisionObject* object, Mgc::Sphere& sphere) const;
	// The cells and mask of a record; false, reported, for a bad record.
	bool GetGridCoordinates(gdb::PropertyId sgpId, const gdb::T_SGP3DOBJECT& record, col::ICollisionObject* object,
	                        col::SGridPosition (&cells)[4], int32_t& mask);
	CCollisionGridNode* FindNode(const col::SGridPosition& cell) const;
	CCollisionGridNode* FindOrInsertNode(const col::SGridPosition& cell);
	void InsertChainElement(col::ICollisionObject* object, int k, const col::SGridPosition& cell);
	void RemoveChainElement(const col::SGridPosition& cell, int32_t index);
	void RemoveRegistrations(col::ICollisionObject* object);
	// Unfiles and deletes the object (after the running query, if any).
	void Discard(col::ICollisionObject* object);
	void FileObject(col::ICollisionObject* object, const col::SGridPosition (&cells)[4], int32_t mask);
	void InvalidateArea(const gdb::T_SGP3DOBJECT& record) const;

	// The sphere query once admitted, also run by the splash.
	void CollectObjectsInSphere(CSortedList& list, const base::CWorldCoordinate& centre, float radius);
	// The line query once admitted, also run by the splash.
	int GridLineQuery(col::CCollisionList& list, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                  col::EGridLineMode mode, col::ECollisionLOD lod, col::EStopCondition stop, int ignoreCount,
	                  const long* ignoreIds, unsigned char flagMask, unsigned long excludedMaterials,
	                  unsigned long uncountedMaterials);
	bool TestForOneQuad(col::CCollisionList& list, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                    const base::CWorldCoordinate& corner, col::EGridLineMode mode, col::ECollisionLOD lod,
	                    col::EStopCondition stop, int ignoreCount, const long* ignoreIds, unsigned char flagMask,
	                    unsigned long excludedMaterials, SGridLineRayInfo& ray);
	bool BuildCollisionList_DefaultMode(col::CCollisionList& list, const base::CWorldCoordinate& clippedFrom,
	                                    const base::CWorldCoordinate& clippedTo, const base::CWorldCoordinate& corner,
	                                    col::EGridLineMode mode, col::ECollisionLOD lod, col::EStopCondition stop,
	                                    const base::CWorldCoordinate& from, int ignoreCount, const long* ignoreIds,
	                                    unsigned char flagMask, unsigned long excludedMaterials,
	                                    SGridLineRayInfo& ray);
	void SortCandidates();
	// Every cell's node, each before its children, children in order.
	template <class FVisit>
	void ForEachNode(FVisit visit);
	// Visits each object of the cells from (x0, z0) to (x1, z1) (world
	// units) once, stamping it.
	template <class FVisit>
	void ForEachObjectInCells(int64_t x0, int64_t z0, int64_t x1, int64_t z1, uint32_t stamp, FVisit visit);
	void SplashPass(int pass, const base::CWorldCoordinate& lineStart, float radius, float energy, long ignoreId,
	                col::SImpact& impact, bool show);

	CSortedList m_SortedList;
	base::CQuadTree m_Tree;
	col::CTerrainCollisionObject* m_pTerrain = nullptr;
	int m_iGeometryEventId = -1;
	events::CEventSystem* m_pEventSystem = nullptr;  // one reference
	bool m_bLogging = false;
	bool m_bMeshDebug = false;
	uint32_t m_uQueryStamp = 1;
	bool m_bTreeSplash = false;
	base::CWorldCoordinate m_TreeSplashPosition{};
	CGridChain m_EmptyChain;

	CGridLine m_Walker;
	base::TValArray<SCandidate> m_Candidates;
	int m_iQueryDepth = 0;
	uint32_t m_uChainEdits = 0;  // any change of any chain
	base::TArray<col::ICollisionObject*> m_Pending;
	gdb::PropertyId m_aRejected[col::kRejectedIdsRemembered] = {};
	int m_iNextRejected = 0;
};

class CCollisionGridTool
{
public:
	// The distance at which a splash of energy e and squared radius s still
	// delivers w: 0 when e <= w, else sqrt(|w / e - 1| * s).
	static float GetSplashDistanceForEnergy(float e, float s, float w);
	CCollisionGridTool& operator=(const CCollisionGridTool&) = default;
};
