// A geometry list: makes geometry objects, keeps them in creation order and
// owns an optional space of its own. Each world owns one.
#pragma once

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/TMCPointerArray.h"

class CMCGeometryList : public IMCGeometryList
{
public:
	static constexpr size_t kInitialCapacity = 256;

	CMCGeometryList();
	virtual ~CMCGeometryList();
	CMCGeometryList(const CMCGeometryList&) = delete;
	CMCGeometryList& operator=(const CMCGeometryList&) = delete;

	int GetGhostCount() override { return m_GhostedCount; }
	int Count() override { return m_Geometries.Count(); }
	IMCGeometry* Get(int i) override;
	IMCGeometry* Create() override;
	IMCGeometry* CreateBox(dSpaceID space, float lx, float ly, float lz) override;
	IMCGeometry* CreatePlane(dSpaceID space, float nx, float ny, float nz, float d) override;
	IMCGeometry* CreateSphere(dSpaceID space, float radius) override;
	IMCGeometry* CreateUnsupported(uintptr_t) override { return nullptr; }
	IMCGeometry* CreateTransform(dSpaceID space) override;
	IMCGeometry* CreateRay(dSpaceID space, const float* start, const float* direction, float length) override;
	void RemoveGhostsInWorld(IMCWorld* world) override;
	void DistributeGhosts(IMCUniverse* universe) override;
	bool Remove(dGeomID geom) override;
	void RenderAll() override;
	void RenderGhosts() override;
	dSpaceID* GetSpace() override { return m_pSpace; }
	void CreateSpace(int kind) override;
	void DestroySpace() override;
	IMCGeometry* const* Begin() override { return m_Geometries.Begin(); }
	IMCGeometry* const* End() override { return m_Geometries.End(); }

	// Gives g the world's default surface and appends it; a null g is kept
	// as an empty place only with keepEmpty.
	void Add(IMCGeometry* g, bool keepEmpty);
	void RecountGhosts();
	void SetWorld(IMCWorld* world) { m_pWorld = world; }
	IMCWorld* GetWorld() const { return m_pWorld; }
	// With owns on the list deletes its geometries, last first, when it goes.
	void SetOwns(bool owns) { m_Geometries.SetOwns(owns); }
	// Deletes every geometry, last first.
	void DeleteAll() { m_Geometries.DeleteAllBackwards(); }

private:
	IMCGeometry* Make(int kind, dGeomID geom);

	TMCPointerArray<IMCGeometry> m_Geometries{false, kInitialCapacity};
	IMCWorld* m_pWorld = nullptr;
	dSpaceID* m_pSpace = nullptr;
	int m_GhostedCount = 0;
};
