// A physics world (see MCWorld.h for what this part of it holds).
#pragma once

#include "OdeExtension/CMCGeometryList.h"
#include "OdeExtension/MCWorld.h"

class CMCWorld : public CMCObject, public IMCWorld
{
public:
	// Constructions and destructions of worlds.
	static int32_t s_CreateCount;
	static int32_t s_DestroyCount;

	explicit CMCWorld(IMCUniverse* universe);

	// IMCWorld
	CMCObject* GetObject() override { return this; }
	void Delete() override { delete this; }
	void* QueryInterface(int id) override;
	void RecountGeometryGhosts() override { m_Geometries.RecountGhosts(); }
	int GetGeometryCount() override { return m_Geometries.Count(); }
	IMCGeometry* GetGeometry(int index) override;
	void RenderGeometryGhosts() override { m_Geometries.RenderGhosts(); }
	void GetDefaultSurface(dSurfaceParameters** out) override;
	void SetWorldValue(uint32_t value) override { m_WorldValue = value; }
	uint32_t GetWorldValue() override { return m_WorldValue; }
	dSpaceID GetSpace() override;
	dWorldID GetODEWorld() override { return m_World; }
	IMCGeometryList* GetGeometryList() override { return &m_Geometries; }
	IMCUniverse* GetUniverse() override { return m_pUniverse; }
	void SetActive(bool on) override { m_bActive = on; }
	bool IsActive() override { return m_bActive; }
	void SetFlagBits(uint32_t mask) override { m_Flags |= mask; }
	void ClearFlagBits(uint32_t mask) override { m_Flags &= ~mask; }
	bool HasFlagBits(uint32_t mask) override { return (m_Flags & mask) == mask; }
	bool AcceptsGeometry(dGeomID geom) override;
	void EnableGhosts(bool on) override;
	void Clear() override;
	void SetName(const char* name) override;
	const char* GetName() override { return m_Name; }

	int GetNumber() const { return m_Number; }

protected:
	~CMCWorld() override;

private:
	uint32_t m_Flags = 0;
	bool m_bActive = true;
	uint32_t m_WorldValue = 0;
	CMCGeometryList m_Geometries;
	dWorldID m_World = nullptr;
	dJointGroupID m_Joints = nullptr;
	IMCUniverse* m_pUniverse;
	dSurfaceParameters m_DefaultSurface = {};
	char m_Name[kMaxName + 1] = {};
	int m_Number = 0;
};
