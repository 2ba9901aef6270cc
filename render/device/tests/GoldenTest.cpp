// Frames compared with golden images: clears, a lit cube, a two-pass blend,
// a render target shown on a quad, culling and the stencil test.
#include "base/Brell3DMath.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace devicetest;

namespace {

// The fragment stage passes the interpolated vertex colour through unchanged, so each quad or
// triangle drawn with it shows exactly the colour its vertices were given; the "scrn", culling and
// "only" stencil effects all reuse it.
constexpr const char* kDiffusePixelShader = "in vec4 vDiffuse; void main() { kqFragColor = vDiffuse; }";

// Every golden test starts with the "scrn" effect registered on the device that DeviceTest
// provides, so any test can draw plain coloured quads through MakeMaterial("scrn") without adding
// the effect itself.
class Golden : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		// AddEffect answering 1 is taken as success; asserting here stops the test in SetUp,
		// before any draw, when the effect was not registered.
		ASSERT_EQ(AddEffect("scrn", OnePassEffect("", kScreenVertex, kDiffusePixelShader)), 1u);
	}
};

}  // namespace

// The three clears paint over one another in call order: the whole target, then two rectangles in
// one call, then a corner that also resets depth. The golden image holds what all three leave
// behind.
TEST_F(Golden, Clears)
{
	d->Clear(0, nullptr, CLEAR_TARGET, 0xFF203040, 1.0f, 0);
	// A count of 2 with the array clears both rectangles in one call, where the count of 0 with
	// null above covers the whole target.
	const tagRECT rects[2] = {{4, 4, 20, 12}, {30, 20, 60, 44}};
	d->Clear(2, rects, CLEAR_TARGET, 0xFFE0C010, 1.0f, 0);
	const tagRECT corner = {0, 40, 8, 48};
	d->Clear(1, &corner, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0);
	EXPECT_TRUE(MatchesGolden("clear"));
}

