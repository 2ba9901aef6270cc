// The OpenGL device's effects: loading by code, technique choice, the
// well-known parameters bound at every draw, skinning vertex shaders,
// reloading of changed files and the normalisation cube map.
#include "render/device/dx8/Brell3DDirectX8.h"

#include "base/Brell3DMath.h"
#include "base/Logging.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "platform/gfx/EffectFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Compiles effect text from a file into a slot keyed by a four-character code. It then picks a
// usable technique for that effect and caches which well-known and material parameters the effect
// reads, as handles plus bit flags. AddEffect and OnFileChanged both run CompileEffectFile, then
// FindTechnique, then RecomputeFlags, so the flags are rebuilt for each newly compiled effect.
// BindEffectParameters reads those flags at each draw and sets only the used parameters from the
// device's transforms, lights and render states. SelectSkinShader picks a skin shader per material
// entry by variant index, and FillNormalizationCubeMap writes direction vectors into a cube
// texture the caller supplies.
constexpr int kSkinShaders = 7;
// Indexed by the variant SelectSkinShader receives; the entries must stay in step with
// kSkinShaders, which bounds that index.
constexpr const char* kSkinShaderNames[kSkinShaders] = {"SkinDeform4", "SkinDeform3", "SkinDeform2", "SkinDeform1",
                                                        "PosNrmUV1",   "PosNrmUV2",   "PosNrmDSUV2"};
// Default starting technique for AddEffect, SelectTechnique and OnFileChanged.
constexpr const char* kFirstTechnique = "t0";
// A technique that uses this parameter counts as needing cube maps, and FindTechnique passes over
// it when cubeMapsSupported is false.
constexpr const char* kCubeParameter = "cub0";

// Packs four floats into the array form SetVector takes and routes its result through Check.
void EffectVector(gfx::CEffect* e, int handle, float x, float y, float z, float w)
{
	const float v[4] = {x, y, z, w};
	CBrell3DDirectX8::Check(e->SetVector(handle, v));
}

// Fog start, end and density are kept in m_RS as raw float bits; memcpy makes the reinterpretation
// well defined, unlike a pointer cast.
float FloatOf(uint32_t bits)
{
	float f = 0;
	memcpy(&f, &bits, sizeof f);
	return f;
}

}  // namespace

// Reads the whole file into memory and compiles it. On any failure it returns null and leaves a
// message in errors. Because errors is cleared on entry, a non-empty errors after the read phase
// is the signal to stop. The caller takes the returned effect.
gfx::CEffect* CBrell3DDirectX8::CompileEffectFile(base::IFile* file, base::CString& errors)
{
	errors = "";
	if (!file || !m_pDevice) {
		errors = "no file";
		return nullptr;
	}
	base::IFileAccessor* accessor = file->GetFileAccessor();
	if (!accessor) {
		errors = "the file cannot be opened";
		return nullptr;
	}
	std::vector<char> text;
	if (accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
		const int size = accessor->GetSize();
		// A file of mods is bounded before it is read.
		if (size < 0 || static_cast<size_t>(size) > gfx::kMaxEffectFileBytes) {
			errors.format("line 0: the effect file is larger than %u bytes", static_cast<unsigned>(gfx::kMaxEffectFileBytes));
		} else {
			// The buffer is zero-filled to four bytes past the file, then resized to the bytes
			// actually read, so a zero or negative read leaves it empty.
			text.assign(static_cast<size_t>(size) + 4, '\0');
			const int read = accessor->Read(text.data(), size);
			text.resize(read > 0 ? static_cast<size_t>(read) : 0);
		}
		accessor->Close();
	} else {
		errors = "the file cannot be opened";
	}
	// The accessor is released whether or not Open succeeded.
	accessor->Release();
	if (!errors.empty())
		return nullptr;
	gfx::CEffect* effect = nullptr;
	std::string log;
	// On failure Create's log text becomes the error message.
	if (gfx::Failed(gfx::CEffect::Create(m_pDevice, text.data(), text.size(), &effect, &log))) {
		errors = log.c_str();
		return nullptr;
	}
	return effect;
}

