// The geometry object: one ODE geometry (or none) with its shape record,
// owner, surface, contact ring and ghosts. Made by a geometry list.
#pragma once

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/TMCPointerArray.h"

#include <vector>

class CGeometryClone;

class CMCGeometryMapper : public CMCObject, public IMCGeometry, public IMCSurface
{
public:
	// Constructions and destructions of geometry objects.
	static int32_t g_CreateCount;
	static int32_t g_DestroyCount;

	CMCGeometryMapper(int kind, dGeomID geom);

	// Ghosts take their source's pose.
	virtual void SyncGhosts();

	// IMCGeometry
	CMCObject* GetObject() override { return this; }
	void Delete() override;
	void* QueryInterface(int id) override;
	void SetContactRecording(bool on) override { m_bRecordContacts = on; }
	void RecordContact(const _STriangleInfo* info, const dContactGeom* contact) override;
	SMCGeometryContact* GetContact(int i) override;
	void ClearContacts() override;
	void Render() override;
	void RenderGhosts() override;
	const float* GetPosition() override;
	const float* GetRotation() override;
	void GetTransform(float out[16], int rowMajor) override;
	void QueryPose(uintptr_t, uintptr_t, int) override {}
	int GetKind() override { return m_Description.kind; }
	void SetOwner(void* owner) override;
	void* GetOwner() override { return m_pOwner; }
	IMCBody* GetBody() override { return m_pBody; }
	void SetBody(IMCBody* body) override { m_pBody = body; }
	void GetSize(float out[3]) override;
	float GetRadius() override { return m_Description.radius; }
	void SetRadius(float radius) override;
	void AttachGeometry(dGeomID inner) override;
	void SetPosition(float x, float y, float z) override;
	void SetRotation(const float m[16], int) override;
	void CopyPose(IMCGeometry* other) override;
	void SetTransform(const float m[16], int) override;
	dGeomID GetGeom() override { return m_Description.geometry; }
	void SetGeom(dGeomID geom, bool destroyOld) override;
	void SetGhosted(bool on) override { m_bGhosted = on; }
	bool IsGhosted() override { return m_bGhosted; }
	void DistributeGhost(IMCWorld* world) override;
	bool IsGhost() override { return m_bIsGhost; }
	IMCGeometry* CreateGhostObject() override;
	void RemoveGhostsInWorld(IMCWorld* world) override;
	_SGeometryParameter* GetDescription() override;
	IMCGeometry* GetSource() override { return m_pSource; }
	void SetUserPointer(void* pointer) override { m_pUserPointer = pointer; }
	void* GetUserPointer() override { return m_pUserPointer; }
	void SetUserRelease(void (*release)(void*)) override { m_pUserRelease = release; }
	void SetActive(bool on) override { m_Description.active = on ? 1 : 0; }
	bool IsActive() override { return m_Description.active != 0; }

	// IMCSurface
	void GetSurface(dSurfaceParameters** out) override;
	void SetSurface(const dSurfaceParameters* surface) override;

	int GetId() const { return m_Id; }
	int GhostCount() const { return m_Ghosts.Count(); }
	CGeometryClone* Ghost(int i) const { return m_Ghosts[i]; }

protected:
	~CMCGeometryMapper() override;

private:
	void DeleteGhosts();

	SMCGeometryContact m_Contacts[kContactRing] = {};
	int m_ContactCount = 0;
	bool m_bRecordContacts = false;
	void* m_pOwner = nullptr;
	void* m_pUserPointer = nullptr;
	void (*m_pUserRelease)(void*) = nullptr;
	_SGeometryParameter m_Description = {};
	bool m_bGhosted = false;
	bool m_bIsGhost = false;
	TMCPointerArray<CGeometryClone> m_Ghosts{true};
	IMCBody* m_pBody = nullptr;
	int m_Id = 0;
	IMCGeometry* m_pSource = nullptr;
	dSurfaceParameters m_Surface = {};
	// The pose as floats for GetPosition and GetRotation.
	float m_Position[4] = {};
	float m_Rotation[12] = {};
};

// The ODE geometries that geometry objects hold, rays excepted.
std::vector<dGeomID>& MCGeometryRegistry();
// The geometry object an ODE geometry of MotionCore carries, or null.
IMCGeometry* MCGeometryOf(dGeomID geom);