// The cube effect culls counter-clockwise triangles. Its vertex stage turns the normal by World
// with w = 0, so only rotation reaches it. Its fragment stage adds the ambient colour to the
// diffuse colour scaled by max(dot(n, -L), 0), so faces turned away from the light show the
// ambient colour alone.
TEST_F(Golden, LitCube)
{
	// Face normals lit by one directional light, with the material's ambient.
	ASSERT_EQ(AddEffect("cube", OnePassEffect(
	                                "<state name=\"CullMode\" value=\"CCW\"/>",
	                                "uniform mat4 World, ViewProj; out vec3 vNormal;\n"
	                                "void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));\n"
	                                "  vNormal = (World * vec4(kqNormal, 0.0)).xyz; }",
	                                "uniform vec4 LightDirection0, MatDiff0, MatAmb0; in vec3 vNormal;\n"
	                                "void main() { float l = max(dot(normalize(vNormal), -LightDirection0.xyz), 0.0);\n"
	                                "  kqFragColor = vec4(MatAmb0.rgb + MatDiff0.rgb * l, 1.0); }")),
	          1u);
	// The buffer holds 24 vertices, four for each of the six faces, so that every corner carries
	// the normal of its own face and each face is lit flat.
	const SVertexBufferDesc vd = {VF_POSITION | VF_NORMAL, 24, 0, TP_MANAGED, 0};
	IBrellVertexBuffer* vb = nullptr;
	ASSERT_EQ(d->CreateVertexBuffer(&vd, &vb), 1);
	// The index buffer is 72 bytes: 36 indices of two bytes each, which is two triangles of three
	// indices for each face. The 2-byte size is why the locked data is written as uint16_t below.
	const SIndexBufferDesc id = {0, TP_MANAGED, 36 * 2};
	IBrellIndexBuffer* ib = nullptr;
	ASSERT_EQ(d->CreateIndexBuffer(&id, &ib), 1);
	BrellVertexPtr v;
	// The lock covers all 24 vertices, and each ++v below steps one vertex forward, so the loop
	// must write exactly four vertices per face.
	v.Lock(vb, 0, 24, 0);
	void* data = nullptr;
	ib->Lock(0, 0, &data, 0);
	auto* indices = static_cast<uint16_t*>(data);
	// Each face: its outward normal N, an up axis V across it and the right
	// axis U = N x V, so that the corners run clockwise as seen from outside.
	const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
	for (int f = 0; f < 6; ++f) {
		const base::SVector3D n(normals[f][0], normals[f][1], normals[f][2]);
		// The up axis is Z for the two faces on the Y axis and Y for the other four, so up is
		// never parallel to n and the cross product below never comes out zero.
		const base::SVector3D up = n.y != 0.0f ? base::SVector3D(0, 0, 1) : base::SVector3D(0, 1, 0);
		// This is right = n × up. For n = (1, 0, 0) and up = (0, 1, 0) it gives (0*0 - 0*1, 0*0 -
		// 1*0, 1*1 - 0*0) = (0, 0, 1).
		const base::SVector3D right(n.y * up.z - n.z * up.y, n.z * up.x - n.x * up.z, n.x * up.y - n.y * up.x);
		// The corners, in (right, up) terms, are top-left, top-right, bottom-right and
		// bottom-left. That order fixes the winding the culling state depends on.
		const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
		for (const auto& c : corners) {
			// Each position is n + c0 * right + c1 * up, so every coordinate is -1 or 1. For n =
			// (1, 0, 0) the first corner is (1, 0, 0) - (0, 0, 1) + (0, 1, 0) = (1, 1, -1).
			v.SetPos(n.x + c[0] * right.x + c[1] * up.x, n.y + c[0] * right.y + c[1] * up.y, n.z + c[0] * right.z + c[1] * up.z);
			v.SetNormal(n.x, n.y, n.z);
			++v;
		}
		// base is the first vertex of this face. Face 5 gives 20, so the largest index written is
		// 23, the last of the 24 vertices.
		const uint16_t base = static_cast<uint16_t>(4 * f);
		// The two triangles (0, 1, 2) and (0, 2, 3) share the diagonal from corner 0 to corner 2
		// and keep the corner order, so both wind the same way as the face.
		const uint16_t quad[6] = {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
		                          base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
		for (int i = 0; i < 6; ++i)
			indices[6 * f + i] = quad[i];
	}
	// Both buffers are unlocked before they are bound and drawn.
	v.Unlock();
	ib->Unlock();

	// Zero-initialising the light leaves every field not set below at zero.
	SLight light = {};
	light.Type = 3;
	light.Diffuse = {1.0f, 0.9f, 0.7f, 1.0f};
	// The comma operator sets all three components in one statement.
	light.Direction[0] = 0.4f, light.Direction[1] = -0.6f, light.Direction[2] = 0.7f;
	d->SetLight(1, light);
	d->LightEnable(1, true);
	base::_SMatrix world, rx, ry, view, projection;
	base::CBrell3DMath::SetRotateXMatrix(rx, 0.5f);
	base::CBrell3DMath::SetRotateYMatrix(ry, 0.7f);
	base::CBrell3DMath::MatrixMultiply(world, rx, ry);
	// The eye sits 5 units in front of the origin, looking at it with +Y up. The cube reaches at
	// most sqrt(3), about 1.73, from its centre, so it lies between the near plane at 0.5 and the
	// far plane at 20.
	base::CBrell3DMath::SetViewMatrix(view, base::SVector3D(0, 0, -5), base::SVector3D(0, 0, 0), base::SVector3D(0, 1, 0));
	base::CBrell3DMath::SetProjectionMatrix(projection, 0.9f, 48.0f / 64.0f, 0.5f, 20.0f);
	d->SetTransform(TT_WORLD, &world);
	d->SetTransform(TT_VIEW, &view);
	d->SetTransform(TT_PROJECTION, &projection);
	// With depth testing on and depth cleared to 1.0, nearer faces hide farther ones wherever
	// culling leaves both.
	d->EnableZBuffer(true);
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF101020, 1.0f, 0);
	IBrellMaterial* m = MakeMaterial("cube", nullptr, 0xFFC08040, 0xFF202020);
	m->Apply(255);
	vb->SetStreamSource(0, 0);
	ib->SetIndices(0);
	// Twelve triangles, 36 indices / 3, are drawn over the 24 vertices from index 0.
	d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 24, 0, 0, 12);
	// One indexed draw for a one-pass material: the counter rises once per pass drawn.
	EXPECT_EQ(d->indexedDrawCalls, 1u);
	EXPECT_TRUE(MatchesGolden("lit_cube"));
	m->Release();
	vb->Release();
	ib->Release();
}