// Returns the first technique at or after start that FindNextValidTechnique accepts and, when cube
// maps are unsupported, that does not use cub0. Each rejected candidate restarts the search just
// past it: with t0, t1 and t2 where t0 uses cub0, the search goes on from t1. Returns null when
// none qualifies or a search fails.
const char* CBrell3DDirectX8::FindTechnique(gfx::CEffect* effect, const char* start)
{
	// A start the file does not have searches from its first technique.
	uint32_t from = 0;
	// If several techniques share the start name, the last one wins.
	for (uint32_t i = 0; i < effect->GetTechniqueCount(); ++i)
		if (strcmp(effect->GetTechniqueName(i), start) == 0)
			from = i;
	// Copied because the probe below changes the current technique; it is restored after each
	// check, so probing leaves the effect's selection as it was.
	const std::string current = effect->GetCurrentTechnique();
	while (from < effect->GetTechniqueCount()) {
		const char* found = nullptr;
		if (gfx::Failed(effect->FindNextValidTechnique(effect->GetTechniqueName(from), &found)) || !found)
			return nullptr;
		bool cube = false;
		if (!cubeMapsSupported) {
			effect->SetTechnique(found);
			cube = effect->IsParameterUsed(kCubeParameter);
			effect->SetTechnique(current.c_str());
		}
		if (!cube)
			return found;
		// The next technique after the one found.
		for (uint32_t i = 0; i < effect->GetTechniqueCount(); ++i)
			if (strcmp(effect->GetTechniqueName(i), found) == 0)
				from = i + 1;
	}
	return nullptr;
}

// Looks up each well-known parameter by name and sets bit p%8 of byte p/8 when the effect uses it;
// for example p 10 sets bit 2 of byte 1. Material parameters take one bit each in materialUsed, so
// MP_COUNT must fit its width. With no effect every handle is -1 and every flag stays clear.
void CBrell3DDirectX8::RecomputeFlags(SEffectSlot& slot)
{
	memset(slot.parameterFlags, 0, sizeof slot.parameterFlags);
	slot.materialUsed = 0;
	gfx::CEffect* e = slot.effect;
	for (uint32_t p = 0; p < WP_COUNT; ++p) {
		slot.handles[p] = e ? e->FindParameter(WellKnownParameterName(p)) : -1;
		if (e && e->IsParameterUsed(slot.handles[p]))
			slot.parameterFlags[p >> 3] |= static_cast<uint8_t>(1u << (p & 7));
	}
	for (uint32_t p = 0; p < MP_COUNT; ++p) {
		slot.materialHandles[p] = e ? e->FindParameter(MaterialParameterName(p)) : -1;
		if (e && e->IsParameterUsed(slot.materialHandles[p]))
			slot.materialUsed |= 1u << p;
	}
}

// Takes or reuses the slot for effectCode and compiles only when the slot has no effect. It then
// sets a technique and registers for file change notices. A non-negative technique selects the
// name directly, so 2 gives t2, without the cube check FindTechnique applies. Returns 1 on
// success, and kResultDeviceFail when there is no slot or the compile fails.
uint32_t CBrell3DDirectX8::AddEffect(uint32_t effectCode, int32_t technique, base::IFile* file)
{
	bool isNew = false;
	const int index = TakeEffectSlot(effectCode, &isNew);
	if (index < 0)
		return kResultDeviceFail;
	SEffectSlot& slot = m_Effects[index];
	// A new code, or one whose earlier compile failed, is compiled now.
	if (!slot.effect) {
		base::CString errors;
		slot.effect = CompileEffectFile(file, errors);
		if (!slot.effect) {
			CApp::Msg("Compile Effect '%s' Error:\n%s", SFourCCText(effectCode).c_str(), errors.c_str());
			return kResultDeviceFail;
		}
	}
	gfx::CEffect* effect = slot.effect;
	const char* fileName = file && file->GetFileName() ? file->GetFileName() : "";
	if (technique >= 0) {
		char name[16];
		snprintf(name, sizeof name, "t%d", technique);
		Check(effect->SetTechnique(name));
	} else if (const char* found = FindTechnique(effect, kFirstTechnique)) {
		effect->SetTechnique(found);
		logging.Log(base::LOG_INFO, "Effect: %s technique = %s", fileName, found);
	} else {
		app.BrellAssert(1, "No valid technique found, started at %s, FCC = %s", kFirstTechnique,
		                SFourCCText(effectCode).c_str());
	}
	// With no file the slot keeps an empty fileName, which OnFileChanged never matches.
	if (file)
		file->AddFileChangeListener(this);
	slot.fileName = fileName;
	slot.code = effectCode;
	// Parameter use depends on the current technique, so flags are rebuilt only after it is set.
	RecomputeFlags(slot);
	return 1;
}

