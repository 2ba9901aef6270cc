// The OpenGL device's 2D and debug drawing: flat screen rectangles, 3D lines
// and the queued displayed texture, drawn from user memory by the graphics
// layer's built-in programs (vertex formats 0x44, 0x42, 0x104).
#include "render/device/dx8/Brell3DDirectX8.h"

#include "base/Assert.h"

#include <cstring>

namespace {

// Pairs with SDebugScreenVertex (four floats, then a colour): the 2D quad's x and y go straight to
// the screen as pixels, with no transform applied.
constexpr uint32_t kFvfScreenColoured = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE;          // 0x44
constexpr uint32_t kFvfLine = gfx::FVF_XYZ | gfx::FVF_DIFFUSE;                       // 0x42
constexpr uint32_t kFvfScreenTextured = gfx::FVF_XYZRHW | 1u << gfx::FVF_TEXCOUNT_SHIFT;  // 0x104
constexpr float kQuadZ = 0.5f;
constexpr float kQuadRhw = 1.0f;
constexpr float kTextureRhw = 100.0f;

// Stage operations and arguments of the graphics layer.
constexpr uint32_t kOpDisable = 1, kOpSelectArg1 = 2;
// The sources given to TSS_COLORARG1 and TSS_ALPHAARG1: the vertex colour for flat quads, the
// bound texture for the displayed texture.
constexpr uint32_t kArgDiffuse = 0, kArgTexture = 2;
constexpr uint32_t kFilterLinear = 2;
constexpr uint32_t kCompareGreater = 5;
constexpr uint32_t kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendBothSrcAlpha = 12;

// Each layout must match its FVF constant field for field, because DrawPrimitiveUP reads the
// vertices with sizeof as the stride.
struct SDebugScreenVertex
{
	float x, y, z, rhw;
	uint32_t colour;
};
struct SLineVertex
{
	float x, y, z;
	uint32_t colour;
};
struct STexturedVertex
{
	float x, y, z, rhw, u, v;
};
static_assert(sizeof(SDebugScreenVertex) == 20 && sizeof(SLineVertex) == 16 && sizeof(STexturedVertex) == 24);

}  // namespace

// Captures a state block of the graphics layer together with the device's own caches. It returns
// false without a device or when no block can be made; block then stays null, so RestoreState does
// nothing. Every successful save needs exactly one RestoreState, which releases the block.
bool CBrell3DDirectX8::SaveState(SSavedState& saved)
{
	saved.block = nullptr;
	if (!m_pDevice || !Check(m_pDevice->CreateStateBlock(&saved.block)))
		return false;
	// The caches are saved with the block so that, once the block puts the device's states back,
	// m_RS and m_uLastZBuffer describe them again and SetRenderState and EnableZBuffer still skip
	// or send the right values.
	memcpy(saved.rs, m_RS, sizeof saved.rs);
	saved.lastZBuffer = m_uLastZBuffer;
	return true;
}

void CBrell3DDirectX8::RestoreState(SSavedState& saved)
{
	if (!saved.block)
		return;
	// The block is applied before it is released; nulling it makes a second RestoreState call do
	// nothing.
	saved.block->Apply();
	saved.block->Release();
	saved.block = nullptr;
	memcpy(m_RS, saved.rs, sizeof m_RS);
	m_uLastZBuffer = saved.lastZBuffer;
}

// Draws a flat rectangle in pixel coordinates, from x to x + width and y to y + height (x 10 with
// width 20 spans 10 to 30), and only inside a scene on a device that is not lost. With
// cornerColours, its four entries colour the corners top-left, top-right, bottom-right,
// bottom-left; without them every corner takes colour.
void CBrell3DDirectX8::Draw2DQuad(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* cornerColours,
                                  uint32_t colour, bool opaque)
{
	if (!m_bInScene || !m_pDevice || m_bLost)
		return;
	SSavedState saved;
	if (!SaveState(saved))
		return;
	gfx::CDevice& d = *m_pDevice;
	d.SetTextureStageState(0, gfx::TSS_COLOROP, kOpSelectArg1);
	d.SetTextureStageState(0, gfx::TSS_COLORARG1, kArgDiffuse);
	// Opaque quads switch the alpha stage off and blending off (474); translucent ones take their
	// alpha from the vertex colour.
	d.SetTextureStageState(0, gfx::TSS_ALPHAOP, opaque ? kOpDisable : kOpSelectArg1);
	d.SetTextureStageState(0, gfx::TSS_ALPHAARG1, kArgDiffuse);
	d.SetTextureStageState(1, gfx::TSS_COLOROP, kOpDisable);
	// Depth testing is off, so the quad is never hidden by geometry drawn earlier.
	d.SetRenderState(gfx::RS_ZENABLE, 0);
	// Only translucent quads with corner colours turn on alpha testing with the greater-than
	// comparison; the reference value is left as the device has it.
	if (cornerColours && !opaque) {
		d.SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
		d.SetRenderState(gfx::RS_ALPHAFUNC, kCompareGreater);
	}
	d.SetRenderState(gfx::RS_LIGHTING, 0);
	d.SetRenderState(gfx::RS_COLORVERTEX, 1);
	d.SetRenderState(gfx::RS_ALPHABLENDENABLE, opaque ? 0 : 1);
	if (!opaque)
		d.SetRenderState(gfx::RS_SRCBLEND, kBlendBothSrcAlpha);
	// Program 0 makes the layer draw with its built-in program for this vertex format instead of
	// an effect.
	d.SetVertexShader(kFvfScreenColoured);
	d.UseProgram(0);
	// The right and bottom edges are added in int32 before conversion to float.
	const float l = static_cast<float>(x), t = static_cast<float>(y);
	const float r = static_cast<float>(x + width), b = static_cast<float>(y + height);
	const SDebugScreenVertex quad[4] = {
	    {l, t, kQuadZ, kQuadRhw, cornerColours ? cornerColours[0] : colour},
	    {r, t, kQuadZ, kQuadRhw, cornerColours ? cornerColours[1] : colour},
	    {r, b, kQuadZ, kQuadRhw, cornerColours ? cornerColours[2] : colour},
	    {l, b, kQuadZ, kQuadRhw, cornerColours ? cornerColours[3] : colour},
	};
	base::BrellAssert(!m_bInScene, "CBrell3DDirectX8::Draw2DQuad\nbInScene==FALSE");
	// A fan of four vertices makes the two triangles (0,1,2) and (0,2,3).
	d.DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
	RestoreState(saved);
}

