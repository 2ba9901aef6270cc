/*
 * Keeps the shared state of a device material. SetDesc copies a description and takes one
 * reference on each texture, cube texture and resource of the first EntryCount entries. It also
 * looks up each entry's effect record, raises its use count and turns the ARGB colours into
 * floats. ReleaseReferences gives those references back, both from the destructor and before each
 * new description is copied. SetTexture and GetTexture work on single stages, and the equality
 * operators let a manager find a stored material whose description is equal.
 */
#include "render/device/MaterialCommon.h"

#include "base/Assert.h"

#include <cstring>

int32_t CMaterialBase::s_iLastAlpha = -1;

namespace {

template <class T>
void AddReference(T* p)
{
	if (p)
		p->AddRef();
}

// Clears the pointer after the release, so a second pass over the same slot releases nothing.
template <class T>
void ReleaseReference(T*& p)
{
	if (p)
		p->Release();
	p = nullptr;
}

}  // namespace

// Worked: 0x80FF0000 gives r 1.0, g 0.0, b 0.0 and a 128 / 255 ≈ 0.502; alpha comes from the top
// byte but is written last.
void ColourToFloats(uint32_t argb, float out[4])
{
	constexpr float kScale = 0.003921569f;  // 1 / 255
	out[0] = static_cast<float>(argb >> 16 & 0xFF) * kScale;
	out[1] = static_cast<float>(argb >> 8 & 0xFF) * kScale;
	out[2] = static_cast<float>(argb & 0xFF) * kScale;
	out[3] = static_cast<float>(argb >> 24) * kScale;
}

bool operator==(const SMaterialEntry& a, const SMaterialEntry& b)
{
	// Textures compare by pointer, so descriptions naming equal but separately loaded textures are
	// unequal; channels and the unused blocks compare byte for byte.
	if (memcmp(a.channels, b.channels, sizeof a.channels) != 0 || memcmp(a.textures, b.textures, sizeof a.textures) != 0)
		return false;
	if (a.cubeTexture != b.cubeTexture || a.resource != b.resource || a.matrixPresent != b.matrixPresent ||
	    a.effectCode != b.effectCode || memcmp(a.unused18, b.unused18, sizeof a.unused18) != 0 ||
	    memcmp(a.unused36, b.unused36, sizeof a.unused36) != 0 || memcmp(a.unused54, b.unused54, sizeof a.unused54) != 0)
		return false;
	// Matrix elements compare as floats, so 0.0 and -0.0 count as equal here.
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			if (a.matrix.m[r][c] != b.matrix.m[r][c])
				return false;
	return true;
}

bool operator==(const SMaterialDesc& a, const SMaterialDesc& b)
{
	if (a.diffuse != b.diffuse || a.ambient != b.ambient || a.specular != b.specular || a.emissive != b.emissive ||
	    a.power != b.power || a.entryCount != b.entryCount || a.alphaMode != b.alphaMode || a.unused7 != b.unused7 ||
	    a.textureFactor != b.textureFactor || memcmp(a.unused233, b.unused233, sizeof a.unused233) != 0)
		return false;
	// All kMaterialEntries entries are compared, including those beyond entryCount.
	for (uint32_t i = 0; i < kMaterialEntries; ++i)
		if (!(a.entries[i] == b.entries[i]))
			return false;
	return true;
}

CMaterialBase::CMaterialBase(CBrell3DHalBase* device, const SMaterialDesc* desc) : m_pDevice(device)
{
	if (desc)
		SetDesc(desc);
}

CMaterialBase::~CMaterialBase() { ReleaseReferences(); }

// Walks only the first EntryCount entries because only those got references in SetDesc.
void CMaterialBase::ReleaseReferences()
{
	for (uint32_t i = 0; i < EntryCount(); ++i) {
		SMaterialEntry& e = m_Desc.entries[i];
		for (IBrellTexture*& t : e.textures)
			ReleaseReference(t);
		ReleaseReference(e.cubeTexture);
		ReleaseReference(e.resource);
	}
}

int CMaterialBase::SetDesc(const SMaterialDesc* desc)
{
	// A null description keeps the current one and still answers 1.
	if (!desc)
		return 1;
	// A description given again replaces the old one and its references.
	ReleaseReferences();
	m_Desc = *desc;
	// Clamped so the reference and effect loops below stay inside the entries array.
	if (m_Desc.entryCount > kMaterialEntries) {
		base::BrellAssert(1, "%s: a material of %u entries; at most %u are kept", m_pDevice->ClassName(), m_Desc.entryCount,
		                kMaterialEntries);
		m_Desc.entryCount = kMaterialEntries;
	}
	m_uAlphaMode = m_Desc.alphaMode;
	// Effects of entries beyond the count stay null, so EntryEffect answers null for them.
	for (uint32_t i = 0; i < kMaterialEntries; ++i)
		m_Effects[i] = nullptr;
	for (uint32_t i = 0; i < EntryCount(); ++i) {
		SMaterialEntry& e = m_Desc.entries[i];
		for (IBrellTexture* t : e.textures)
			AddReference(t);
		AddReference(e.cubeTexture);
		AddReference(e.resource);
		m_Effects[i] = m_pDevice->FindEffect(e.effectCode);
		if (m_Effects[i])
			++m_Effects[i]->useCount;
	}
	ColourToFloats(m_Desc.diffuse, m_Diffuse);
	ColourToFloats(m_Desc.ambient, m_Ambient);
	ColourToFloats(m_Desc.specular, m_Specular);
	ColourToFloats(m_Desc.emissive, m_Emissive);
	m_fPower = m_Desc.power;
	return 1;
}

int CMaterialBase::GetDesc(SMaterialDesc* out)
{
	if (out)
		*out = m_Desc;
	return 1;
}

void CMaterialBase::SetTexture(uint32_t entry, uint32_t stage, IBrellTexture* texture)
{
	if (entry >= kMaterialEntries || stage >= kMaterialStages) {
		base::BrellAssert(1, "%s: material texture of entry %u stage %u", m_pDevice->ClassName(), entry, stage);
		return;
	}
	IBrellTexture*& slot = m_Desc.entries[entry].textures[stage];
	// The texture already in the slot changes nothing and does not mark the material dirty.
	if (slot == texture)
		return;
	AddReference(texture);
	// References are held only for the first (entry count) entries.
	if (entry >= EntryCount()) {
		if (texture)
			texture->Release();
		slot = texture;
		m_bChanged = true;
		return;
	}
	ReleaseReference(slot);
	slot = texture;
	m_bChanged = true;
}

bool CMaterialBase::UsesTexture(IBrellTexture* texture)
{
	// Only stages of counted entries are searched; a null texture matches any empty stage.
	for (uint32_t i = 0; i < EntryCount(); ++i)
		for (uint32_t stage = 0; stage < 4; ++stage)
			if (m_Desc.entries[i].textures[stage] == texture)
				return true;
	return false;
}

IBrellTexture* CMaterialBase::GetTexture(uint32_t entry, uint32_t stage)
{
	// An entry or stage out of range answers null without a report, unlike SetTexture.
	if (entry >= kMaterialEntries || stage >= kMaterialStages)
		return nullptr;
	return m_Desc.entries[entry].textures[stage];
}

void CMaterialBase::GetEffectName(base::CString& out, uint32_t entry)
{
	const SEffectSlot* slot = EntryEffect(entry);
	// An entry out of range or without an effect record gives an empty name.
	out = slot ? slot->fileName.c_str() : "";
}