// Looks the parameter up by its four-character code as text; the result is 0 for unknown codes or
// slots without an effect.
int CBrell3DDirectX8::IsEffectParameterUsed(uint32_t effectCode, uint32_t parameterCode)
{
	const SEffectSlot* slot = FindEffect(effectCode);
	if (!slot || !slot->effect)
		return 0;
	return slot->effect->IsParameterUsed(SFourCCText(parameterCode).c_str()) ? 1 : 0;
}

// Applies one technique name to every loaded effect. A null or empty name, or one the effect
// rejects, falls back to FindTechnique from t0. An effect for which nothing is found keeps its
// current technique.
bool CBrell3DDirectX8::SelectTechnique(const base::CString* techniqueName)
{
	for (SEffectSlot& slot : m_Effects) {
		gfx::CEffect* effect = slot.effect;
		if (!effect)
			continue;
		const char* found = nullptr;
		if (techniqueName && !techniqueName->empty() &&
		    !gfx::Failed(effect->FindNextValidTechnique(techniqueName->c_str(), &found))) {
			Check(effect->SetTechnique(techniqueName->c_str()));
		} else if (const char* first = FindTechnique(effect, kFirstTechnique)) {
			effect->SetTechnique(first);
		}
	}
	return true;
}

// Sets the vertex shader named by variant 0 to 6 from the effect of the current material's entry.
// It does nothing for an out-of-range variant, missing vertex shader support, no material or
// device, or a name the effect lacks (shader 0).
void CBrell3DDirectX8::SelectSkinShader(uint32_t entryIndex, int32_t variant)
{
	if (variant < 0 || variant >= kSkinShaders || !vertexShadersSupported || !m_pCurrentMaterial || !m_pDevice)
		return;
	const SEffectSlot* slot = static_cast<CMaterialBase*>(m_pCurrentMaterial)->EntryEffect(entryIndex);
	if (!slot || !slot->effect)
		return;
	if (const uint32_t shader = slot->effect->GetVertexShader(kSkinShaderNames[variant]))
		Check(m_pDevice->SetVertexShader(shader));
}

// Recompiles only the first slot whose file name matches case-insensitively. The new effect gets a
// technique from t0 and rebuilt flags, because the old handles were looked up in the released
// effect.
void CBrell3DDirectX8::OnFileChanged(base::IFile* file, unsigned long)
{
	if (!file || !file->GetFileName())
		return;
	for (SEffectSlot& slot : m_Effects) {
		if (!slot.assigned || slot.fileName.empty() || strcasecmp(slot.fileName.c_str(), file->GetFileName()) != 0)
			continue;
		base::CString errors;
		gfx::CEffect* effect = CompileEffectFile(file, errors);
		if (!effect) {
			CApp::Msg("Compile Effect '%s' Error:\n%s", SFourCCText(slot.code).c_str(), errors.c_str());
			return;  // the old effect stays
		}
		// The old effect is released only after the new one has compiled.
		if (slot.effect)
			slot.effect->Release();
		slot.effect = effect;
		if (const char* found = FindTechnique(effect, kFirstTechnique)) {
			effect->SetTechnique(found);
			logging.Log(base::LOG_INFO, "FX-File: %s, valid technique '%s'", slot.fileName.c_str(), found);
		} else {
			app.BrellAssert(1, "No valid technique found, started at %s, FCC = %s", kFirstTechnique,
			                SFourCCText(slot.code).c_str());
		}
		RecomputeFlags(slot);
		return;
	}
}

