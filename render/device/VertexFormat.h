// Vertex formats: the engine's vertex-format flags, the element offsets and
// the platform's vertex code (FVF) that follow from them, and the cursor that
// writes vertices into a locked vertex buffer or into plain memory.
#pragma once

#include "base/Vector3D.h"

#include <cstdint>

class IBrellVertexBuffer;

enum EVertexFormat : uint32_t
{
	VF_POSITION = 0x0001,     // x, y, z
	VF_POSITIONRHW = 0x0002,  // x, y, z, rhw (pre-transformed)
	VF_NORMAL = 0x0004,
	VF_DIFFUSE = 0x0008,      // 32-bit ARGB
	VF_SPECULAR = 0x0010,
	VF_TEX0 = 0x0020,         // two components
	VF_TEX1 = 0x0040,
	VF_TEX2 = 0x0080,
	VF_TEX3 = 0x0100,
	VF_TEX4 = 0x0200,
	VF_TEX0_3D = 0x0400,      // three components
	VF_TEX1_3D = 0x0800,
	VF_TEX2_3D = 0x1000,
	VF_TEX3_3D = 0x2000,
	VF_TEX6 = 0x4000,         // six texture sets: a sixth-set block of 8 bytes
};

// Byte offsets of the elements, -1 for an absent one.
struct SVertexLayout
{
	enum EElement
	{
		POSITION,
		NORMAL,
		DIFFUSE,
		SPECULAR,
		TEX0,
		TEX1,
		TEX2,
		TEX3,
		TEX4,
		TEX5,  // the sixth-set block
		COUNT,
	};
	int32_t offset[COUNT];

	void Clear();
};

// Fills the offsets of the present elements (absent ones keep their value:
// callers set them to -1 first) and the FVF code.
void ComputeVertexLayout(uint32_t flags, SVertexLayout& layout, uint32_t& fvf);
// The engine size of a vertex of the format: the sum of its elements.
uint32_t VertexSizeOfFormat(uint32_t flags);

// The cursor; copyable by plain assignment. An element the format lacks is
// written by no setter, and its getter gives null.
class BrellVertexPtr
{
public:
	BrellVertexPtr();

	// Locks count vertices from first (count 0: the whole buffer) and holds a
	// reference on the buffer until Unlock. A lost buffer leaves the pointer
	// null.
	void Lock(IBrellVertexBuffer* buffer, uint32_t first, uint32_t count, uint32_t flags);
	void LockRaw(void* memory, uint32_t flags, int stride);
	void Unlock();

	BrellVertexPtr& operator++();
	BrellVertexPtr& operator++(int);
	BrellVertexPtr& operator+=(int n);
	unsigned char* GetDataPtr() const { return m_pCurrent; }

	void SetPos(const base::SVector3D& p);
	void SetPos(float x, float y, float z);
	void SetPos(int index, float x, float y, float z);
	void SetPosRHW(float x, float y, float z, float rhw);
	void SetNormal(const base::SVector3D& n);
	void SetNormal(float x, float y, float z);
	void SetDiffuse(uint32_t colour);
	void SetSpecular(uint32_t colour);
	void SetUV0(float u, float v);
	void SetUV1(float u, float v);
	void SetUV2(float u, float v);
	void SetUV3(float u, float v);

	base::SVector3D* GetPos() const;
	base::SVector3D* GetPos(int index) const;
	base::SVector3D* GetPosPtr(int& stride) const;
	base::SVector3D* GetNormalPtr(int& stride) const;
	uint32_t* GetDiffusePtr(int& stride) const;
	uint32_t* GetSpecularPtr(int& stride) const;

	const SVertexLayout& GetLayout() const { return m_Layout; }
	int GetStride() const { return m_iStride; }

private:
	unsigned char* At(SVertexLayout::EElement e) const { return m_pCurrent + m_Layout.offset[e]; }
	void SetUV(SVertexLayout::EElement e, float u, float v);

	SVertexLayout m_Layout;
	IBrellVertexBuffer* m_pBuffer = nullptr;
	int m_iStride = 0;
	unsigned char* m_pCurrent = nullptr;
};
