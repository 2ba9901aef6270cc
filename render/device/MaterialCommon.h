// What the OpenGL material and the null material share: the description
// copy with its references, the effect records of the entries, textures by
// entry and stage, and the fixed-function colours.
#pragma once

#include "render/device/DeviceCommon.h"

class CMaterialBase : public IBrellMaterial
{
public:
	~CMaterialBase() override;

	int GetResourcePriority() override { return RP_MATERIAL; }
	void OnDeviceLost() override {}
	int SetDesc(const SMaterialDesc* desc) override;
	const SMaterialDesc* GetDescPtr() override { return &m_Desc; }
	int GetDesc(SMaterialDesc* out) override;
	void SetTexture(uint32_t entry, uint32_t stage, IBrellTexture* texture) override;
	bool UsesTexture(IBrellTexture* texture) override;
	bool IsDirty() override { return m_bChanged; }
	IBrellTexture* GetTexture(uint32_t entry, uint32_t stage) override;
	void GetEffectName(base::CString& out, uint32_t entry) override;
	SMaterialDesc* AccessDesc() override { return &m_Desc; }

	SEffectSlot* EntryEffect(uint32_t entry) const { return entry < kMaterialEntries ? m_Effects[entry] : nullptr; }
	uint32_t EntryCount() const { return m_Desc.entryCount < kMaterialEntries ? m_Desc.entryCount : kMaterialEntries; }

	// The alpha of the last full or partial Apply of any material, -1 before
	// the first.
	static int32_t s_iLastAlpha;

protected:
	CMaterialBase(CBrell3DHalBase* device, const SMaterialDesc* desc);
	void ReleaseReferences();

	CBrell3DHalBase* m_pDevice;
	SMaterialDesc m_Desc = {};
	uint32_t m_uAlphaMode = 0;
	SEffectSlot* m_Effects[kMaterialEntries] = {};
	// The fixed-function colours (r, g, b, a each) and the power.
	float m_Diffuse[4] = {}, m_Ambient[4] = {}, m_Specular[4] = {}, m_Emissive[4] = {};
	float m_fPower = 0.0f;
	bool m_bChanged = true;
	uint32_t m_uUnused = 0;
};

// The 8-bit channels of an ARGB word as floats 0..1, (r, g, b, a).
void ColourToFloats(uint32_t argb, float out[4]);