// Logs each loaded slot's useCount, then releases its effect and nulls the pointer, so a later
// AddEffect for that code compiles anew.
void CBrell3DDirectX8::ReleaseEffects()
{
	for (SEffectSlot& slot : m_Effects) {
		if (!slot.effect)
			continue;
		if (slot.useCount)
			logging.Log(base::LOG_INFO, "Effect '%s' was referenced %d times", SFourCCText(slot.code).c_str(),
			            static_cast<int>(slot.useCount));
		else
			logging.Log(base::LOG_INFO, "*** Effect '%s' was not referenced", SFourCCText(slot.code).c_str());
		slot.effect->Release();
		slot.effect = nullptr;
	}
}

// Sets only parameters whose flags RecomputeFlags set. View-projection is built as projection
// times view, and the full transform as projection times (view times world).
void CBrell3DDirectX8::BindEffectParameters(const SEffectSlot& slot)
{
	gfx::CEffect* e = slot.effect;
	if (!e)
		return;
	const base::_SMatrix* t = m_Transforms;
	const int* h = slot.handles;
	auto matrix = [&](uint32_t p, const base::_SMatrix& m) { Check(e->SetMatrix(h[p], &m.m[0][0])); };
	if (slot.Uses(WP_WORLD))
		matrix(WP_WORLD, t[TT_WORLD]);
	if (slot.Uses(WP_VIEW))
		matrix(WP_VIEW, t[TT_VIEW]);
	if (slot.Uses(WP_PROJECTION))
		matrix(WP_PROJECTION, t[TT_PROJECTION]);
	if (slot.Uses(WP_VIEWPROJ)) {
		base::_SMatrix vp;
		base::CBrell3DMath::MatrixMultiply(vp, t[TT_PROJECTION], t[TT_VIEW]);
		matrix(WP_VIEWPROJ, vp);
	}
	if (slot.Uses(WP_TRANSFORM)) {
		base::_SMatrix wv, wvp;
		base::CBrell3DMath::MatrixMultiply(wv, t[TT_VIEW], t[TT_WORLD]);
		base::CBrell3DMath::MatrixMultiply(wvp, t[TT_PROJECTION], wv);
		matrix(WP_TRANSFORM, wvp);
	}
	// A light that is off lights nothing: its colours bind as black (their
	// alpha stays, so switching a light does not change what is opaque).
	SLight unlit[2];
	const SLight* bound[2] = {&m_Lights[0], &m_Lights[1]};
	for (int i = 0; i < 2; ++i) {
		if (m_LightEnabled[i])
			continue;
		// The copy is blacked out, so m_Lights itself is never changed; only the bound pointer
		// switches.
		unlit[i] = m_Lights[i];
		for (SColorValue* c : {&unlit[i].Diffuse, &unlit[i].Specular, &unlit[i].Ambient})
			c->r = c->g = c->b = 0.0f;
		bound[i] = &unlit[i];
	}
	const SLight& l1 = *bound[0];
	const SLight& l2 = *bound[1];
	if (slot.Uses(WP_LIGHTDIRECTION0))
		EffectVector(e, h[WP_LIGHTDIRECTION0], l1.Direction[0], l1.Direction[1], l1.Direction[2], 0.0f);
	if (slot.Uses(WP_LIGHTDIRECTION1))
		EffectVector(e, h[WP_LIGHTDIRECTION1], l2.Direction[0], l2.Direction[1], l2.Direction[2], 0.0f);
	if (slot.Uses(WP_EYEPOSITION)) {
		const base::_SMatrix& c = t[TT_CAMERA];
		// The fourth row of the camera matrix binds as the eye position with w 1, while directions
		// bind with w 0.
		EffectVector(e, h[WP_EYEPOSITION], c.m[3][0], c.m[3][1], c.m[3][2], 1.0f);
	}
	if (slot.Uses(WP_EYEDIRECTION)) {
		const base::_SMatrix& v = t[TT_VIEW];
		EffectVector(e, h[WP_EYEDIRECTION], v.m[2][0], v.m[2][1], v.m[2][2], 0.0f);
	}
	if (slot.Uses(WP_LIGHTDIFF0))
		EffectVector(e, h[WP_LIGHTDIFF0], l1.Diffuse.r, l1.Diffuse.g, l1.Diffuse.b, l1.Diffuse.a);
	if (slot.Uses(WP_LIGHTDIFF1))
		EffectVector(e, h[WP_LIGHTDIFF1], l2.Diffuse.r, l2.Diffuse.g, l2.Diffuse.b, l2.Diffuse.a);
	const auto* material = static_cast<const CBrellMaterial*>(m_pCurrentMaterial);
	if (material) {
		// The ambient colour adds each channel's own byte to the light's.
		const uint32_t a = m_RS[RS_AMBIENT];
		// RS_AMBIENT is read as ARGB: 0x80FF4000 gives r 1.0, g about 0.25, b 0 and a about 0.5.
		const float ambient[4] = {static_cast<float>(a >> 16 & 0xFF) / 255.0f, static_cast<float>(a >> 8 & 0xFF) / 255.0f,
		                          static_cast<float>(a & 0xFF) / 255.0f, static_cast<float>(a >> 24) / 255.0f};
		const float* m = material->Ambient();
		const float* d = material->DiffuseColour();
		const uint32_t amb[2] = {WP_MATAMB0, WP_MATAMB1};
		const uint32_t diff[2] = {WP_MATDIFF0, WP_MATDIFF1};
		for (int i = 0; i < 2; ++i) {
			const SLight& l = *bound[i];
			// Ambient is (global plus light ambient) times material ambient per channel, and
			// diffuse is material times light diffuse. For a disabled light the light's rgb is 0,
			// so ambient reduces to global times material.
			if (slot.Uses(amb[i]))
				EffectVector(e, h[amb[i]], (ambient[0] + l.Ambient.r) * m[0], (ambient[1] + l.Ambient.g) * m[1],
				       (ambient[2] + l.Ambient.b) * m[2], (ambient[3] + l.Ambient.a) * m[3]);
			if (slot.Uses(diff[i]))
				EffectVector(e, h[diff[i]], d[0] * l.Diffuse.r, d[1] * l.Diffuse.g, d[2] * l.Diffuse.b, d[3] * l.Diffuse.a);
		}
	}
	if (slot.Uses(WP_TEXMATRIX0))
		e->SetMatrix(h[WP_TEXMATRIX0], &t[TT_TEXTURE0].m[0][0]);
	if (slot.Uses(WP_TIME))
		EffectVector(e, h[WP_TIME], static_cast<float>(base::blGlobal.GameTime) * 0.001f,
		       static_cast<float>(base::blGlobal.LastCalcFPSTime) * 0.001f, 0.0f, 0.0f);
	if (slot.Uses(WP_FOG)) {
		const float end = FloatOf(m_RS[RS_FOGEND]), start = FloatOf(m_RS[RS_FOGSTART]);
		// x is the fog end and y is 1/(end-start): start 10 and end 50 give 0.025, while equal
		// values give an infinite y. z is the density and w is Euler's number.
		EffectVector(e, h[WP_FOG], end, 1.0f / (end - start), FloatOf(m_RS[RS_FOGDENSITY]), 2.7182817f);
	}
	if (slot.Uses(WP_GLOBALAMBIENT)) {
		const uint32_t a = m_RS[RS_AMBIENT];
		// Unlike the material ambient, this binds the raw bytes in the order a, r, g, b.
		EffectVector(e, h[WP_GLOBALAMBIENT], static_cast<float>(a >> 24) / 255.0f, static_cast<float>(a >> 16 & 0xFF) / 255.0f,
		       static_cast<float>(a >> 8 & 0xFF) / 255.0f, static_cast<float>(a & 0xFF) / 255.0f);
	}
}

