// The screen quads of the overlay effects: the grid of cells, the moving
// texture coordinates, the colour under the timer, the down filter and the
// sound volume that follows the timer.
#include "effects/postfx/PostFX.h"

#include "base/Global.h"
#include "base/Random.h"
#include "render/scene/Brell3D.h"
#include "sound/SoundSystem.h"

#include <algorithm>
#include <cmath>

namespace {

// Every random draw in this file goes through here, so the generator registered in blGlobal is
// used when present and globalRandom otherwise; seeding and index moves therefore act on whichever
// one is returned.
CRandom& Random() { return base::blGlobal.pRandom ? *base::blGlobal.pRandom : globalRandom; }

// Without a scene singleton the screen vertices get z 0 and rhw 100; otherwise both come from the
// scene, so all quads of a frame share one depth.
void ScreenValues(float& z, float& rhw)
{
	const IBrell3D* scene = IBrell3D::m_pSingleton;
	z = scene ? scene->m_fScreenVertexZ : 0.0f;
	rhw = scene ? scene->m_fScreenVertexRHW : 100.0f;
}

// 0..1, NaN as 0.
float Unit(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

// A grid point is on the border only at the first or last column (0 or widthSegments); OnVBorder
// does the same for rows.
bool OnUBorder(const SPostFXQuad& quad, int gx) { return gx == 0 || gx == quad.widthSegments; }
bool OnVBorder(const SPostFXQuad& quad, int gy) { return gy == 0 || gy == quad.heightSegments; }

}  // namespace

// --- UV movement ---

void UVNoMove(const SPostFXUVMove&, const SPostFXQuad& quad, int gx, int gy, float& u, float& v)
{
	// Spreads the map range evenly over the segments, e.g. uMapRange 1, widthSegments 4, gx 2
	// gives u 0.5; callers must pass positive segment counts, as BuildQuads does.
	u = static_cast<float>(gx) * (quad.uMapRange / static_cast<float>(quad.widthSegments));
	v = static_cast<float>(gy) * (quad.vMapRange / static_cast<float>(quad.heightSegments));
}

void UVRandom(const SPostFXUVMove& move, const SPostFXQuad& quad, int gx, int gy, float& u, float& v)
{
	UVNoMove(move, quad, gx, gy, u, v);
	CRandom& random = Random();
	// Positions the sequence by the point's own index (width * gy + gx), so within one seed a
	// point always gets the same four draws, whatever order the points are visited in.
	random.MoveToIndex(static_cast<long>(quad.width) * gy + gx);
	// Offsets lie in minimum ± range, e.g. minimum 0.1 and maximum 0.2 give range 0.1 and offsets
	// in [0, 0.2]; shear adds up to half of the shear maximum either way.
	const double range = static_cast<double>(move.maximum) - static_cast<double>(move.minimum);
	const float r1 = static_cast<float>(random.GetFloat(-1.0, 1.0) * range + move.minimum);
	const float r2 = static_cast<float>(random.GetFloat(-1.0, 1.0) * range + move.minimum);
	const float s1 = static_cast<float>(random.GetFloat(-0.5, 0.5) * quad.uShearMax);
	const float s2 = static_cast<float>(random.GetFloat(-0.5, 0.5) * quad.vShearMax);
	// With lockBorder, only the coordinate across the border stays put: a point in the left column
	// keeps its u but its v still moves.
	if (!move.lockBorder || !OnUBorder(quad, gx))
		u += s1 + r1;
	if (!move.lockBorder || !OnVBorder(quad, gy))
		v += s2 + r2;
}

void UVSine(const SPostFXUVMove& move, const SPostFXQuad& quad, int gx, int gy, float& u, float& v)
{
	UVNoMove(move, quad, gx, gy, u, v);
	CRandom& random = Random();
	// The index is shifted by one row and one column against UVRandom, and the draws serve as
	// fixed phases per point.
	random.MoveToIndex((static_cast<long>(gy) + 1) * quad.width + gx + 1);
	const float au = static_cast<float>(random.GetFloat(-1.0, 1.0) * quad.uShearMax);
	const float av = static_cast<float>(random.GetFloat(-1.0, 1.0) * quad.vShearMax);
	const float t = static_cast<float>(base::blGlobal.GameTimeLogic);
	if (!move.lockBorder || !OnUBorder(quad, gx))
		u += std::sin(static_cast<float>(gx) * t * move.maximum + au) * move.minimum * quad.uMapRange;
	if (!move.lockBorder || !OnVBorder(quad, gy))
		v += std::cos(static_cast<float>(gy) * t * move.maximum + av) * move.minimum * quad.vMapRange;
}

void UVPan(const SPostFXUVMove& move, const SPostFXQuad& quad, int gx, int gy, float& u, float& v)
{
	UVNoMove(move, quad, gx, gy, u, v);
	// Only u pans: it gains GameTime * 0.001 wrapped into [0, 1), e.g. 2500 gives +0.5; v and
	// lockBorder are not used.
	u += static_cast<float>(std::fmod(static_cast<double>(base::blGlobal.GameTime) * 0.001, 1.0));
}

// --- Colour ---

uint32_t ApplyTimerToColour(uint32_t colour, SPostFXTimer timer)
{
	const float p = timer.progress;
	// A progress of -1 means the timer is not running, so the colour is left as it is.
	if (p == -1.0f)
		return colour;
	float factor = 1.0f;
	switch (timer.fadeMode) {
	case PFX_FADE_TIMER:
		// The timer mode ramps up over the first fadeIn fraction and down over the last fadeOut
		// fraction, e.g. fadeIn 0.25 at p 0.1 gives 0.4, and fadeOut 0.25 at p 0.9 gives t 0.1 and
		// also 0.4.
		if (p < timer.fadeIn) {
			factor = p / timer.fadeIn;
		} else {
			const float t = 1.0f - p;
			if (t < timer.fadeOut)
				factor = t / timer.fadeOut;
		}
		break;
	// PFX_FADE_NONE returns before intensity is applied, so intensity has no effect in that mode.
	case PFX_FADE_NONE: return colour;
	case PFX_FADE_IN:
	case PFX_FADE_OUT: factor = p; break;
	default: break;
	}
	factor *= timer.intensity;
	// An exact factor of 1 skips the unpack and repack, so the colour comes back bit for bit.
	if (factor == 1.0f)
		return colour;
	constexpr float kInv255 = 1.0f / 255.0f;
	// The colour is read as ARGB, alpha in the top byte, each channel scaled to 0..1.
	float a = static_cast<float>(colour >> 24 & 0xFF) * kInv255;
	float r = static_cast<float>(colour >> 16 & 0xFF) * kInv255;
	float g = static_cast<float>(colour >> 8 & 0xFF) * kInv255;
	float b = static_cast<float>(colour & 0xFF) * kInv255;
	if (timer.affectAlpha)
		a *= factor;
	if (timer.affectColour) {
		r *= factor;
		g *= factor;
		b *= factor;
	}
	return PackPostFXColour(a, r, g, b);
}

// --- Building the quads ---

void CPostFX::SetVolumeFromTimer(const SPostFXDesc& record)
{
	ISoundSystem* sound = ISoundSystem::m_pSingleton;
	const SPostFXTimer& t = record.timer;
	// Volume is only set for a running timer on a record with a sound that is playing; without a
	// sound system nothing happens.
	if (!sound || !record.hasTimer || !record.hasSound || record.soundId == -1 || t.progress == -1.0f)
		return;
	const float p = t.progress;
	float volume = 1.0f;
	if (t.fadeMode == PFX_FADE_TIMER) {
		const float in = record.soundFadeIn, out = record.soundFadeOut;
		// soundFadeIn and soundFadeOut are progress fractions: with in 0.2 at p 0.1 the volume is
		// 1 - 0.1 / 0.2 = 0.5, and with out 0.8 at p 0.9 it is 1 - 0.1 / 0.2 = 0.5; if both ranges
		// hold, the fade-out wins.
		if (in > 0.0f && p <= in)
			volume = 1.0f - (in - p) / in;
		if (out > 0.0f && p >= out)
			volume = 1.0f - (p - out) / (1.0f - out);
		// Progress can run past 1 at higher speeds, which makes the fade-out negative; Unit clamps
		// that to 0.
		volume = Unit(volume);
	} else if (t.fadeMode == PFX_FADE_IN || t.fadeMode == PFX_FADE_OUT) {
		volume = Unit(p);
	}
	// PFX_FADE_NONE and unknown modes keep full volume.
	sound->SetVolume(record.soundId, volume);
}

void CPostFX::BuildQuads(SPostFXDesc& record)
{
	const SPostFXQuad& q = record.quad;
	const int sw = q.widthSegments, sh = q.heightSegments;
	// The material is set even when nothing is drawn, and the volume is still updated at the end.
	m_pQuads->SetMaterial(record.material);
	if (record.drawable && sw > 0 && sh > 0) {
		// Cell size in pixels, e.g. width 800 over 4 segments gives 200.
		const float cellWidth = (1.0f / static_cast<float>(sw)) * static_cast<float>(q.width);
		const float cellHeight = (1.0f / static_cast<float>(sh)) * static_cast<float>(q.height);
		const float uStep = q.uMapRange / static_cast<float>(sw);
		const float vStep = q.vMapRange / static_cast<float>(sh);
		float z = 0.0f, rhw = 0.0f;
		ScreenValues(z, rhw);
		// Each layer draws the same grid geometry; only colour and the moved coordinates differ,
		// by its own seed.
		for (int quad = 0; quad < q.quadCount; ++quad) {
			uint32_t colour = record.colour;
			// A first solid layer is forced opaque and skips the timer fade.
			if (q.firstSolid && quad == 0)
				colour |= 0xFF000000u;
			else if (record.hasTimer)
				colour = ApplyTimerToColour(colour, record.timer);
			// The seed changes with every logic tick; layer 0 always gets seed 0, so its pattern
			// does not change over time.
			Random().SetSeed(static_cast<int>(base::blGlobal.GameTimeLogic * static_cast<uint32_t>(quad)));
			// The moved coordinates of a grid point depend on its point alone;
			// each row of points is computed once, in the order of the random
			// sequence's indices, and shared by the cells above and below it.
			auto row = [&](int j, float (*uv)[2]) {
				for (int i = 0; i <= sw; ++i)
					record.uvMoveFunction(record.uvMove, q, i, j, uv[i][0], uv[i][1]);
			};
			// m_RowUV holds two rows: top is the row of grid line gy and 1 - top the row below it,
			// so every row is computed once.
			int top = 0;
			row(0, m_RowUV[top]);
			for (int gy = 0; gy < sh; ++gy) {
				row(gy + 1, m_RowUV[1 - top]);
				for (int gx = 0; gx < sw; ++gx) {
					SPostFXVertex* v = m_pQuads->Reserve();
					// Corners run top-left, top-right, bottom-right, bottom-left, the order
					// AddQuadIndices is called after.
					static constexpr int kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
					for (int c = 0; c < 4; ++c) {
						const int i = gx + kCorners[c][0], j = gy + kCorners[c][1];
						const float* moved = m_RowUV[kCorners[c][1] ? 1 - top : top][i];
						SPostFXVertex& p = v[c];
						p.x = static_cast<float>(q.left) + static_cast<float>(i) * cellWidth;
						p.y = static_cast<float>(q.top) + static_cast<float>(j) * cellHeight;
						p.z = z;
						p.rhw = rhw;
						p.diffuse = colour;
						// The first texture set keeps the unmoved grid; only the second carries
						// the moved coordinates.
						p.tu0 = uStep * static_cast<float>(i);
						p.tv0 = static_cast<float>(j) * vStep;
						p.tu1 = moved[0];
						p.tv1 = moved[1];
					}
					m_pQuads->AddQuadIndices();
				}
				// Swapping makes the row just computed the top of the next cell row; without it
				// the next row() call would overwrite the row still needed.
				top = 1 - top;
			}
		}
	}
	SetVolumeFromTimer(record);
}

void CPostFX::DownFilter(const SPostFXTarget& target)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	// Nothing happens unless the device, both targets, the down-filter texture and its material
	// all exist.
	if (!device || !target.downFilterTarget || !target.downFilterTarget->texture || !target.target ||
	    !target.downFilterMaterial)
		return;
	IBrellSurface* level = target.downFilterTarget->texture->GetSurfaceLevel(0);
	if (!level)
		return;
	// The current target and depth are saved before switching, so the scene's targets come back
	// afterwards.
	IBrellSurface* savedDepth = device->GetDepthStencilSurface();
	IBrellSurface* savedTarget = device->GetRenderTarget();
	device->SetRenderTarget(level, nullptr);
	level->Release();

