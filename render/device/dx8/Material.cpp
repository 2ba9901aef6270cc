// The OpenGL device's material: applying makes it current and feeds its
// effects' material parameters.
#include "render/device/dx8/Brell3DDirectX8.h"

#include "base/FrameworkConfig.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "platform/gfx/EffectFile.h"

#include <cstdio>

namespace {

// GetBlendKind compares the first entry's effect code with these two codes; it gives 1 for the
// first, 3 for the second and 0 for any other code.
constexpr uint32_t kBlendCodeTree = MakeFourCC("dmtr");
constexpr uint32_t kBlendCodeTransparentTree = MakeFourCC("dmtt");

// An integer for a parameter that may be declared as an integer or a float.
void SetNumber(gfx::CEffect* e, int handle, int32_t value)
{
	// An int or bool parameter receives the integer; a parameter of any other type receives it
	// converted to float, so 3 arrives as 3.0f.
	const uint32_t type = e->GetParameterType(handle);
	if (type == gfx::PARAM_INT || type == gfx::PARAM_BOOL)
		CBrell3DDirectX8::Check(e->SetInt(handle, value));
	else
		CBrell3DDirectX8::Check(e->SetFloat(handle, static_cast<float>(value)));
}

}  // namespace

CBrellMaterial::CBrellMaterial(CBrell3DDirectX8* device, const SMaterialDesc* desc) : CMaterialBase(device, desc) {}

void CBrellMaterial::OnDeviceReset()
{
	// Slots that are null or have no effect are skipped, so only effects that exist are told of
	// the reset.
	for (SEffectSlot* slot : m_Effects)
		if (slot && slot->effect)
			slot->effect->OnResetDevice();
}

