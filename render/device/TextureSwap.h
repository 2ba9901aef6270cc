// A texture put at stage 0 of entry 0 of a material for some draws, and the
// material's own texture put back afterwards. The own texture is held by a
// reference meanwhile, so that the swap cannot free it.
#pragma once

#include "render/device/DeviceResources.h"

class CStageTextureSwap
{
public:
	CStageTextureSwap() = default;
	CStageTextureSwap(const CStageTextureSwap&) = delete;
	CStageTextureSwap& operator=(const CStageTextureSwap&) = delete;
	~CStageTextureSwap() { Restore(); }

	// Restores an earlier swap first; a null material or texture swaps nothing.
	void Put(IBrellMaterial* material, IBrellTexture* texture)
	{
		Restore();
		if (!material || !texture)
			return;
		m_pOwn = material->GetTexture(0, 0);
		if (m_pOwn)
			m_pOwn->AddRef();
		material->SetTexture(0, 0, texture);
		m_pMaterial = material;
	}
	void Restore()
	{
		if (!m_pMaterial)
			return;
		m_pMaterial->SetTexture(0, 0, m_pOwn);
		if (m_pOwn)
			m_pOwn->Release();
		m_pMaterial = nullptr;
		m_pOwn = nullptr;
	}

private:
	IBrellMaterial* m_pMaterial = nullptr;
	IBrellTexture* m_pOwn = nullptr;
};