TEST_F(Golden, TwoPassBlend)
{
	// Pass 0 writes the vertex colour; pass 1 blends blue over it at half.
	const std::string file =
	    std::string("<effect><technique name=\"t0\">") + "<pass><vertex>" + kScreenVertex + "</vertex><fragment>" + kDiffusePixelShader +
	    "</fragment></pass>"
	    "<pass><state name=\"AlphaBlendEnable\" value=\"True\"/><state name=\"SrcBlend\" value=\"SrcAlpha\"/>"
	    "<state name=\"DestBlend\" value=\"InvSrcAlpha\"/><vertex>" +
	    kScreenVertex +
	    "</vertex><fragment>in vec2 vUV; void main() { kqFragColor = vec4(0.0, 0.0, 1.0, vUV.x); }</fragment></pass>"
	    "</technique></effect>";
	// Pass 1 blends with SrcAlpha / InvSrcAlpha using alpha = vUV.x, so the result is blue * a +
	// pass0 * (1 - a). Where a = 0.5 over the red quad this gives about half red and half blue.
	ASSERT_EQ(AddEffect("blnd", file), 1u);
	IBrellMaterial* m = MakeMaterial("blnd");
	m->Apply(255);
	// The batch holds two quad slots. Set(slot, x0, y0, x1, y1, colour) fills one, and Draw(first,
	// count) draws a run of slots in one call.
	CQuadBatch quads(2);
	quads.Set(0, 4, 4, 60, 24, 0xFFFF0000);
	quads.Set(1, 4, 26, 60, 44, 0xFF00FF00);
	// One Draw of both quads with a two-pass material makes two indexed draws, one for each pass,
	// as the next check counts.
	quads.Draw(0, 2);
	EXPECT_EQ(d->indexedDrawCalls, 2u);
	// Alpha blending reads 0 again once the technique ends, so the second pass's state does not
	// reach later draws.
	EXPECT_EQ(d->Gfx()->GetRenderState(gfx::RS_ALPHABLENDENABLE), 0u);  // End put it back
	EXPECT_TRUE(MatchesGolden("two_pass_blend"));
	m->Release();
}

TEST_F(Golden, RenderTargetOnAQuad)
{
	// Point filtering on stage 0 maps each of the 16 texels to a whole 2 x 2 block of the 32-pixel
	// quad, without blending neighbouring texels into it.
	ASSERT_EQ(AddEffect("rtex", OnePassEffect("<state name=\"MinFilter\" stage=\"0\" value=\"Point\"/>"
	                                          "<state name=\"MagFilter\" stage=\"0\" value=\"Point\"/>",
	                                          kScreenVertex,
	                                          "uniform sampler2D tex0; in vec2 vUV; void main() { kqFragColor = texture(tex0, vUV); }")),
	          1u);
	// This is a 16 x 16 ARGB8888 texture with render-target usage, so level 0 can be bound as a
	// target below.
	const STextureDesc desc = {TF_ARGB8888, TP_DEFAULT, 16, 16, 1, RU_RENDERTARGET, "target"};
	IBrellTexture* target = nullptr;
	ASSERT_EQ(d->CreateTexture(&desc, &target), 1);
	// The back buffer and depth surface are taken before the target is switched, so they can be
	// bound again afterwards. Each of the three Get calls is matched by a Release at the end.
	IBrellSurface* surface = target->GetSurfaceLevel(0);
	IBrellSurface* back = d->GetBackBuffer();
	IBrellSurface* depth = d->GetDepthStencilSurface();
	// Into the target: a frame and a square in its top left quarter.
	d->SetRenderTarget(surface, nullptr);
	uint32_t w = 0, h = 0;
	// The size reported follows the current target, so it is 16 here and not the back buffer's
	// width.
	d->GetRenderTargetSize(&w, &h);
	EXPECT_EQ(w, 16u);
	d->Clear(0, nullptr, CLEAR_TARGET, 0xFF0040FF, 1.0f, 0);
	IBrellMaterial* plain = MakeMaterial("scrn");
	plain->Apply(255);
	CQuadBatch quads(2);
	// The square spans texels 2 to 8, inside the 8 x 8 top-left quarter of the target.
	quads.Set(0, 2, 2, 8, 8, 0xFFFFFF00);
	quads.Draw(0, 1);
	// Back on the back buffer: the target on a quad of 32 x 32 pixels.
	d->SetRenderTarget(back, depth);
	IBrellMaterial* textured = MakeMaterial("rtex", target);
	textured->Apply(255);
	// The quad spans 16..48 by 8..40, 32 x 32 pixels for 16 texels, so each texel covers 2 x 2
	// pixels. The 6-texel square shows as 12 pixels.
	quads.Set(1, 16, 8, 48, 40, 0xFFFFFFFF);
	quads.Draw(1, 1);
	EXPECT_TRUE(MatchesGolden("render_target"));
	plain->Release();
	textured->Release();
	surface->Release();
	back->Release();
	depth->Release();
	target->Release();
}