// Draws one line in world space through the current transforms. Unlike Draw2DQuad, it saves and
// restores no state, so its vertex format and stage-0 settings stay in force after it returns.
void CBrell3DDirectX8::RenderLine(const base::SVector3D& from, const base::SVector3D& to, uint32_t colour)
{
	if (!m_pDevice || m_bLost)
		return;
	gfx::CDevice& d = *m_pDevice;
	d.SetVertexShader(kFvfLine);
	d.UseProgram(0);
	d.SetTextureStageState(0, gfx::TSS_COLOROP, kOpSelectArg1);
	d.SetTextureStageState(0, gfx::TSS_COLORARG1, kArgDiffuse);
	d.SetTextureStageState(0, gfx::TSS_ALPHAOP, kOpDisable);
	base::BrellAssert(!m_bInScene, "CBrell3DDirectX8::RenderLine\nbInScene==FALSE");
	const SLineVertex line[2] = {{from.x, from.y, from.z, colour}, {to.x, to.y, to.z, colour}};
	// A line list of one primitive reads two vertices.
	d.DrawPrimitiveUP(gfx::PT_LINELIST, 1, line, sizeof line[0]);
}

// Draws the texture queued in m_Displayed once. The queue is cleared before the device checks, so
// a queued texture is dropped without being drawn when the device is missing or lost, or when the
// state cannot be saved.
void CBrell3DDirectX8::RenderTexture()
{
	const SDisplayedTexture queued = m_Displayed;
	if (!queued.texture)
		return;
	m_Displayed = {};
	// Texture() returns null while the texture is lost.
	auto* texture = static_cast<CBrellTexture*>(queued.texture);
	SSavedState saved;
	if (!m_pDevice || m_bLost || !SaveState(saved))
		return;
	const STexturedVertex quad[4] = {
	    {queued.left, queued.top, 0.0f, kTextureRhw, queued.uLeft, queued.vTop},
	    {queued.right, queued.top, 0.0f, kTextureRhw, queued.uRight, queued.vTop},
	    {queued.right, queued.bottom, 0.0f, kTextureRhw, queued.uRight, queued.vBottom},
	    {queued.left, queued.bottom, 0.0f, kTextureRhw, queued.uLeft, queued.vBottom},
	};
	gfx::CDevice& d = *m_pDevice;
	d.SetTextureStageState(0, gfx::TSS_COLOROP, kOpSelectArg1);
	d.SetTextureStageState(0, gfx::TSS_COLORARG1, kArgTexture);
	d.SetTextureStageState(0, gfx::TSS_ALPHAOP, kOpSelectArg1);
	d.SetTextureStageState(0, gfx::TSS_ALPHAARG1, kArgTexture);
	// Minification, magnification and mip filtering are all linear.
	d.SetTextureStageState(0, gfx::TSS_MINFILTER, kFilterLinear);
	d.SetTextureStageState(0, gfx::TSS_MAGFILTER, kFilterLinear);
	d.SetTextureStageState(0, gfx::TSS_MIPFILTER, kFilterLinear);
	// Stage 1 is disabled for both colour and alpha, so only stage 0 contributes.
	d.SetTextureStageState(1, gfx::TSS_COLOROP, kOpDisable);
	d.SetTextureStageState(1, gfx::TSS_ALPHAOP, kOpDisable);
	// Source alpha against inverse source alpha: a texel with alpha 0.25 adds a quarter of its
	// colour to three quarters of the colour already there. Fog is switched off so it cannot tint
	// the quad.
	d.SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
	d.SetRenderState(gfx::RS_SRCBLEND, kBlendSrcAlpha);
	d.SetRenderState(gfx::RS_DESTBLEND, kBlendInvSrcAlpha);
	d.SetRenderState(gfx::RS_FOGENABLE, 0);
	d.SetTexture(0, texture->Texture());
	d.SetVertexShader(kFvfScreenTextured);
	d.UseProgram(0);
	base::BrellAssert(!m_bInScene, "CBrell3DDirectX8::RenderTexture\nbInScene==FALSE");
	d.DrawPrimitiveUP(gfx::PT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
	RestoreState(saved);
}
