/*
 * Derives byte offsets for each element and a platform vertex code from the engine's vertex-format
 * flags, and sums element sizes for a format. It also implements a cursor that writes and reads
 * elements of one vertex at a time. ComputeVertexLayout lays elements out in a fixed order using a
 * running offset. BrellVertexPtr takes its layout and stride from a locked vertex buffer (Lock) or
 * computes them from flags over plain memory (LockRaw). It then addresses each element at the
 * current vertex plus its offset and skips any element whose offset is -1.
 */
#include "render/device/VertexFormat.h"

#include "render/device/DeviceResources.h"

#include <cstddef>
#include <cstring>

namespace {

// These are the bits of the platform code that ComputeVertexLayout builds; the texture-set count
// is stored starting at bit kFvfTexCountShift.
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfXyzRhw = 0x004;
constexpr uint32_t kFvfXyzAndRhw = 0x006;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfDiffuse = 0x040;
constexpr uint32_t kFvfSpecular = 0x080;
constexpr uint32_t kFvfTexCountShift = 8;
constexpr uint32_t kFvfSixSets = 0x600;

// The texture blocks in the order they are laid out.
struct STexBlock
{
	uint32_t flag;
	SVertexLayout::EElement element;
	uint32_t size;
	uint32_t fvfSize3;  // the coordinate-size bit of a three-component set
};
// Blocks are laid out in the order of this table, not in flag order, so a TEX3_3D block lies after
// TEX4.
constexpr STexBlock kTexBlocks[] = {
    {VF_TEX0, SVertexLayout::TEX0, 8, 0},           {VF_TEX0_3D, SVertexLayout::TEX0, 12, 0x10000},
    {VF_TEX1, SVertexLayout::TEX1, 8, 0},           {VF_TEX1_3D, SVertexLayout::TEX1, 12, 0x40000},
    {VF_TEX2, SVertexLayout::TEX2, 8, 0},           {VF_TEX2_3D, SVertexLayout::TEX2, 12, 0x100000},
    {VF_TEX3, SVertexLayout::TEX3, 8, 0},           {VF_TEX4, SVertexLayout::TEX4, 8, 0},
    {VF_TEX3_3D, SVertexLayout::TEX3, 12, 0x400000},
};

}  // namespace

void SVertexLayout::Clear()
{
	// -1 marks an element as absent, so every setter and getter skips it.
	for (int32_t& o : offset)
		o = -1;
}

void ComputeVertexLayout(uint32_t flags, SVertexLayout& layout, uint32_t& fvf)
{
	// Example: POSITION | NORMAL | DIFFUSE | TEX0 puts the position at 0, the normal at 12, the
	// diffuse colour at 24 and the first set at 28. The code becomes kFvfXyz | kFvfNormal |
	// kFvfDiffuse | 1 << kFvfTexCountShift.
	uint32_t at = 0;
	fvf = 0;
	if (flags & VF_POSITION) {
		layout.offset[SVertexLayout::POSITION] = 0;
		at = 12;
		fvf = kFvfXyz;
	}
	if (flags & VF_POSITIONRHW) {
		// With both position flags, the position offset moves to 12, where the RHW block starts,
		// and the code becomes kFvfXyzAndRhw.
		layout.offset[SVertexLayout::POSITION] = static_cast<int32_t>(at);
		at += 16;
		fvf = (flags & VF_POSITION) ? kFvfXyzAndRhw : kFvfXyzRhw;
	}
	if (flags & VF_NORMAL) {
		layout.offset[SVertexLayout::NORMAL] = static_cast<int32_t>(at);
		at += 12;
		fvf |= kFvfNormal;
	}
	if (flags & VF_DIFFUSE) {
		layout.offset[SVertexLayout::DIFFUSE] = static_cast<int32_t>(at);
		at += 4;
		fvf |= kFvfDiffuse;
	}
	if (flags & VF_SPECULAR) {
		layout.offset[SVertexLayout::SPECULAR] = static_cast<int32_t>(at);
		at += 4;
		fvf |= kFvfSpecular;
	}
	// The highest present set gives the count.
	uint32_t sets = 0;
	// Sets below the highest one need not be present: TEX0 | TEX2 still counts 3 sets.
	if (flags & (VF_TEX0 | VF_TEX0_3D))
		sets = 1;
	if (flags & (VF_TEX1 | VF_TEX1_3D))
		sets = 2;
	if (flags & (VF_TEX2 | VF_TEX2_3D))
		sets = 3;
	if (flags & (VF_TEX3 | VF_TEX3_3D))
		sets = 4;
	if (flags & VF_TEX4)
		sets = 5;
	// VF_TEX6 replaces the set count with kFvfSixSets.
	fvf |= (flags & VF_TEX6) ? kFvfSixSets : sets << kFvfTexCountShift;
	for (const STexBlock& block : kTexBlocks)
		if (flags & block.flag) {
			layout.offset[block.element] = static_cast<int32_t>(at);
			at += block.size;
			fvf |= block.fvfSize3;
		}
	if (flags & VF_TEX6)
		layout.offset[SVertexLayout::TEX5] = static_cast<int32_t>(at);
}