TEST_F(Golden, Culling)
{
	// Clockwise triangles are the front: with counter-clockwise culling they
	// stay, with clockwise culling the others do.
	const std::string states[2] = {"<state name=\"CullMode\" value=\"CCW\"/>", "<state name=\"CullMode\" value=\"CW\"/>"};
	// One effect per cull mode, both with the plain colour fragment stage, so only the cull state
	// differs between the two draws.
	ASSERT_EQ(AddEffect("ccw_", OnePassEffect(states[0], kScreenVertex, kDiffusePixelShader)), 1u);
	ASSERT_EQ(AddEffect("cw__", OnePassEffect(states[1], kScreenVertex, kDiffusePixelShader)), 1u);
	// Twelve pre-transformed screen vertices, three for each of the four triangles; SetPosRHW
	// below places them directly in pixels.
	const SVertexBufferDesc vd = {kScreenFormat, 12, 0, TP_MANAGED, 0};
	IBrellVertexBuffer* vb = nullptr;
	ASSERT_EQ(d->CreateVertexBuffer(&vd, &vb), 1);
	// Twelve two-byte indices, one per vertex.
	const SIndexBufferDesc id = {0, TP_MANAGED, 12 * 2};
	IBrellIndexBuffer* ib = nullptr;
	ASSERT_EQ(d->CreateIndexBuffer(&id, &ib), 1);
	BrellVertexPtr v;
	v.Lock(vb, 0, 12, 0);
	const float tris[4][3][2] = {
	    {{4, 4}, {28, 4}, {4, 20}},     // clockwise, left top
	    {{36, 4}, {36, 20}, {60, 4}},   // counter-clockwise, right top
	    {{4, 28}, {28, 28}, {4, 44}},   // clockwise, left bottom
	    {{36, 28}, {36, 44}, {60, 28}}, // counter-clockwise, right bottom
	};
	const uint32_t colours[4] = {0xFFFF4040, 0xFF40FF40, 0xFF4040FF, 0xFFFFFF40};
	for (int t = 0; t < 4; ++t)
		for (const auto& p : tris[t]) {
			// Positions are given in pixels with z = 0 and rhw = 1.
			v.SetPosRHW(p[0], p[1], 0, 1);
			v.SetDiffuse(colours[t]);
			++v;
		}
	v.Unlock();
	void* data = nullptr;
	ib->Lock(0, 0, &data, 0);
	// Indices 0..11 point at the vertices in order, so the index ranges of the draws below equal
	// the vertex ranges.
	for (uint16_t i = 0; i < 12; ++i)
		static_cast<uint16_t*>(data)[i] = i;
	ib->Unlock();
	IBrellMaterial* ccw = MakeMaterial("ccw_");
	IBrellMaterial* cw = MakeMaterial("cw__");
	vb->SetStreamSource(0, 0);
	ccw->Apply(255);
	ib->SetIndices(0);
	// The top row is the first two triangles: clockwise on the left, counter-clockwise on the
	// right. Counter-clockwise culling drops the right one.
	d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 0, 6, 0, 0, 2);  // the top row
	cw->Apply(255);
	ib->SetIndices(0);
	// The second draw starts at vertex 6 and index 6, which is why the 6s appear. Clockwise
	// culling now drops the left triangle and keeps the right.
	d->DrawIndexedPrimitive(PRIM_TRIANGLELIST, 6, 6, 0, 6, 2);  // the bottom row
	// (8, 8) and (40, 8) fall inside the left and right top triangles; for example (8 - 4) / 24 +
	// (8 - 4) / 16 is below 1. Where a triangle was culled, the background reads 0 in RGB.
	EXPECT_NE(Rgb(Pixel(8, 8)), 0u);
	EXPECT_EQ(Rgb(Pixel(40, 8)), 0u);
	EXPECT_EQ(Rgb(Pixel(8, 32)), 0u);
	EXPECT_NE(Rgb(Pixel(40, 32)), 0u);
	EXPECT_TRUE(MatchesGolden("culling"));
	ccw->Release();
	cw->Release();
	vb->Release();
	ib->Release();
}