	m_pQuads->Begin();
	// The full-size target's texture is the filter's input in slot 0.
	target.downFilterMaterial->SetTexture(0, 0, target.target->texture);
	target.downFilterMaterial->Apply(255);
	m_pQuads->SetMaterial(target.downFilterMaterial);
	const float w = static_cast<float>(target.width), h = static_cast<float>(target.height);
	float z = 0.0f, rhw = 0.0f;
	ScreenValues(z, rhw);
	SPostFXVertex* v = m_pQuads->Reserve();
	// The quad covers the target in the filter's own coordinates; the second
	// pair carries the texel step the filter samples by.
	const float corners[4][4] = {{-1.0f, -1.0f, 0.5f / w, 1.0f + 0.5f / h},
	                             {1.0f, -1.0f, 1.0f + 0.5f / w, 1.0f + 0.5f / h},
	                             {1.0f, 1.0f, 1.0f + 0.5f / w, 0.5f / h},
	                             {-1.0f, 1.0f, 0.5f / w, 0.5f / h}};
	for (int c = 0; c < 4; ++c) {
		// The half-texel offset of 0.5 / w, e.g. 0.0078 for w 64, lands on texel centres; v runs
		// opposite to y, so y -1 reads near v 1.
		v[c] = {corners[c][0], corners[c][1], z, rhw, 0xFFFFFFFFu, corners[c][2], corners[c][3], 1.0f / w, 1.0f / w};
	}
	m_pQuads->AddQuadIndices();
	// The quad is flushed while the down-filter surface is still the target; restoring first would
	// draw it into the scene target.
	m_pQuads->Flush();

	device->SetRenderTarget(savedTarget, savedDepth);
	// The surfaces returned by the getters are released once restored; either may be null.
	if (savedTarget)
		savedTarget->Release();
	if (savedDepth)
		savedDepth->Release();
}

void CPostFX::RenderOverlayQuads()
{
	for (SPostFXDesc* record : m_Effects) {
		// Only active records of the overlay pass are drawn; null entries are skipped.
		if (!record || !record->active || record->pass != kPostFXOverlayPass)
			continue;
		// Filtering first makes the reduced texture ready before the quads that sample it are
		// built.
		if (record->target.downFilter)
			DownFilter(record->target);
		// Each record is drawn in its own batch, since BuildQuads sets the record's material on
		// the batch.
		m_pQuads->Begin();
		BuildQuads(*record);
		m_pQuads->Flush();
	}
}