int CBrellMaterial::Apply(uint32_t alpha)
{
	CBrell3DDirectX8* device = Device();
	gfx::CDevice* d = device->Gfx();
	// The alpha is the lighting record's diffuse alpha, which "MatDiff0" and
	// "MatDiff1" take at the next draws.
	m_Diffuse[3] = static_cast<float>(alpha) / 255.0f;
	// The fixed-function material is built before the early-out because both the same-material
	// path and the full path apply it. For example, alpha 128 gives a diffuse alpha of 128 / 255 ≈
	// 0.502.
	gfx::SMaterial fixed = {{m_Diffuse[0], m_Diffuse[1], m_Diffuse[2], m_Diffuse[3]},
	                        {m_Ambient[0], m_Ambient[1], m_Ambient[2], m_Ambient[3]},
	                        {m_Specular[0], m_Specular[1], m_Specular[2], m_Specular[3]},
	                        {m_Emissive[0], m_Emissive[1], m_Emissive[2], m_Emissive[3]},
	                        m_fPower};
	// When this material is already current and unchanged, the effect parameters are not set
	// again. The same alpha as last time does nothing at all; a new alpha only re-applies the
	// fixed material. s_iLastAlpha is static, so every material shares it.
	if (device->GetCurrentMaterial() == this && !m_bChanged) {
		if (static_cast<int32_t>(alpha) == s_iLastAlpha)
			return 1;
		if (d)
			CBrell3DDirectX8::Check(d->SetMaterial(fixed));
		s_iLastAlpha = static_cast<int32_t>(alpha);
		return 1;
	}
	// This is the full path: it records the alpha, clears the change flag, makes this material
	// current and counts a material switch.
	s_iLastAlpha = static_cast<int32_t>(alpha);
	m_bChanged = false;
	device->MakeCurrentMaterial(this);
	++device->materialSwitches;

	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	// Without a config the forced depth mode is 0, which means the default mode of 1 below.
	const int8_t forcedDepth = config ? config->ForceDepthBufferMode : 0;
	const bool trilinear = base::pFrameworkConfig && base::pFrameworkConfig->EnableTriLinearFiltering != 0;
	// The loop stops at the first entry without an effect, so no later entry is applied.
	for (uint32_t i = 0; i < EntryCount(); ++i) {
		const SEffectSlot* slot = m_Effects[i];
		if (!slot || !slot->effect)
			break;
		gfx::CEffect* e = slot->effect;
		const SMaterialEntry& entry = m_Desc.entries[i];
		const int* h = slot->materialHandles;
		// Parameter p is set only when bit p of the slot's materialUsed mask is set.
		auto used = [&](uint32_t p) { return (slot->materialUsed & (1u << p)) != 0; };
		if (used(MP_TEXFACTOR)) {
			// A colour parameter takes the factor as a colour, a number as its word.
			if (e->GetParameterType(h[MP_TEXFACTOR]) == gfx::PARAM_VECTOR) {
				float colour[4];
				ColourToFloats(m_Desc.textureFactor, colour);
				CBrell3DDirectX8::Check(e->SetVector(h[MP_TEXFACTOR], colour));
			} else {
				SetNumber(e, h[MP_TEXFACTOR], static_cast<int32_t>(m_Desc.textureFactor));
			}
		}
		if (used(MP_ZBUFFERMODE))
			SetNumber(e, h[MP_ZBUFFERMODE], forcedDepth != 0 ? forcedDepth : 1);
		if (used(MP_TRIF))
			SetNumber(e, h[MP_TRIF], trilinear ? 2 : 1);
		if (used(MP_ALPHATESTVALUE)) {
			int32_t constant = 0;
			e->GetInt(h[MP_ALPHATESTCONST], constant);
			// The threshold scales alpha by (constant + 1) / 256. With constant 127 and alpha 128
			// it is (128 × 128) >> 8 = 64; with constant 255 and alpha 255 it is 255. If GetInt
			// fails, constant stays 0 and any alpha below 256 gives 0.
			SetNumber(e, h[MP_ALPHATESTVALUE], ((constant + 1) * static_cast<int32_t>(alpha)) >> 8);
		}
		// Stages without a texture are skipped. A negative handle means the effect has no such
		// parameter, so neither the texture nor the channel is set for that stage.
		for (uint32_t stage = 0; stage < kBoundTextureStages; ++stage) {
			auto* texture = static_cast<CBrellTexture*>(entry.textures[stage]);
			if (!texture)
				continue;
			if (h[MP_TEX0 + stage] >= 0)
				CBrell3DDirectX8::Check(e->SetTexture(h[MP_TEX0 + stage], texture->Texture()));
			if (h[MP_MCH0 + stage] >= 0)
				SetNumber(e, h[MP_MCH0 + stage], static_cast<int32_t>(entry.channels[stage]));
		}
		if (entry.cubeTexture && used(MP_CUB0))
			CBrell3DDirectX8::Check(e->SetTexture(h[MP_CUB0], static_cast<CBrellCubeTexture*>(entry.cubeTexture)->Texture()));
		// The matrix is bound only when the low byte of matrixPresent is nonzero and the effect
		// has the parameter.
		if ((entry.matrixPresent & 0xFF) && h[MP_MAT0] >= 0)
			CBrell3DDirectX8::Check(e->SetMatrix(h[MP_MAT0], &entry.matrix.m[0][0]));
	}
	if (d)
		CBrell3DDirectX8::Check(d->SetMaterial(fixed));
	return 1;
}

void CBrellMaterial::SetTechnique(uint32_t entry, const char* technique)
{
	const SEffectSlot* slot = EntryEffect(entry);
	// A null technique, a missing slot or a slot without an effect leaves the current technique in
	// place.
	if (slot && slot->effect && technique)
		CBrell3DDirectX8::Check(slot->effect->SetTechnique(technique));
}

int CBrellMaterial::GetBlendKind()
{
	const uint32_t code = m_Desc.entries[0].effectCode;
	if (code == kBlendCodeTree)
		return 1;
	if (code == kBlendCodeTransparentTree)
		return 3;
	return 0;
}

bool CBrellMaterial::ClearTextures()
{
	// Every stage of every entry is set to null through SetTexture, and the result is always true.
	for (uint32_t entry = 0; entry < kMaterialEntries; ++entry)
		for (uint32_t stage = 0; stage < kMaterialStages; ++stage)
			SetTexture(entry, stage, nullptr);
	return true;
}

bool CBrellMaterial::HasAllTextures()
{
	// The result is false as soon as an effect uses a "texN" parameter whose stage has no texture.
	// Entries without an effect are not checked.
	for (uint32_t entry = 0; entry < kMaterialEntries; ++entry) {
		const SEffectSlot* slot = m_Effects[entry];
		if (!slot || !slot->effect)
			continue;
		for (uint32_t stage = 0; stage < kMaterialStages; ++stage) {
			char name[8];
			snprintf(name, sizeof name, "tex%u", stage);
			if (slot->effect->IsParameterUsed(name) && !m_Desc.entries[entry].textures[stage])
				return false;
		}
	}
	return true;
}