TEST_F(Golden, Stencil)
{
	// The initial stencil values (function and operations 0) let everything
	// through and change nothing; a marking pass then writes 1 where a disc
	// is, and the full-screen pass draws only there.
	d->SetRenderState(RS_STENCILENABLE, 1);
	// The grey quad below goes through the stencil test with its initial state, so it covers the
	// whole frame and leaves every stencil value as it was.
	IBrellMaterial* plain = MakeMaterial("scrn");
	plain->Apply(255);
	CQuadBatch quads(3);
	quads.Set(0, 0, 0, kWidth, kHeight, 0xFF303030);
	quads.Draw(0, 1);
	// The marking pass writes reference 1 wherever a fragment survives, with colour writes off.
	// Its fragment stage discards everything farther than 0.5 from the quad's UV centre, so only a
	// disc is marked and the frame stays grey.
	ASSERT_EQ(AddEffect("mark", OnePassEffect("<state name=\"StencilFunc\" value=\"Always\"/>"
	                                          "<state name=\"StencilPass\" value=\"Replace\"/>"
	                                          "<state name=\"StencilRef\" value=\"1\"/>"
	                                          "<state name=\"ColorWriteEnable\" value=\"0\"/>",
	                                          kScreenVertex,
	                                          "in vec2 vUV; void main() { if (length(vUV - 0.5) > 0.5) discard;"
	                                          " kqFragColor = vec4(1.0); }")),
	          1u);
	// The second pass draws only where the stencil equals 1, that is, inside the disc.
	ASSERT_EQ(AddEffect("only", OnePassEffect("<state name=\"StencilFunc\" value=\"Equal\"/>"
	                                          "<state name=\"StencilRef\" value=\"1\"/>",
	                                          kScreenVertex, kDiffusePixelShader)),
	          1u);
	IBrellMaterial* mark = MakeMaterial("mark");
	IBrellMaterial* only = MakeMaterial("only");
	mark->Apply(255);
	// A 40 x 40 quad centred on (32, 24), so the disc has a 20-pixel radius around that point.
	quads.Set(1, 12, 4, 52, 44, 0xFFFFFFFF);
	quads.Draw(1, 1);
	only->Apply(255);
	quads.Set(2, 0, 0, kWidth, kHeight, 0xFFFF8000);
	quads.Draw(2, 1);
	// The disc's centre turns orange; the corner (2, 2) lies outside the disc and keeps the grey
	// of the first quad.
	EXPECT_EQ(Rgb(Pixel(32, 24)), 0xFF8000u);
	EXPECT_EQ(Rgb(Pixel(2, 2)), 0x303030u);
	EXPECT_TRUE(MatchesGolden("stencil"));
	plain->Release();
	mark->Release();
	only->Release();
}
