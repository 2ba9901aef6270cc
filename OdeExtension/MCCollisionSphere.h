// The mesh buffer list and the collision sphere as classes: a provider gets
// CMCCollisionSphere pointers from the sphere lists and reaches the sphere
// and its triangles through them (both are made only by MotionCore).
#pragma once

#include "OdeExtension/MCCollisionSphereList.h"
#include "OdeExtension/MCMeshBufferList.h"

#include <cstdint>

class CMCCollisionSphereList;

class CMCMeshBufferList : public CMCObject, public IMCMeshBufferList
{
public:
	static constexpr uint32_t kDefaultColour = 0xff00ff00u;
	static constexpr uint32_t kDefaultColour2 = 0xffffff00u;

	// Constructions and destructions of lists.
	static int32_t s_CreateCount;
	static int32_t s_DestroyCount;

	CMCMeshBufferList();

	CMCObject* GetObject() override { return this; }
	void Delete() override { delete this; }
	void* QueryInterface(int) override { return nullptr; }
	IMCMeshBuffer* GetBuffer(unsigned i, bool create) override;
	IMCMeshBuffer** GetBufferTable() override { return m_Buffers; }
	void ClearAll() override;
	int GetRevision() override { return m_Revision; }
	void Render() override;
	int GetIndexTotal() override;
	int GetBufferCount() override { return m_BufferCount; }
	int GetVertexTotal() override;
	void Rebuild() override;
	uint32_t GetRenderFlags() override;
	void SetRenderFlags(uint32_t bits) override;
	void ClearRenderFlags(uint32_t bits) override;
	bool HasRenderFlags(uint32_t bits) override;

	void SetColours(uint32_t colour, uint32_t colour2)
	{
		m_Colour = colour;
		m_Colour2 = colour2;
	}
	int GetInstance() const { return m_Instance; }
	// Deletes every buffer and empties the slots.
	void ReleaseBuffers();

protected:
	~CMCMeshBufferList() override;
	void SetRevision(int revision) { m_Revision = revision; }

private:
	// Calls visit for the buffers, slot 0 on to the first empty slot.
	template <class TVisit>
	void ForEachBuffer(TVisit&& visit);

	uint32_t m_Colour = kDefaultColour;
	uint32_t m_Colour2 = kDefaultColour2;
	int m_BufferCount = 0;
	int m_Revision = 0;
	int m_Instance;
	IMCMeshBuffer* m_Buffers[kBufferSlots] = {};
};

// One cached sphere; it is also the mesh buffer list of its triangles, and
// deleting that list deletes the sphere.
class CMCCollisionSphere : public IMCCollisionSphere, public CMCMeshBufferList
{
public:
	CMCCollisionSphere() = default;

	// IMCCollisionSphere
	const float* GetCentre() override { return m_Centre; }
	bool Release() override;
	IMCMeshBufferList* GetMeshBufferList() override { return this; }
	void GetSphere(float centre[3], float* radius) override;
	void SetUserValue(float value) override { m_fUserValue = value; }
	float GetUserValue() override { return m_fUserValue; }
	bool IsValid() override { return !m_bRetired && m_fRadius >= 0; }
	void SetLastUsed(unsigned timeMs) override { m_uLastUsed = timeMs; }

	// This sphere equals (centre, radius) or holds it strictly inside.
	bool Contains(const float centre[3], float radius) const;
	float GetRadius() const { return m_fRadius; }
	unsigned GetLastUsed() const { return m_uLastUsed; }
	void SetRetired(bool on) { m_bRetired = on; }
	bool IsRetired() const { return m_bRetired; }

protected:
	~CMCCollisionSphere() override = default;

private:
	friend class CMCCollisionSphereList;

	float m_Centre[4] = {};
	float m_fRadius = 0;
	unsigned m_uLastUsed = 0;
	bool m_bRetired = false;
	float m_fUserValue = 0;
	IMCGeometry* m_pProbe = nullptr;
};
