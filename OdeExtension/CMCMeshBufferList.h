// Mesh buffers, their lists and the trimesh binding (see MCMeshBufferList.h).
#pragma once

#include "OdeExtension/MCCollisionSphere.h"
#include "OdeExtension/MCCollisionSphereList.h"
#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCMeshBufferList.h"

class CMCMeshBuffer : public CMCObject, public IMCMeshBuffer
{
public:
	static constexpr uint32_t kDefaultColour = 0xff00ff00u;
	static constexpr uint32_t kDefaultColour2 = 0xffffff00u;
	static constexpr uint32_t kAABBColour = 0xff3232adu;
	static constexpr float kNormalLength = 0.1f;

	// Constructions and destructions of buffers.
	static int32_t s_CreateCount;
	static int32_t s_DestroyCount;

	CMCMeshBuffer();

	void Delete() override { delete this; }
	void Reserve(int vertexCount, int indexCount) override;
	void AddTri(uint32_t, uint32_t, uint32_t) override;
	void AddVertex(const float v[3]) override;
	void GetVertex(int i, float out[3]) override;
	void SetIndex(uint32_t, uint32_t) override;
	void Clear() override;
	uint32_t* GetIndices() override { return m_pIndices; }
	_STriangleInfo* GetTriangleInfo() override { return m_pTriangleInfo; }
	float* GetVertices() override { return m_VertexCapacity ? m_pVertices : nullptr; }
	dTriMeshDataID GetTriMeshData() override { return m_TriMeshData; }
	int GetBuildCount() override { return m_BuildCount; }
	void SetIndexCount(int count) override { m_IndexCount = count; }
	void SetVertexCount(int count) override { m_VertexCount = count; }
	int GetIndexCount() override { return m_IndexCount; }
	int GetVertexCount() override { return m_VertexCount; }
	void Build() override;
	void Render(IMCRenderer* renderer) override;
	dGeomID GetTriMeshGeom() override { return m_TriMeshGeom; }
	TMCTriContactCallback GetContactCallback() override;
	void SetContactCallback(TMCTriContactCallback callback) override;
	void SetColours(uint32_t colour, uint32_t colour2) override;
	void SetOwner(IMCWorld* world) override { m_pOwner = world; }
	IMCWorld* GetOwner() override { return m_pOwner; }

	int GetVertexCapacity() const { return m_VertexCapacity; }
	int GetIndexCapacity() const { return m_IndexCapacity; }
	int GetInstance() const { return m_Instance; }
	// Triangles the attribute array holds.
	int GetTriangleInfoCapacity() const { return m_IndexCapacity / 3; }

protected:
	~CMCMeshBuffer() override;

private:
	// Frees the arrays ODE's data may read: the trimesh lets go of it first.
	void Detach();

	dTriMeshDataID m_TriMeshData = nullptr;
	dGeomID m_TriMeshGeom;
	float* m_pVertices = nullptr;
	uint32_t* m_pIndices = nullptr;
	_STriangleInfo* m_pTriangleInfo = nullptr;
	int m_IndexCount = 0;
	int m_IndexCapacity = 0;
	int m_VertexCount = 0;
	int m_VertexCapacity = 0;
	int m_BuildCount = 0;
	int m_Instance;
	IMCWorld* m_pOwner = nullptr;
	uint32_t m_Colour = kDefaultColour;
	uint32_t m_Colour2 = kDefaultColour2;
};

// Each world holds one as a part of itself.
class CMCTrimeshBinding : public CMCObject, public IMCTrimeshBinding
{
public:
	static constexpr int kDefaultListIndex = 1;

	CMCTrimeshBinding() = default;
	~CMCTrimeshBinding() override;

	CMCObject* GetObject() override { return this; }
	// Nothing: the world owns its binding.
	void Delete() override {}
	void* QueryInterface(int) override { return nullptr; }
	void Refresh() override;
	void Update(const SMCSphere* sphere) override;
	dGeomID GetTriMeshGeom() override { return m_TriMeshGeom; }
	IMCMeshBufferList* GetMeshBufferList() override { return m_pMeshBuffers; }
	IMCWorld* GetWorld() override { return m_pWorld; }
	void SetProvider(IMCCollisionMeshProvider* provider) override { m_pProvider = provider; }
	TMCTriContactCallback GetContactCallback() override;
	void SetContactCallback(TMCTriContactCallback callback) override;

	// A world gets a fresh trimesh carrying the default callback; null lets go.
	void SetWorld(IMCWorld* world);
	void SetListIndex(int index) { m_ListIndex = index; }
	int GetListIndex() const { return m_ListIndex; }
	void SetCombineSphereContacts(bool on);
	bool GetCombineSphereContacts() const { return m_bCombineSphereContacts; }
	CMCCollisionSphere* GetSphere() const { return m_pSphere; }
	IMCCollisionMeshProvider* GetProvider() const { return m_pProvider; }

	// The request record every binding fills.
	static TCollisionMeshProviderInfo& Request();

private:
	void DestroyTriMesh();

	IMCWorld* m_pWorld = nullptr;
	IMCMeshBufferList* m_pMeshBuffers = nullptr;
	CMCCollisionSphere* m_pSphere = nullptr;
	dGeomID m_TriMeshGeom = nullptr;
	IMCCollisionMeshProvider* m_pProvider = nullptr;
	bool m_bCombineSphereContacts = true;
	int m_ListIndex = kDefaultListIndex;
};

// A buffer that holds triangles and whose trimesh carries data.
bool MCIsCollidable(IMCMeshBuffer* buffer);

// The contact callback of every buffer's trimesh: the owning world's provider
// may refuse the contact; the touching geometry records it and its body gets
// it. Keeps (1) or drops (0) the contact.
int MCOnTriMeshContact(dGeomID triMesh, dGeomID other, int triangle, dContactGeom* contact);
// The world's default trimesh callback; forwards to MCOnTriMeshContact.
int MCDefaultTriMeshCallback(dGeomID triMesh, dGeomID other, int triangle, dContactGeom* contact);