// For each of the six faces, writes per texel the unit direction through its centre, optionally
// rotated and then scaled. The direction's x, y and z go into red, green and blue, with full
// alpha. Returns 0 for a null cube or a face that is not 32 bits per texel, and faces filled
// before that stay filled. Faces with no surface are skipped.
uint32_t CBrell3DDirectX8::FillNormalizationCubeMap(IBrellCubeTexture* cube, const base::_SMatrix* rotation, float scale)
{
	if (!cube)
		return 0;
	// Every cube given is filled (the materials use the cube they were
	// given); the texels are 32-bit words.
	for (int face = 0; face < 6; ++face) {
		IBrellSurface* surface = cube->GetCubeMapSurface(face, 0);
		if (!surface)
			continue;
		SSurfaceInfo info = {};
		surface->GetDesc(&info);
		if (!info.info || info.info->bitsPerPixel != 32) {
			app.BrellAssert(1, "CBrell3DDirectX8::FillNormalizationCubeMap: the cube has %d bits per texel, not 32",
			                info.info ? info.info->bitsPerPixel : 0);
			surface->Release();
			return 0;
		}
		const SFormatInfo& f = *info.info;
		SGfxRect locked = {};
		surface->LockRect(&locked, nullptr, 0);
		const uint32_t n = info.width;
		for (uint32_t y = 0; locked.bits && y < n; ++y) {
			auto* row = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(locked.bits) + static_cast<size_t>(y) * locked.pitch);
			for (uint32_t x = 0; x < n; ++x) {
				// Texel centres map into -1..1: with n 4, x 0 gives u -0.75 and x 3 gives 0.75.
				const float u = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(n) - 1.0f;
				const float v = 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(n) - 1.0f;
				base::SVector3D d;
				switch (face) {
				// Faces run +x, -x, +y, -y, +z, -z by the major axis of each direction.
				case 0: d = base::SVector3D(1, -v, -u); break;
				case 1: d = base::SVector3D(-1, -v, u); break;
				case 2: d = base::SVector3D(u, 1, v); break;
				case 3: d = base::SVector3D(u, -1, -v); break;
				case 4: d = base::SVector3D(u, -v, 1); break;
				default: d = base::SVector3D(-u, -v, -1); break;
				}
				d.Normalize();
				// Folded before rotation, so the -z face and every other negative-z direction are
				// stored with z positive.
				if (d.z < 0)
					d.z = -d.z;
				if (rotation)
					base::CBrell3DMath::VectorMatrixMultiply(d, *rotation);
				d = base::SVector3D(d.x * scale, d.y * scale, d.z * scale);
				auto channel = [](float s) {
					// Maps -1..1 to 1..255: 0 gives 128, 1 gives 255 and -1 gives 1.
					const float value = s * 127.0f + 128.0f;
					// Out of 0..255 (a scale above 1) is clamped, not carried into the next channel.
					return value <= 0.0f ? 0u : value >= 255.0f ? 255u : static_cast<uint32_t>(value);
				};
				// Each 8-bit channel is shortened by its loss and moved to its shift, so one loop
				// fills any 32-bit channel layout the format describes.
				row[x] = (channel(d.x) >> f.redLoss) << f.redShift | (channel(d.y) >> f.greenLoss) << f.greenShift |
				         (channel(d.z) >> f.blueLoss) << f.blueShift | (255u >> f.alphaLoss) << f.alphaShift;
			}
		}
		surface->UnlockRect();
		surface->Release();
	}
	return 1;
}