uint32_t VertexSizeOfFormat(uint32_t flags)
{
	// Each of the low 15 flag bits adds its own table entry, and higher bits add nothing.
	static constexpr uint32_t kSizes[15] = {12, 16, 12, 4, 4, 8, 8, 8, 8, 8, 12, 12, 12, 12, 8};
	uint32_t size = 0;
	for (uint32_t bit = 0; bit < 15; ++bit)
		if (flags & (1u << bit))
			size += kSizes[bit];
	return size;
}

// --- Cursor ---

BrellVertexPtr::BrellVertexPtr() { m_Layout.Clear(); }

// A null buffer leaves both the cursor and the buffer null. The reference is taken before locking,
// so even a failed lock, which leaves a null cursor, needs Unlock to release it.
void BrellVertexPtr::Lock(IBrellVertexBuffer* buffer, uint32_t first, uint32_t count, uint32_t flags)
{
	m_pCurrent = nullptr;
	m_pBuffer = buffer;
	if (!buffer)
		return;
	buffer->AddRef();
	m_iStride = buffer->GetStride();
	buffer->GetLayout(&m_Layout);
	void* data = nullptr;
	const uint32_t stride = static_cast<uint32_t>(m_iStride);
	buffer->Lock(stride * first, stride * count, &data, flags);
	m_pCurrent = static_cast<unsigned char*>(data);
}

void BrellVertexPtr::LockRaw(void* memory, uint32_t flags, int stride)
{
	// No reference is taken, so Unlock does nothing for raw memory; the computed platform code is
	// discarded.
	m_pCurrent = static_cast<unsigned char*>(memory);
	m_pBuffer = nullptr;
	m_iStride = stride;
	// Absent elements read -1 here too, so that their setters write nothing.
	m_Layout.Clear();
	uint32_t fvf = 0;
	ComputeVertexLayout(flags, m_Layout, fvf);
}

void BrellVertexPtr::Unlock()
{
	// The current pointer is left as it is after unlocking.
	if (!m_pBuffer)
		return;
	m_pBuffer->Unlock();
	m_pBuffer->Release();
	m_pBuffer = nullptr;
}

BrellVertexPtr& BrellVertexPtr::operator++()
{
	m_pCurrent += m_iStride;
	return *this;
}

// Like the prefix form, this advances and returns this cursor after the move.
BrellVertexPtr& BrellVertexPtr::operator++(int)
{
	m_pCurrent += m_iStride;
	return *this;
}

BrellVertexPtr& BrellVertexPtr::operator+=(int n)
{
	// n is widened before multiplying, so a negative n moves the cursor back.
	m_pCurrent += static_cast<std::ptrdiff_t>(n) * m_iStride;
	return *this;
}

void BrellVertexPtr::SetPos(const base::SVector3D& p) { SetPos(p.x, p.y, p.z); }

void BrellVertexPtr::SetPos(float x, float y, float z)
{
	if (m_Layout.offset[SVertexLayout::POSITION] < 0)
		return;
	const float v[3] = {x, y, z};
	// Writes x, y and z only; SetPosRHW writes all four values.
	memcpy(At(SVertexLayout::POSITION), v, sizeof v);
}

void BrellVertexPtr::SetPos(int index, float x, float y, float z)
{
	if (m_Layout.offset[SVertexLayout::POSITION] < 0)
		return;
	const float v[3] = {x, y, z};
	// Writes the vertex that lies index strides from the cursor, without moving the cursor.
	memcpy(At(SVertexLayout::POSITION) + static_cast<std::ptrdiff_t>(index) * m_iStride, v, sizeof v);
}

void BrellVertexPtr::SetPosRHW(float x, float y, float z, float rhw)
{
	if (m_Layout.offset[SVertexLayout::POSITION] < 0)
		return;
	const float v[4] = {x, y, z, rhw};
	memcpy(At(SVertexLayout::POSITION), v, sizeof v);
}

void BrellVertexPtr::SetNormal(const base::SVector3D& n) { SetNormal(n.x, n.y, n.z); }

void BrellVertexPtr::SetNormal(float x, float y, float z)
{
	if (m_Layout.offset[SVertexLayout::NORMAL] < 0)
		return;
	const float v[3] = {x, y, z};
	memcpy(At(SVertexLayout::NORMAL), v, sizeof v);
}

void BrellVertexPtr::SetDiffuse(uint32_t colour)
{
	if (m_Layout.offset[SVertexLayout::DIFFUSE] >= 0)
		memcpy(At(SVertexLayout::DIFFUSE), &colour, sizeof colour);
}

void BrellVertexPtr::SetSpecular(uint32_t colour)
{
	if (m_Layout.offset[SVertexLayout::SPECULAR] >= 0)
		memcpy(At(SVertexLayout::SPECULAR), &colour, sizeof colour);
}

void BrellVertexPtr::SetUV(SVertexLayout::EElement e, float u, float v)
{
	if (m_Layout.offset[e] < 0)
		return;
	const float uv[2] = {u, v};
	// Writes two floats only, so a three-component set keeps its third value.
	memcpy(At(e), uv, sizeof uv);
}

void BrellVertexPtr::SetUV0(float u, float v) { SetUV(SVertexLayout::TEX0, u, v); }
void BrellVertexPtr::SetUV1(float u, float v) { SetUV(SVertexLayout::TEX1, u, v); }
void BrellVertexPtr::SetUV2(float u, float v) { SetUV(SVertexLayout::TEX2, u, v); }
void BrellVertexPtr::SetUV3(float u, float v) { SetUV(SVertexLayout::TEX3, u, v); }

base::SVector3D* BrellVertexPtr::GetPos() const { return GetPos(0); }

base::SVector3D* BrellVertexPtr::GetPos(int index) const
{
	if (m_Layout.offset[SVertexLayout::POSITION] < 0)
		return nullptr;
	// Points at the vertex that lies index strides ahead, or returns null when there is no
	// position.
	return reinterpret_cast<base::SVector3D*>(At(SVertexLayout::POSITION) + static_cast<std::ptrdiff_t>(index) * m_iStride);
}

base::SVector3D* BrellVertexPtr::GetPosPtr(int& stride) const
{
	// The stride is set even when the element is absent and null is returned.
	stride = m_iStride;
	return GetPos(0);
}

base::SVector3D* BrellVertexPtr::GetNormalPtr(int& stride) const
{
	stride = m_iStride;
	return m_Layout.offset[SVertexLayout::NORMAL] < 0 ? nullptr : reinterpret_cast<base::SVector3D*>(At(SVertexLayout::NORMAL));
}

uint32_t* BrellVertexPtr::GetDiffusePtr(int& stride) const
{
	stride = m_iStride;
	return m_Layout.offset[SVertexLayout::DIFFUSE] < 0 ? nullptr : reinterpret_cast<uint32_t*>(At(SVertexLayout::DIFFUSE));
}

uint32_t* BrellVertexPtr::GetSpecularPtr(int& stride) const
{
	stride = m_iStride;
	return m_Layout.offset[SVertexLayout::SPECULAR] < 0 ? nullptr : reinterpret_cast<uint32_t*>(At(SVertexLayout::SPECULAR));
}
